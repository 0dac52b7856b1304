// Reading back what quarvo wrote: a binary Saturn image or a C array.
//
// A file is read as a C array when it begins with "//" or holds nothing but
// ASCII text; a binary image can be neither (every word but the transparent
// 0x0000 has its high bit set, and 0x2F2F cannot occur). A C array must have
// quarvo's exact shape, line for line; a binary image must be whole words.
#ifndef QUARVO_PREVIEW_SATURN_IMAGE_H
#define QUARVO_PREVIEW_SATURN_IMAGE_H

#include "convert/convert.h"

#include <cstddef>

enum SaturnImageResult {
    kSaturnImageRead,
    kSaturnImageOddSize,  // a binary image of an odd number of bytes
    kSaturnImageNotArray, // text that is not a C array as quarvo writes it
    kSaturnImageNoMemory,
};

struct SaturnImage {
    bool fromC;           // read from a C array, not from a binary image
    ConvertedImage words; // values in the machine's own order, from allocateImageBuffer
    unsigned badLine;     // kSaturnImageNotArray: the first line that is not as it should be
};

SaturnImageResult readSaturnImage(const unsigned char *bytes, size_t size, SaturnImage &image);

#endif
