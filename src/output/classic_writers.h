// The writers of the classic forms' files (output/output.h has the rows).
// Private to output.
#ifndef QUARVO_OUTPUT_CLASSIC_WRITERS_H
#define QUARVO_OUTPUT_CLASSIC_WRITERS_H

#include "output/output.h"

// The binary Saturn image (binary_writer.cpp): the image's words, which
// belong to the run and are read by nothing after, are swapped into file
// order in place (swapToBigEndian) and written in one block.
bool writeBinaryImage(const ConvertedImage &image, const FormJob &job, std::FILE *stream);

// The C array (c_writer.cpp), streamed in image order.
bool writeCArray(const ConvertedImage &image, const FormJob &job, std::FILE *stream);

#endif
