// ludex: entry point; the shell itself lives in the library so tests can run it.
#include "shell.h"

int main(int argc, char **argv) { return ludexMain(argc, argv); }
