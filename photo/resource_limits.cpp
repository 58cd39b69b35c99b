#include "resource_limits.h"

#include "sanitizer.h"

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

[[maybe_unused]] constexpr rlim_t address_space_bytes = 268435456;
constexpr rlim_t cpu_soft_seconds = 5;
constexpr rlim_t cpu_hard_seconds = 6;
constexpr unsigned alarm_seconds = 7;

bool dimensions_allowed(std::int64_t width, std::int64_t height, std::int64_t max_pixels)
{
    return width >= 1 && width <= max_side && height >= 1 && height <= max_side
        && width * height <= max_pixels;
}

void set_process_limits()
{
    // The limits end the process by the default actions of SIGALRM and
    // SIGXCPU. Ignored or blocked dispositions survive exec, so a caller
    // that ignores or blocks them would otherwise switch the limits off.
    signal(SIGALRM, SIG_DFL);
    signal(SIGXCPU, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    sigaddset(&set, SIGXCPU);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);

    // setrlimit fails only when the inherited hard limit is already lower,
    // which bounds the process more tightly still; so failures are ignored.
    // AddressSanitizer reserves terabytes of shadow address space at
    // start-up and fails every later mapping under a 256 MiB cap, so
    // sanitizer builds (tests only, never shipped) run without this cap;
    // the processor-time and wall-clock limits still apply to them.
    if (!PHOTO_SANITIZED) {
        rlimit as = {address_space_bytes, address_space_bytes};
        setrlimit(RLIMIT_AS, &as);
    }
    rlimit cpu = {cpu_soft_seconds, cpu_hard_seconds};
    setrlimit(RLIMIT_CPU, &cpu);
    alarm(alarm_seconds);
}
