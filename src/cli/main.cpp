// Quarvo: converts a raw 24-bit RGB image into Saturn pixel words, written as
// a binary image or as a C array.
//
// Every message goes to standard output and is flushed at once, so that
// "Converting File..." stands on the screen while a large file is read.
// Exit status: 0 after a good run and after the usage text of a bare
// "quarvo"; 1 after every failure, so a build script can trust it.

#include "convert/convert.h"
#include "output/file_stat.h"
#include "output/output.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const int kSuccess = 0;
const int kFailure = 1;

void say(const char *text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// A message with the path inserted as plain text: a '%' in it is just a
// character.
void sayPath(const char *before, const char *path, const char *after) {
    std::fputs(before, stdout);
    std::fputs(path, stdout);
    std::fputs(after, stdout);
    std::fflush(stdout);
}

void printUsage() {
    say("Quarvo (v0.25) Saturn Image converter by the Quarvo developers.\n\n"
        "    Usage: Quarvo Filein.Raw Fileout.bin Sprite Type [Array Name]\n"
        "        Filein.Raw is the name of a raw 24 bit image.\n"
        "        Fileout.Bin is the name of Saturn image to save.\n"
        "        Sprite is TRUE or FALSE. This is used to make 0 bytes transparent.\n"
        "        Type is BIN or C. BIN produces a binary file, C produces a C array.\n"
        "        [Array Name] is the name of the C array. Only needed for C array files.\n");
}

enum LoadResult { kLoaded, kCannotOpen, kNotValid, kCannotRead, kNoMemory };

// Reads the whole input into raw. Only a regular file has a size that can be
// trusted: a folder cannot be opened as an image, and a pipe or a device has
// no end offset to learn the size from. The size must fit the 32-bit count.
LoadResult loadInput(const char *path, RawImage &raw) {
    std::FILE *in = std::fopen(path, "rb");
    if (!in)
        return kCannotOpen;
    FileStat info;
    if (!statStream(in, info) || S_ISDIR(info.st_mode)) {
        std::fclose(in);
        return kCannotOpen;
    }
    if (!S_ISREG(info.st_mode) || info.st_size <= 0 ||
        static_cast<uint64_t>(info.st_size) > UINT32_MAX) {
        std::fclose(in);
        return kNotValid;
    }
    raw.size = static_cast<uint32_t>(info.st_size);

    say("Converting File...");
    raw.bytes = static_cast<unsigned char *>(allocateImageBuffer(raw.size));
    if (!raw.bytes) {
        std::fclose(in);
        return kNoMemory;
    }
    const size_t got = std::fread(raw.bytes, 1, raw.size, in);
    std::fclose(in);
    return got == raw.size ? kLoaded : kCannotRead;
}

int run(int argc, char **argv) {
    if (argc == 1) { // a bare "quarvo" asks for help
        printUsage();
        return kSuccess;
    }
    if (argc < 5) {
        printUsage();
        return kFailure;
    }
    const char *inputPath = argv[1];
    const char *outputPath = argv[2];
    const bool spriteMode = std::strcmp(argv[3], "TRUE") == 0;
    const bool binary = std::strcmp(argv[4], "BIN") == 0;

    RawImage raw = {nullptr, 0};
    switch (loadInput(inputPath, raw)) {
    case kLoaded:
        break;
    case kCannotOpen:
        sayPath("Unable to open ", inputPath, "\n");
        return kFailure;
    case kNotValid:
        sayPath("", inputPath, " is not a valid file\n.");
        return kFailure;
    case kCannotRead:
        sayPath("Unable to read ", inputPath, "\n.");
        releaseImageBuffer(raw.bytes, raw.size);
        return kFailure;
    case kNoMemory:
        sayPath("Not enough memory to convert ", inputPath, "\n.");
        return kFailure;
    }

    ConvertedImage image = convertPixels(raw, spriteMode);
    if (image.count && !image.words) {
        sayPath("Not enough memory to convert ", inputPath, "\n.");
        releaseImageBuffer(raw.bytes, raw.size);
        return kFailure;
    }
    say("Completed.\nWriting File...");

    bool written;
    if (binary) {
        written = writeBinaryImage(image, outputPath);
    } else if (argc < 6) {
        // The array name is missing: nothing is opened, so an existing
        // output file keeps its content.
        printUsage();
        written = false;
    } else {
        written = writeCArray(image, outputPath, inputPath, argv[5]);
    }
    releaseImageBuffer(image.words, static_cast<size_t>(image.count) * 2);
    releaseImageBuffer(raw.bytes, raw.size);
    if (!written)
        return kFailure;
    say("Completed.\n");
    return kSuccess;
}

} // namespace

int main(int argc, char **argv) { return run(argc, argv); }
