/*
 * Tells a C array from a binary image by its content and turns either into 16-bit words.
 * readSaturnImage clears the result, drops a byte-order mark that stands before "//", and then
 * chooses the reader. Text goes to parseCArray, which moves one Text cursor forward through the
 * take functions in the order the lines were written, so the cursor's line at a mismatch becomes
 * badLine. Binary data is joined two bytes to a word.
 */
#include "preview/saturn_image.h"
#include "output/c_format.h"

#include <cstring>

namespace {

const unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

bool startsWithMark(const unsigned char *bytes, size_t size) {
    return size >= 3 && std::memcmp(bytes, kByteOrderMark, 3) == 0;
}

bool looksLikeText(const unsigned char *bytes, size_t size) {
    if (size >= 2 && bytes[0] == '/' && bytes[1] == '/')
        return true;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        if (!(c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F)))
            return false;
    }
    return true;
}

// A cursor over the text of a C array, counting lines.
struct Text {
    const unsigned char *at, *end;
    unsigned line;
};

// Moves the cursor only on a full match, so a caller can try another spelling from the same place,
// as takeLineEnd does. The length is compared first to keep memcmp inside the input.
bool take(Text &t, const char *expected) {
    const size_t length = std::strlen(expected);
    if (static_cast<size_t>(t.end - t.at) < length || std::memcmp(t.at, expected, length) != 0)
        return false;
    t.at += length;
    return true;
}

// A line end, as the writer's host stores it: "\n" or "\r\n".
bool takeLineEnd(Text &t) {
    if (take(t, "\r\n") || take(t, "\n")) {
        ++t.line;
        return true;
    }
    return false;
}

// The rest of the line, up to its end, which is taken too.
bool takeLine(Text &t, const unsigned char **start, size_t *length) {
    const unsigned char *p = t.at;
    while (p < t.end && *p != '\n')
        ++p;
    if (p == t.end)
        return false;
    *start = t.at;
    *length = static_cast<size_t>(p - t.at);
    // The carriage return is left out of the length: "ab\r\n" gives 2. The start points into the
    // input itself, nothing is copied.
    if (*length > 0 && p[-1] == '\r')
        --*length;
    t.at = p + 1;
    ++t.line;
    return true;
}

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool takeValue(Text &t, uint16_t *value) {
    if (static_cast<size_t>(t.end - t.at) < kCValueLength || t.at[0] != '0' || t.at[1] != 'x')
        return false;
    unsigned v = 0;
    for (size_t i = 2; i < kCValueLength; ++i) {
        const int d = hexDigit(t.at[i]);
        if (d < 0)
            return false;
        // For 0x801F, v goes 8, 128, 2049, 32799. The cursor moves only once every digit has
        // proved good.
        v = v * 16 + static_cast<unsigned>(d);
    }
    *value = static_cast<uint16_t>(v);
    t.at += kCValueLength;
    return true;
}

// The values between the brace lines: eight a line, each but the last
// followed by ", ", and a new line with a tab after every eighth.
bool takeValues(Text &t, uint16_t *words, uint32_t room, uint32_t *count) {
    *count = 0;
    if (t.at < t.end && (*t.at == '\n' || *t.at == '\r'))
        return true; // no values: an image of one or two bytes
    for (;;) {
        // The room is checked before the value is stored, so a full array ends the reading instead
        // of being overrun.
        if (*count == room || !takeValue(t, &words[*count]))
            return false;
        ++*count;
        // No separator means the last value; parseCArray judges what follows. Exactly eight values
        // therefore need no second line here, while ten break after the eighth separator.
        if (!take(t, kCValueSeparator))
            return true;
        if (*count % kCValuesPerLine == 0 && (!takeLineEnd(t) || !take(t, "\t")))
            return false;
    }
}

SaturnImageResult notArray(SavedImage &image, const Text &t) {
    image.badLine = t.line;
    return kSaturnImageNotArray;
}

