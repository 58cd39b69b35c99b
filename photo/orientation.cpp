/*
 * Reads the orientation out of an EXIF block and turns stored pixels upright. exif_orientation
 * walks the first TIFF directory with readers that check no bounds, so it validates each offset
 * itself and answers upright for malformed input. The resulting value then drives stored_size and
 * orient_image, which share swaps_sides to decide whether width and height trade places.
 */
#include "orientation.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint16_t orientation_tag = 0x0112;
constexpr std::uint16_t type_short = 3;

struct tiff_reader {
    const unsigned char *data;
    std::size_t length;
    bool big_endian;
};

// The caller must have checked that both bytes at this offset lie inside the data.
std::uint32_t read16(const tiff_reader &t, std::size_t at)
{
    const unsigned char *p = t.data + at;
    return t.big_endian ? (std::uint32_t)(p[0] << 8 | p[1]) : (std::uint32_t)(p[1] << 8 | p[0]);
}

std::uint32_t read32(const tiff_reader &t, std::size_t at)
{
    return t.big_endian ? read16(t, at) << 16 | read16(t, at + 2)
                        : read16(t, at + 2) << 16 | read16(t, at);
}

}  // namespace

int exif_orientation(const unsigned char *data, std::size_t length)
{
    // The "Exif" prefix is optional; TIFF offsets count from the byte after it.
    if (length >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        data += 6;
        length -= 6;
    }
    if (length < 8)
        return upright;
    tiff_reader t = {data, length, false};
    if (std::memcmp(data, "MM\0\x2a", 4) == 0)
        t.big_endian = true;
    else if (std::memcmp(data, "II\x2a\0", 4) != 0)
        return upright;
    std::uint32_t ifd = read32(t, 4);
    // Comparing before subtracting keeps length - ifd from wrapping around; the two bytes are the
    // entry count.
    if (ifd > length || length - ifd < 2)
        return upright;
    std::uint32_t entries = read16(t, ifd);
    // Only whole entries that lie inside the data are looked at.
    std::size_t room = (length - ifd - 2) / 12;
    // With length 40 and ifd 8, room is 30 / 12 = 2, so a claimed count of 5 is cut to 2.
    if (entries > room)
        entries = (std::uint32_t)room;
    for (std::uint32_t i = 0; i < entries; i++) {
        std::size_t e = ifd + 2 + (std::size_t)i * 12;
        if (read16(t, e) != orientation_tag)
            continue;
        // The first orientation entry decides: if it is malformed, later ones are not tried.
        if (read16(t, e + 2) != type_short || read32(t, e + 4) != 1)
            return upright;
        std::uint32_t value = read16(t, e + 8);  // a short sits at the start of the value field
        return value >= 1 && value <= 8 ? (int)value : upright;
    }
    return upright;
}

bool swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Swapping is its own inverse, so this converts stored to upright sizes as well as back.
image_size stored_size(image_size size, int orientation)
{
    return swaps_sides(orientation) ? image_size{size.height, size.width} : size;
}

void orient_image(const unsigned char *src, int width, int height, int pixel_bytes, int orientation,
                  unsigned char *dst, std::size_t dst_stride)
{
    const bool swap = swaps_sides(orientation);
    const int out_width = swap ? height : width;
    const int out_height = swap ? width : height;
    // Where upright pixel (x, y) is stored: (sx, sy) = origin + x * dx + y * dy,
    // in pixels of the stored image.
    const bool mirror_x =
        orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    const bool mirror_y =
        orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    const std::ptrdiff_t pixel = pixel_bytes;
    // Source rows are tightly packed, while dst_stride may be wider than an output row.
    const std::ptrdiff_t row = (std::ptrdiff_t)width * pixel_bytes;
    std::ptrdiff_t origin =
        (mirror_x ? (width - 1) * pixel : 0) + (mirror_y ? (height - 1) * row : 0);
    std::ptrdiff_t step_x = mirror_x ? -pixel : pixel;  // along the stored rows
    std::ptrdiff_t step_y = mirror_y ? -row : row;      // along the stored columns
    // Upright x walks stored x, or stored y when the sides swap.
    std::ptrdiff_t dx = swap ? step_y : step_x;
    // For a 4 x 3 one-byte picture with orientation 6, origin is 8, dx is -4 and dy is 1, so the
    // first upright row takes bytes 8, 4, 0.
    std::ptrdiff_t dy = swap ? step_x : step_y;
    for (int y = 0; y < out_height; y++) {
        const unsigned char *s = src + origin + y * dy;
        unsigned char *d = dst + (std::size_t)y * dst_stride;
        if (pixel_bytes == 1) {
            for (int x = 0; x < out_width; x++, s += dx)
                *d++ = *s;
        } else {
            for (int x = 0; x < out_width; x++, s += dx, d += pixel_bytes)
                for (int c = 0; c < pixel_bytes; c++)
                    d[c] = s[c];
        }
    }
}
