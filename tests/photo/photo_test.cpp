// zelvaron-photo as the player runs it: a child process with the image on
// standard input and the JPEG read back from standard output.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "exit_status.h"
#include "fixtures.h"
#include "jpeg_check.h"
#include "process.h"
#include "run_child.h"

namespace {

const char version_line[] = "zelvaron-photo17 jpeg webp heif avif threads=1\n";

child_result run_photo(const std::vector<std::string> &args, const std::string &input,
                       const std::string &stdout_path = "")
{
    std::vector<std::string> argv = {build_path("bin/zelvaron-photo")};
    argv.insert(argv.end(), args.begin(), args.end());
    child_options opts;
    opts.stdin_data = input;
    opts.stdout_path = stdout_path;
    return run_child(argv, opts);
}

std::string format_name(image_format f)
{
    switch (f) {
    case image_format::jpeg: return "jpeg";
    case image_format::webp: return "webp";
    case image_format::heif: return "heif";
    case image_format::avif: return "avif";
    }
    return "unknown";
}

std::string fixture_bytes(const std::string &path)
{
    return path.empty() ? std::string() : read_file(path);
}

// --- command line --------------------------------------------------------

// Each box is shown by a source that only it bounds: a tall one for the
// heights, a wide one for the widths. They are narrow, so that what is
// decoded and written stays small: eight of these run side by side, under
// emulation too, against the program's 7-second alarm.
constexpr int tall[2] = {96, 3840}, wide[2] = {2880, 96};

struct args_case {
    const char *name;
    std::vector<std::string> args;
    const int *source;
    int width, height;  // the output
};

class BoxArguments : public ::testing::TestWithParam<args_case> {};

TEST_P(BoxArguments, SetTheBox)
{
    const args_case &c = GetParam();
    std::string input =
        fixture_bytes(image_fixture(image_format::jpeg, pattern::flat, c.source[0], c.source[1]));
    ASSERT_FALSE(input.empty());
    child_result r = run_photo(c.args, input);
    ASSERT_TRUE(r.exited(photo_written)) << r.describe();
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(is_player_jpeg(r.out, c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(
    Photo, BoxArguments,
    ::testing::Values(args_case{"none_height", {}, tall, 32, 1280},
                      args_case{"none_width", {}, wide, 720, 24},
                      args_case{"width_only", {"480"}, wide, 480, 16},
                      args_case{"width_and_height", {"480", "600"}, tall, 15, 600},
                      args_case{"largest_height", {"720", "1280"}, tall, 32, 1280},
                      args_case{"largest_width", {"720", "1280"}, wide, 720, 24},
                      args_case{"smallest", {"1", "1"}, tall, 1, 1},
                      args_case{"trailing_text_ignored", {"480px", "600x"}, wide, 480, 16},
                      args_case{"trailing_text_ignored_height", {"720px", "600x"}, tall, 15, 600},
                      args_case{"space_and_sign", {" +480"}, wide, 480, 16},
                      args_case{"extra_arguments_ignored", {"480", "600", "junk"}, tall, 15, 600}),
    [](const auto &info) { return std::string(info.param.name); });

struct bad_args_case {
    const char *name;
    std::vector<std::string> args;
};

class BadArguments : public ::testing::TestWithParam<bad_args_case> {};

TEST_P(BadArguments, FailBeforeReadingInput)
{
    std::string input = fixture_bytes(image_fixture(image_format::jpeg, pattern::flat, 64, 48));
    ASSERT_FALSE(input.empty());
    child_result r = run_photo(GetParam().args, input);
    EXPECT_TRUE(r.exited(photo_failed)) << r.describe();
    EXPECT_EQ(r.stdin_offset, 0) << "standard input was read";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Photo, BadArguments,
    ::testing::Values(bad_args_case{"width_0", {"0"}}, bad_args_case{"width_721", {"721"}},
                      bad_args_case{"width_abc", {"abc"}}, bad_args_case{"width_empty", {""}},
                      bad_args_case{"width_negative", {"-5"}},
                      // 2^32 + 1 must not wrap into range on the way to an int.
                      bad_args_case{"width_wraps_to_1", {"4294967297"}},
                      bad_args_case{"height_0", {"480", "0"}},
                      bad_args_case{"height_1281", {"480", "1281"}},
                      bad_args_case{"version_not_first", {"480", "--version"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Photo, VersionIgnoresFurtherArgumentsAndInput)
{
    for (auto args : {std::vector<std::string>{"--version"},
                      std::vector<std::string>{"--version", "0", "abc"}}) {
        child_result r = run_photo(args, "not read");
        EXPECT_TRUE(r.exited(photo_written)) << r.describe();
        EXPECT_EQ(r.out, version_line);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.stdin_offset, 0);
    }
}

// --- sizes and the size limits -----------------------------------------

struct size_case {
    const char *name;
    image_format format;
    int width, height;
    int out_width, out_height;  // 0 x 0: refused with photo_failed
};

class Sizes : public ::testing::TestWithParam<size_case> {};

TEST_P(Sizes, FitTheDefaultBoxWithinTheLimits)
{
    const size_case &c = GetParam();
    std::string input = fixture_bytes(image_fixture(c.format, pattern::flat, c.width, c.height));
    ASSERT_FALSE(input.empty()) << "cannot make the test image";
    child_result r = run_photo({}, input);
    EXPECT_EQ(r.err, "");
    if (c.out_width == 0) {
        EXPECT_TRUE(r.exited(photo_failed)) << r.describe();
        return;
    }
    ASSERT_TRUE(r.exited(photo_written)) << r.describe();
    EXPECT_TRUE(is_player_jpeg(r.out, c.out_width, c.out_height));
    decoded_image img;
    ASSERT_TRUE(decode_jpeg(r.out, &img));
    EXPECT_TRUE(colour_near(img.at(img.width / 2, img.height / 2), flat_colour, 12));
}

INSTANTIATE_TEST_SUITE_P(
    Photo, Sizes,
    ::testing::Values(
        size_case{"jpeg_4000x3000", image_format::jpeg, 4000, 3000, 720, 540},
        size_case{"jpeg_1000x5000", image_format::jpeg, 1000, 5000, 256, 1280},
        size_case{"jpeg_8192x1", image_format::jpeg, 8192, 1, 720, 1},
        size_case{"jpeg_640x480_unchanged", image_format::jpeg, 640, 480, 640, 480},
        size_case{"jpeg_8000x4000_at_pixel_limit", image_format::jpeg, 8000, 4000, 720, 360},
        size_case{"jpeg_8000x4001_over_pixel_limit", image_format::jpeg, 8000, 4001, 0, 0},
        size_case{"jpeg_8193_wide", image_format::jpeg, 8193, 16, 0, 0},
        size_case{"jpeg_8193_high", image_format::jpeg, 16, 8193, 0, 0},
        size_case{"webp_1000x5000", image_format::webp, 1000, 5000, 256, 1280},
        size_case{"webp_640x480_unchanged", image_format::webp, 640, 480, 640, 480},
        size_case{"webp_8000x4000_at_pixel_limit", image_format::webp, 8000, 4000, 720, 360},
        size_case{"webp_8000x4001_over_pixel_limit", image_format::webp, 8000, 4001, 0, 0},
        size_case{"webp_8193_wide", image_format::webp, 8193, 16, 0, 0},
        size_case{"heif_4000x4000_at_pixel_limit", image_format::heif, 4000, 4000, 720, 720},
        size_case{"heif_4000x4001_over_pixel_limit", image_format::heif, 4000, 4001, 0, 0},
        size_case{"avif_8193_wide", image_format::avif, 8193, 16, 0, 0},  // beyond x265
        size_case{"heif_640x480_unchanged", image_format::heif, 640, 480, 640, 480},
        size_case{"avif_800x600", image_format::avif, 800, 600, 720, 540},
        size_case{"avif_640x480_unchanged", image_format::avif, 640, 480, 640, 480}),
    [](const auto &info) { return std::string(info.param.name); });

// --- pixels --------------------------------------------------------------

class Quadrants : public ::testing::TestWithParam<image_format> {};

// Four coloured quadrants land in place: no flipped, transposed or
// sheared output from the scaling or the row strides.
TEST_P(Quadrants, KeepTheirPlaces)
{
    std::string input = fixture_bytes(image_fixture(GetParam(), pattern::quadrants, 800, 600));
    ASSERT_FALSE(input.empty());
    child_result r = run_photo({"360"}, input);
    ASSERT_TRUE(r.exited(photo_written)) << r.describe();
    ASSERT_TRUE(is_player_jpeg(r.out, 360, 270));
    decoded_image img;
    ASSERT_TRUE(decode_jpeg(r.out, &img));
    for (int q = 0; q < 4; q++) {
        int x = (q % 2) * 180 + 90, y = (q / 2) * 135 + 67;
        EXPECT_TRUE(colour_near(img.at(x, y), quadrant_colours[q], 24)) << "quadrant " << q;
    }
}

INSTANTIATE_TEST_SUITE_P(Photo, Quadrants,
                         ::testing::Values(image_format::jpeg, image_format::webp,
                                           image_format::heif, image_format::avif),
                         [](const auto &info) { return format_name(info.param); });

TEST(Photo, GrayscaleBecomesThreeComponents)
{
    for (const std::string &path : {grayscale_jpeg_fixture(), grayscale_heif_fixture()}) {
        std::string input = fixture_bytes(path);
        ASSERT_FALSE(input.empty()) << path;
        child_result r = run_photo({}, input);
        ASSERT_TRUE(r.exited(photo_written)) << path << ": " << r.describe();
        ASSERT_TRUE(is_player_jpeg(r.out, 320, 240)) << path;
        decoded_image img;
        ASSERT_TRUE(decode_jpeg(r.out, &img));
        EXPECT_TRUE(colour_near(img.at(160, 120), {100, 100, 100}, 3)) << path;
    }
}

// --- orientation -----------------------------------------------------

struct orientation_case {
    int orientation;
    bool big_endian;
    int upright[4];  // stored quadrant seen at the upright top left, top right, bottom left, bottom
                     // right
};

class Orientation : public ::testing::TestWithParam<orientation_case> {};

// Stored 320 x 240 (red, green / blue, white); a 120 x 120 box shows
// whether the sides were swapped before fitting.
TEST_P(Orientation, JpegComesOutUpright)
{
    const orientation_case &c = GetParam();
    std::string input = fixture_bytes(oriented_jpeg_fixture(c.orientation, c.big_endian));
    ASSERT_FALSE(input.empty());
    child_result r = run_photo({"120", "120"}, input);
    ASSERT_TRUE(r.exited(photo_written)) << r.describe();
    const bool swapped = c.orientation >= 5;
    const int w = swapped ? 90 : 120, h = swapped ? 120 : 90;
    ASSERT_TRUE(is_player_jpeg(r.out, w, h));
    decoded_image img;
    ASSERT_TRUE(decode_jpeg(r.out, &img));
    for (int q = 0; q < 4; q++) {
        int x = (q % 2) * w / 2 + w / 4, y = (q / 2) * h / 2 + h / 4;
        EXPECT_TRUE(colour_near(img.at(x, y), quadrant_colours[c.upright[q]], 24))
            << "quadrant " << q;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Photo, Orientation,
    ::testing::Values(
        orientation_case{1, true, {0, 1, 2, 3}}, orientation_case{2, true, {1, 0, 3, 2}},
        orientation_case{3, true, {3, 2, 1, 0}}, orientation_case{4, true, {2, 3, 0, 1}},
        orientation_case{5, true, {0, 2, 1, 3}}, orientation_case{6, true, {2, 0, 3, 1}},
        orientation_case{7, true, {3, 1, 2, 0}}, orientation_case{8, true, {1, 3, 0, 2}},
        orientation_case{6, false, {2, 0, 3, 1}}, orientation_case{3, false, {3, 2, 1, 0}}),
    [](const auto &info) {
        return std::to_string(info.param.orientation) + (info.param.big_endian ? "_mm" : "_ii");
    });

// Lossy WebP with alpha takes another path (its planes are turned, not
// RGB), so both are tried.
TEST(Photo, WebpWithExifComesOutUpright)
{
    for (bool alpha : {false, true})
        for (int orientation : {6, 3}) {
            std::string input = fixture_bytes(oriented_webp_fixture(orientation, alpha));
            ASSERT_FALSE(input.empty());
            child_result r = run_photo({"120", "120"}, input);
            ASSERT_TRUE(r.exited(photo_written)) << r.describe();
            int w = orientation == 6 ? 90 : 120, h = orientation == 6 ? 120 : 90;
            ASSERT_TRUE(is_player_jpeg(r.out, w, h))
                << "orientation " << orientation << " alpha " << alpha;
            decoded_image img;
            ASSERT_TRUE(decode_jpeg(r.out, &img));
            for (int q = 0; q < 4; q++) {
                int x = (q % 2) * w / 2 + w / 4, y = (q / 2) * h / 2 + h / 4;
                const int upright[2][4] = {{2, 0, 3, 1}, {3, 2, 1, 0}};
                EXPECT_TRUE(
                    colour_near(img.at(x, y), quadrant_colours[upright[orientation == 3][q]], 24))
                    << "orientation " << orientation << " alpha " << alpha << " quadrant " << q;
            }
        }
}

// --- scaling -------------------------------------------------------------

class ThinLines : public ::testing::TestWithParam<image_format> {};

// One-pixel lines 7 pixels apart, reduced from 1000 x 750 to 720 x 540
// after the decoder's own scaling (none here): a filtered reduction
// darkens each line's output row or column, where sampling every 1.39th
// pixel skips over a quarter of the lines.
TEST_P(ThinLines, AllSurviveTheReduction)
{
    std::string input = fixture_bytes(grid_fixture(GetParam()));
    ASSERT_FALSE(input.empty());
    child_result r = run_photo({}, input);
    ASSERT_TRUE(r.exited(photo_written)) << r.describe();
    ASSERT_TRUE(is_player_jpeg(r.out, 720, 540));
    decoded_image img;
    ASSERT_TRUE(decode_jpeg(r.out, &img));
    // Darkest output sample within one of where source line `line` lands.
    auto darkest = [&](int line, bool row) {
        int centre = (int)((line + 0.5) * 0.72), v = 255;
        for (int i = centre - 1; i <= centre + 1; i++)
            v = std::min(v, row ? img.at(180, i).g : img.at(i, 405).g);
        return v;
    };
    int lost = 0;
    for (int line = 3; line < 360; line += 7)
        lost += darkest(line, true) >= 200;
    for (int line = 507; line < 990; line += 7)
        lost += darkest(line, false) >= 200;
    EXPECT_EQ(lost, 0) << "lines missing from the output";
}

INSTANTIATE_TEST_SUITE_P(Photo, ThinLines,
                         ::testing::Values(image_format::jpeg, image_format::webp,
                                           image_format::heif, image_format::avif),
                         [](const auto &info) { return format_name(info.param); });

// --- transparency --------------------------------------------------------

std::string alpha_name(alpha_format f)
{
    switch (f) {
    case alpha_format::webp_lossy: return "webp_lossy";
    case alpha_format::webp_lossless: return "webp_lossless";
    case alpha_format::heif: return "heif";
    case alpha_format::avif: return "avif";
    }
    return "unknown";
}

constexpr colour half_red = {alpha_red.r / 2, alpha_red.g / 2, alpha_red.b / 2};

class Transparency : public ::testing::TestWithParam<alpha_format> {};

// Shown over black: opaque pixels as they are, half-transparent ones at
// half strength, transparent ones black whatever colour they hide.
TEST_P(Transparency, IsShownOverBlack)
{
    std::string input = fixture_bytes(alpha_bands_fixture(GetParam()));
    ASSERT_FALSE(input.empty());
    child_result r = run_photo({}, input);
    ASSERT_TRUE(r.exited(photo_written)) << r.describe();
    ASSERT_TRUE(is_player_jpeg(r.out, 96, 48));
    decoded_image img;
    ASSERT_TRUE(decode_jpeg(r.out, &img));
    EXPECT_TRUE(colour_near(img.at(16, 24), alpha_red, 24)) << "opaque";
    EXPECT_TRUE(colour_near(img.at(48, 24), half_red, 24)) << "alpha 128";
    EXPECT_TRUE(colour_near(img.at(80, 24), {0, 0, 0}, 24)) << "transparent";
}

// Reduced 16:1, each output pixel averages 8 opaque red pixels and 8
// transparent ones that hide blue: half red, with no blue bleeding in.
TEST_P(Transparency, BlendsEdgesWhenReduced)
{
    std::string input = fixture_bytes(alpha_stripes_fixture(GetParam()));
    ASSERT_FALSE(input.empty());
    child_result r = run_photo({"8"}, input);
    ASSERT_TRUE(r.exited(photo_written)) << r.describe();
    ASSERT_TRUE(is_player_jpeg(r.out, 8, 6));
    decoded_image img;
    ASSERT_TRUE(decode_jpeg(r.out, &img));
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_TRUE(colour_near(img.at(x, y), half_red, 24)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Photo, Transparency,
                         ::testing::Values(alpha_format::webp_lossy, alpha_format::webp_lossless,
                                           alpha_format::heif, alpha_format::avif),
                         [](const auto &info) { return alpha_name(info.param); });

// Lossy WebP with alpha is decoded into planes of which only the rows
// still needed stay in memory: every output row keeps its colours.
TEST(Photo, LossyAlphaWebpKeepsEveryRow)
{
    std::string input = fixture_bytes(big_alpha_webp_fixture());
    ASSERT_FALSE(input.empty());
    child_result r = run_photo({}, input);
    ASSERT_TRUE(r.exited(photo_written)) << r.describe();
    ASSERT_TRUE(is_player_jpeg(r.out, 720, 540));
    decoded_image img;
    ASSERT_TRUE(decode_jpeg(r.out, &img));
    int wrong = 0;
    for (int y = 8; y < 540; y++) {
        if (y > 262 && y < 278)
            continue;  // the edge between the quadrants
        for (int x : {180, 540})
            wrong += !colour_near(img.at(x, y), quadrant_colours[(y >= 270) * 2 + (x >= 360)], 24);
    }
    EXPECT_EQ(wrong, 0) << "samples off their quadrant's colour";
}

// --- HEIF and AVIF planes ------------------------------------------------

struct deep_case {
    const char *name;
    image_format format;
    int bits;
    const char *chroma;
    bool bt709_limited;
};

class DeepPlanes : public ::testing::TestWithParam<deep_case> {};

// Every bit depth and chroma layout, and a file whose YCbCr is not the
// JPEG's own, comes out in the right colours (reduced 256 x 192 to 128 x 96).
TEST_P(DeepPlanes, KeepTheirColours)
{
    const deep_case &c = GetParam();
    std::string input =
        fixture_bytes(deep_heif_fixture(c.format, c.bits, c.chroma, c.bt709_limited));
    ASSERT_FALSE(input.empty()) << "cannot make the test image";
    child_result r = run_photo({"128"}, input);
    ASSERT_TRUE(r.exited(photo_written)) << r.describe();
    ASSERT_TRUE(is_player_jpeg(r.out, 128, 96));
    decoded_image img;
    ASSERT_TRUE(decode_jpeg(r.out, &img));
    for (int q = 0; q < 4; q++) {
        int x = (q % 2) * 64 + 32, y = (q / 2) * 48 + 24;
        EXPECT_TRUE(colour_near(img.at(x, y), quadrant_colours[q], 12)) << "quadrant " << q;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Photo, DeepPlanes,
    ::testing::Values(deep_case{"heif_10bit_420", image_format::heif, 10, "420", false},
                      deep_case{"heif_10bit_444", image_format::heif, 10, "444", false},
                      deep_case{"heif_12bit_422", image_format::heif, 12, "422", false},
                      deep_case{"heif_8bit_709_limited", image_format::heif, 8, "420", true},
                      deep_case{"avif_8bit_444", image_format::avif, 8, "444", false},
                      deep_case{"avif_10bit_422", image_format::avif, 10, "422", false},
                      deep_case{"avif_12bit_420", image_format::avif, 12, "420", false},
                      deep_case{"avif_10bit_709_limited", image_format::avif, 10, "420", true}),
    [](const auto &info) { return std::string(info.param.name); });

#ifndef PHOTO_SANITIZED
// 16 MP at 12 bits with full chroma fits the address-space cap.
TEST(Photo, LargeDeepAvifFitsTheCap)
{
    std::string input = fixture_bytes(large_avif_444_fixture());
    ASSERT_FALSE(input.empty()) << "cannot make the test image";
    child_result r = run_photo({}, input);
    ASSERT_TRUE(r.exited(photo_written)) << r.describe();
    EXPECT_TRUE(is_player_jpeg(r.out, 720, 720));
}

// A 16 MP 10-bit HEIF with alpha (two HEVC images) succeeds every time:
// one decoder thread and one malloc arena keep the address space in
// bounds. Two runs at a time, as a busy device might have.
TEST(Photo, LargeHeifWithAlphaNeverFails)
{
    std::string input = fixture_bytes(large_heif_alpha_fixture());
    ASSERT_FALSE(input.empty()) << "cannot make the test image";
    std::vector<std::string> failures;
    for (int round = 0; round < 25; round++) {
        std::vector<std::thread> runs;
        std::vector<child_result> results(2);
        for (int i = 0; i < 2; i++)
            runs.emplace_back([&, i] { results[i] = run_photo({}, input); });
        for (std::thread &t : runs)
            t.join();
        for (const child_result &r : results)
            if (!r.exited(photo_written) || !is_player_jpeg(r.out, 720, 720))
                failures.push_back(r.describe());
    }
    EXPECT_TRUE(failures.empty()) << failures.size()
                                  << " of 50 runs failed, first: " << failures[0];
}
#endif

// --- input that is refused -----------------------------------------------

// A short PCM WAV file: RIFF, but not WebP.
std::string wav_bytes()
{
    auto le = [](std::string &s, unsigned v, int bytes) {
        for (int i = 0; i < bytes; i++)
            s.push_back((char)((v >> (8 * i)) & 0xFF));
    };
    const unsigned samples = 132, data_bytes = samples * 2;
    std::string s = "RIFF";
    le(s, 36 + data_bytes, 4);
    s += "WAVEfmt ";
    le(s, 16, 4);     // fmt chunk size
    le(s, 1, 2);      // PCM
    le(s, 1, 2);      // mono
    le(s, 8000, 4);   // sample rate
    le(s, 16000, 4);  // byte rate
    le(s, 2, 2);      // block align
    le(s, 16, 2);     // bits per sample
    s += "data";
    le(s, data_bytes, 4);
    return s + std::string(data_bytes, '\0');
}

// An AVIF whose first AV1 unit has a reserved type, which the AV1 decoder
// under libheif complains about on standard error.
std::string damaged_avif()
{
    std::string avif = fixture_bytes(image_fixture(image_format::avif, pattern::flat, 64, 48));
    size_t mdat = avif.find("mdat");
    if (mdat == std::string::npos || mdat + 4 >= avif.size())
        return "";
    avif[mdat + 4] = 0;
    return avif;
}

struct refused_case {
    const char *name;
    std::string (*input)();
};

class Refused : public ::testing::TestWithParam<refused_case> {};

TEST_P(Refused, WithStatus2)
{
    std::string input = GetParam().input();
    ASSERT_TRUE(input.size() > 0 || std::string(GetParam().name) == "empty");
    child_result r = run_photo({}, input);
    EXPECT_TRUE(r.exited(photo_failed)) << r.describe();
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Photo, Refused,
    ::testing::Values(refused_case{"empty", [] { return std::string(); }},
                      refused_case{"two_bytes_ff_d8", [] { return std::string("\xFF\xD8", 2); }},
                      refused_case{"soi_only", [] { return std::string("\xFF\xD8\xFF", 3); }},
                      refused_case{"wav", wav_bytes},
                      refused_case{"png", [] { return fixture_bytes(png_fixture()); }},
                      refused_case{"text", [] { return std::string("hello, world\n"); }},
                      refused_case{"riff_webp_garbage",
                                   [] { return std::string("RIFF\x10\0\0\0WEBPjunkjunk", 20); }},
                      refused_case{"damaged_avif", damaged_avif},
                      refused_case{"animated_webp",
                                   [] { return fixture_bytes(animated_webp_fixture()); }},
                      refused_case{"cmyk_jpeg", [] { return fixture_bytes(cmyk_jpeg_fixture()); }}),
    [](const auto &info) { return std::string(info.param.name); });

// Offset of the first SOS marker of a JPEG made by cjpeg.
size_t scan_offset(const std::string &jpeg)
{
    size_t i = 2;
    while (i + 4 <= jpeg.size() && (unsigned char)jpeg[i + 1] != 0xDA)
        i += 2 + (((unsigned char)jpeg[i + 2] << 8) | (unsigned char)jpeg[i + 3]);
    return i;
}

TEST(Photo, TruncatedJpegInsideTheScanStillGivesAnImage)
{
    std::string jpeg =
        fixture_bytes(image_fixture(image_format::jpeg, pattern::quadrants, 640, 480));
    ASSERT_FALSE(jpeg.empty());
    size_t sos = scan_offset(jpeg);
    child_result r = run_photo({}, jpeg.substr(0, sos + (jpeg.size() - sos) / 2));
    ASSERT_TRUE(r.exited(photo_written)) << r.describe();
    ASSERT_TRUE(is_player_jpeg(r.out, 640, 480));
    decoded_image img;
    ASSERT_TRUE(decode_jpeg(r.out, &img));
    EXPECT_TRUE(colour_near(img.at(160, 120), quadrant_colours[0], 24));
}

TEST(Photo, TruncatedJpegBeforeTheScanIsRefused)
{
    std::string jpeg =
        fixture_bytes(image_fixture(image_format::jpeg, pattern::quadrants, 640, 480));
    ASSERT_FALSE(jpeg.empty());
    child_result r = run_photo({}, jpeg.substr(0, scan_offset(jpeg)));
    EXPECT_TRUE(r.exited(photo_failed)) << r.describe();
    EXPECT_EQ(r.err, "");
}

// --- input length --------------------------------------------------------

TEST(Photo, InputLengthLimit)
{
    const size_t limit = 12582912;
    std::string jpeg = fixture_bytes(image_fixture(image_format::jpeg, pattern::flat, 64, 48));
    ASSERT_FALSE(jpeg.empty());
    // The decoder ignores what follows the image, so only the length decides.
    std::string padded = jpeg + std::string(limit - jpeg.size(), '\0');
    child_result r = run_photo({}, padded);
    ASSERT_TRUE(r.exited(photo_written)) << r.describe();
    EXPECT_TRUE(is_player_jpeg(r.out, 64, 48));
    padded.push_back('\0');
    r = run_photo({}, padded);
    EXPECT_TRUE(r.exited(photo_failed)) << r.describe();
    EXPECT_EQ(r.err, "");
}

// --- output --------------------------------------------------------------

// A full standard output is never reported as success: photo_failed when
// the library sees the failed write while encoding, photo_output_failed
// when only the final check does.
TEST(Photo, FailingOutputIsNotSuccess)
{
    for (auto [w, h] : {std::pair{64, 48}, std::pair{800, 600}}) {
        std::string input =
            fixture_bytes(image_fixture(image_format::jpeg, pattern::quadrants, w, h));
        ASSERT_FALSE(input.empty());
        child_result r = run_photo({}, input, "/dev/full");
        ASSERT_TRUE(r.started);
        EXPECT_TRUE(r.exited(photo_output_failed) || r.exited(photo_failed))
            << w << "x" << h << ": " << r.describe();
        EXPECT_EQ(r.err, "");
    }
    child_result r = run_photo({"--version"}, "", "/dev/full");
    EXPECT_TRUE(r.exited(photo_output_failed)) << "version line lost: " << r.describe();
}

// --- process limits ------------------------------------------------------

std::string proc_file(pid_t pid, const char *name)
{
    return read_file("/proc/" + std::to_string(pid) + "/" + name);
}

// Bit of sig in a "SigIgn:"/"SigBlk:" mask line of /proc/PID/status.
bool signal_in_mask(const std::string &status, const char *field, int sig)
{
    size_t at = status.find(field);
    if (at == std::string::npos)
        return true;
    unsigned long long mask = std::stoull(status.substr(at + std::strlen(field)), nullptr, 16);
    return (mask >> (sig - 1)) & 1;
}

// The limits are in force while the program still waits for its input,
// even when the caller ignores and blocks the signals that enforce them.
TEST(Photo, LimitsAreSetBeforeInputIsRead)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipe_fds[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGALRM);
    sigaddset(&blocked, SIGXCPU);
    posix_spawnattr_setsigmask(&attr, &blocked);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    // Ignored dispositions are inherited through exec.
    struct sigaction ignore = {}, old_alrm, old_xcpu;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGALRM, &ignore, &old_alrm);
    sigaction(SIGXCPU, &ignore, &old_xcpu);
    std::string path = build_path("bin/zelvaron-photo");
    char *argv[] = {path.data(), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv, environ);
    sigaction(SIGALRM, &old_alrm, nullptr);
    sigaction(SIGXCPU, &old_xcpu, nullptr);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(pipe_fds[0]);
    ASSERT_EQ(rc, 0);

    std::string limits;
    wait_until(
        [&] {
            limits = proc_file(pid, "limits");
            return limits.find("Max cpu time              5                    6")
                != std::string::npos;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(5));
    std::string status = proc_file(pid, "status");
    close(pipe_fds[1]);  // end of input: the program then ends with photo_failed
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);

    EXPECT_NE(limits.find("Max cpu time              5                    6"), std::string::npos)
        << limits;
#ifndef PHOTO_SANITIZED
    EXPECT_NE(limits.find("Max address space         268435456            268435456"),
              std::string::npos)
        << limits;
#endif
    EXPECT_FALSE(signal_in_mask(status, "SigIgn:", SIGALRM));
    EXPECT_FALSE(signal_in_mask(status, "SigIgn:", SIGXCPU));
    EXPECT_FALSE(signal_in_mask(status, "SigBlk:", SIGALRM));
    EXPECT_FALSE(signal_in_mask(status, "SigBlk:", SIGXCPU));
    // A machine too busy to look within 7 s sees the alarm end it instead,
    // which is the alarm at work all the same.
    EXPECT_TRUE((WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == photo_failed)
                || (WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGALRM))
        << "wait status " << wait_status;
}

}  // namespace
