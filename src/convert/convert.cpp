#include "convert/convert.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Large image buffers are asked for in transparent huge pages where the
// system offers them: a 256 MiB input then costs a few hundred page faults
// instead of some sixty thousand.
void *allocateImageBuffer(size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const size_t huge = size_t(2) << 20;
    if (bytes >= 4 * huge) {
        void *p = nullptr;
        const size_t rounded = (bytes + huge - 1) / huge * huge;
        if (posix_memalign(&p, huge, rounded) != 0)
            return nullptr;
        madvise(p, rounded, MADV_HUGEPAGE); // only advice: failure changes nothing
        return p;
    }
#endif
    return std::malloc(bytes ? bytes : 1);
}

#if defined(__GNUC__)
#define QUARVO_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define QUARVO_ALWAYS_INLINE inline
#endif

namespace {

// The loop itself. No branch per pixel: the opacity flag is arithmetic, so
// the compiler can vectorize it wherever the target can shuffle bytes.
QUARVO_ALWAYS_INLINE void convertLoop(const unsigned char *__restrict rgb, uint32_t count,
                                      bool spriteMode, uint16_t *__restrict words) {
    for (size_t i = 0; i < count; ++i)
        words[i] = saturnWord(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], spriteMode);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Reading three-byte pixels in vectors needs a byte shuffle, which plain
// x86-64 lacks: the same loop is built for SSSE3 and AVX2 as well and picked
// by what the processor has.
#define QUARVO_X86_DISPATCH 1
__attribute__((target("avx2"))) void convertAvx2(const unsigned char *rgb, uint32_t count,
                                                 bool spriteMode, uint16_t *words) {
    convertLoop(rgb, count, spriteMode, words);
}
__attribute__((target("ssse3"))) void convertSsse3(const unsigned char *rgb, uint32_t count,
                                                   bool spriteMode, uint16_t *words) {
    convertLoop(rgb, count, spriteMode, words);
}
#endif

} // namespace

bool convertPixelRunWith(ConvertLoop loop, const unsigned char *rgb, uint32_t count,
                         bool spriteMode, uint16_t *words) {
    switch (loop) {
    case kPortableLoop:
        convertLoop(rgb, count, spriteMode, words);
        return true;
#if defined(QUARVO_X86_DISPATCH)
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

ConvertedImage convertPixels(const RawImage &raw, bool spriteMode) {
    ConvertedImage image = {nullptr, raw.size / 3};
    if (image.count == 0)
        return image;
    image.words =
        static_cast<uint16_t *>(allocateImageBuffer(static_cast<size_t>(image.count) * 2));
    if (image.words)
        convertPixelRun(raw.bytes, image.count, spriteMode, image.words);
    return image;
}
