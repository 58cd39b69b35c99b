#include "fixtures.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <jpeglib.h>

#include "run_child.h"

namespace {

// One directory per test run: CTest's fixture set-up test empties it.
std::string fixture_dir()
{
    const char *dir = getenv("ZV_PHOTO_FIXTURES");
    std::string d = dir ? dir : ZV_PHOTO_FIXTURE_DIR;
    mkdir(d.c_str(), 0755);
    return d;
}

bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

bool write_file(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), (std::streamsize)data.size());
    return f.good();
}

bool run_tool(const std::vector<std::string> &argv, const std::string &stdout_path = "")
{
    child_options opts;
    if (!stdout_path.empty()) {
        if (!write_file(stdout_path, ""))
            return false;
        opts.stdout_path = stdout_path;
    }
    return run_child(argv, opts).exited(0);
}

// Makes dir/name once: make() writes a temporary file that is renamed into
// place under a lock, so concurrent test processes never see half a file.
std::string fixture(const std::string &name,
                    const std::function<bool(const std::string &tmp, const std::string &scratch)> &make)
{
    std::string dir = fixture_dir();
    std::string path = dir + "/" + name;
    if (exists(path))
        return path;
    int lock = open((path + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0)
        return "";
    flock(lock, LOCK_EX);
    if (!exists(path)) {
        std::string stem = dir + "/tmp." + std::to_string(getpid()) + ".";
        std::string tmp = stem + name;
        if (make(tmp, stem))
            rename(tmp.c_str(), path.c_str());
        unlink(tmp.c_str());
    }
    close(lock);
    return exists(path) ? path : "";
}

void put(std::string &s, colour c)
{
    s.push_back((char)c.r);
    s.push_back((char)c.g);
    s.push_back((char)c.b);
}

std::string netpbm(int width, int height, pattern p)
{
    std::string s = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    s.reserve(s.size() + (size_t)width * height * 3);
    if (p == pattern::flat) {
        std::string row;
        for (int x = 0; x < width; x++)
            put(row, flat_colour);
        for (int y = 0; y < height; y++)
            s += row;
        return s;
    }
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            if (p == pattern::quadrants) {
                put(s, quadrant_colours[(y >= height / 2) * 2 + (x >= width / 2)]);
            } else {
                int cell = y < height / 2 ? 2 : 4;
                int v = ((x / cell) + (y / cell)) % 2 ? 255 : 0;
                put(s, {v, v, v});
            }
        }
    }
    return s;
}

const char *pattern_name(pattern p)
{
    switch (p) {
    case pattern::flat: return "flat";
    case pattern::quadrants: return "quadrants";
    case pattern::checkers: return "checkers";
    }
    return "?";
}

// heif-enc reads PNG; pamtopng keeps an alpha channel when there is one.
bool to_png(const std::string &pnm_data, const std::string &png, const std::string &scratch)
{
    std::string pnm = scratch + "in.pam";
    bool ok = write_file(pnm, pnm_data) && run_tool({"/usr/bin/pamtopng", pnm}, png);
    unlink(pnm.c_str());
    return ok;
}

bool encode(image_format format, const std::string &pnm_data, const std::string &out,
            const std::string &scratch)
{
    std::string in = scratch + "in.pnm";
    bool ok = false;
    switch (format) {
    case image_format::jpeg:
        ok = write_file(in, pnm_data)
             && run_tool({"/usr/bin/cjpeg", "-quality", "95", "-outfile", out, in});
        break;
    case image_format::webp:
        ok = write_file(in, pnm_data)
             && run_tool({"/usr/bin/cwebp", "-quiet", "-q", "90", "-m", "0", in, "-o", out});
        break;
    case image_format::heif:
    case image_format::avif: {
        // heif-enc reads JPEG and PNG; a JPEG is much quicker to make, so
        // PNG (through pamtopng) is used only where alpha must be carried.
        bool alpha = pnm_data.compare(0, 2, "P7") == 0;
        std::string src = scratch + (alpha ? "in.png" : "in.jpg");
        std::vector<std::string> argv = {"/usr/bin/heif-enc", "-q", "90", "-o", out, src};
        // One encoder thread: parallel test processes already use every
        // processor, and a crowded machine could push the program under
        // test past its own 7-second alarm.
        if (format == image_format::avif)
            argv.insert(argv.begin() + 1, {"-A", "-p", "speed=9", "-p", "threads=1"});
        else
            argv.insert(argv.begin() + 1, {"-p", "preset=ultrafast", "-p", "x265:pools=1",
                                           "-p", "x265:frame-threads=1"});
        ok = (alpha ? to_png(pnm_data, src, scratch)
                    : write_file(in, pnm_data)
                          && run_tool({"/usr/bin/cjpeg", "-quality", "98", "-outfile", src, in}))
             && run_tool(argv);
        unlink(src.c_str());
        break;
    }
    }
    unlink(in.c_str());
    return ok;
}

