/*
 * Makes the sample images for the photo tests, mostly by running command-line encoders and
 * otherwise by writing the bytes directly. A fixture function derives a file name from its
 * parameters and gives fixture() a callback; the callback builds the pixels in memory as PNM or
 * PAM data and encodes them to a temporary path, which fixture() then renames into place. Finished
 * files are shared between processes and reused by name, so whatever changes the content must also
 * change the name. A failed build comes back as an empty path.
 */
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
    // The environment variable takes precedence over the directory set at build time.
    const char *dir = getenv("ZV_PHOTO_FIXTURES");
    std::string d = dir ? dir : ZV_PHOTO_FIXTURE_DIR;
    // Creates the last path component only, so the parent must exist. When the directory is
    // already there the call fails and changes nothing.
    mkdir(d.c_str(), 0755);
    return d;
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

bool write_file(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), (std::streamsize)data.size());
    return f.good();
}

// Runs one tool to its end; only exit status 0 counts as success. The second argument is for tools
// that write their result to standard output.
bool run_tool(const std::vector<std::string> &argv, const std::string &stdout_path = "")
{
    child_options opts;
    if (!stdout_path.empty()) {
        // Creates or empties the output file first; if that fails, the tool is not run.
        if (!write_file(stdout_path, ""))
            return false;
        opts.stdout_path = stdout_path;
    }
    return run_child(argv, opts).exited(0);
}

// Makes dir/name once: make() writes a temporary file that is renamed into
// place under a lock, so concurrent test processes never see half a file.
std::string fixture(
    const std::string &name,
    const std::function<bool(const std::string &tmp, const std::string &scratch)> &make)
{
    std::string dir = fixture_dir();
    std::string path = dir + "/" + name;
    // No lock is needed to look: a file gets its final name by rename, so it is complete once it
    // can be seen.
    if (exists(path))
        return path;
    // Each fixture has its own lock file, so different ones can be built at the same time, and a
    // callback may ask for another fixture without blocking on its own lock. O_CLOEXEC keeps the
    // descriptor out of the encoders, which could otherwise hold the lock after this process
    // closes it.
    int lock = open((path + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0)
        return "";
    flock(lock, LOCK_EX);
    // Checked again, because another process may have made the file while this one waited for the
    // lock.
    if (!exists(path)) {
        // The process id keeps scratch files of concurrent processes apart: process 1234 building
        // grid.webp writes tmp.1234.grid.webp. A fixture requested inside another's callback gets
        // the same stem, so the outer callback must not have scratch files of its own in use at
        // that point.
        std::string stem = dir + "/tmp." + std::to_string(getpid()) + ".";
        std::string tmp = stem + name;
        if (make(tmp, stem))
            rename(tmp.c_str(), path.c_str());
        // Removes a partial file after a failure; after a successful rename nothing has this name
        // any more.
        unlink(tmp.c_str());
    }
    // Closing the descriptor releases the lock. The lock file itself stays.
    close(lock);
    // Looks at the file instead of the callback's result, so a failed rename is caught too.
    return exists(path) ? path : "";
}

void put(std::string &s, colour c)
{
    s.push_back((char)c.r);
    s.push_back((char)c.g);
    s.push_back((char)c.b);
}

// Builds a binary PPM: a short text header, then three bytes per pixel from the top row down.
std::string netpbm(int width, int height, pattern p)
{
    std::string s = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // The cast comes first so that the product is computed as size_t and not as int.
    s.reserve(s.size() + (size_t)width * height * 3);
    // Rows of a flat image are all alike, so one is built and repeated.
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
                // The lower half adds 2 and the right half adds 1. In a 64x48 image, pixel (40,
                // 30) gives 2 + 1 = 3, the bottom right colour.
                put(s, quadrant_colours[(y >= height / 2) * 2 + (x >= width / 2)]);
            } else {
                // Cells are 2 pixels wide and high in the upper half and 4 in the lower. In row 0,
                // x = 0 and 1 are black and x = 2 and 3 white.
                int cell = y < height / 2 ? 2 : 4;
                int v = ((x / cell) + (y / cell)) % 2 ? 255 : 0;
                put(s, {v, v, v});
            }
        }
    }
    return s;
}

