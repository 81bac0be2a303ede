// ludex: the program around the library: the prompt and script files.
#ifndef LUDEX_SHELL_H
#define LUDEX_SHELL_H

// The whole program: the prompt without arguments, a script file with one, the usage
// error with more; returns the exit status.
int ludexMain(int argc, char **argv);

#endif
