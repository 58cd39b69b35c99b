#include "silence.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "sanitizer.h"

#if PHOTO_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

void silence_standard_error()
{
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0)
        return;
#if PHOTO_SANITIZED
    // Sanitizer reports must stay visible to the tests: they go to a copy
    // of the real standard error.
    int report_fd = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (report_fd >= 0)
        __sanitizer_set_report_fd((void *)(std::intptr_t)report_fd);
#endif
    dup2(null_fd, 2);
    close(null_fd);
}
