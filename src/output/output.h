// The two output forms of a converted image.
#ifndef QUARVO_OUTPUT_H
#define QUARVO_OUTPUT_H

#include "convert/convert.h"

#include <cstdint>

// Puts every word into big-endian order in place: afterwards the two bytes of
// each word lie in memory high byte first, whatever the host's byte order.
void swapToBigEndian(uint32_t count, uint16_t *words);

// Swaps the image's words in place and writes them to path as a binary Saturn
// image: 2 x count bytes, high byte first, nothing else. Returns false, after
// printing why on standard output, when the file cannot be created or fully
// written; an existing file at path is then left as it was.
bool writeBinaryImage(ConvertedImage &image, const char *path);

// Writes the image as C source: a comment naming inputPath, the words as an
// unsigned short array called arrayName, and arrayName + "Size" holding the
// word count. The text is streamed in image order. Returns false, after
// printing why, when the file cannot be created or fully written; an existing
// file at outputPath is then left as it was.
bool writeCArray(const ConvertedImage &image, const char *outputPath, const char *inputPath,
                 const char *arrayName);

#endif
