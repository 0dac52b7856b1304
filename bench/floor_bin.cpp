// The floor for a binary image: read the input whole with one read and write
// as many bytes as its binary image has (two for every three) with one write.
//   floor_bin in.raw out.bin
#include "load.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 3)
        return 2;
    size_t size = 0;
    unsigned char *bytes = loadWhole(argv[1], size);
    if (!bytes)
        return 1;
    std::FILE *out = std::fopen(argv[2], "wb");
    const size_t image = size / 3 * 2;
    if (!out || std::fwrite(bytes, 1, image, out) != image || std::fclose(out) != 0)
        return 1;
    std::free(bytes);
    return 0;
}
