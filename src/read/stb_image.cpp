// The PNG decoder of stb_image, and nothing else of it: no other format, no
// file access (the tool loads the file itself), the allocator that limits
// what one image may take, and the largest side the decoder checks for
// itself.
#include "read/png_allocator.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS kPngMostSide
#define STBI_MALLOC(size) pngAllocate(size)
#define STBI_REALLOC(block, size) pngReallocate(block, size)
#define STBI_FREE(block) pngRelease(block)
#include <stb_image.h>
