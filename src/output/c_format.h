// The C array as the classic programs write it, and the preview reads it:
//
//   // Source File: logo.raw
//
//   unsigned short Logo[]<tab>=
//   {
//   <tab>0x801F, 0x83E0, ... eight values a line, each but the last with ", "
//   <tab>0x83FF, 0xFC1F
//   };
//
//   unsigned long<tab>LogoSize<tab>= 10;
//
// Every newline is the host's line end. The texts are kept here, once, for
// the writer (output/c_writer.cpp, its values laid out as
// output/c_text.h's kClassicWordLines, kCValuesPerLine a line; the ", "
// between them is HexLayout's) and the reader (preview/saturn_image.cpp).
#ifndef QUARVO_OUTPUT_C_FORMAT_H
#define QUARVO_OUTPUT_C_FORMAT_H

#include <cstddef>
#include <cstdint>

const char kCComment[] = "// Source File: ";
const char kCArrayStart[] = "unsigned short ";
const char kCArrayOpen[] = "[]\t=";        // ends the declaration's line
const char kCArrayBrace[] = "{";           // on a line of its own
const char kCValueSeparator[] = ", ";      // after every value but the last
const char kCArrayClose[] = "};";          // on a line of its own, before an empty one
const char kCSizeStart[] = "unsigned long\t";
const char kCSizeName[] = "Size\t= ";      // after the array's name
const char kCSizeEnd[] = ";";
const unsigned kCValuesPerLine = 8;
const size_t kCValueLength = 6;            // "0x" and four upper-case digits

#endif