// These names become part of the file names, so no two patterns may share one.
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
    // pamtopng writes the PNG to standard output, which run_tool directs into the target file.
    bool ok = write_file(pnm, pnm_data) && run_tool({"/usr/bin/pamtopng", pnm}, png);
    unlink(pnm.c_str());
    return ok;
}

// Writes one image file from PNM or PAM data and removes its scratch files whether or not it
// succeeds. heif_options is used for HEIF and AVIF only.
bool encode(image_format format, const std::string &pnm_data, const std::string &out,
            const std::string &scratch, const std::vector<std::string> &heif_options = {})
{
    std::string in = scratch + "in.pnm";
    bool ok = false;
    switch (format) {
    case image_format::jpeg:
        ok = write_file(in, pnm_data)
            && run_tool({"/usr/bin/cjpeg", "-quality", "95", "-outfile", out, in});
        break;
    case image_format::webp:
        // Method 0 is the quickest of cwebp's settings, trading file size for speed.
        ok = write_file(in, pnm_data)
            && run_tool({"/usr/bin/cwebp", "-quiet", "-q", "90", "-m", "0", in, "-o", out});
        break;
    case image_format::heif:
    case image_format::avif: {
        // heif-enc reads JPEG and PNG; a JPEG is much quicker to make, so
        // PNG (through pamtopng) is used only where alpha or more than 8
        // bits must be carried.
        bool png =
            pnm_data.compare(0, 2, "P7") == 0 || pnm_data.find("\n65535\n") != std::string::npos;
        std::string src = scratch + (png ? "in.png" : "in.jpg");
        std::vector<std::string> argv = {"/usr/bin/heif-enc", "-q", "90", "-o", out, src};
        // Both inserts go right after the program name, so the format's own settings below end up
        // ahead of the caller's options, which in turn precede the quality and the paths.
        argv.insert(argv.begin() + 1, heif_options.begin(), heif_options.end());
        // One encoder thread: parallel test processes already use every
        // processor, and a crowded machine could push the program under
        // test past its own 7-second alarm.
        if (format == image_format::avif)
            argv.insert(argv.begin() + 1, {"-A", "-p", "speed=9", "-p", "threads=1"});
        else
            argv.insert(
                argv.begin() + 1,
                {"-p", "preset=ultrafast", "-p", "x265:pools=1", "-p", "x265:frame-threads=1"});
        // The intermediate JPEG uses quality 98, so that little is lost before the real encoding.
        ok = (png ? to_png(pnm_data, src, scratch)
                  : write_file(in, pnm_data)
                      && run_tool({"/usr/bin/cjpeg", "-quality", "98", "-outfile", src, in}))
            && run_tool(argv);
        unlink(src.c_str());
        break;
    }
    }
    // On the PNG route this file was never written, and the call then does nothing.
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

// A PAM with alpha: pixel(x, y, rgba) fills in one pixel.
std::string rgba_pam(int width, int height,
                     const std::function<void(int, int, unsigned char *)> &pixel)
{
    std::string s = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height)
        + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    // One buffer serves all pixels, so the callback must set all four bytes each time; a byte left
    // out would keep the previous pixel's value.
    unsigned char px[4];
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            pixel(x, y, px);
            s.append((const char *)px, 4);
        }
    }
    return s;
}

void set_rgba(unsigned char *px, colour c, int alpha)
{
    px[0] = (unsigned char)c.r;
    px[1] = (unsigned char)c.g;
    px[2] = (unsigned char)c.b;
    px[3] = (unsigned char)alpha;
}

