// The classic forms: the converted words as the binary Saturn image or the
// C array, the two rows the classic Type argument picks from.
#ifndef QUARVO_OUTPUT_CLASSIC_WRITERS_H
#define QUARVO_OUTPUT_CLASSIC_WRITERS_H

#include "convert/convert.h"
#include "output/output.h"

// "BIN", the binary Saturn image: 2 x count bytes, every word high byte
// first, nothing else; "C", the C array: a comment naming the input, the
// words as an unsigned short array called NAME, and NAME + "Size" holding
// the word count.
extern const OutputForm<ConvertedImage> kClassicForms[];
extern const size_t kClassicFormCount;

// The rule of the classic Type argument: exactly "BIN" is the binary image,
// any other word the C array.
const OutputForm<ConvertedImage> &classicOutputForm(const char *type);

// The binary Saturn image (binary_writer.cpp): the image's words, which
// belong to the run and are read by nothing after, are swapped into file
// order in place (swapToBigEndian) and written in one block.
void writeBinaryImage(const ConvertedImage &image, const FormJob &job, WriteContext &context);

// The C array (c_writer.cpp), streamed in image order.
void writeCArray(const ConvertedImage &image, const FormJob &job, WriteContext &context);

#endif
