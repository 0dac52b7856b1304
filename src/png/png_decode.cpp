#include "png/png_decode.h"
#include "png/stb_allocator.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STBI_NO_STDIO
#include <stb_image.h>
#include <zlib.h>

namespace {

thread_local size_t blockLimit = 0;
thread_local bool limitHit = false;

} // namespace

void *pngAllocate(size_t size) {
    if (blockLimit && size > blockLimit) {
        limitHit = true;
        return nullptr;
    }
    return std::malloc(size);
}

void *pngReallocate(void *block, size_t size) {
    if (blockLimit && size > blockLimit) {
        limitHit = true;
        return nullptr;
    }
    return std::realloc(block, size);
}

void pngRelease(void *block) { std::free(block); }

void setPngBlockLimit(size_t bytes) {
    blockLimit = bytes;
    limitHit = false;
}

namespace {

// As many pixels as quarvo converts from one raw file: its size is a 32-bit
// count of bytes, three a pixel.
const uint64_t kMostPixels = UINT32_MAX / 3;

// Deflate cannot pack more than about 1032 bytes into one: data that would
// have to inflate further than that cannot be whole.
const uint64_t kMostInflation = 1032;

uint32_t bigEndian32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

struct Header {
    uint32_t width, height;
    unsigned depth, colourType, interlace;
    bool hasTransparency; // a tRNS chunk
    uint64_t dataBytes;   // of all IDAT chunks
};

PngResult damaged(PngImage &png, const char *why) {
    std::snprintf(png.why, sizeof png.why, "%s", why);
    return kPngDamaged;
}

PngResult tooLarge(PngImage &png, const char *why) {
    std::snprintf(png.why, sizeof png.why, "%s", why);
    return kPngTooLarge;
}

bool isChunkName(const unsigned char *type) {
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

bool validDepth(unsigned colourType, unsigned depth) {
    switch (colourType) {
    case 0: // grey
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: // palette
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: // RGB
    case 4: // grey and alpha
    case 6: // RGBA
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// Checks the structure of the whole file, every CRC included, and reads
// the header.
PngResult checkChunks(const unsigned char *bytes, size_t size, Header &header, PngImage &png) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(bytes, signature, 8) != 0)
        return kPngNotPng;
    header = Header();
    bool first = true;
    for (size_t at = 8;;) {
        if (size - at < 12)
            return damaged(png, "the file ends before its IEND chunk");
        const uint32_t length = bigEndian32(bytes + at);
        const unsigned char *type = bytes + at + 4;
        if (length > 0x7FFFFFFFu)
            return damaged(png, "a chunk length is out of range");
        if (length > size - at - 12)
            return damaged(png, "the file ends inside a chunk");
        if (!isChunkName(type))
            return damaged(png, "a chunk has no valid name");
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), type, static_cast<uInt>(4 + length));
        if (crc != bigEndian32(type + 4 + length)) {
            std::snprintf(png.why, sizeof png.why, "CRC error in chunk %.4s", type);
            return kPngDamaged;
        }
        const unsigned char *data = type + 4;
        if (first) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13)
                return damaged(png, "it does not begin with an IHDR chunk");
            header.width = bigEndian32(data);
            header.height = bigEndian32(data + 4);
            header.depth = data[8];
            header.colourType = data[9];
            header.interlace = data[12];
            png.width = header.width;
            png.height = header.height;
            if (header.width == 0 || header.height == 0)
                return damaged(png, "its size is 0 pixels");
            if (header.width > 0x7FFFFFFFu || header.height > 0x7FFFFFFFu)
                return damaged(png, "its size is out of range");
            if (!validDepth(header.colourType, header.depth))
                return damaged(png, "its colour type and bit depth do not go together");
            if (data[10] != 0 || data[11] != 0 || header.interlace > 1)
                return damaged(png, "it uses an unknown compression, filter or interlace method");
            first = false;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            header.dataBytes += length;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            header.hasTransparency = true;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break; // anything after it is not part of the image
        }
        at += 12 + static_cast<size_t>(length);
    }
    if (header.dataBytes == 0)
        return damaged(png, "it holds no image data (IDAT)");
    return kPngDecoded;
}

unsigned channelsOf(unsigned colourType) {
    static const unsigned channels[7] = {1, 0, 3, 1, 2, 0, 4};
    return channels[colourType];
}

} // namespace

PngResult decodePng(const unsigned char *bytes, size_t size, bool wantAlpha, PngImage &png) {
    png = PngImage();

    Header header;
    const PngResult checked = checkChunks(bytes, size, header, png);
    if (checked != kPngDecoded)
        return checked;
    png.hasAlpha = header.colourType == 4 || header.colourType == 6 || header.hasTransparency;

    // The size, refused before any memory is taken for the pixels.
    const uint64_t pixels = uint64_t(header.width) * header.height;
    if (pixels > kMostPixels || size > INT_MAX)
        return tooLarge(png, "more than quarvo converts");
    const uint64_t rowBytes =
        (uint64_t(header.width) * channelsOf(header.colourType) * header.depth + 7) / 8;
    const uint64_t filtered = header.height * (1 + rowBytes); // the inflated data
    if (filtered > kMostInflation * header.dataBytes + 4096)
        return damaged(png, "its image data is far too short for its size");
    // The largest block the decoder may need: the inflated data (which grows
    // by doubling, and by a little more when interlaced), or the pixels at up
    // to eight bytes each.
    const uint64_t limit = std::max({2 * filtered, 8 * pixels, 2 * uint64_t(size)}) + 65536;
    if (limit > SIZE_MAX)
        return tooLarge(png, "more than this build can hold");

    // The alpha rule needs alpha; everything else needs only the colour.
    const bool useAlpha = png.hasAlpha && wantAlpha;
    setPngBlockLimit(static_cast<size_t>(limit));
    int width = 0, height = 0, channels = 0;
    unsigned char *decoded = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height,
                                                   &channels, useAlpha ? 4 : 3);
    const bool refused = limitHit;
    setPngBlockLimit(0);
    if (!decoded) {
        const char *reason = stbi_failure_reason();
        if (refused)
            return damaged(png, "its image data inflates to more than its size holds");
        if (reason && std::strcmp(reason, "Out of memory") == 0)
            return kPngNoMemory;
        if (reason && (std::strstr(reason, "too large") || std::strstr(reason, "Very large")))
            return tooLarge(png, "more than the decoder takes");
        if (!reason || std::strcmp(reason, "Corrupt PNG") == 0)
            return damaged(png, "its image data is corrupt");
        std::snprintf(png.why, sizeof png.why, "the decoder says: %s", reason);
        return kPngDamaged;
    }
    if (uint32_t(width) != header.width || uint32_t(height) != header.height) {
        stbi_image_free(decoded);
        return damaged(png, "it cannot be decoded");
    }

    png.pixels.storage = adoptMallocBlock(decoded, size_t(pixels) * (useAlpha ? 4 : 3));
    png.pixels.width = header.width;
    png.pixels.height = header.height;
    png.pixels.channels = useAlpha ? 4 : 3;
    return kPngDecoded;
}
