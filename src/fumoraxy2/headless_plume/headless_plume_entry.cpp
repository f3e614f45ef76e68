// The C entry point, apart from the program: the namespace `main` and the global `main` cannot
// share one translation unit.
extern "C" int fumoraxy_headless_plume_run(int argc, char **argv);

int main(int argc, char **argv) { return fumoraxy_headless_plume_run(argc, argv); }
