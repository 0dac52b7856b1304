// Quarvo: converts a raw 24-bit RGB image into Saturn pixel words, written as
// a binary image or as a C array.
#include "cli/driver.h"
#include "io/console.h"
#include "io/entry.h"

#include <utility>

namespace {

const char kUsage[] =
    "Quarvo (v0.25) Saturn Image converter by the Quarvo developers.\n\n"
    "    Usage: Quarvo Filein.Raw Fileout.bin Sprite Type [Array Name]\n"
    "        Filein.Raw is the name of a raw 24 bit image.\n"
    "        Fileout.Bin is the name of Saturn image to save.\n"
    "        Sprite is TRUE or FALSE. This is used to make 0 bytes transparent.\n"
    "        Type is BIN or C. BIN produces a binary file, C produces a C array.\n"
    "        [Array Name] is the name of the C array. Only needed for C array files.\n";

// The words are written over the pixels in the input's own buffer: the
// loaded file is not needed after, and fresh memory for the words would
// cost a small asset a twentieth of its time.
bool convertRaw(LoadedFile &input, const Settings &settings, ConvertedImage &image) {
    image = convertPixelsInPlace(std::move(input.storage), input.size, settings.spriteMode);
    if (image.count && !image.words) {
        sayPath("Not enough memory to convert ", settings.inputPath, "\n.");
        return false;
    }
    return true;
}

int programMain(int argc, char **argv, const OutputRules &outputRules) {
    // A raw image may be converted in place: its output may be its input.
    const ClassicProgram quarvo = {kUsage, convertRaw, false};
    return runConverter(argc, argv, quarvo, outputRules);
}

const Program kQuarvoProgram = {programMain, "Not enough memory for the command line\n", false};

} // namespace

QUARVO_ENTRY(kQuarvoProgram)
