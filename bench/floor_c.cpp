// The floor for a C array: read the input whole and write as many bytes as
// its C text has, in blocks of 1 MiB.
//   floor_c in.raw out.c NAME
#include "load.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    if (argc < 4)
        return 2;
    size_t size = 0;
    unsigned char *bytes = loadWhole(argv[1], size);
    if (!bytes)
        return 1;

    // The length of the text: path, twice the name, the count's digits, the
    // values, and 69 characters of fixed text.
    const size_t n = size / 3;
    const size_t values = n ? 8 * n - 2 + 2 * ((n - 1) / 8) : 0;
    char digits[32];
    const size_t length = std::strlen(argv[1]) + 2 * std::strlen(argv[3]) +
                          static_cast<size_t>(std::snprintf(digits, sizeof digits, "%zu", n)) +
                          values + 69;

    static char block[1 << 20];
    std::memset(block, ' ', sizeof block);
    std::FILE *out = std::fopen(argv[2], "wb");
    if (!out)
        return 1;
    for (size_t left = length; left > 0;) {
        const size_t part = left < sizeof block ? left : sizeof block;
        if (std::fwrite(block, 1, part, out) != part)
            return 1;
        left -= part;
    }
    if (std::fclose(out) != 0)
        return 1;
    std::free(bytes);
    return 0;
}
