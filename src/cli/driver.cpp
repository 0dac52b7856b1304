#include "cli/driver.h"
#include "io/buffer.h"
#include "io/console.h"
#include "io/input.h"
#include "output/output.h"

#include <cstring>

namespace {

const int kSuccess = 0;
const int kFailure = 1;

} // namespace

bool loadInputFile(const char *path, const char *announce, const char *noMemory, RawImage &raw) {
    InputFile in;
    switch (openInput(path, in)) {
    case kInputOpened:
        break;
    case kInputCannotOpen:
        sayPath("Unable to open ", path, "\n");
        return false;
    case kInputNotValid:
        sayPath("", path, " is not a valid file\n.");
        return false;
    }
    say(announce);
    raw = {nullptr, in.size};
    switch (readInput(in, &raw.bytes)) {
    case kInputRead:
        return true;
    case kInputShort:
        sayPath("Unable to read ", path, "\n.");
        return false;
    case kInputNoMemory:
        break;
    }
    sayPath(noMemory, path, "\n.");
    return false;
}

int runConverter(int argc, char **argv, const char *usage, ConvertInput convert) {
    if (argc == 1) { // a bare command asks for help
        say(usage);
        return kSuccess;
    }
    if (argc < 5) {
        say(usage);
        return kFailure;
    }
    const char *inputPath = argv[1];
    const char *outputPath = argv[2];
    const bool spriteMode = std::strcmp(argv[3], "TRUE") == 0;
    const bool binary = std::strcmp(argv[4], "BIN") == 0;

    RawImage raw;
    if (!loadInputFile(inputPath, "Converting File...", "Not enough memory to convert ", raw))
        return kFailure;

    ConvertedImage image = {nullptr, 0};
    const bool converted = convert(raw, spriteMode, inputPath, image);
    releaseImageBuffer(raw.bytes); // the writers need only the words
    if (!converted)
        return kFailure;
    say("Completed.\nWriting File...");

    bool written;
    if (binary) {
        written = writeBinaryImage(image, outputPath);
    } else if (argc < 6) {
        // The array name is missing: nothing is opened, so an existing
        // output file keeps its content.
        say(usage);
        written = false;
    } else {
        written = writeCArray(image, outputPath, inputPath, argv[5]);
    }
    releaseImageBuffer(image.words);
    if (!written)
        return kFailure;
    say("Completed.\n");
    return kSuccess;
}
