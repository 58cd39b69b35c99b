/*
 * Chooses a transcoder from the leading bytes alone and passes its status through; only the JPEG
 * path learns whether the input is disposable.
 */
#include "transcode.h"

#include <cstring>

#include "heif_decode.h"
#include "jpeg_decode.h"
#include "webp_decode.h"

int transcode(const unsigned char *data, std::size_t length, int box_width, int box_height,
              bool input_disposable)
{
    if (length >= 3 && data[0] == 0xFF && data[1] == 0xD8)
        return transcode_jpeg(data, length, box_width, box_height, input_disposable);
    // The length test comes first because the second comparison reads bytes 8 to 11.
    if (length >= 13 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        return transcode_webp(data, length, box_width, box_height);
    // HEIF, AVIF, and anything else, which libheif then refuses.
    return transcode_heif(data, length, box_width, box_height);
}
