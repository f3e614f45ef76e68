// Hands control to run_graph_demo and returns its result as the exit code.
int run_graph_demo();

int main() { return run_graph_demo(); }
