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
#include "io/input.h"
#include "output/classic_writers.h"

// The classic command line, parsed once.
struct Settings {
    const char *inputPath = nullptr;
    const char *outputPath = nullptr;
    bool spriteMode = false;            // Sprite exactly "TRUE"
    const OutputForm<ConvertedImage> *form = nullptr; // Type exactly "BIN": the binary image; else the C array
    const char *arrayName = nullptr;    // null when it is not given
};

enum CommandLine {
    kRunCommand,     // settings hold what to do
    kBareCommand,    // no arguments: the usage text, status 0
    kTooFewArguments // the usage text, status 1
};

CommandLine parseClassicCommandLine(int argc, char **argv, Settings &settings);

// Turns the loaded input file into words, which may take the file's buffer
// over. Returns false when it cannot, after printing why (the message ends
// the run).
typedef bool (*ConvertInput)(LoadedFile &input, const Settings &settings,
                             ConvertedImage &image);

struct ClassicProgram {
    const char *usage;      // the usage text
    ConvertInput convert;
    bool keepsItsInput;     // an output that is the input is refused (a PNG is never the output)
};

// Loads the whole input with the tools' rules and messages: "Unable to open
// %s\n" or "%s is not a valid file\n." when it cannot be opened as an image;
// with refuseOutput, "%s is the input file: ..." when that output names the
// input; then announce, once it is open ("Converting File..."); then "Unable
// to read %s\n." for a short read, or noMemory and the path when the memory
// cannot be had. Returns false after the message.
bool loadInputFile(const char *path, const char *refuseOutput, const char *announce,
                   const char *noMemory, LoadedFile &file);

// Runs the whole sequence, its output made by outputRules (the entry's).
// Returns the exit status.
int runConverter(int argc, char **argv, const ClassicProgram &program, const OutputRules &outputRules);

#endif
