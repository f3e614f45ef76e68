// The demo's entry point, apart from the toolkit's headers (a namespace of theirs is named main).
int run_toolkit_demo(int argc, char **argv);

int main(int argc, char **argv) { return run_toolkit_demo(argc, argv); }
