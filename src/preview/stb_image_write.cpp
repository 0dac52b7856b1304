// The PNG encoder of stb_image_write, compressing with zlib (faster, and
// smaller files, than its own deflate), writing to memory: the tool writes
// the file itself, so that it is replaced only when whole.
#include "preview/picture.h"

#include <cstdlib>
#include <zlib.h>

static unsigned char *compressWithZlib(unsigned char *data, int length, int *outLength,
                                       int quality) {
    (void)quality;
    uLongf room = compressBound(static_cast<uLong>(length));
    unsigned char *out = static_cast<unsigned char *>(std::malloc(room));
    if (!out)
        return nullptr;
    if (compress2(out, &room, data, static_cast<uLong>(length), Z_DEFAULT_COMPRESSION) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *outLength = static_cast<int>(room);
    return out;
}

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STBIW_ZLIB_COMPRESS compressWithZlib
#include <stb_image_write.h>

Buffer encodePng(const Picture &picture) {
    int length = 0;
    unsigned char *png = stbi_write_png_to_mem(picture.rgba.bytes(),
                                               static_cast<int>(picture.width * 4),
                                               static_cast<int>(picture.width),
                                               static_cast<int>(picture.height), 4, &length);
    return adoptMallocBlock(png, png ? static_cast<size_t>(length) : 0);
}
