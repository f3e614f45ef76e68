// The C entry point of fumoraxy_shader_files. It sees no header of the program: the namespace
// `main` and the global `main` cannot share one translation unit.
extern "C" int fumoraxy_shader_files_run(int argc, char **argv);

int main(int argc, char **argv) { return fumoraxy_shader_files_run(argc, argv); }
