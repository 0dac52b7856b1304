// The floor for a binary image: read the input whole with one read and write
// as many bytes as its binary image has (two for every three) with one write,
// into a new file beside the output that is then renamed onto it.
//   floor_bin in.raw out.bin
#include "load.h"
#include "replace.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 3)
        return 2;
    size_t size = 0;
    unsigned char *bytes = loadWhole(argv[1], size);
    if (!bytes)
        return 1;
    char temporary[4096];
    std::FILE *out = openBeside(argv[2], temporary, sizeof temporary);
    const size_t image = size / 3 * 2;
    if (!out || std::fwrite(bytes, 1, image, out) != image ||
        !placeBeside(out, temporary, argv[2]))
        return 1;
    std::free(bytes);
    return 0;
}
