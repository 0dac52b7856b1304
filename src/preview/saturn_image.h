// Reading back what the tools wrote: a binary Saturn image or a C array.
//
// A file is read as a C array when it begins with "//" (after a UTF-8
// byte-order mark, which Windows editors add) or holds nothing but ASCII
// text; a binary image can be neither (every word but the transparent
// 0x0000 has its high bit set, and 0x2F2F cannot occur). A C array must have
// the exact shape the tools write, line for line (output/c_format.h); a
// binary image must be whole words.
#ifndef QUARVO_PREVIEW_SATURN_IMAGE_H
#define QUARVO_PREVIEW_SATURN_IMAGE_H

#include "io/buffer.h"

#include <cstddef>
#include <cstdint>

enum SaturnImageResult {
    kSaturnImageRead,
    kSaturnImageOddSize,  // a binary image of an odd number of bytes
    kSaturnImageNotArray, // text that is not a C array as the tools write it
    kSaturnImageNoMemory,
};

// The words of a saved image, read back.
struct SavedImage {
    Buffer storage;
    uint16_t *words = nullptr; // count values in the machine's own order
    uint32_t count = 0;
    bool fromC = false;   // read from a C array, not from a binary image
    unsigned badLine = 0; // kSaturnImageNotArray: the first line that is not as it should be
};

SaturnImageResult readSaturnImage(const unsigned char *bytes, size_t size, SavedImage &image);

#endif
