// The entry of project_edit (apart: the program's namespace "main" hides main() there).
int run_project_edit(int argc, char **argv);

int main(int argc, char **argv) { return run_project_edit(argc, argv); }
