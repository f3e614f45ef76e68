// Starts the panel demo and returns its result as exit code.
int run_parameters_demo();

int main() { return run_parameters_demo(); }
