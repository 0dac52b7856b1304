#include "read/png_decode.h"
#include "read/png_allocator.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#define STBI_NO_STDIO
#include <stb_image.h>
#include <zlib.h>

namespace {

// The phrases of the faults, in the order of PngFault; %s is the chunk's
// name where the fault names one.
const char *const kFaultPhrases[] = {
    "",
    "the file ends before its IEND chunk", // kPngEndsBeforeEnd
    "a chunk length is out of range", // kPngChunkLengthOutOfRange
    "the file ends inside a chunk", // kPngEndsInsideChunk
    "a chunk has no valid name", // kPngChunkWithoutName
    "CRC error in chunk %s", // kPngBadCrc
    "it does not begin with an IHDR chunk", // kPngNoHeaderFirst
    "its size is 0 pixels", // kPngZeroSize
    "its size is out of range", // kPngSizeOutOfRange
    "its colour type and bit depth do not go together", // kPngBadDepth
    "it uses an unknown compression, filter or interlace method", // kPngUnknownMethod
    "its IDAT chunks are not consecutive", // kPngDataApart
    "it has more than one PLTE chunk", // kPngTwoPalettes
    "its PLTE chunk comes after its image data", // kPngPaletteAfterData
    "its PLTE chunk does not hold 1 to 256 whole entries", // kPngPaletteEntries
    "it has more than one tRNS chunk", // kPngTwoTransparencies
    "its tRNS chunk comes after its image data", // kPngTransparencyAfterData
    "its tRNS chunk comes before its PLTE chunk", // kPngTransparencyBeforePalette
    "its tRNS chunk is longer than its palette", // kPngTransparencyTooLong
    "its tRNS chunk has the wrong size for its colour type", // kPngTransparencyWrongSize
    "it has a tRNS chunk beside an alpha channel", // kPngTransparencyBesideAlpha
    "it has more than one IHDR chunk", // kPngTwoHeaders
    "it has an unknown critical chunk, %s", // kPngUnknownCriticalChunk
    "it holds no image data (IDAT)", // kPngNoData
    "it has no palette (PLTE)", // kPngNoPalette
    "its image data is far too short for its size", // kPngDataTooShort
    "its image data inflates to more than its size holds", // kPngInflatesTooFar
    "its image data is corrupt", // kPngDataCorrupt
    "it cannot be decoded", // kPngCannotDecode
    "a pixel's index is past the end of its palette", // kPngIndexPastPalette
    "more than quarvo converts", // kPngMoreThanQuarvo
    "more than the decoder takes", // kPngMoreThanDecoder
    "more than this build can hold", // kPngMoreThanBuild
};
static_assert(sizeof kFaultPhrases / sizeof kFaultPhrases[0] == kPngFaultCount,
              "a phrase for every fault");


const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t bigEndian32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

unsigned char *putBigEndian32(unsigned char *out, uint32_t value) {
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
    return out + 4;
}

uLong crcOf(const unsigned char *bytes, uint32_t length) {
    return crc32(crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(length));
}

// A chunk of the file: its name, then length bytes of data, then its CRC.
struct Chunk {
    const unsigned char *type = nullptr; // null: no such chunk
    uint32_t length = 0;
    const unsigned char *data() const { return type + 4; }
};

bool named(const unsigned char *type, const char *name) { return std::memcmp(type, name, 4) == 0; }

// Critical chunks have an upper-case first letter: a decoder must
// understand them to draw the image.
bool isCritical(const unsigned char *type) { return (type[0] & 0x20) == 0; }

// What the structure check found: the header, and where the chunks the
// decoder reads lie.
struct Layout {
    uint32_t width = 0, height = 0;
    unsigned depth = 0, colourType = 0, interlace = 0;
    const unsigned char *header = nullptr; // IHDR's 13 bytes
    Chunk palette, transparency;
    Chunk iphone;           // Apple's CgBI, which changes how the image data is read
    size_t dataStart = 0;   // the IDAT chunks, one after the other, from here...
    size_t dataEnd = 0;     // ...to here, in bytes of the file
    uint64_t dataBytes = 0; // of all IDAT chunks
};

PngResult damaged(PngImage &png, PngFault fault, const unsigned char *chunk = nullptr) {
    png.fault = fault;
    if (chunk)
        std::memcpy(png.faultChunk, chunk, 4);
    return kPngDamaged;
}

PngResult tooLarge(PngImage &png, PngFault fault) {
    png.fault = fault;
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

unsigned channelsOf(unsigned colourType) {
    static const unsigned channels[7] = {1, 0, 3, 1, 2, 0, 4};
    return channels[colourType];
}

// A chunk whose CRC does not match may be passed over when it is a note
// about the image (a colour profile, text, a date): the image is whole
// without it. The chunks the pixels and their transparency come from may
// not, nor a critical one; and neither may a chunk whose CRC fits its data
// under the name of one of those: that is such a chunk with a damaged
// name, which would otherwise be lost without a word.
bool mayPassOver(const Chunk &chunk, uint32_t storedCrc) {
    if (isCritical(chunk.type) || named(chunk.type, "tRNS"))
        return false;
    static const char *const read[] = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND", "CgBI"};
    const uLong dataCrc = crcOf(chunk.data(), chunk.length);
    for (const char *name : read) {
        const uLong nameCrc = crcOf(reinterpret_cast<const unsigned char *>(name), 4);
        if (crc32_combine(nameCrc, dataCrc, static_cast<z_off_t>(chunk.length)) == storedCrc)
            return false;
    }
    return true;
}

// The header's rules, on IHDR's 13 bytes.
PngResult readHeader(const unsigned char *data, Layout &layout, PngImage &png) {
    layout.header = data;
    layout.width = bigEndian32(data);
    layout.height = bigEndian32(data + 4);
    layout.depth = data[8];
    layout.colourType = data[9];
    layout.interlace = data[12];
    png.width = layout.width;
    png.height = layout.height;
    if (layout.width == 0 || layout.height == 0)
        return damaged(png, kPngZeroSize);
    if (layout.width > 0x7FFFFFFFu || layout.height > 0x7FFFFFFFu)
        return damaged(png, kPngSizeOutOfRange);
    if (!validDepth(layout.colourType, layout.depth))
        return damaged(png, kPngBadDepth);
    if (data[10] != 0 || data[11] != 0 || layout.interlace > 1)
        return damaged(png, kPngUnknownMethod);
    png.bitDepth = layout.depth;
    png.colourType = layout.colourType;
    return kPngDecoded;
}

// The rules of a tRNS chunk, which come from the colour type.
PngResult checkTransparency(const Chunk &chunk, const Layout &layout, PngImage &png) {
    switch (layout.colourType) {
    case 3:
        if (!layout.palette.type)
            return damaged(png, kPngTransparencyBeforePalette);
        if (chunk.length > layout.palette.length / 3)
            return damaged(png, kPngTransparencyTooLong);
        return kPngDecoded;
    case 0:
    case 2:
        if (chunk.length != 2 * channelsOf(layout.colourType))
            return damaged(png, kPngTransparencyWrongSize);
        return kPngDecoded;
    default:
        return damaged(png, kPngTransparencyBesideAlpha);
    }
}

// Where the chunks stand against the image data: a chunk between two IDAT
// chunks parts them.
enum DataPlace { kBeforeData, kInData, kAfterData };

// One chunk whose CRC is right, at at (next: the chunk after it), taken by
// what its name makes it: the header first, the image data in one run,
// PLTE and tRNS once each and before the data. kPngDecoded to go on;
// stop is set at IEND.
PngResult takeChunk(const Chunk &chunk, size_t at, size_t next, bool first, DataPlace &data,
                    Layout &layout, PngImage &png, bool &stop) {
    if (first) {
        if (!named(chunk.type, "IHDR") || chunk.length != 13)
            return damaged(png, kPngNoHeaderFirst);
        return readHeader(chunk.data(), layout, png);
    }
    if (named(chunk.type, "IDAT")) {
        if (data == kAfterData)
            return damaged(png, kPngDataApart);
        if (data == kBeforeData)
            layout.dataStart = at;
        data = kInData;
        layout.dataEnd = next;
        layout.dataBytes += chunk.length;
    } else if (named(chunk.type, "PLTE")) {
        if (layout.palette.type)
            return damaged(png, kPngTwoPalettes);
        if (data != kBeforeData)
            return damaged(png, kPngPaletteAfterData);
        if (chunk.length == 0 || chunk.length % 3 != 0 || chunk.length > 3 * 256)
            return damaged(png, kPngPaletteEntries);
        layout.palette = chunk;
    } else if (named(chunk.type, "tRNS")) {
        if (layout.transparency.type)
            return damaged(png, kPngTwoTransparencies);
        if (data != kBeforeData)
            return damaged(png, kPngTransparencyAfterData);
        const PngResult checked = checkTransparency(chunk, layout, png);
        if (checked != kPngDecoded)
            return checked;
        layout.transparency = chunk;
    } else if (named(chunk.type, "IEND")) {
        stop = true; // anything after it is not part of the image
    } else if (named(chunk.type, "IHDR")) {
        return damaged(png, kPngTwoHeaders);
    } else if (named(chunk.type, "CgBI")) {
        layout.iphone = chunk;
    } else if (isCritical(chunk.type)) {
        return damaged(png, kPngUnknownCriticalChunk, chunk.type);
    }
    return kPngDecoded;
}

// Checks the structure of the whole file, every CRC included, reads the
// header, and finds the chunks that the image is made from.
PngResult checkChunks(const unsigned char *bytes, size_t size, const PngPolicy &policy,
                      Layout &layout, PngImage &png) {
    if (size < 8 || std::memcmp(bytes, kSignature, 8) != 0)
        return kPngNotPng;
    layout = Layout();
    bool first = true, stop = false;
    DataPlace data = kBeforeData;
    for (size_t at = 8; !stop;) {
        if (size - at < 12)
            return damaged(png, kPngEndsBeforeEnd);
        Chunk chunk;
        chunk.length = bigEndian32(bytes + at);
        chunk.type = bytes + at + 4;
        if (chunk.length > 0x7FFFFFFFu)
            return damaged(png, kPngChunkLengthOutOfRange);
        if (chunk.length > size - at - 12)
            return damaged(png, kPngEndsInsideChunk);
        if (!isChunkName(chunk.type))
            return damaged(png, kPngChunkWithoutName);
        const size_t next = at + 12 + static_cast<size_t>(chunk.length);
        const uint32_t storedCrc = bigEndian32(chunk.data() + chunk.length);
        // Whatever comes between two IDAT chunks parts them, even a chunk
        // passed over.
        if (!named(chunk.type, "IDAT") && data == kInData)
            data = kAfterData;
        if (crcOf(chunk.type, 4 + chunk.length) != storedCrc) {
            if (first || !policy.passOverDamagedNotes || !mayPassOver(chunk, storedCrc))
                return damaged(png, kPngBadCrc, chunk.type);
            at = next;
            continue;
        }
        const PngResult taken = takeChunk(chunk, at, next, first, data, layout, png, stop);
        if (taken != kPngDecoded)
            return taken;
        first = false;
        at = next;
    }
    if (layout.dataBytes == 0)
        return damaged(png, kPngNoData);
    if (layout.colourType == 3 && !layout.palette.type)
        return damaged(png, kPngNoPalette);
    return kPngDecoded;
}

// The file that the library decodes is a copy made of the checked chunks
// alone, so that nothing it reads can come from a chunk that was passed
// over or never checked: IHDR; CgBI when there is one; for a palette image
// a PLTE of 256 entries in which entry i is red i, green 0 up to the real
// palette's end and 255 past it, and no tRNS, so that each decoded pixel
// spells its own index and shows whether that index is in the palette; for
// any other image its tRNS; the image data in one IDAT chunk; IEND. Every
// CRC is made anew.
const uint32_t kIndexPaletteBytes = 3 * 256;

size_t copySize(const Layout &layout) {
    uint64_t bytes = 8 + (12 + 13) + (12 + layout.dataBytes) + 12;
    if (layout.iphone.type)
        bytes += 12 + uint64_t(layout.iphone.length);
    if (layout.colourType == 3)
        bytes += 12 + kIndexPaletteBytes;
    else if (layout.transparency.type)
        bytes += 12 + uint64_t(layout.transparency.length);
    return bytes > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(bytes);
}

// Starts a chunk at out; its data follows.
unsigned char *beginChunk(unsigned char *out, const char *type, uint64_t length) {
    out = putBigEndian32(out, static_cast<uint32_t>(length));
    std::memcpy(out, type, 4);
    return out + 4;
}

// Ends the chunk whose data ends at end: its CRC, over its name and data.
unsigned char *endChunk(unsigned char *end, uint64_t length) {
    const unsigned char *type = end - length - 4;
    uLong crc = crc32(0L, Z_NULL, 0);
    // In pieces, for crc32 takes at most an unsigned int's worth at once.
    for (uint64_t done = 0; done < 4 + length;) {
        const uint64_t piece = std::min<uint64_t>(4 + length - done, 1u << 30);
        crc = crc32(crc, type + done, static_cast<uInt>(piece));
        done += piece;
    }
    return putBigEndian32(end, static_cast<uint32_t>(crc));
}

unsigned char *putChunk(unsigned char *out, const char *type, const unsigned char *data,
                        uint32_t length) {
    out = beginChunk(out, type, length);
    if (length)
        std::memcpy(out, data, length);
    return endChunk(out + length, length);
}

void writeCopy(const unsigned char *bytes, const Layout &layout, unsigned char *out) {
    std::memcpy(out, kSignature, 8);
    out = putChunk(out + 8, "IHDR", layout.header, 13);
    if (layout.iphone.type)
        out = putChunk(out, "CgBI", layout.iphone.data(), layout.iphone.length);
    if (layout.colourType == 3) {
        const uint32_t entries = layout.palette.length / 3;
        out = beginChunk(out, "PLTE", kIndexPaletteBytes);
        for (uint32_t i = 0; i < 256; ++i) {
            *out++ = static_cast<unsigned char>(i);
            *out++ = i < entries ? 0 : 255;
            *out++ = 0;
        }
        out = endChunk(out, kIndexPaletteBytes);
    } else if (layout.transparency.type) {
        out = putChunk(out, "tRNS", layout.transparency.data(), layout.transparency.length);
    }
    out = beginChunk(out, "IDAT", layout.dataBytes);
    for (size_t at = layout.dataStart; at < layout.dataEnd;) {
        const uint32_t length = bigEndian32(bytes + at);
        std::memcpy(out, bytes + at + 8, length);
        out += length;
        at += 12 + static_cast<size_t>(length);
    }
    out = endChunk(out, layout.dataBytes);
    putChunk(out, "IEND", nullptr, 0);
}

// A palette image, decoded from the copy: three bytes a pixel, red its
// index and green not 0 for an index past the palette. Makes the pixels
// from the file's own palette and, when asked, keeps the indices.
PngResult takePaletteImage(const Layout &layout, const PngRequest &request, bool useAlpha,
                           Buffer &decoded, PngImage &png) {
    unsigned char palette[256][4] = {};
    const unsigned entries = layout.palette.length / 3;
    for (unsigned i = 0; i < entries; ++i) {
        std::memcpy(palette[i], layout.palette.data() + 3 * i, 3);
        palette[i][3] = i < layout.transparency.length ? layout.transparency.data()[i] : 255;
    }
    const size_t count = size_t(layout.width) * layout.height;
    unsigned char *spelt = decoded.bytes();
    for (size_t i = 0; i < count; ++i)
        if (spelt[3 * i + 1] != 0)
            return damaged(png, kPngIndexPastPalette);

    if (request.paletteIndices) {
        png.indices = allocateBuffer(count);
        if (!png.indices.data)
            return kPngNoMemory;
        unsigned char *indices = png.indices.bytes();
        for (size_t i = 0; i < count; ++i)
            indices[i] = spelt[3 * i];
        png.paletteEntries = entries;
        std::memcpy(png.palette, palette, sizeof palette);
    }

    png.pixels.width = layout.width;
    png.pixels.height = layout.height;
    if (!useAlpha) {
        // In place: each pixel's three bytes become its entry's colour.
        for (size_t i = 0; i < count; ++i)
            std::memcpy(spelt + 3 * i, palette[spelt[3 * i]], 3);
        png.pixels.storage = std::move(decoded);
        png.pixels.channels = 3;
        return kPngDecoded;
    }
    Buffer rgba = allocateBuffer(4 * count);
    if (!rgba.data)
        return kPngNoMemory;
    unsigned char *out = rgba.bytes();
    for (size_t i = 0; i < count; ++i)
        std::memcpy(out + 4 * i, palette[spelt[3 * i]], 4);
    png.pixels.storage = std::move(rgba);
    png.pixels.channels = 4;
    return kPngDecoded;
}

// What a decode of the checked file takes: the samples asked of the
// library, the copy it reads, and the most it may allocate at once.
struct DecodePlan {
    bool useAlpha = false;
    unsigned channels = 3, asked = 3;
    size_t copyBytes = 0;
    uint64_t limit = 0;
};

// The size, judged against the tool's, the data's and the library's limits
// before any memory is taken for the pixels.
PngResult planDecode(const Layout &layout, size_t size, const PngRequest &request, PngImage &png,
                     DecodePlan &plan) {
    const bool isPalette = layout.colourType == 3;
    const uint64_t pixels = uint64_t(layout.width) * layout.height;
    if (pixels > request.policy.mostPixels || size > INT_MAX)
        return tooLarge(png, kPngMoreThanQuarvo);
    const uint64_t stored = channelsOf(layout.colourType); // samples a pixel in the file
    const uint64_t rowBytes = (uint64_t(layout.width) * stored * layout.depth + 7) / 8;
    const uint64_t filtered = layout.height * (1 + rowBytes); // the inflated data
    if (filtered > request.policy.mostInflation * layout.dataBytes + 4096)
        return damaged(png, kPngDataTooShort);

    // The alpha rule needs alpha; everything else needs only the colour.
    plan.useAlpha = png.hasAlpha && request.alpha;
    plan.channels = plan.useAlpha ? 4 : 3;
    plan.asked = isPalette ? 3 : plan.channels; // what the library is asked for

    // The library's own limits, as its source has them: a side of at most
    // kPngMostSide pixels; at most 2^30 samples as the file stores them, a
    // palette index counted as four; and every block it allocates counted in
    // an int: the inflated data, and the pixels at their widest (the
    // samples it is asked for or those the file has, a tRNS colour key
    // adding one), two bytes a sample at 16 bits.
    const uint64_t widest =
        std::max<uint64_t>(plan.asked, isPalette ? 3 : stored + (layout.transparency.type != nullptr));
    const uint64_t sampleBytes = layout.depth == 16 ? 2 : 1;
    if (layout.width > kPngMostSide || layout.height > kPngMostSide ||
        pixels * (isPalette ? 4 : stored) > (uint64_t(1) << 30) || filtered > INT_MAX ||
        pixels * widest * sampleBytes > INT_MAX)
        return tooLarge(png, kPngMoreThanDecoder);
    plan.copyBytes = copySize(layout);
    if (plan.copyBytes > INT_MAX)
        return tooLarge(png, kPngMoreThanQuarvo);

    // The largest block the decoder may need: the inflated data (which grows
    // by doubling, and by a little more when interlaced), or the pixels at up
    // to eight bytes each.
    plan.limit = std::max({2 * filtered, 8 * pixels, 2 * uint64_t(plan.copyBytes)}) + 65536;
    if (plan.limit > SIZE_MAX)
        return tooLarge(png, kPngMoreThanBuild);
    return kPngDecoded;
}

PngResult decode(const unsigned char *bytes, size_t size, const PngRequest &request,
                 PngImage &png) {
    Layout layout;
    const PngResult checked = checkChunks(bytes, size, request.policy, layout, png);
    if (checked != kPngDecoded)
        return checked;
    png.hasAlpha =
        layout.colourType == 4 || layout.colourType == 6 || layout.transparency.type != nullptr;
    DecodePlan plan;
    const PngResult planned = planDecode(layout, size, request, png, plan);
    if (planned != kPngDecoded)
        return planned;
    if (request.sizeFits && !request.sizeFits(layout.width, layout.height, request.sizeContext))
        return kPngRefused;

    Buffer copy = allocateBuffer(plan.copyBytes);
    if (!copy.data)
        return kPngNoMemory;
    writeCopy(bytes, layout, copy.bytes());
    setPngBlockLimit(static_cast<size_t>(plan.limit));
    int width = 0, height = 0, inFile = 0;
    unsigned char *block = stbi_load_from_memory(copy.bytes(), static_cast<int>(plan.copyBytes), &width,
                                                 &height, &inFile, static_cast<int>(plan.asked));
    // Why a decode failed is read from the allocator's own record, never
    // from the library's words.
    const bool refused = pngBlockRefused();
    const bool failed = pngAllocationFailed();
    setPngBlockLimit(0);
    copy = Buffer();
    if (!block) {
        if (refused)
            return damaged(png, kPngInflatesTooFar);
        if (failed)
            return kPngNoMemory;
        return damaged(png, kPngDataCorrupt);
    }
    Buffer decoded = adoptMallocBlock(block, size_t(uint64_t(layout.width) * layout.height) * plan.asked);
    if (uint32_t(width) != layout.width || uint32_t(height) != layout.height)
        return damaged(png, kPngCannotDecode);

    if (layout.colourType == 3)
        return takePaletteImage(layout, request, plan.useAlpha, decoded, png);
    png.pixels.storage = std::move(decoded);
    png.pixels.width = layout.width;
    png.pixels.height = layout.height;
    png.pixels.channels = plan.channels;
    return kPngDecoded;
}

} // namespace

PngResult decodePng(const unsigned char *bytes, size_t size, const PngRequest &request,
                    PngImage &png) {
    png = PngImage();
    const PngResult result = decode(bytes, size, request, png);
    if (result != kPngDecoded) {
        png.pixels = PixelImage();
        png.indices = Buffer();
        png.paletteEntries = 0;
    }
    return result;
}

std::string pngFaultText(const PngImage &png) {
    if (png.fault <= kPngNoFault || png.fault >= kPngFaultCount)
        return std::string();
    char text[96];
    std::snprintf(text, sizeof text, kFaultPhrases[png.fault], png.faultChunk);
    return text;
}
