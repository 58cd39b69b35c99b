/*
 * Recognises the two information switches, holds the help text and turns the optional size
 * arguments into a checked box. The switches have to be tested before parse_box, which would read
 * them as 0 and refuse them.
 */
#include "args.h"

#include <cstdlib>
#include <cstring>

bool is_version_request(int argc, char **argv)
{
    // Just the first argument is compared, so "320 --version" is not a version request.
    return argc >= 2 && std::strcmp(argv[1], "--version") == 0;
}

bool is_help_request(int argc, char **argv)
{
    return argc >= 2 && std::strcmp(argv[1], "--help") == 0;
}

const char photo_usage[] =
    "Usage: zelvaron-photo [WIDTH [HEIGHT]] < picture > picture.jpg\n"
    "       zelvaron-photo --version | --help\n"
    "\n"
    "Reads one JPEG, WebP, HEIF or AVIF picture on standard input and writes a\n"
    "baseline JPEG on standard output that fits WIDTH x HEIGHT (1 to 720, default\n"
    "720; 1 to 1280, default 1280) and is never larger than the picture. The run is\n"
    "bounded: at most 12 MiB of input, 8192 pixels a side, 256 MiB of address space\n"
    "and a few seconds; nothing is printed on standard error.\n"
    "\n"
    "Settings: none (no environment variables are read).\n"
    "\n"
    "Exit status:\n"
    "  0  the JPEG was written\n"
    "  1  standard output failed after encoding\n"
    "  2  any other failure (bad box, unreadable or oversized picture, limits hit)\n";

bool parse_box(int argc, char **argv, photo_box *box)
{
    // strtol semantics on purpose: "720px" reads as 720, text without
    // digits as 0. The range is tested on the long itself so that a huge
    // value cannot wrap into range when narrowed.
    long w = max_box_width;
    // The upper limits double as defaults: "320" alone gives a box of 320 x 1280.
    long h = max_box_height;
    if (argc >= 2)
        w = std::strtol(argv[1], nullptr, 10);
    if (argc >= 3)
        h = std::strtol(argv[2], nullptr, 10);
    // On failure box is left unwritten, so the caller must not read it then.
    if (w < 1 || w > max_box_width || h < 1 || h > max_box_height)
        return false;
    box->width = (int)w;
    box->height = (int)h;
    return true;
}
