#include "convert/convert.h"
#include "convert/loops.h"

#include <cstring>
#include <utility>

namespace {

// The loop in plain C++, for every host. Branch-free, so that a compiler may
// vectorize it where it can.
void convertBlock(const unsigned char *__restrict rgb, uint32_t count, bool spriteMode,
                  uint16_t *__restrict words) {
    for (size_t i = 0; i < count; ++i)
        words[i] = saturnWord(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], spriteMode);
}

// The words may be written over the pixels they are made of
// (convertPixelsInPlace): so they go through a block of their own, stored
// once the block's pixels are read, and a block's words end before the next
// block's pixels begin.
void convertPortable(const unsigned char *rgb, uint32_t count, bool spriteMode, uint16_t *words) {
    const uint32_t kBlock = 64;
    uint16_t block[kBlock];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < kBlock ? count - done : kBlock;
        convertBlock(rgb + size_t(3) * done, n, spriteMode, block);
        std::memcpy(words + done, block, size_t(n) * 2);
        done += n;
    }
}

} // namespace

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
// Three-byte pixels need a byte shuffle to be read in vectors, which plain
// x86-64 lacks and which compilers use only at some optimisation levels: the
// SSSE3 and AVX2 forms are written out with intrinsics, so that they are as
// fast in a Release, a RelWithDebInfo or a distribution's -O2 build, and are
// picked by what the processor has.
#define QUARVO_X86_LOOPS 1
#include <immintrin.h>

namespace {

// Byte k of each 16-bit lane, as shuffle masks: "red | green << 8" and
// "green | blue << 8" of pixels 0-3 from the first 16 bytes of 8 pixels (24
// bytes), and of pixels 4-7 from the 16 bytes at offset 8. -1 gives a zero.
#define QUARVO_RG_LOW 0, 1, 3, 4, 6, 7, 9, 10, -1, -1, -1, -1, -1, -1, -1, -1
#define QUARVO_RG_HIGH -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 7, 8, 10, 11, 13, 14
#define QUARVO_GB_LOW 1, 2, 4, 5, 7, 8, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1
#define QUARVO_GB_HIGH -1, -1, -1, -1, -1, -1, -1, -1, 5, 6, 8, 9, 11, 12, 14, 15

// The word of each lane from rg = red | green << 8 and gb = green | blue << 8:
// red >> 3 in bits 0-4, green >> 3 in bits 5-9, blue >> 3 in bits 10-14, and
// the opacity flag.
__attribute__((target("ssse3"))) inline __m128i wordsOf(__m128i rg, __m128i gb, bool spriteMode) {
    const __m128i red = _mm_srli_epi16(_mm_and_si128(rg, _mm_set1_epi16(0x00F8)), 3);
    const __m128i green = _mm_srli_epi16(_mm_and_si128(rg, _mm_set1_epi16(short(0xF800))), 6);
    const __m128i blue = _mm_srli_epi16(_mm_and_si128(gb, _mm_set1_epi16(short(0xF800))), 1);
    const __m128i colour = _mm_or_si128(_mm_or_si128(red, green), blue);
    const __m128i flag = _mm_set1_epi16(short(0x8000));
    if (!spriteMode)
        return _mm_or_si128(colour, flag);
    const __m128i black = _mm_cmpeq_epi16(colour, _mm_setzero_si128());
    return _mm_or_si128(colour, _mm_andnot_si128(black, flag));
}

__attribute__((target("avx2"))) inline __m256i wordsOf(__m256i rg, __m256i gb, bool spriteMode) {
    const __m256i red = _mm256_srli_epi16(_mm256_and_si256(rg, _mm256_set1_epi16(0x00F8)), 3);
    const __m256i green =
        _mm256_srli_epi16(_mm256_and_si256(rg, _mm256_set1_epi16(short(0xF800))), 6);
    const __m256i blue =
        _mm256_srli_epi16(_mm256_and_si256(gb, _mm256_set1_epi16(short(0xF800))), 1);
    const __m256i colour = _mm256_or_si256(_mm256_or_si256(red, green), blue);
    const __m256i flag = _mm256_set1_epi16(short(0x8000));
    if (!spriteMode)
        return _mm256_or_si256(colour, flag);
    const __m256i black = _mm256_cmpeq_epi16(colour, _mm256_setzero_si256());
    return _mm256_or_si256(colour, _mm256_andnot_si256(black, flag));
}

// Eight pixels a step: two overlapping 16-byte loads cover their 24 bytes.
// Like every form, a step loads its pixels before it stores its words, and
// its words end before the next step's pixels begin, so that the words may
// be written over the pixels.
__attribute__((target("ssse3"))) void convertSsse3(const unsigned char *rgb, uint32_t count,
                                                   bool spriteMode, uint16_t *words) {
    const __m128i rgLow = _mm_setr_epi8(QUARVO_RG_LOW), rgHigh = _mm_setr_epi8(QUARVO_RG_HIGH);
    const __m128i gbLow = _mm_setr_epi8(QUARVO_GB_LOW), gbHigh = _mm_setr_epi8(QUARVO_GB_HIGH);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rgb + 3 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rgb + 3 * i + 8));
        const __m128i rg = _mm_or_si128(_mm_shuffle_epi8(a, rgLow), _mm_shuffle_epi8(b, rgHigh));
        const __m128i gb = _mm_or_si128(_mm_shuffle_epi8(a, gbLow), _mm_shuffle_epi8(b, gbHigh));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(words + i), wordsOf(rg, gb, spriteMode));
    }
    convertPortable(rgb + 3 * i, static_cast<uint32_t>(count - i), spriteMode, words + i);
}

