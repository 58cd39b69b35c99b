#include "args.h"

#include <cstdlib>
#include <cstring>

bool is_version_request(int argc, char **argv)
{
    return argc >= 2 && std::strcmp(argv[1], "--version") == 0;
}

bool parse_box(int argc, char **argv, photo_box *box)
{
    // strtol semantics on purpose: "720px" reads as 720, text without
    // digits as 0. The range is tested on the long itself so that a huge
    // value cannot wrap into range when narrowed.
    long w = max_box_width;
    long h = max_box_height;
    if (argc >= 2)
        w = std::strtol(argv[1], nullptr, 10);
    if (argc >= 3)
        h = std::strtol(argv[2], nullptr, 10);
    if (w < 1 || w > max_box_width || h < 1 || h > max_box_height)
        return false;
    box->width = (int)w;
    box->height = (int)h;
    return true;
}
