// Windows file names are sequences of 16-bit units that need not be valid
// UTF-16: a lone surrogate is allowed. The tool holds every path as bytes,
// in WTF-8, the extension of UTF-8 that carries such units too, so every name
// Windows can hold survives the trip from the command line to the file
// functions and back. For valid UTF-16 it is plain UTF-8.
//
// The conversions are plain code, built and tested on every host; only the
// Windows build uses them.
#ifndef QUARVO_IO_WIDE_H
#define QUARVO_IO_WIDE_H

#include <cstddef>
#include <cstdint>
#include <string>

// units[0..count) as WTF-8 with a terminating zero, from malloc; null when
// the memory cannot be had.
char *utf16ToWtf8(const uint16_t *units, size_t count);

// bytes[0..count) as UTF-16 with a terminating zero, from malloc, its length
// in *unitCount; null when the memory cannot be had. A byte that starts no
// valid sequence becomes U+FFFD.
uint16_t *wtf8ToUtf16(const char *bytes, size_t count, size_t *unitCount);

// The extended-length form of an absolute Windows path, as GetFullPathNameW
// gives it, which the file functions take past MAX_PATH: C:\a\b becomes
// \\?\C:\a\b and \\server\share\a becomes \\?\UNC\server\share\a. A path
// already in that form, or a device path (\\.\), is returned as it is.
std::u16string extendedLengthPath(const std::u16string &full);

#endif
