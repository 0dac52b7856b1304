/*
 * Converts file names between 16-bit units and bytes, and puts the extended-length prefix on
 * absolute Windows paths. utf16ToWtf8 joins surrogate pairs and writes a lone surrogate as three
 * bytes; wtf8ToUtf16 steps through the bytes with decodeOne, which accepts those three bytes, so a
 * name comes back unit for unit. Both give the caller a malloc block to free, and no function here
 * keeps state.
 */
#include "io/wide.h"

#include <cstdlib>

char *utf16ToWtf8(const uint16_t *units, size_t count) {
    // At most three bytes a unit: a surrogate pair takes four for two units.
    char *out = static_cast<char *>(std::malloc(3 * count + 1));
    if (!out)
        return nullptr;
    char *at = out;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        // The next unit is read only if there is one, so a high surrogate at the very end counts
        // as lone.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            *at++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *at++ = static_cast<char>(0xC0 | (c >> 6));
            *at++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) { // a lone surrogate too
            *at++ = static_cast<char>(0xE0 | (c >> 12));
            *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *at++ = static_cast<char>(0xF0 | (c >> 18));
            *at++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *at = '\0';
    return out;
}

namespace {

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of the sequence at bytes[0..left), and its length in
// *length; 0 for a byte that starts no valid sequence.
uint32_t decodeOne(const unsigned char *b, size_t left, size_t *length) {
    if (b[0] < 0x80) {
        *length = 1;
        return b[0];
    }
    // C0 and C1 are left out as lead bytes: they could only start overlong forms of ASCII.
    if (b[0] >= 0xC2 && b[0] <= 0xDF && left >= 2 && continuation(b[1])) {
        *length = 2;
        return (uint32_t(b[0] & 0x1F) << 6) | (b[1] & 0x3F);
    }
    if (b[0] >= 0xE0 && b[0] <= 0xEF && left >= 3 && continuation(b[1]) && continuation(b[2]) &&
        (b[0] != 0xE0 || b[1] >= 0xA0)) { // not overlong; surrogates allowed
        *length = 3;
        return (uint32_t(b[0] & 0x0F) << 12) | (uint32_t(b[1] & 0x3F) << 6) | (b[2] & 0x3F);
    }
    // The limits on the second byte keep the result within 0x10000 to 0x10FFFF.
    if (b[0] >= 0xF0 && b[0] <= 0xF4 && left >= 4 && continuation(b[1]) && continuation(b[2]) &&
        continuation(b[3]) && (b[0] != 0xF0 || b[1] >= 0x90) && (b[0] != 0xF4 || b[1] < 0x90)) {
        *length = 4;
        return (uint32_t(b[0] & 0x07) << 18) | (uint32_t(b[1] & 0x3F) << 12) |
               (uint32_t(b[2] & 0x3F) << 6) | (b[3] & 0x3F);
    }
    *length = 1;
    // Length 1 makes the caller skip just this byte and try again at the next.
    return 0;
}

} // namespace

uint16_t *wtf8ToUtf16(const char *bytes, size_t count, size_t *unitCount) {
    // Never more units than bytes: four bytes make at most two units.
    uint16_t *out = static_cast<uint16_t *>(std::malloc((count + 1) * sizeof(uint16_t)));
    if (!out)
        return nullptr;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes);
    size_t n = 0;
    for (size_t i = 0; i < count;) {
        size_t length;
        uint32_t c = decodeOne(b + i, count - i, &length);
        // A genuine zero byte also decodes to 0, so the byte itself tells it from a failure.
        if (c == 0 && b[i] != 0)
            c = 0xFFFD;
        i += length;
        if (c >= 0x10000) {
            // 0x1F600 less 0x10000 is 0xF600: the top bits, 0x3D, give D83D, the low ten, 0x200,
            // give DE00.
            out[n++] = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] = static_cast<uint16_t>(c);
        }
    }
    out[n] = 0;
    *unitCount = n;
    return out;
}

std::u16string extendedLengthPath(const std::u16string &full) {
    const auto startsWith = [&full](const char16_t *prefix) {
        return full.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
    };
    // Tested before the share form, since these prefixes begin with two backslashes too.
    if (startsWith(u"\\\\?\\") || startsWith(u"\\\\.\\"))
        return full;
    if (startsWith(u"\\\\")) // a share: \\server\share\...
        return u"\\\\?\\UNC\\" + full.substr(2);
    return u"\\\\?\\" + full;
}
