#include "startup_failure.h"

#include <cstdarg>
#include <cstdio>

namespace {
const char *name = "zelvaron";
}  // namespace

void set_program_name(const char *program) { name = program; }

const char *program_name() { return name; }

int startup_failure(int status, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    g_autofree char *text = g_strdup_vprintf(format, args);
    va_end(args);
    // Whatever a reason from a library holds, the report stays one line.
    g_strdelimit(text, "\r\n", ' ');
    fprintf(stderr, "%s: %s\n", name, text);
    return status;
}
