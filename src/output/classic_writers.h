// The writers of the classic forms' files (output/output.h has the rows).
// Private to output.
#ifndef QUARVO_OUTPUT_CLASSIC_WRITERS_H
#define QUARVO_OUTPUT_CLASSIC_WRITERS_H

#include "output/output.h"

// The binary Saturn image (binary_writer.cpp).
bool writeBinaryImage(const ConvertedImage &image, const FormJob &job, std::FILE *stream);

// The C array (c_writer.cpp), streamed in image order.
bool writeCArray(const ConvertedImage &image, const FormJob &job, std::FILE *stream);

#endif
