// zelvaron-photo: one JPEG, WebP, HEIF or AVIF image on standard input, a
// baseline JPEG that fits the box [W [H]] on standard output, with the
// exit statuses of exit_status.h. Nothing is printed on standard error.

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "args.h"
#include "exit_status.h"
#include "input.h"
#include "resource_limits.h"
#include "silence.h"
#include "transcode.h"

int main(int argc, char **argv)
{
    if (is_help_request(argc, argv)) {
        std::fputs(photo_usage, stdout);
        std::fflush(stdout);
        return std::ferror(stdout) ? photo_output_failed : photo_written;
    }
    if (is_version_request(argc, argv)) {
        std::fputs(PHOTO_VERSION_LINE "\n", stdout);
        std::fflush(stdout);
        return std::ferror(stdout) ? photo_output_failed : photo_written;
    }
#ifdef M_ARENA_MAX
    // One malloc arena: any thread a codec starts shares the main one
    // instead of reserving 64 MiB of address space for its own.
    mallopt(M_ARENA_MAX, 1);
#endif
    // Limits come first, so nothing the caller sends runs unbounded.
    set_process_limits();
    silence_standard_error();
    photo_box box;
    if (!parse_box(argc, argv, &box))
        return photo_failed;
    unsigned char *input = allocate_input_buffer();
    if (!input)
        return photo_failed;
    std::size_t length = std::fread(input, 1, input_buffer_bytes, stdin);
    if (length == 0 || length > max_input_bytes || std::ferror(stdin)) {
        free_input_buffer(input);
        return photo_failed;
    }
    int status = transcode(input, length, box.width, box.height, true);
    free_input_buffer(input);
    return status;
}
