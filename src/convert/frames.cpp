#include "convert/frames.h"

#include <cstring>

namespace {

// The most data the tool makes of one image: its byte counts stay within 32
// bits wherever they are written.
const uint64_t kMostDataBytes = uint64_t(1) << 31;

} // namespace

uint64_t rowBytesOf(ColourFormat format, uint32_t width) {
    switch (format) {
    case kFormatRgb:
        return uint64_t(width) * 2;
    case kFormat4Bit:
        // Five pixels take (5 + 1) / 2 = 3 bytes; the cast comes first so that the + 1 cannot
        // wrap.
        return (uint64_t(width) + 1) / 2;
    case kFormat8Bit:
        break;
    }
    return width;
}

FrameResult layOutFrames(uint32_t imageWidth, uint32_t imageHeight, uint32_t frameWidth,
                         uint32_t frameHeight, bool pad, ColourFormat format,
                         FrameLayout &layout) {
    layout = FrameLayout();
    layout.sourceWidth = frameWidth ? frameWidth : imageWidth;
    layout.height = frameHeight ? frameHeight : imageHeight;
    if (!layout.sourceWidth || !layout.height || imageWidth % layout.sourceWidth ||
        imageHeight % layout.height)
        return kFramesNotWhole;
    layout.framesAcross = imageWidth / layout.sourceWidth;
    layout.framesDown = imageHeight / layout.height;
    layout.width = pad ? (layout.sourceWidth + 7) / 8 * 8 : layout.sourceWidth;
    if (layout.width < layout.sourceWidth) // a width within 7 of 2^32
        return kFramesTooLarge;
    // Divided, not multiplied, where a product of sizes could pass 64 bits:
    // a row's bytes (up to 2^33) times the rows, the frames (up to 2^64)
    // times a frame's bytes.
    const uint64_t rowBytes = rowBytesOf(format, layout.width);
    if (rowBytes > kMostDataBytes / layout.height)
        return kFramesTooLarge;
    // VDP1 reads a character pattern from CMDSRCA x 8, whose two low bits
    // the manual fixes at 0: a pattern starts on a 32-byte boundary. Frames
    // cut from a sheet are each filled to a multiple of 32 so that every
    // one starts on one (the data's own address a multiple of 32, as the
    // game places it); a whole image, one pattern, keeps its 8-byte fill.
    const uint64_t step = frameWidth ? 32 : 8;
    const uint64_t frameBytes = (rowBytes * layout.height + step - 1) / step * step; // at most 2 GiB
    if (layout.frames() > kMostDataBytes / frameBytes)
        return kFramesTooLarge;
    layout.frameBytes = static_cast<uint32_t>(frameBytes);
    layout.size = frameBytes * layout.frames();
    return kFramesLaidOut;
}

void packIndices(ColourFormat format, const unsigned char *indices, uint32_t count,
                 unsigned char *row) {
    if (format != kFormat4Bit) {
        std::memcpy(row, indices, count);
        return;
    }
    // Indices must be below 16: a larger right one would spill into the left pixel's nibble.
    for (uint32_t x = 0; x + 1 < count; x += 2)
        row[x / 2] = static_cast<unsigned char>(indices[x] << 4 | indices[x + 1]);
    if (count & 1)
        row[count / 2] = static_cast<unsigned char>(indices[count - 1] << 4);
}