const char *extension(image_format format)
{
    switch (format) {
    case image_format::jpeg: return "jpg";
    case image_format::webp: return "webp";
    case image_format::heif: return "heic";
    case image_format::avif: return "avif";
    }
    return "?";
}

std::string half_transparent_pam(int width, int height)
{
    std::string s = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height)
                    + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            bool opaque = x < width / 2;
            put(s, opaque ? quadrant_colours[0] : quadrant_colours[2]);
            s.push_back(opaque ? (char)255 : 0);
        }
    }
    return s;
}

struct jump_error {
    jpeg_error_mgr mgr;
    jmp_buf back;
};

void jump_on_error(j_common_ptr cinfo)
{
    longjmp(((jump_error *)cinfo->err)->back, 1);
}

// cjpeg cannot write CMYK, so this one is made with the library itself.
bool write_cmyk_jpeg(const std::string &path, int width, int height)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct cinfo;
    jump_error err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jump_on_error;
    if (setjmp(err.back)) {
        jpeg_destroy_compress(&cinfo);
        fclose(f);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    unsigned char row[4 * 4096];
    for (int x = 0; x < width * 4; x++)
        row[x] = (unsigned char)(x % 4 == 0 ? 200 : 40);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row;
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return fclose(f) == 0;
}

}  // namespace

std::string image_fixture(image_format format, pattern p, int width, int height)
{
    std::string name = std::string(pattern_name(p)) + "-" + std::to_string(width) + "x"
                       + std::to_string(height) + "." + extension(format);
    return fixture(name, [&](const std::string &tmp, const std::string &scratch) {
        return encode(format, netpbm(width, height, p), tmp, scratch);
    });
}

std::string grayscale_jpeg_fixture()
{
    return fixture("gray-320x240.jpg", [](const std::string &tmp, const std::string &scratch) {
        std::string in = scratch + "gray.pgm";
        std::string pgm = "P5\n320 240\n255\n" + std::string(320 * 240, (char)100);
        bool ok = write_file(in, pgm)
                  && run_tool({"/usr/bin/cjpeg", "-grayscale", "-outfile", tmp, in});
        unlink(in.c_str());
        return ok;
    });
}

std::string cmyk_jpeg_fixture()
{
    return fixture("cmyk-64x48.jpg", [](const std::string &tmp, const std::string &) {
        return write_cmyk_jpeg(tmp, 64, 48);
    });
}

std::string png_fixture()
{
    return fixture("quadrants-64x48.png", [](const std::string &tmp, const std::string &scratch) {
        return to_png(netpbm(64, 48, pattern::quadrants), tmp, scratch);
    });
}

std::string animated_webp_fixture()
{
    return fixture("animated-64x48.webp", [](const std::string &tmp, const std::string &scratch) {
        std::string a = scratch + "a.ppm", b = scratch + "b.ppm";
        bool ok = write_file(a, netpbm(64, 48, pattern::flat))
                  && write_file(b, netpbm(64, 48, pattern::quadrants))
                  && run_tool({"/usr/bin/img2webp", "-lossy", a, b, "-o", tmp});
        unlink(a.c_str());
        unlink(b.c_str());
        return ok;
    });
}

std::string transparent_fixture(image_format format)
{
    std::string name = std::string("transparent-64x48.") + extension(format);
    return fixture(name, [format](const std::string &tmp, const std::string &scratch) {
        std::string pam = half_transparent_pam(64, 48);
        if (format != image_format::webp)
            return encode(format, pam, tmp, scratch);
        // Lossy, with -exact to keep the colour under transparent pixels.
        // (Lossless WebP would not do: its decoder premultiplies by alpha
        // while scaling, which turns that colour black.)
        std::string in = scratch + "in.pam";
        bool ok = write_file(in, pam)
                  && run_tool({"/usr/bin/cwebp", "-quiet", "-q", "90", "-exact", in, "-o", tmp});
        unlink(in.c_str());
        return ok;
    });
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
