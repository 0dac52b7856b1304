// Drawing Saturn words as a picture: an 8-bit RGBA image, each 5-bit
// component c as (c << 3) | (c >> 2), the transparent pixel 0x0000 as all
// four bytes 0, every other word opaque (alpha 255) whatever its bit 15;
// each pixel a square of scale x scale.
#ifndef QUARVO_PREVIEW_PICTURE_H
#define QUARVO_PREVIEW_PICTURE_H

#include "io/buffer.h"

#include <cstddef>
#include <cstdint>

struct Picture {
    Buffer rgba; // width x height x 4 bytes
    uint32_t width = 0, height = 0;
    uint32_t transparent = 0; // source pixels that are 0x0000
};

// Draws count words, width a row; count is a multiple of width. False when
// the memory cannot be had.
bool drawPicture(const uint16_t *words, uint32_t count, uint32_t width, uint32_t scale,
                 Picture &picture);

// The picture as a PNG file's bytes; empty when the memory cannot be had.
Buffer encodePng(const Picture &picture);

#endif
