// PHOTO_SANITIZED is 1 in AddressSanitizer builds (tests and fuzzing
// only), whose needs differ from the shipped program's in a few places.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PHOTO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PHOTO_SANITIZED 1
#endif
#endif
#ifndef PHOTO_SANITIZED
#define PHOTO_SANITIZED 0
#endif
