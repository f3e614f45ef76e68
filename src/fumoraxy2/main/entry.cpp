// The C entry point. It sees no header of the program: the namespace `main` and the global
// `main` cannot share one translation unit.
extern "C" int fumoraxy_run(int argc, char **argv);

int main(int argc, char **argv) { return fumoraxy_run(argc, argv); }
