// The entry of randomized_dump (apart: the program's namespace "main" hides main() there).
int run_randomized_dump(int argc, char **argv);

int main(int argc, char **argv) { return run_randomized_dump(argc, argv); }
