// The entry of project_dump (apart: the program's namespace "main" hides main() there).
int run_project_dump(int argc, char **argv);

int main(int argc, char **argv) { return run_project_dump(argc, argv); }
