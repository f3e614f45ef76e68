// The entry of project_fan_in (apart: the program's namespace "main" hides main() there).
int run_project_fan_in(int argc, char **argv);

int main(int argc, char **argv) { return run_project_fan_in(argc, argv); }
