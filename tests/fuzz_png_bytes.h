// What both fuzz targets do to the bytes they are given as a PNG file.
#ifndef QUARVO_TESTS_FUZZ_PNG_BYTES_H
#define QUARVO_TESTS_FUZZ_PNG_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>
#include <zlib.h>

inline uint32_t bigEndian32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The bytes with every chunk's CRC made right, so that the fuzzer also
// reaches the decoder behind the CRC check.
inline std::vector<uint8_t> withGoodCrcs(const uint8_t *data, size_t size) {
    std::vector<uint8_t> fixed(data, data + size);
    for (size_t at = 8; at + 12 <= size;) {
        const uint32_t length = bigEndian32(&fixed[at]);
        if (length > size - at - 12)
            break;
        const uLong crc = crc32(0L, &fixed[at + 4], static_cast<uInt>(4 + length));
        for (int i = 0; i < 4; ++i)
            fixed[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return fixed;
}

#endif