// Sixteen pixels a step: the SSSE3 step in each 128-bit half, the upper half
// 24 bytes further on.
__attribute__((target("avx2"))) void convertAvx2(const unsigned char *rgb, uint32_t count,
                                                 bool spriteMode, uint16_t *words) {
    const __m256i rgLow = _mm256_setr_epi8(QUARVO_RG_LOW, QUARVO_RG_LOW);
    const __m256i rgHigh = _mm256_setr_epi8(QUARVO_RG_HIGH, QUARVO_RG_HIGH);
    const __m256i gbLow = _mm256_setr_epi8(QUARVO_GB_LOW, QUARVO_GB_LOW);
    const __m256i gbHigh = _mm256_setr_epi8(QUARVO_GB_HIGH, QUARVO_GB_HIGH);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const unsigned char *p = rgb + 3 * i;
        const __m256i a = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 24)), 1);
        const __m256i b = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32)), 1);
        const __m256i rg =
            _mm256_or_si256(_mm256_shuffle_epi8(a, rgLow), _mm256_shuffle_epi8(b, rgHigh));
        const __m256i gb =
            _mm256_or_si256(_mm256_shuffle_epi8(a, gbLow), _mm256_shuffle_epi8(b, gbHigh));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(words + i), wordsOf(rg, gb, spriteMode));
    }
    convertSsse3(rgb + 3 * i, static_cast<uint32_t>(count - i), spriteMode, words + i);
}

} // namespace
#endif

bool convertPixelRunWith(ConvertLoop loop, const unsigned char *rgb, uint32_t count,
                         bool spriteMode, uint16_t *words) {
    switch (loop) {
    case kPortableLoop:
        convertPortable(rgb, count, spriteMode, words);
        return true;
#if defined(QUARVO_X86_LOOPS)
    case kSsse3Loop:
        if (!__builtin_cpu_supports("ssse3"))
            return false;
        convertSsse3(rgb, count, spriteMode, words);
        return true;
    case kAvx2Loop:
        if (!__builtin_cpu_supports("avx2"))
            return false;
        convertAvx2(rgb, count, spriteMode, words);
        return true;
#endif
    default:
        return false;
    }
}

void convertPixelRun(const unsigned char *rgb, uint32_t count, bool spriteMode, uint16_t *words) {
    convertPixelRunWith(kAvx2Loop, rgb, count, spriteMode, words) ||
        convertPixelRunWith(kSsse3Loop, rgb, count, spriteMode, words) ||
        convertPixelRunWith(kPortableLoop, rgb, count, spriteMode, words);
}

Buffer allocateItems(uint64_t count, size_t itemBytes) {
    if (itemBytes && count > SIZE_MAX / itemBytes)
        return Buffer();
    return allocateBuffer(static_cast<size_t>(count) * itemBytes);
}

namespace {

bool allocateWords(ConvertedImage &image) {
    image.storage = allocateItems(image.count, 2);
    image.words = image.storage.words();
    return image.words != nullptr;
}

} // namespace

ConvertedImage convertPixelsInPlace(Buffer &&bytes, uint32_t size, bool spriteMode) {
    ConvertedImage image;
    image.count = size / 3;
    image.storage = std::move(bytes);
    image.words = image.count ? image.storage.words() : nullptr;
    if (image.words)
        convertPixelRun(image.storage.bytes(), image.count, spriteMode, image.words);
    return image;
}

ConvertedImage convertPixels(const RawImage &raw, bool spriteMode) {
    ConvertedImage image;
    image.count = raw.size / 3;
    if (image.count > 0 && allocateWords(image))
        convertPixelRun(raw.bytes, image.count, spriteMode, image.words);
    return image;
}

ConvertedImage convertPixelImage(const PixelImage &pixels, bool spriteMode) {
    ConvertedImage image;
    const uint64_t count = pixels.count();
    image.count = count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
    image.width = pixels.width;
    image.height = pixels.height;
    if (image.count == 0 || count > UINT32_MAX || !allocateWords(image))
        return image;
    const unsigned char *p = pixels.pixels();
    if (pixels.channels == 3) {
        convertPixelRun(p, image.count, spriteMode, image.words);
        return image;
    }
    for (size_t i = 0; i < image.count; ++i)
        image.words[i] =
            saturnWordWithAlpha(p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3], spriteMode);
    return image;
}
