// The C entry point of the viewport harness; like entry.cpp it sees no header of the program.
extern "C" int fumoraxy_viewport_harness_run(int argc, char **argv);

int main(int argc, char **argv) { return fumoraxy_viewport_harness_run(argc, argv); }