SaturnImageResult parseCArray(const unsigned char *bytes, size_t size, SavedImage &image) {
    Text t = {bytes, bytes + size, 1};
    const unsigned char *line;
    size_t length;
    const size_t openLength = sizeof kCArrayOpen - 1;
    if (!take(t, kCComment) || !takeLine(t, &line, &length))
        return notArray(image, t);
    if (!takeLineEnd(t))
        return notArray(image, t);
    // The name is what remains between the fixed start and the fixed end of the line, so "my hero"
    // or an empty name fits too. Checking the length first keeps the subtraction from wrapping.
    if (!take(t, kCArrayStart) || !takeLine(t, &line, &length) || length < openLength ||
        std::memcmp(line + length - openLength, kCArrayOpen, openLength) != 0) {
        t.line = 3; // the declaration, whose end is already taken
        return notArray(image, t);
    }
    const unsigned char *name = line;
    const size_t nameLength = length - openLength;
    if (!take(t, kCArrayBrace) || !takeLineEnd(t) || !take(t, "\t"))
        return notArray(image, t);

    // Every value takes at least its own characters.
    const uint32_t room = static_cast<uint32_t>(size / kCValueLength + 1);
    // Sized before the values are counted, so usually larger than needed; count says how many
    // words are filled.
    image.storage = allocateBuffer(size_t(room) * 2);
    image.words = image.storage.words();
    if (!image.words)
        return kSaturnImageNoMemory;
    uint32_t count = 0;
    if (!takeValues(t, image.words, room, &count))
        return notArray(image, t);
    image.count = count;
    // In order: the end of the last value line, the closing line with its end, and a blank line.
    if (!takeLineEnd(t) || !take(t, kCArrayClose) || !takeLineEnd(t) || !takeLineEnd(t))
        return notArray(image, t);
    // The size variable must repeat the array's name exactly.
    if (!take(t, kCSizeStart) || static_cast<size_t>(t.end - t.at) < nameLength ||
        std::memcmp(t.at, name, nameLength) != 0)
        return notArray(image, t);
    t.at += nameLength;
    if (!take(t, kCSizeName))
        return notArray(image, t);
    uint64_t declared = 0;
    const unsigned char *digits = t.at;
    // Stops once the number passes 32 bits, so the 64-bit sum cannot overflow; such a number
    // cannot equal count and is refused below.
    while (t.at < t.end && *t.at >= '0' && *t.at <= '9' && declared <= UINT32_MAX)
        declared = declared * 10 + static_cast<unsigned>(*t.at++ - '0');
    if (t.at == digits || declared != count || !take(t, kCSizeEnd) || !takeLineEnd(t) ||
        t.at != t.end)
        return notArray(image, t);
    return kSaturnImageRead;
}

} // namespace

SaturnImageResult readSaturnImage(const unsigned char *bytes, size_t size, SavedImage &image) {
    image = SavedImage();
    // Text that an editor saved with a byte-order mark is still the C array.
    if (startsWithMark(bytes, size) && size >= 5 && bytes[3] == '/' && bytes[4] == '/') {
        bytes += 3;
        size -= 3;
    }
    image.fromC = looksLikeText(bytes, size);
    if (image.fromC) {
        const SaturnImageResult result = parseCArray(bytes, size, image);
        if (result != kSaturnImageRead) {
            // Kept aside because the reset, which drops words already read, clears it as well.
            const unsigned badLine = image.badLine;
            image = SavedImage();
            image.fromC = true;
            image.badLine = badLine;
        }
        return result;
    }
    if (size % 2 != 0)
        return kSaturnImageOddSize;
    const uint32_t count = static_cast<uint32_t>(size / 2);
    image.storage = allocateBuffer(size_t(count) * 2);
    image.words = image.storage.words();
    if (!image.words)
        return kSaturnImageNoMemory;
    image.count = count;
    // The bytes 0x80 0x1F give 0x801F whatever the host's own byte order.
    for (uint32_t i = 0; i < count; ++i) // high byte first
        image.words[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    return kSaturnImageRead;
}
