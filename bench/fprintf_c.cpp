// The obvious C array writer, for comparison: the same load and conversion
// as quarvo, then one fprintf for every value and separator.
//   fprintf_c in.raw out.c NAME
#include "convert/convert.h"
#include "io/buffer.h"
#include "load.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 4)
        return 2;
    size_t size = 0;
    unsigned char *bytes = loadWhole(argv[1], size);
    if (!bytes)
        return 1;
    RawImage raw = {bytes, static_cast<uint32_t>(size)};
    ConvertedImage image = convertPixels(raw, true);

    std::FILE *out = std::fopen(argv[2], "w");
    if (!out)
        return 1;
    std::fprintf(out, "// Source File: %s\n\n", argv[1]);
    std::fprintf(out, "unsigned short %s[]\t=\n", argv[3]);
    std::fprintf(out, "{\n\t");
    for (uint32_t i = 0; i < image.count; ++i) {
        std::fprintf(out, "0x%04X", image.words[i]);
        if (i + 1 < image.count) {
            std::fprintf(out, ", ");
            if ((i + 1) % 8 == 0)
                std::fprintf(out, "\n\t");
        }
    }
    std::fprintf(out, "\n};\n\n");
    std::fprintf(out, "unsigned long\t%sSize\t= %d;\n", argv[3], static_cast<int>(image.count));
    if (std::fclose(out) != 0)
        return 1;
    std::free(bytes);
    return 0;
}
