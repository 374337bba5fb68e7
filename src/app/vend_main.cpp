// The vendor maintenance program.
int main() { return 0; }
