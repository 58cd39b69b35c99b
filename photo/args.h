// The command line: the bounding box and the version switch.
#pragma once

#define PHOTO_VERSION_LINE "zelvaron-photo17 jpeg webp heif avif threads=1"

constexpr long max_box_width = 720;
constexpr long max_box_height = 1280;

struct photo_box {
    int width;
    int height;
};

bool is_version_request(int argc, char **argv);
bool is_help_request(int argc, char **argv);

// What "--help" prints.
extern const char photo_usage[];

// Reads "[W [H]]" into box; false when a value is out of range.
bool parse_box(int argc, char **argv, photo_box *box);
