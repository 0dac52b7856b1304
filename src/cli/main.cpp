// Quarvo: converts a raw 24-bit RGB image into Saturn pixel words, written as
// a binary image or as a C array.
#include "cli/driver.h"
#include "io/console.h"
#include "io/files.h"
#include "io/output_file.h"

namespace {

const char kUsage[] =
    "Quarvo (v0.25) Saturn Image converter by the Quarvo developers.\n\n"
    "    Usage: Quarvo Filein.Raw Fileout.bin Sprite Type [Array Name]\n"
    "        Filein.Raw is the name of a raw 24 bit image.\n"
    "        Fileout.Bin is the name of Saturn image to save.\n"
    "        Sprite is TRUE or FALSE. This is used to make 0 bytes transparent.\n"
    "        Type is BIN or C. BIN produces a binary file, C produces a C array.\n"
    "        [Array Name] is the name of the C array. Only needed for C array files.\n";

bool convertRaw(const RawImage &input, bool spriteMode, const char *inputPath,
                ConvertedImage &image) {
    image = convertPixels(input, spriteMode);
    if (image.count && !image.words) {
        sayPath("Not enough memory to convert ", inputPath, "\n.");
        return false;
    }
    return true;
}

int run(int argc, char **argv) {
    removeTemporaryOutputOnSignals();
    return runConverter(argc, argv, kUsage, convertRaw);
}

} // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t **argv) { return runWithWideArguments(argc, argv, run); }
#else
int main(int argc, char **argv) { return run(argc, argv); }
#endif
