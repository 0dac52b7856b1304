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
// the writer and the reader.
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

// The size of the text buffer of one C file: room for the whole text where it
// is small, but never less than one line, nor more than a block. The text is
// at most nine characters a value, the path twice (should every byte be
// escaped), the name twice and the fixed text.
size_t cTextBufferSize(uint64_t count, size_t pathLength, size_t nameLength);

#endif