// 16 bits a sample (the PAM layout), alpha optional, from 8-bit colours.
std::string deep_pam(int width, int height, bool alpha,
                     const std::function<void(int, int, unsigned char *)> &pixel)
{
    std::string s = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height)
        + "\nDEPTH " + (alpha ? "4" : "3") + "\nMAXVAL 65535\nTUPLTYPE "
        + (alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
    const int depth = alpha ? 4 : 3;
    // Large images make the reservation worthwhile: 4000 x 4000 with alpha takes 4000 * 4000 * 4 *
    // 2 = 128,000,000 bytes.
    s.reserve(s.size() + (size_t)width * height * depth * 2);
    // Four bytes even without alpha, because set_rgba always writes the fourth; the loop over
    // depth then leaves it out.
    unsigned char px[4];
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            pixel(x, y, px);
            for (int c = 0; c < depth; c++) {
                // A sample of 0xC8 becomes 0xC8C8, and since both bytes are equal their order does
                // not matter.
                s.push_back((char)px[c]);  // v * 257: the same byte twice
                s.push_back((char)px[c]);
            }
        }
    }
    return s;
}

bool encode_alpha(alpha_format format, const std::string &pam, const std::string &out,
                  const std::string &scratch)
{
    // encode() sees the P7 header and goes through PNG, which keeps the alpha channel.
    if (format == alpha_format::heif || format == alpha_format::avif)
        return encode(format == alpha_format::heif ? image_format::heif : image_format::avif, pam,
                      out, scratch);
    std::string in = scratch + "in.pam";
    // With -exact cwebp keeps the colour under fully transparent pixels. Without it that colour
    // may be changed, and the fixtures that hide one there would lose it.
    std::vector<std::string> argv = {"/usr/bin/cwebp", "-quiet", "-exact"};
    if (format == alpha_format::webp_lossless)
        argv.push_back("-lossless");
    else
        argv.insert(argv.end(), {"-q", "90"});
    argv.insert(argv.end(), {in, "-o", out});
    bool ok = write_file(in, pam) && run_tool(argv);
    unlink(in.c_str());
    return ok;
}

const char *alpha_format_name(alpha_format format)
{
    switch (format) {
    // Both WebP kinds end in .webp, so the prefix is what keeps their files apart.
    case alpha_format::webp_lossy: return "lossy.webp";
    case alpha_format::webp_lossless: return "lossless.webp";
    case alpha_format::heif: return "heic";
    case alpha_format::avif: return "avif";
    }
    return "?";
}

// An APP1 segment carrying a TIFF header and one IFD0 entry: Orientation.
std::string exif_segment(int orientation, bool big_endian)
{
    // Writes in the byte order of the TIFF part: 0x0112 becomes 01 12 for big endian and 12 01 for
    // little endian.
    auto u16 = [&](std::string &s, unsigned v) {
        char a = (char)(v >> 8), b = (char)(v & 0xFF);
        s += big_endian ? std::string{a, b} : std::string{b, a};
    };
    auto u32 = [&](std::string &s, unsigned v) {
        if (big_endian) {
            u16(s, v >> 16);
            u16(s, v & 0xFFFF);
        } else {
            u16(s, v & 0xFFFF);
            u16(s, v >> 16);
        }
    };
    // The explicit length is needed because the header contains a zero byte, where a plain C
    // string would end.
    std::string tiff = big_endian ? std::string("MM\0\x2a", 4) : std::string("II\x2a\0", 4);
    u32(tiff, 8);       // IFD0 right after the header
    u16(tiff, 1);       // one entry
    u16(tiff, 0x0112);  // Orientation
    u16(tiff, 3);       // SHORT
    u32(tiff, 1);       // one value, held in the first two bytes of the field
    // A SHORT sits at the start of the four-byte value field in either byte order, so it is
    // written as two halves. Orientation 6 gives 00 06 00 00 in big endian, where a 32-bit write
    // would put the 6 last.
    u16(tiff, (unsigned)orientation);
    u16(tiff, 0);
    u32(tiff, 0);  // no next IFD
    std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The length counts its own two bytes but not the marker: 6 bytes of Exif prefix and 26 of
    // TIFF data make 32, so 34 is stored.
    size_t length = payload.size() + 2;
    // JPEG lengths are big endian whatever order the TIFF part uses.
    return std::string("\xFF\xE1", 2) + (char)(length >> 8) + (char)(length & 0xFF) + payload;
}

