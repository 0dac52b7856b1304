// A picture as the bytes of a PNG file, by stb_image_write's encoder
// (preview/stb_image_write.cpp builds it).
#include "preview/picture.h"

// The library's encoder to memory, which its header declares only in its
// implementation part.
extern "C" unsigned char *stbi_write_png_to_mem(const unsigned char *pixels, int stride_bytes,
                                                int x, int y, int n, int *out_len);

Buffer encodePng(const Picture &picture) {
    int length = 0;
    unsigned char *png = stbi_write_png_to_mem(picture.rgba.bytes(),
                                               static_cast<int>(picture.width * 4),
                                               static_cast<int>(picture.width),
                                               static_cast<int>(picture.height), 4, &length);
    return adoptMallocBlock(png, png ? static_cast<size_t>(length) : 0);
}
