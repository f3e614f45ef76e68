// The program's entry apart from the demo: the product's namespace `main` and the function
// main() cannot share a translation unit.
int run_panels_demo();

int main() { return run_panels_demo(); }