// mgr must stay the first member: the library hands back a pointer to it, which jump_on_error
// casts to the whole struct.
struct jump_error {
    jpeg_error_mgr mgr;
    jmp_buf back;
};

// libjpeg requires that error_exit does not return, and its default ends the process. Jumping back
// turns the error into a false result.
void jump_on_error(j_common_ptr cinfo) { longjmp(((jump_error *)cinfo->err)->back, 1); }

// cjpeg cannot write CMYK, so this one is made with the library itself.
bool write_cmyk_jpeg(const std::string &path, int width, int height)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct cinfo;
    jump_error err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // Has to follow jpeg_std_error, which fills in every handler and would overwrite this one.
    err.mgr.error_exit = jump_on_error;
    // Set before the first library call that can raise an error. The locals here are plain C data,
    // since longjmp would not run destructors.
    if (setjmp(err.back)) {
        jpeg_destroy_compress(&cinfo);
        fclose(f);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    // The component count and colour space must be set before jpeg_set_defaults, which chooses its
    // settings from the input colour space.
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // Room for 4096 CMYK pixels, so width must not exceed that; the one caller uses 64.
    unsigned char row[4 * 4096];
    for (int x = 0; x < width * 4; x++)
        row[x] = (unsigned char)(x % 4 == 0 ? 200 : 40);
    // jpeg_write_scanlines advances next_scanline, and the same row is written each time.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row;
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Buffered data may reach the disk only at fclose, so its result decides whether the file
    // counts as written.
    return fclose(f) == 0;
}

}  // namespace

std::string image_fixture(image_format format, pattern p, int width, int height)
{
    // A JPEG of quadrants at 320 by 240 is named quadrants-320x240.jpg.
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
        // P5 holds one byte per pixel: 320 * 240 = 76,800 bytes, each with the value 100.
        std::string pgm = "P5\n320 240\n255\n" + std::string(320 * 240, (char)100);
        bool ok =
            write_file(in, pgm) && run_tool({"/usr/bin/cjpeg", "-grayscale", "-outfile", tmp, in});
        unlink(in.c_str());
        return ok;
    });
}

std::string grayscale_heif_fixture()
{
    return fixture("gray-320x240.heic", [](const std::string &tmp, const std::string &scratch) {
        std::string png = scratch + "gray.png";
        // The gray data goes through PNG, since heif-enc does not read PGM.
        bool ok = to_png("P5\n320 240\n255\n" + std::string(320 * 240, (char)100), png, scratch)
            && run_tool(
                      {"/usr/bin/heif-enc", "-q", "90", "-p", "preset=ultrafast", "-o", tmp, png});
        unlink(png.c_str());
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
        // The two frames have the same size but different content, so it is possible to tell which
        // one was decoded.
        bool ok = write_file(a, netpbm(64, 48, pattern::flat))
            && write_file(b, netpbm(64, 48, pattern::quadrants))
            && run_tool({"/usr/bin/img2webp", "-lossy", a, b, "-o", tmp});
        unlink(a.c_str());
        unlink(b.c_str());
        return ok;
    });
}

std::string alpha_bands_fixture(alpha_format format)
{
    return fixture(std::string("alpha-bands.") + alpha_format_name(format),
                   [format](const std::string &tmp, const std::string &scratch) {
                       // Three bands of 32 columns: opaque, about half transparent (128 of 255),
                       // and fully transparent over another colour, which would show up if the
                       // alpha channel were ignored.
                       std::string pam = rgba_pam(96, 48, [](int x, int, unsigned char *px) {
                           if (x < 32)
                               set_rgba(px, alpha_red, 255);
                           else if (x < 64)
                               set_rgba(px, alpha_red, 128);
                           else
                               set_rgba(px, alpha_hidden, 0);
                       });
                       return encode_alpha(format, pam, tmp, scratch);
                   });
}

