#include "convert/convert.h"

#include <cstdlib>

// Image buffers come straight from the kernel on Linux, so that they can be
// placed and prefaulted; AddressSanitizer builds keep malloc, which it
// checks.
#if defined(__SANITIZE_ADDRESS__)
#define QUARVO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARVO_SANITIZED 1
#endif
#endif
#if defined(__linux__) && !defined(QUARVO_SANITIZED)
#define QUARVO_MMAP_BUFFERS 1
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(QUARVO_MMAP_BUFFERS)
namespace {

const size_t kHugePage = size_t(2) << 20;
const size_t kLargeBuffer = 4 * kHugePage;

size_t roundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// The length of the mapping behind a buffer of bytes.
size_t mappedLength(size_t bytes) {
    if (bytes >= kLargeBuffer)
        return roundUp(bytes, kHugePage);
    return roundUp(bytes ? bytes : 1, static_cast<size_t>(sysconf(_SC_PAGESIZE)));
}

} // namespace
#endif

void *allocateImageBuffer(size_t bytes) {
#if defined(QUARVO_MMAP_BUFFERS)
    const size_t length = mappedLength(bytes);
    if (length < bytes)
        return nullptr; // the size overflowed
    if (bytes < kLargeBuffer) {
        // A small image: all its pages in one call, instead of a fault for
        // each page as it is first written.
        void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    // A large image: in transparent huge pages where the system offers them,
    // so that 256 MiB cost a few hundred page faults instead of some sixty
    // thousand. Huge pages need a 2 MiB aligned range: map more and trim.
    const size_t span = length + kHugePage;
    if (span < length)
        return nullptr;
    void *mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    char *base = static_cast<char *>(mapped);
    char *aligned = base + (kHugePage - reinterpret_cast<uintptr_t>(base) % kHugePage) % kHugePage;
    if (aligned > base)
        munmap(base, static_cast<size_t>(aligned - base));
    if (base + span > aligned + length)
        munmap(aligned + length, static_cast<size_t>(base + span - (aligned + length)));
#if defined(MADV_HUGEPAGE)
    madvise(aligned, length, MADV_HUGEPAGE); // only advice: failure changes nothing
#endif
    return aligned;
#else
    return std::malloc(bytes ? bytes : 1);
#endif
}

void releaseImageBuffer(void *buffer, size_t bytes) {
    if (!buffer)
        return;
#if defined(QUARVO_MMAP_BUFFERS)
    munmap(buffer, mappedLength(bytes));
#else
    (void)bytes;
    std::free(buffer);
#endif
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
