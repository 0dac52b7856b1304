// The PNG encoder of stb_image_write, and nothing else of it: writing to
// memory only (the tool writes the file itself, so that it is replaced only
// when whole), compressing with zlib (faster, and smaller files, than its
// own deflate).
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
