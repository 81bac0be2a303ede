/* Gives hello.c its constants: SQUARE(LIMIT) comes to 144. */
#define LIMIT 12
/* Evaluates x twice, so avoid side effects. */
#define SQUARE(x) ((x) * (x))
