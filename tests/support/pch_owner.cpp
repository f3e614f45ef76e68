// The executable that builds the test framework's precompiled header for every test executable
// (fumo_test reuses it). Its own flags must be those of a test executable, so it is one.
int main() { return 0; }
