#include "output/output.h"

#include <cstdio>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) &&     \
    defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Sixteen words a step, written out with intrinsics so that it is as fast in
// an -O2 build as at -O3, where the compiler would vectorize the plain loop
// itself. Returns how many words it swapped.
#define QUARVO_X86_SWAP 1
#include <immintrin.h>
namespace {
__attribute__((target("sse2"))) size_t swapSse2(uint32_t count, uint16_t *words) {
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i *p = reinterpret_cast<__m128i *>(words + i);
        const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
        _mm_storeu_si128(p, _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8)));
        _mm_storeu_si128(p + 1, _mm_or_si128(_mm_slli_epi16(b, 8), _mm_srli_epi16(b, 8)));
    }
    return i;
}
} // namespace
#endif

void swapToBigEndian(uint32_t count, uint16_t *words) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // Every word already lies high byte first.
    (void)count;
    (void)words;
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // A plain exchange of the two bytes.
    size_t i = 0;
#if defined(QUARVO_X86_SWAP)
    if (__builtin_cpu_supports("sse2"))
        i = swapSse2(count, words);
#endif
    for (; i < count; ++i)
        words[i] = static_cast<uint16_t>((words[i] << 8) | (words[i] >> 8));
#else
    // Byte order unknown at compile time: store each word's bytes explicitly.
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t w = words[i];
        const unsigned char be[2] = {static_cast<unsigned char>(w >> 8),
                                     static_cast<unsigned char>(w & 0xFF)};
        std::memcpy(&words[i], be, 2);
    }
#endif
}

Outcome writeBinaryImage(ConvertedImage &image, const char *path, OutputSet &outputs) {
    swapToBigEndian(image.count, image.words);
    OutputFile *out;
    const Outcome opened = openOutputIn(outputs, path, false, &out);
    if (!opened.ok())
        return opened;
    // One block write; the stream's buffering does the rest.
    const size_t written = image.count ? std::fwrite(image.words, 2, image.count, out->stream) : 0;
    return closeOutput(*out, written == image.count);
}
