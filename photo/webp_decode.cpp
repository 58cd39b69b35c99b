#include "webp_decode.h"

#include <webp/decode.h>

#include "fit.h"
#include "jpeg_write.h"
#include "limits.h"

int transcode_webp(const unsigned char *data, std::size_t length, int box_width, int box_height)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return 2;
    if (WebPGetFeatures(data, length, &config.input) != VP8_STATUS_OK)
        return 2;
    if (!dimensions_allowed(config.input.width, config.input.height, max_pixels_jpeg_webp))
        return 2;
    image_size target = fit_to_box(config.input.width, config.input.height, box_width, box_height);
    // Scaling stays on even at the source size: the decoder then never
    // holds more than the output, whatever the input.
    config.options.use_scaling = 1;
    config.options.scaled_width = target.width;
    config.options.scaled_height = target.height;
    config.options.use_threads = 0;
    config.output.colorspace = MODE_RGB;  // alpha, if any, is dropped
    if (WebPDecode(data, length, &config) != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        return 2;
    }
    const WebPRGBABuffer &rgb = config.output.u.RGBA;
    int status = write_jpeg(rgb.rgba, config.output.width, config.output.height, rgb.stride);
    WebPFreeDecBuffer(&config.output);
    return status;
}
