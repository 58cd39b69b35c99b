#include "jpeg_check.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <jpeglib.h>

namespace {

struct jump_error {
    jpeg_error_mgr mgr;
    jmp_buf back;
};

void jump_on_error(j_common_ptr cinfo) { longjmp(((jump_error *)cinfo->err)->back, 1); }

void quiet(j_common_ptr) {}

jpeg_error_mgr *init_error(jump_error *e)
{
    jpeg_std_error(&e->mgr);
    e->mgr.error_exit = jump_on_error;
    e->mgr.output_message = quiet;
    return &e->mgr;
}

struct header_facts {
    bool ok = false;
    int width = 0, height = 0, components = 0;
    bool progressive = false, jfif = false;
    int h_samp[3] = {}, v_samp[3] = {}, quant_no[3] = {};
    unsigned quant[2][DCTSIZE2] = {};
    bool has_quant[2] = {};
};

void read_header_facts(const std::string &data, header_facts *f)
{
    jpeg_decompress_struct cinfo;
    jump_error err;
    cinfo.err = init_error(&err);
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&cinfo);
        f->ok = false;
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, (const unsigned char *)data.data(), (unsigned long)data.size());
    jpeg_read_header(&cinfo, TRUE);
    f->width = (int)cinfo.image_width;
    f->height = (int)cinfo.image_height;
    f->components = cinfo.num_components;
    f->progressive = cinfo.progressive_mode;
    f->jfif = cinfo.saw_JFIF_marker;
    for (int c = 0; c < 3 && c < cinfo.num_components; c++) {
        f->h_samp[c] = cinfo.comp_info[c].h_samp_factor;
        f->v_samp[c] = cinfo.comp_info[c].v_samp_factor;
        f->quant_no[c] = cinfo.comp_info[c].quant_tbl_no;
    }
    for (int t = 0; t < 2; t++) {
        if (JQUANT_TBL *q = cinfo.quant_tbl_ptrs[t]) {
            f->has_quant[t] = true;
            for (int i = 0; i < DCTSIZE2; i++)
                f->quant[t][i] = q->quantval[i];
        }
    }
    jpeg_destroy_decompress(&cinfo);
    f->ok = true;
}

// The tables a libjpeg encoder makes for quality 84, baseline-limited.
void reference_tables(unsigned quant[2][DCTSIZE2])
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 84, TRUE);
    for (int t = 0; t < 2; t++)
        for (int i = 0; i < DCTSIZE2; i++)
            quant[t][i] = cinfo.quant_tbl_ptrs[t]->quantval[i];
    jpeg_destroy_compress(&cinfo);
}

// Walks the marker segments; empty string when the layout is acceptable.
std::string marker_problem(const std::string &data)
{
    const unsigned char *p = (const unsigned char *)data.data();
    size_t n = data.size(), i = 2;
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return "no SOI at the start";
    int app0 = 0, sof0 = 0, sos = 0;
    while (i + 4 <= n) {
        if (p[i] != 0xFF)
            return "no marker at offset " + std::to_string(i);
        int m = p[i + 1];
        size_t len = ((size_t)p[i + 2] << 8) | p[i + 3];
        switch (m) {
        case 0xE0: app0++; break;
        case 0xC0: sof0++; break;
        case 0xDB:
        case 0xC4:
        case 0xDA: break;
        default: {
            std::ostringstream s;
            s << "unexpected marker 0x" << std::hex << m;
            return s.str();
        }
        }
        i += 2 + len;
        if (m == 0xDA) {
            sos++;
            // Entropy-coded data runs to the next marker that is neither a
            // stuffed zero nor a restart marker (restarts are not expected).
            while (i + 1 < n && !(p[i] == 0xFF && p[i + 1] != 0x00))
                i++;
            if (i + 2 != n || p[i + 1] != 0xD9)
                return "the scan is not followed by EOI at the end of the file";
            if (app0 != 1 || sof0 != 1 || sos != 1)
                return "expected one APP0, one SOF0 and one SOS";
            return "";
        }
    }
    return "no scan";
}

}  // namespace

::testing::AssertionResult is_player_jpeg(const std::string &data, int width, int height)
{
    header_facts f;
    read_header_facts(data, &f);
    if (!f.ok)
        return ::testing::AssertionFailure() << "not a readable JPEG (" << data.size() << " bytes)";
    if (f.width != width || f.height != height)
        return ::testing::AssertionFailure()
            << "size " << f.width << "x" << f.height << ", expected " << width << "x" << height;
    if (f.components != 3 || f.progressive || !f.jfif)
        return ::testing::AssertionFailure() << "components " << f.components << ", progressive "
                                             << f.progressive << ", JFIF " << f.jfif;
    if (f.h_samp[0] != 2 || f.v_samp[0] != 2 || f.h_samp[1] != 1 || f.v_samp[1] != 1
        || f.h_samp[2] != 1 || f.v_samp[2] != 1)
        return ::testing::AssertionFailure() << "not 4:2:0 sampling";
    unsigned want[2][DCTSIZE2];
    reference_tables(want);
    if (f.quant_no[0] != 0 || f.quant_no[1] != 1 || f.quant_no[2] != 1 || !f.has_quant[0]
        || !f.has_quant[1])
        return ::testing::AssertionFailure() << "unexpected quantisation table assignment";
    for (int t = 0; t < 2; t++)
        for (int i = 0; i < DCTSIZE2; i++)
            if (f.quant[t][i] != want[t][i])
                return ::testing::AssertionFailure()
                    << "quantisation table " << t << " is not quality 84 at entry " << i;
    std::string problem = marker_problem(data);
    if (!problem.empty())
        return ::testing::AssertionFailure() << problem;
    return ::testing::AssertionSuccess();
}

colour decoded_image::at(int x, int y) const
{
    size_t i = ((size_t)y * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

bool decode_jpeg(const std::string &data, decoded_image *out)
{
    jpeg_decompress_struct cinfo;
    jump_error err;
    cinfo.err = init_error(&err);
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, (const unsigned char *)data.data(), (unsigned long)data.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out->width = (int)cinfo.output_width;
    out->height = (int)cinfo.output_height;
    out->rgb.resize((size_t)out->width * out->height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->rgb.data() + (size_t)cinfo.output_scanline * out->width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

::testing::AssertionResult colour_near(colour got, colour want, int tolerance)
{
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance
        && std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "colour (" << got.r << ", " << got.g << ", " << got.b << "), expected about (" << want.r
        << ", " << want.g << ", " << want.b << ")";
}
