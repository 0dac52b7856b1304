// The floor for a C array: read the input whole and write as many bytes as
// its C text has, into a new file beside the output that is then renamed
// onto it. The blocks are the tool's: 1 MiB for a text longer than that,
// 128 KiB for a shorter one, one block as large as the text when it is
// smaller still (so that a small text touches no more memory than it needs).
//   floor_c in.raw out.c NAME
#include "load.h"
#include "replace.h"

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

    const size_t most = length > (size_t(1) << 20) ? size_t(1) << 20 : size_t(128) << 10;
    const size_t room = length < most ? length : most;
    char *block = static_cast<char *>(std::malloc(room));
    if (!block)
        return 1;
    std::memset(block, ' ', room);
    char temporary[4096];
    std::FILE *out = openBeside(argv[2], temporary, sizeof temporary);
    if (!out)
        return 1;
    for (size_t left = length; left > 0;) {
        const size_t part = left < room ? left : room;
        if (std::fwrite(block, 1, part, out) != part)
            return 1;
        left -= part;
    }
    if (!placeBeside(out, temporary, argv[2]))
        return 1;
    std::free(block);
    std::free(bytes);
    return 0;
}