std::string alpha_stripes_fixture(alpha_format format)
{
    return fixture(std::string("alpha-stripes.") + alpha_format_name(format),
                   [format](const std::string &tmp, const std::string &scratch) {
                       // Opaque and transparent stripes of 8 columns alternate, 8 pairs across
                       // 128. The many edges show whether the hidden colour bleeds into the
                       // visible one when pixels are averaged.
                       std::string pam = rgba_pam(128, 96, [](int x, int, unsigned char *px) {
                           if (x % 16 < 8)
                               set_rgba(px, alpha_red, 255);
                           else
                               set_rgba(px, alpha_hidden, 0);
                       });
                       return encode_alpha(format, pam, tmp, scratch);
                   });
}

std::string oriented_jpeg_fixture(int orientation, bool big_endian)
{
    std::string name =
        "oriented-" + std::to_string(orientation) + (big_endian ? "-mm" : "-ii") + ".jpg";
    return fixture(name, [=](const std::string &tmp, const std::string &) {
        std::string jpeg =
            read_file(image_fixture(image_format::jpeg, pattern::quadrants, 320, 240));
        // If the base image could not be made, its path and therefore its content are empty, and
        // the build stops here.
        if (jpeg.size() < 4)
            return false;
        // The segment goes right after the two-byte start marker. The image data stays as it was,
        // so only the orientation tag differs.
        return write_file(
            tmp, jpeg.substr(0, 2) + exif_segment(orientation, big_endian) + jpeg.substr(2));
    });
}

std::string oriented_webp_fixture(int orientation, bool alpha)
{
    std::string name =
        "oriented-" + std::to_string(orientation) + (alpha ? "-alpha" : "") + ".webp";
    return fixture(name, [=](const std::string &tmp, const std::string &scratch) {
        // Requested before this callback writes any scratch file, because the nested build uses
        // the same scratch stem.
        std::string jpeg = oriented_jpeg_fixture(orientation, true);
        if (!alpha)
            return !jpeg.empty()
                && run_tool(
                    {"/usr/bin/cwebp", "-quiet", "-q", "90", "-metadata", "exif", jpeg, "-o", tmp});
        // Lossy with alpha (a transparent corner), the EXIF chunk added by
        // hand: cwebp takes EXIF only from a JPEG, which has no alpha.
        const int w = 320, h = 240;
        std::string pam = rgba_pam(w, h, [](int x, int y, unsigned char *px) {
            set_rgba(px, quadrant_colours[(y >= h / 2) * 2 + (x >= w / 2)],
                     x < 8 && y < 8 ? 0 : 255);
        });
        std::string webp_path = scratch + "alpha.webp";
        bool made = encode_alpha(alpha_format::webp_lossy, pam, webp_path, scratch);
        std::string webp = made ? read_file(webp_path) : "";
        unlink(webp_path.c_str());
        std::string exif = exif_segment(orientation, true).substr(4);  // the segment's payload
        // The first chunk must be VP8X, the extended header that holds the feature flags: 12 bytes
        // of RIFF header, 8 of chunk header and 10 of content make the 30. The transparent corner
        // is what makes cwebp write it.
        if (webp.size() < 30 || webp.compare(12, 4, "VP8X") != 0)
            return false;
        webp[20] = (char)(webp[20] | 0x08);  // EXIF present
        std::string chunk = "EXIF";
        // The chunk size is little endian and leaves out the padding: 32 bytes of EXIF give 20 00
        // 00 00.
        for (int i = 0; i < 4; i++)
            chunk.push_back((char)((exif.size() >> (8 * i)) & 0xFF));
        // RIFF chunks start at even offsets, so an odd payload would need one zero byte after it.
        webp += chunk + exif + (exif.size() % 2 ? std::string(1, '\0') : "");
        // The RIFF size is the file size less the 8 bytes of its own header, so it can only be set
        // once the chunk has been added.
        for (int i = 0; i < 4; i++)
            webp[4 + i] = (char)(((webp.size() - 8) >> (8 * i)) & 0xFF);
        return write_file(tmp, webp);
    });
}

