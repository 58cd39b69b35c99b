// The exit statuses of zelvaron-photo. Every stage of a transcode returns
// one of them, and main returns it as the program's status.
#pragma once

constexpr int photo_written = 0;        // the whole JPEG is on standard output
constexpr int photo_output_failed = 1;  // standard output failed after encoding
// Anything else: a bad box, an unreadable, unsupported or oversized picture,
// a decoder or encoder error, a limit hit.
constexpr int photo_failed = 2;
