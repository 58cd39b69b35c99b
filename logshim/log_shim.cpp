// Android's logging entry points for plain Linux: every accepted call
// becomes one line "PRIORITY: TAG: MESSAGE" on standard output.
//
// The entry points call each other through their exported symbols, so a
// host that interposes one of them sees every call.

#include <csignal>
#include <cstdarg>
#include <cstdio>

#define ZV_EXPORT extern "C" __attribute__((visibility("default")))

// Lowest priority printed; hosts may change it at any time.
extern "C" {
__attribute__((visibility("default"))) int GLOBAL_PRIOR = 5;
}

namespace {

constexpr int highest_priority = 7;  // fatal; 8 (silent) and above never print
constexpr int assert_buffer_size = 1024;

int chars_written(int n) { return n < 0 ? 0 : n; }

[[noreturn]] void breakpoint_trap()
{
#if defined(__aarch64__)
    __asm__ volatile("brk #0xf000");
#elif defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("int3");
#endif
    // A host that catches or ignores SIGTRAP must still not get control back.
    raise(SIGTRAP);
    __builtin_trap();
}

}  // namespace

ZV_EXPORT int __android_log_vprint(int prio, const char *tag, const char *fmt, va_list ap)
{
    if (prio < GLOBAL_PRIOR || prio > highest_priority)
        return 0;
    int n = chars_written(printf("%d: %s: ", prio, tag));
    n += chars_written(vprintf(fmt, ap));
    if (puts("") >= 0)
        n += 1;
    return n;
}

ZV_EXPORT int __android_log_print(int prio, const char *tag, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = __android_log_vprint(prio, tag, fmt, ap);
    va_end(ap);
    return n;
}

ZV_EXPORT int __android_log_write(int prio, const char *tag, const char *text)
{
    return __android_log_print(prio, tag, "%s", text);
}

ZV_EXPORT __attribute__((noreturn)) void __android_log_assert(const char * /*cond*/,
                                                              const char *tag, const char *fmt, ...)
{
    char buf[assert_buffer_size];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    __android_log_write(highest_priority, tag, buf);
    // The trap ends the process without flushing stdio; flush so the last
    // message is not lost when standard output is a pipe or a file.
    fflush(stdout);
    breakpoint_trap();
}
