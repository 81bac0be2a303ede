/* ludex.h from C: every name of the interface without struct or enum, the
 * version macros that the build writes, and the library's own version text.
 * Compiled as C11 and as C++11, both with -pedantic -Werror; EXPECTED is the
 * project version. Prints nothing and exits 0 when all holds. */
#include <ludex.h>

#include <stdio.h>
#include <string.h>

#define TEXT(x) #x
/* The extra macro level matters: the arguments are expanded before TEXT applies #, so a macro
   defined as 2 gives "2" and not its own name. The adjacent literals then join, so 1, 2, 3 become
   "1.2.3". */
#define VERSION_OF(major, minor, patch) TEXT(major) "." TEXT(minor) "." TEXT(patch)

/* argc counts the command's own name, so exactly one word is accepted. The counter behind calls
   goes up only after that check. */
static ludexStatus twice(ludexInterp *interp, int32_t argc, char **argv, void *calls)
{
    if (argc != 2) return ludexArityErr(interp, argv[0]);
    ++*(int *)calls;
    char text[64];
    snprintf(text, sizeof text, "%s%s", argv[1], argv[1]);
    ludexSetResult(interp, text);
    return ludexStatusOk;
}

static int failures = 0;
/* A failure is recorded and the run goes on, so one run reports every check that fails. */
static void check(int ok, const char *what)
{
    if (!ok) {
        printf("FAIL: %s\n", what);
        failures++;
    }
}

int main(void)
{
    check(strcmp(LUDEX_VERSION, EXPECTED) == 0, "LUDEX_VERSION is the project version");
    check(strcmp(VERSION_OF(LUDEX_VERSION_MAJOR, LUDEX_VERSION_MINOR, LUDEX_VERSION_PATCH), LUDEX_VERSION) == 0,
          "MAJOR.MINOR.PATCH spell LUDEX_VERSION");
#if LUDEX_VERSION_MAJOR < 1 || LUDEX_VERSION_MINOR < 0 || LUDEX_VERSION_PATCH < 0
    /* In #if a name that is no macro counts as 0, so a missing major version lands here too. */
    check(0, "the version numbers are numbers for #if");
#endif
    check(strcmp(ludexVersion(), LUDEX_VERSION) == 0, "ludexVersion() is LUDEX_VERSION");

    static ludexInterp interp;
    ludexInitInterp(&interp);
    ludexRegisterCoreCommands(&interp);
    int calls = 0;
    /* Going through the typedef makes the compiler compare the signature of twice with the handler
       type. */
    ludexCommandHandler handler = twice;
    check(ludexRegisterCommand(&interp, "twice", handler, &calls) == ludexStatusOk, "register");
    /* The innermost bracket runs first: 20 + 1 gives 21, twice doubles the text to 2121, and set
       both stores it in x and leaves it as the result. */
    ludexStatus status = ludexEval(&interp, "set x [twice [+ 20 1]]");
    check(status == ludexStatusOk && strcmp(interp.result, "2121") == 0 && calls == 1, "a command of the host");
    const ludexVar *x = ludexGetVar(&interp, "x");
    check(x && strcmp(x->value, "2121") == 0, "ludexGetVar");
    const ludexCommandEntry *entry = ludexGetCommand(&interp, "twice");
    check(entry && entry->handler == twice && entry->privateData == &calls, "ludexGetCommand");
    /* With the evaluation over, the current frame must be the outermost one, which has no parent. */
    ludexCallFrame *global = interp.frame;
    check(global && !global->parent, "the global frame");

    ludexParser parser;
    ludexInitParser(&parser, "a {b}");
    ludexTokenKind kinds[4];
    /* The parser holds one token at a time, so each kind is saved before the next call: a, the
       space, the braced b, then the end. */
    for (int i = 0; i < 4; i++) {
        ludexGetToken(&parser);
        kinds[i] = parser.tokenKind;
    }
    check(kinds[0] == ludexTokenText && kinds[1] == ludexTokenSeparator && kinds[2] == ludexTokenLiteral &&
              kinds[3] == ludexTokenEndOfCommand,
          "the parser's tokens");
    /* Compiling is the real test here: in C the bare name works only if the header has a typedef
       for it. */
    ludexProcedure *procedure = NULL;
    check(procedure == NULL, "ludexProcedure names a type");
    return failures ? 1 : 0;
}
