#include "jpeg_error.h"

namespace {

// The library must not continue after an error; each codec's owner
// catches the jump, releases what it holds and reports photo_failed.
[[noreturn]] void error_exit(j_common_ptr cinfo)
{
    photo_jpeg_error *e = (photo_jpeg_error *)cinfo->err;
    std::longjmp(e->return_point, 1);
}

// Nothing may reach standard error; warnings (such as data ending early)
// let decoding go on with what the library supplies.
void output_message(j_common_ptr) {}

}  // namespace

jpeg_error_mgr *init_photo_jpeg_error(photo_jpeg_error *e)
{
    jpeg_std_error(&e->mgr);
    e->mgr.error_exit = error_exit;
    e->mgr.output_message = output_message;
    return &e->mgr;
}
