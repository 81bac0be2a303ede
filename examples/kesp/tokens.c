/* A line or two with most kinds of token, for the token dump (-d). */
#define TWICE(x) ((x) + (x))
unsigned long mask = 0x1fUL << 2;
double big = 1.5e9; char *s = "hi\n"; int n = TWICE('A') >= 130;
