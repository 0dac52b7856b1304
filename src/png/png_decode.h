// PNG images in, 8-bit pixels out.
//
// Every PNG colour type and bit depth: grey, grey with alpha, RGB, RGBA and
// palette, 1 to 16 bits a channel (16-bit channels keep their high byte),
// interlaced or not. The file is checked before it is decoded: the
// signature, IHDR first, every chunk's length and CRC, an IEND at the end,
// and an image size that the tool's 32-bit limits and the file's own size
// can hold; only then is memory for the pixels taken.
//
// The pixels come as three bytes (red, green, blue), or four with alpha when
// the image has alpha (an alpha channel, or a tRNS chunk) and alpha is
// asked for.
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
    uint32_t width = 0, height = 0; // from IHDR, once it has been read
    bool hasAlpha = false;
    PixelImage pixels;
    char why[96] = {}; // on failure, what is wrong, as a short phrase
};

// Decodes bytes[0..size) into png, with alpha when wantAlpha is set and the
// image has it; on failure png.pixels is empty.
PngResult decodePng(const unsigned char *bytes, size_t size, bool wantAlpha, PngImage &png);

#endif
