// The JPEG library's error handling for both directions: errors jump back
// to the caller's return point, warnings and trace messages are dropped.
#pragma once

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

struct photo_jpeg_error {
    jpeg_error_mgr mgr;
    jmp_buf return_point;  // armed with setjmp by the owner of the codec
};

// Fills e and returns the manager to put into a codec's err field.
jpeg_error_mgr *init_photo_jpeg_error(photo_jpeg_error *e);
