// The host program korv.
int main() { return 0; }
