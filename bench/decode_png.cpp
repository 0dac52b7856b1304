// The floors for quarvo-png: read a PNG whole and decode it with the same
// decoder, to RGB or RGBA as quarvo-png asks for it, and, given an output
// file, write as many bytes as its binary image has (two a pixel) with one
// write.
//   decode_png in.png TRUE|FALSE [out.bin]   (TRUE: with alpha, as in sprite mode)
#include "load.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STBI_NO_STDIO
#include <stb_image.h>

int main(int argc, char **argv) {
    if (argc < 3)
        return 2;
    size_t size = 0;
    unsigned char *bytes = loadWhole(argv[1], size);
    if (!bytes)
        return 1;
    const bool alpha = std::strcmp(argv[2], "TRUE") == 0;
    int width, height, channels;
    unsigned char *pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height,
                                                  &channels, alpha ? 4 : 3);
    if (!pixels)
        return 1;
    if (argc > 3) {
        std::FILE *out = std::fopen(argv[3], "wb");
        const size_t image = size_t(width) * height * 2;
        if (!out || std::fwrite(pixels, 1, image, out) != image || std::fclose(out) != 0)
            return 1;
    }
    stbi_image_free(pixels);
    std::free(bytes);
    return 0;
}
