// Words high byte first, whatever the host: the binary Saturn image, and
// quarvo-art's 16-bit data (sprites, cells, bitmaps), maps and palettes.
#include "output/classic_writers.h"
#include "output/write_context.h"

#include <cstring>


// A host whose words already lie high byte first writes them as they are.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define QUARVO_BIG_ENDIAN_HOST 1
#endif

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) &&     \
    defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Sixteen words a step, written out with intrinsics so that it is as fast in
// an -O2 build as at -O3, where the compiler would vectorize the plain loop
// itself.
#define QUARVO_X86_SWAP 1
#include <immintrin.h>
#endif

namespace {

#if defined(QUARVO_X86_SWAP)
// Returns how many words it copied.
__attribute__((target("sse2"))) size_t swapCopySse2(unsigned char *to, const uint16_t *words,
                                                    size_t count) {
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i *p = reinterpret_cast<const __m128i *>(words + i);
        const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
        __m128i *q = reinterpret_cast<__m128i *>(to + 2 * i);
        _mm_storeu_si128(q, _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8)));
        _mm_storeu_si128(q + 1, _mm_or_si128(_mm_slli_epi16(b, 8), _mm_srli_epi16(b, 8)));
    }
    return i;
}
#endif

} // namespace

void swapToBigEndian(uint32_t count, uint16_t *words) {
#if defined(QUARVO_BIG_ENDIAN_HOST)
    // Every word already lies high byte first.
    (void)count;
    (void)words;
#else
    // Each word's two bytes exchanged where it is: the vector form reads a
    // step's words before it stores them back.
    size_t i = 0;
#if defined(QUARVO_X86_SWAP)
    if (__builtin_cpu_supports("sse2"))
        i = swapCopySse2(reinterpret_cast<unsigned char *>(words), words, count);
#endif
    for (; i < count; ++i) {
        const uint16_t w = words[i];
        const unsigned char bytes[2] = {static_cast<unsigned char>(w >> 8),
                                        static_cast<unsigned char>(w & 0xFF)};
        std::memcpy(&words[i], bytes, 2);
    }
#endif
}

namespace {

#if !defined(QUARVO_BIG_ENDIAN_HOST)
// The words' bytes, high byte first, into to.
void copyBigEndian(unsigned char *to, const uint16_t *words, size_t count) {
    size_t i = 0;
#if defined(QUARVO_X86_SWAP)
    if (__builtin_cpu_supports("sse2"))
        i = swapCopySse2(to, words, count);
#endif
    for (; i < count; ++i) {
        to[2 * i] = static_cast<unsigned char>(words[i] >> 8);
        to[2 * i + 1] = static_cast<unsigned char>(words[i] & 0xFF);
    }
}

// Up to 1 MiB of data goes out in blocks of 16 KiB on the stack: a block
// of its own would cost more in fresh pages than the writes it saves.
// Beyond, a block of 512 KiB a write: large enough that a large image takes
// few writes, small enough to stay in the cache it was filled in.
const size_t kStackBlockBytes = 16384;
const size_t kStackDataWords = size_t(512) << 10;
const size_t kBlockWords = size_t(256) << 10;
#endif

} // namespace

bool writeBigEndianWords(std::FILE *stream, const uint16_t *words, size_t count) {
#if defined(QUARVO_BIG_ENDIAN_HOST)
    return count == 0 || std::fwrite(words, 2, count, stream) == count;
#else
    unsigned char small[kStackBlockBytes];
    const bool onStack = count <= kStackDataWords;
    const size_t blockWords = onStack ? sizeof small / 2 : count < kBlockWords ? count : kBlockWords;
    Buffer large;
    unsigned char *block = small;
    if (!onStack) {
        large = allocateBuffer(2 * blockWords);
        if (!large.data)
            return false;
        block = large.bytes();
    }
    // The blocks are the stream's writes: with a buffer of its own the
    // stream would copy each one once more. (The words are a file of their
    // own, so nothing has been written to the stream yet.)
    if (count > sizeof small / 2)
        std::setvbuf(stream, nullptr, _IONBF, 0);
    while (count) {
        const size_t part = count < blockWords ? count : blockWords;
        copyBigEndian(block, words, part);
        if (std::fwrite(block, 1, 2 * part, stream) != 2 * part)
            return false;
        words += part;
        count -= part;
    }
    return true;
#endif
}

void putBigEndianWords(WriteContext &context, const uint16_t *words, size_t count) {
    if (context.ok && !writeBigEndianWords(context.stream, words, count))
        context.ok = false;
}

void putRawBytes(WriteContext &context, const void *bytes, size_t size) {
    if (context.ok && size && std::fwrite(bytes, 1, size, context.stream) != size)
        context.ok = false;
}

void writeBinaryImage(const ConvertedImage &image, const FormJob &, WriteContext &context) {
    // The classic image's words are the driver's, which nothing reads after
    // the write: they are put in file order where they are (no copy of the
    // image is made) and go out in one block write.
    swapToBigEndian(image.count, image.words);
    putRawBytes(context, image.words, size_t(image.count) * 2);
}
