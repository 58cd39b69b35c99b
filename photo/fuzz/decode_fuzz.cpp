// libFuzzer target over the decoding paths: format recognition, the JPEG,
// WebP and HEIF/AVIF decoders, the reduction and the JPEG encoder, all in
// this process. The process limits of the real program are not set (the
// sanitizers cannot run under them); libFuzzer's own limits take their
// place. Run with photo/fuzz/run.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "heif_library.h"
#include "resource_limits.h"
#include "transcode.h"

namespace {

// Names the decoder libraries this process has mapped, with their paths, so
// that photo/fuzz/run can tell the instrumented builds from the system's.
void print_mapped_decoders()
{
    FILE *maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return;
    std::set<std::string> seen;
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        const char *path = std::strchr(line, '/');
        if (!path)
            continue;
        std::string file(path, std::strcspn(path, "\n"));
        std::string base = file.substr(file.rfind('/') + 1);
        for (const char *name : {"libde265.so", "libdav1d.so", "libheif"})
            if (base.rfind(name, 0) == 0 && seen.insert(file).second)
                std::fprintf(stderr, "photo-fuzz: mapped %s\n", file.c_str());
    }
    std::fclose(maps);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The encoded JPEG goes nowhere; libFuzzer reports on standard error.
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    // libheif and, through its first context, its codec plugins (and the
    // instrumented decoders they link) are loaded before fuzzing starts,
    // so that their coverage counters are known from the first input on.
    if (const heif_library *lib = load_heif_library())
        lib->context_free(lib->context_alloc());
    // photo/fuzz/run asks for them once, before fuzzing.
    const char *list = getenv("ZV_FUZZ_LIST_DECODERS");
    if (list && *list == '1')
        print_mapped_decoders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The program refuses these before any decoder sees them.
    if (size == 0 || size > max_input_bytes)
        return 0;
    // Most inputs are small images, which fit the default box unchanged;
    // odd lengths get a tiny box so that the reduction paths run as well.
    int box_width = size % 2 ? 7 : 720;
    int box_height = size % 2 ? 5 : 1280;
    transcode(data, size, box_width, box_height, false);  // libFuzzer's buffer
    return 0;
}
