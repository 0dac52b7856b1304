// Frames of a sheet: the image cut into frames of one size, row by row, each
// padded on the right to the widths VDP1 draws and stored at 32-byte steps
// (a character pattern's boundary; a whole image as one frame, 8 bytes),
// and rows of indices or words packed into the data's bytes.
#ifndef QUARVO_CONVERT_FRAMES_H
#define QUARVO_CONVERT_FRAMES_H

#include "convert/source.h"

#include <cstddef>
#include <cstdint>

struct FrameLayout {
    uint32_t sourceWidth = 0, width = 0, height = 0; // of a frame; width padded
    uint32_t framesAcross = 0, framesDown = 0;
    uint32_t frameBytes = 0; // each frame's bytes with its fill: a multiple of 32 (of 8 unframed)
    uint64_t size = 0;       // all frames' bytes
    // In 64 bits: a product of two 32-bit sizes.
    uint64_t frames() const { return uint64_t(framesAcross) * framesDown; }
};

enum FrameResult {
    kFramesLaidOut,
    kFramesNotWhole, // the image is not a whole number of frames
    kFramesTooLarge, // more data than the tool can hold in memory
};

// Lays out the frames of an image of imageWidth x imageHeight: frames of
// frameWidth x frameHeight (0: the whole image is one frame), each padded
// to a multiple of 8 pixels when pad is set; frames of a sheet filled to a
// multiple of 32 bytes, the whole image to one of 8.
FrameResult layOutFrames(uint32_t imageWidth, uint32_t imageHeight, uint32_t frameWidth,
                         uint32_t frameHeight, bool pad, ColourFormat format, FrameLayout &layout);

// The bytes of a row of width pixels in the format: two a word, a byte an
// 8-bit index, half a byte a 4-bit index (an odd row ending on a whole byte).
uint64_t rowBytesOf(ColourFormat format, uint32_t width);

// Calls visit(frame, y, sourceOffset) for every row of every frame in the
// order the data holds them: frame by frame, each row by row; sourceOffset
// is the place of the row's first pixel in the image.
template <typename Visit>
void forEachFrameRow(const FrameLayout &layout, uint32_t imageWidth, Visit visit) {
    for (uint32_t fy = 0; fy < layout.framesDown; ++fy)
        for (uint32_t fx = 0; fx < layout.framesAcross; ++fx)
            for (uint32_t y = 0; y < layout.height; ++y)
                visit(fy * layout.framesAcross + fx, y,
                      (size_t(fy) * layout.height + y) * imageWidth +
                          size_t(fx) * layout.sourceWidth);
}

// Packs count indices into a row of the data: 8-bit ones a byte each, 4-bit
// ones two a byte, the left pixel in the high nibble.
void packIndices(ColourFormat format, const unsigned char *indices, uint32_t count,
                 unsigned char *row);

// The index of pixel x in a packed row.
inline unsigned indexAt(ColourFormat format, const unsigned char *row, uint32_t x) {
    if (format == kFormat4Bit)
        return x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4;
    return row[x];
}

#endif
