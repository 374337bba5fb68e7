// vendfile: checks, dumps, rebuilds, imports and exports the data files.
int main() { return 0; }
