// ludex: entry point; the shell itself lives in the library so tests can link it.
#include "ludex.h"

int main(int argc, char **argv) { return ludexMain(argc, argv); }
