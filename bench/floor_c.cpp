// The floor for a C array: read the input whole and write as many bytes as
// its C text has, in blocks of 1 MiB.
//   floor_c in.raw out.c NAME
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

int main(int argc, char **argv) {
    if (argc < 4)
        return 2;
    std::FILE *in = std::fopen(argv[1], "rb");
    struct stat info;
    if (!in || fstat(fileno(in), &info) != 0)
        return 1;
    const size_t size = static_cast<size_t>(info.st_size);
    unsigned char *bytes = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    if (!bytes || std::fread(bytes, 1, size, in) != size)
        return 1;
    std::fclose(in);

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
