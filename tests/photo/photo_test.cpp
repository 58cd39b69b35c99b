// zelvaron-photo as the player runs it: a child process with the image on
// standard input and the JPEG read back from standard output.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "jpeg_check.h"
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

struct args_case {
    const char *name;
    std::vector<std::string> args;
    int width, height;  // output for a 1600 x 3200 source
};

class BoxArguments : public ::testing::TestWithParam<args_case> {};

TEST_P(BoxArguments, SetTheBox)
{
    const args_case &c = GetParam();
    std::string input = fixture_bytes(image_fixture(image_format::jpeg, pattern::flat, 1600, 3200));
    ASSERT_FALSE(input.empty());
    child_result r = run_photo(c.args, input);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(is_player_jpeg(r.out, c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(
    Photo, BoxArguments,
    ::testing::Values(args_case{"none", {}, 640, 1280},
                      args_case{"width_only", {"480"}, 480, 960},
                      args_case{"width_and_height", {"480", "600"}, 300, 600},
                      args_case{"largest", {"720", "1280"}, 640, 1280},
                      args_case{"smallest", {"1", "1"}, 1, 1},
                      args_case{"trailing_text_ignored", {"720px", "600x"}, 300, 600},
                      args_case{"space_and_sign", {" +480"}, 480, 960},
                      args_case{"extra_arguments_ignored", {"480", "600", "junk"}, 300, 600}),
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
    EXPECT_TRUE(r.exited(2)) << r.describe();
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
        EXPECT_TRUE(r.exited(0)) << r.describe();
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
    int out_width, out_height;  // 0 x 0: refused with status 2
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
        EXPECT_TRUE(r.exited(2)) << r.describe();
        return;
    }
    ASSERT_TRUE(r.exited(0)) << r.describe();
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
    std::string input = fixture_bytes(image_fixture(GetParam(), pattern::quadrants, 1600, 1200));
    ASSERT_FALSE(input.empty());
    child_result r = run_photo({"720", "1280"}, input);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    ASSERT_TRUE(is_player_jpeg(r.out, 720, 540));
    decoded_image img;
    ASSERT_TRUE(decode_jpeg(r.out, &img));
    for (int q = 0; q < 4; q++) {
        int x = (q % 2) * 360 + 180, y = (q / 2) * 270 + 135;
        EXPECT_TRUE(colour_near(img.at(x, y), quadrant_colours[q], 24)) << "quadrant " << q;
    }
}

INSTANTIATE_TEST_SUITE_P(Photo, Quadrants,
                         ::testing::Values(image_format::jpeg, image_format::webp,
                                           image_format::heif, image_format::avif),
                         [](const auto &info) { return format_name(info.param); });

// How far a region is from mid-gray on average: near 0 where the decoder
// averaged a fine black-and-white pattern away, near 128 where it kept it.
double contrast(const decoded_image &img, int y0, int y1)
{
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < img.width; x++, n++)
            sum += std::abs(img.at(x, y).g - 128);
    return sum / n;
}

// 4000 x 3000 into 720 x 1280 decodes at 1/4 (1000 x 750), the smallest
// DCT scaling that still covers 720 x 540. At 1/4 the 2-pixel squares of
// the top half average to gray while the 4-pixel squares below survive as
// single pixels; 1/2 would keep both, 1/8 would lose both.
TEST(Photo, JpegDecodesAtTheSmallestCoveringScale)
{
    std::string input = fixture_bytes(image_fixture(image_format::jpeg, pattern::checkers, 4000, 3000));
    ASSERT_FALSE(input.empty());
    child_result r = run_photo({}, input);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    ASSERT_TRUE(is_player_jpeg(r.out, 720, 540));
    decoded_image img;
    ASSERT_TRUE(decode_jpeg(r.out, &img));
    EXPECT_LT(contrast(img, 20, 250), 30.0) << "2-pixel squares survived: scaled less than 1/4";
    EXPECT_GT(contrast(img, 290, 520), 80.0) << "4-pixel squares lost: scaled more than 1/4";
}

TEST(Photo, GrayscaleJpegBecomesThreeComponents)
{
    std::string input = fixture_bytes(grayscale_jpeg_fixture());
    ASSERT_FALSE(input.empty());
    child_result r = run_photo({}, input);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    ASSERT_TRUE(is_player_jpeg(r.out, 320, 240));
    decoded_image img;
    ASSERT_TRUE(decode_jpeg(r.out, &img));
    EXPECT_TRUE(colour_near(img.at(160, 120), {100, 100, 100}, 3));
}

class Transparency : public ::testing::TestWithParam<image_format> {};

// Alpha is dropped, not composited: the colour stored under fully
// transparent pixels comes out.
TEST_P(Transparency, IsDroppedKeepingTheStoredColour)
{
    std::string input = fixture_bytes(transparent_fixture(GetParam()));
    ASSERT_FALSE(input.empty());
    child_result r = run_photo({}, input);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    ASSERT_TRUE(is_player_jpeg(r.out, 64, 48));
    decoded_image img;
    ASSERT_TRUE(decode_jpeg(r.out, &img));
    EXPECT_TRUE(colour_near(img.at(12, 24), quadrant_colours[0], 30)) << "opaque half";
    EXPECT_TRUE(colour_near(img.at(52, 24), quadrant_colours[2], 30)) << "transparent half";
}

INSTANTIATE_TEST_SUITE_P(Photo, Transparency,
                         ::testing::Values(image_format::webp, image_format::heif),
                         [](const auto &info) { return format_name(info.param); });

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
    EXPECT_TRUE(r.exited(2)) << r.describe();
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Photo, Refused,
    ::testing::Values(
        refused_case{"empty", [] { return std::string(); }},
        refused_case{"two_bytes_ff_d8", [] { return std::string("\xFF\xD8", 2); }},
        refused_case{"soi_only", [] { return std::string("\xFF\xD8\xFF", 3); }},
        refused_case{"wav", wav_bytes},
        refused_case{"png", [] { return fixture_bytes(png_fixture()); }},
        refused_case{"text", [] { return std::string("hello, world\n"); }},
        refused_case{"riff_webp_garbage", [] { return std::string("RIFF\x10\0\0\0WEBPjunkjunk", 20); }},
        refused_case{"damaged_avif", damaged_avif},
        refused_case{"animated_webp", [] { return fixture_bytes(animated_webp_fixture()); }},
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
    std::string jpeg = fixture_bytes(image_fixture(image_format::jpeg, pattern::quadrants, 640, 480));
    ASSERT_FALSE(jpeg.empty());
    size_t sos = scan_offset(jpeg);
    child_result r = run_photo({}, jpeg.substr(0, sos + (jpeg.size() - sos) / 2));
    ASSERT_TRUE(r.exited(0)) << r.describe();
    ASSERT_TRUE(is_player_jpeg(r.out, 640, 480));
    decoded_image img;
    ASSERT_TRUE(decode_jpeg(r.out, &img));
    EXPECT_TRUE(colour_near(img.at(160, 120), quadrant_colours[0], 24));
}

TEST(Photo, TruncatedJpegBeforeTheScanIsRefused)
{
    std::string jpeg = fixture_bytes(image_fixture(image_format::jpeg, pattern::quadrants, 640, 480));
    ASSERT_FALSE(jpeg.empty());
    child_result r = run_photo({}, jpeg.substr(0, scan_offset(jpeg)));
    EXPECT_TRUE(r.exited(2)) << r.describe();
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
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_TRUE(is_player_jpeg(r.out, 64, 48));
    padded.push_back('\0');
    r = run_photo({}, padded);
    EXPECT_TRUE(r.exited(2)) << r.describe();
    EXPECT_EQ(r.err, "");
}

// --- output --------------------------------------------------------------

// A full standard output is never reported as success: 2 when the library
// sees the failed write while encoding, 1 when only the final check does.
TEST(Photo, FailingOutputIsNotSuccess)
{
    for (auto [w, h] : {std::pair{64, 48}, std::pair{1600, 1200}}) {
        std::string input = fixture_bytes(image_fixture(image_format::jpeg, pattern::quadrants, w, h));
        ASSERT_FALSE(input.empty());
        child_result r = run_photo({}, input, "/dev/full");
        ASSERT_TRUE(r.started);
        EXPECT_TRUE(r.exited(1) || r.exited(2)) << w << "x" << h << ": " << r.describe();
        EXPECT_EQ(r.err, "");
    }
    child_result r = run_photo({"--version"}, "", "/dev/full");
    EXPECT_TRUE(r.exited(1)) << "version line lost: " << r.describe();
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
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        limits = proc_file(pid, "limits");
        if (limits.find("Max cpu time              5                    6") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string status = proc_file(pid, "status");
    close(pipe_fds[1]);  // end of input: the program then ends with status 2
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
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 2);
}

}  // namespace
