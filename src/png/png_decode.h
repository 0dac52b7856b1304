// PNG images in, Saturn words out.
//
// Every PNG colour type and bit depth: grey, grey with alpha, RGB, RGBA and
// palette, 1 to 16 bits a channel (16-bit channels keep their high byte),
// interlaced or not. The file is checked before it is decoded: the
// signature, IHDR first, every chunk's length and CRC, an IEND at the end,
// and an image size that the tool's 32-bit limits and the file's own size
// can hold; only then is memory for the pixels taken.
//
// The words follow the tool's colour rule. In sprite mode, an image that has
// alpha (an alpha channel, or a tRNS chunk) makes a pixel with alpha below
// 128 the transparent pixel and keeps every other pixel opaque, black
// included; an image without alpha follows quarvo's rule, black is
// transparent. Without sprite mode every pixel is opaque.
#ifndef QUARVO_PNG_DECODE_H
#define QUARVO_PNG_DECODE_H

#include "convert/convert.h"

#include <cstddef>

enum PngResult {
    kPngDecoded,
    kPngNotPng,   // no PNG signature
    kPngDamaged,  // a broken structure, CRC or image data; why says which
    kPngTooLarge, // more pixels than the tool's limits, or than the data can hold
    kPngNoMemory,
};

struct PngImage {
    uint32_t width, height; // from IHDR, once it has been read
    bool hasAlpha;
    ConvertedImage image; // its words from allocateImageBuffer (io/buffer.h)
    char why[96];         // on failure, what is wrong, as a short phrase
};

// Decodes bytes[0..size) into png; on failure png.image is empty.
PngResult decodePng(const unsigned char *bytes, size_t size, bool spriteMode, PngImage &png);

#endif
