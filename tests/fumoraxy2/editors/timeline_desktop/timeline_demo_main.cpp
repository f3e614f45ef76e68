// The entry point alone: the graph's namespace `main` and the global `main` cannot share one
// translation unit.
extern "C" int timeline_demo_run();

int main() { return timeline_demo_run(); }
