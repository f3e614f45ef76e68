// The program entry of default_project_gen. Apart from the rest because the application's
// namespace is called main.
int run_default_project_gen(int argc, char **argv);

int main(int argc, char **argv) { return run_default_project_gen(argc, argv); }
