// The run sequence that quarvo and quarvo-png share: the arguments, the load
// of the input, the conversion, one writer, and the messages on the way.
//
//   PROGRAM Filein Fileout Sprite Type [Array Name]
//
// Exit status: 0 after a good run and after the usage text of a bare
// command; 1 after every failure, so that a build script can trust it.
#ifndef QUARVO_CLI_DRIVER_H
#define QUARVO_CLI_DRIVER_H

#include "convert/convert.h"

// Turns the loaded input file into words. Returns false when it cannot,
// after printing why (the message ends the run). The input stays the
// caller's.
typedef bool (*ConvertInput)(const RawImage &input, bool spriteMode, const char *inputPath,
                             ConvertedImage &image);

// Loads the whole input with the tools' rules and messages: "Unable to open
// %s\n" or "%s is not a valid file\n." when it cannot be opened as an image;
// then announce, once it is open ("Converting File..."); then "Unable to
// read %s\n." for a short read, or noMemory and the path when the memory
// cannot be had. Returns false after the message; raw.bytes comes from
// allocateImageBuffer.
bool loadInputFile(const char *path, const char *announce, const char *noMemory, RawImage &raw);

// Runs the whole sequence; usage is the program's usage text. Returns the
// exit status.
int runConverter(int argc, char **argv, const char *usage, ConvertInput convert);

#endif
