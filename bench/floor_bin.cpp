// The floor for a binary image: read the input whole with one read and write
// as many bytes as its binary image has (two for every three) with one write.
//   floor_bin in.raw out.bin
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

int main(int argc, char **argv) {
    if (argc < 3)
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
    std::FILE *out = std::fopen(argv[2], "wb");
    const size_t image = size / 3 * 2;
    if (!out || std::fwrite(bytes, 1, image, out) != image || std::fclose(out) != 0)
        return 1;
    std::free(bytes);
    return 0;
}
