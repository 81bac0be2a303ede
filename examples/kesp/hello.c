/* A small program to show what kesp does with comments, macros and lines. */
#include "util.h"

#define GREETING "hello, world"

int main(void)
{
    int n = SQUARE(LIMIT);


    /* Blank lines above and this comment keep the output aligned. */
    if (n > 0) { puts(GREETING); }
#ifdef __8086__
    return 16;
#else
    return 0;
#endif
}
