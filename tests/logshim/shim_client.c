/* A host of the log shim, as outside programs use it: linked against the
 * library, or (built with SHIM_DLOPEN) loading it at run time.
 *
 *   shim_client [LIBRARY] SCENARIO
 *
 * Log lines go to standard output through the shim; what the calls return
 * is reported on standard error as "ret=N" lines. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef SHIM_DLOPEN
#include <dlfcn.h>
static int (*log_print)(int, const char *, const char *, ...);
static int (*log_write)(int, const char *, const char *);
static void (*log_assert)(const char *, const char *, const char *, ...);
static int *prior;

static void *need(void *lib, const char *name)
{
    void *sym = dlsym(lib, name);
    if (!sym) {
        fprintf(stderr, "missing symbol %s\n", name);
        exit(100);
    }
    return sym;
}
#else
extern int GLOBAL_PRIOR;
int __android_log_print(int, const char *, const char *, ...);
int __android_log_write(int, const char *, const char *);
void __android_log_assert(const char *, const char *, const char *, ...);
#define log_print __android_log_print
#define log_write __android_log_write
#define log_assert __android_log_assert
static int *prior = &GLOBAL_PRIOR;
#endif

static void ret(int n) { fprintf(stderr, "ret=%d\n", n); }

int main(int argc, char **argv)
{
    const char *scenario = argv[argc - 1];
#ifdef SHIM_DLOPEN
    if (argc != 3)
        return 101;
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "%s\n", dlerror());
        return 102;
    }
    log_print = need(lib, "__android_log_print");
    log_write = need(lib, "__android_log_write");
    log_assert = need(lib, "__android_log_assert");
    prior = need(lib, "GLOBAL_PRIOR");
#endif
    fprintf(stderr, "prior=%d\n", *prior);

    if (!strcmp(scenario, "threshold")) {
        ret(log_print(4, "app", "info %d", 4));
        ret(log_print(5, "app", "warn %d", 5));
        ret(log_print(6, "net", "error %s", "x"));
        ret(log_print(7, "app", "fatal"));
        ret(log_print(8, "app", "silent"));
    } else if (!strcmp(scenario, "runtime")) {
        *prior = 2;
        ret(log_print(2, "app", "verbose"));
        ret(log_print(1, "app", "default"));
        *prior = 8;
        ret(log_print(7, "app", "fatal"));
        ret(log_print(8, "app", "silent"));
    } else if (!strcmp(scenario, "write")) {
        ret(log_write(5, "t", "100% %s %d %n"));
        ret(log_write(6, "t", "ends in a newline\n"));
        ret(log_print(5, "t", "%s", ""));
    } else if (!strcmp(scenario, "assert-long") || !strcmp(scenario, "assert-silent")) {
        char msg[2001];
        memset(msg, 'a', 2000);
        msg[2000] = '\0';
        msg[1022] = 'Z'; /* the last character that fits */
        if (!strcmp(scenario, "assert-silent"))
            *prior = 8;
        log_print(5, "app", "before");
        log_assert("cond", "crash", "%s%s", msg, "tail");
        return 103; /* never reached */
    } else {
        return 104;
    }
    return 0;
}