std::string big_alpha_webp_fixture()
{
    return fixture("big-alpha.lossy.webp", [](const std::string &tmp, const std::string &scratch) {
        // The size is not part of the name, so a change here takes effect only once the old file
        // is gone.
        const int w = 2400, h = 1800;
        std::string pam = rgba_pam(w, h, [](int x, int y, unsigned char *px) {
            set_rgba(px, quadrant_colours[(y >= h / 2) * 2 + (x >= w / 2)],
                     x < 8 && y < 8 ? 0 : 255);
        });
        return encode_alpha(alpha_format::webp_lossy, pam, tmp, scratch);
    });
}

std::string grid_fixture(image_format format)
{
    std::string name = std::string("grid.") + extension(format);
    return fixture(name, [format](const std::string &tmp, const std::string &scratch) {
        const int w = 1000, h = 750;
        std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        // One-pixel black lines at 3, 10, 17 and so on: horizontal ones in the left half, vertical
        // ones in the lower half. Bottom left therefore has both and top right stays white.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                put(s,
                    (y % 7 == 3 && x < w / 2) || (x % 7 == 3 && y >= h / 2)
                        ? colour{0, 0, 0}
                        : colour{255, 255, 255});
        return encode(format, s, tmp, scratch);
    });
}

std::string deep_heif_fixture(image_format format, int bits, const char *chroma, bool bt709_limited)
{
    // For instance, 10 bits, chroma 420 and BT.709 as HEIF give deep-10-420-709.heic.
    std::string name = std::string("deep-") + std::to_string(bits) + "-" + chroma
        + (bt709_limited ? "-709" : "") + "." + extension(format);
    return fixture(name, [=](const std::string &tmp, const std::string &scratch) {
        const int w = 256, h = 192;
        // Above 8 bits the data becomes a 16-bit PAM, which sends encode() through PNG; a JPEG in
        // between would cut it to 8 bits.
        std::string pnm = bits == 8
            ? netpbm(w, h, pattern::quadrants)
            : deep_pam(w, h, false, [&](int x, int y, unsigned char *px) {
                  colour c = quadrant_colours[(y >= h / 2) * 2 + (x >= w / 2)];
                  set_rgba(px, c, 255);
              });
        std::vector<std::string> options = {"-p", std::string("chroma=") + chroma};
        if (bits > 8)
            options.insert(options.end(), {"-b", std::to_string(bits)});
        // Matrix coefficient 1 is BT.709, and a full-range flag of 0 means limited range.
        if (bt709_limited)
            options.insert(options.end(), {"--matrix_coefficients", "1", "--full_range_flag", "0"});
        return encode(format, pnm, tmp, scratch, options);
    });
}

std::string large_heif_alpha_fixture()
{
    return fixture("large-10bit-alpha.heic",
                   [](const std::string &tmp, const std::string &scratch) {
                       const int w = 4000, h = 4000;
                       std::string pam = deep_pam(w, h, true, [&](int x, int y, unsigned char *px) {
                           // The left quarter, x below 1000, is fully transparent over its
                           // quadrant colours.
                           set_rgba(px, quadrant_colours[(y >= h / 2) * 2 + (x >= w / 2)],
                                    x < w / 4 ? 0 : 255);
                       });
                       return encode(image_format::heif, pam, tmp, scratch, {"-b", "10"});
                   });
}

std::string large_avif_444_fixture()
{
    return fixture("large-12bit-444.avif", [](const std::string &tmp, const std::string &scratch) {
        const int w = 4000, h = 4000;
        std::string pnm = deep_pam(w, h, false, [&](int x, int y, unsigned char *px) {
            set_rgba(px, quadrant_colours[(y >= h / 2) * 2 + (x >= w / 2)], 255);
        });
        // Chroma 444 keeps colour at full resolution, so each of the 16 million pixels has three
        // samples of its own.
        return encode(image_format::avif, pnm, tmp, scratch, {"-b", "12", "-p", "chroma=444"});
    });
}

// A file that cannot be opened gives an empty string, the same as an empty file, so callers check
// the size.
std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
