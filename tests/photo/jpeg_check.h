// Reads the transcoder's output back: its structure, and its pixels.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"

// Success when data is what the player expects: a baseline sequential
// JPEG of exactly width x height, three components with 4:2:0 sampling,
// the quality-84 baseline quantisation tables, a JFIF header, and no
// markers beyond SOI, APP0, DQT, SOF0, DHT, SOS and EOI.
::testing::AssertionResult is_player_jpeg(const std::string &data, int width, int height);

struct decoded_image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    colour at(int x, int y) const;
};

// Decodes to RGB; false on any library error.
bool decode_jpeg(const std::string &data, decoded_image *out);

// Success when every channel of got is within tolerance of want.
::testing::AssertionResult colour_near(colour got, colour want, int tolerance);
