#include "io/buffer.h"

#include <cstdint>
#include <cstdlib>

// On Linux image buffers come straight from the kernel, so that they can be
// placed in huge pages and mapped in one call; AddressSanitizer builds keep
// malloc, which it checks.
#if defined(__SANITIZE_ADDRESS__)
#define QUARVO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARVO_SANITIZED 1
#endif
#endif
#if defined(__linux__) && !defined(QUARVO_SANITIZED)
#define QUARVO_MMAP_BUFFERS 1
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

#if defined(QUARVO_MMAP_BUFFERS)
namespace {

const size_t kHugePage = size_t(2) << 20;
const size_t kLargeBuffer = 4 * kHugePage;

bool roundUp(size_t bytes, size_t unit, size_t &rounded) {
    if (bytes > SIZE_MAX - (unit - 1))
        return false;
    rounded = (bytes + unit - 1) / unit * unit;
    return true;
}

void *mapSmall(size_t length) {
    // All pages in one call, instead of a fault for each page as it is first
    // written.
    void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Whether the system gives huge pages to a range advised to have them: not
// when they are turned off for the whole system ("[never]") or for this
// process (prctl, as no_thp in bench/ does), nor where the setting cannot be
// read.
bool hugePagesOffered() {
#if defined(PR_GET_THP_DISABLE)
    if (prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1)
        return false;
#endif
    const int fd = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char setting[128];
    const ssize_t got = read(fd, setting, sizeof setting - 1);
    close(fd);
    if (got <= 0)
        return false;
    setting[got] = '\0';
    return std::strstr(setting, "[never]") == nullptr;
}

// A large buffer goes into transparent huge pages where the system offers
// them, so that 256 MiB cost a few hundred page faults instead of some sixty
// thousand. Huge pages need a 2 MiB aligned range: map more and trim (newer
// kernels align such a mapping themselves; older ones would leave up to
// 2 MiB at each end in small pages). Where there are no huge pages, every
// page is mapped at once instead of one fault per 4 KiB as the buffer is
// filled; with huge pages that costs more than the few faults it saves.
// length is whole small pages: the buffer's last part, past its last 2 MiB
// boundary, lies in small pages (the system puts a huge page only where
// the mapping covers all of it), so that a buffer of 8.2 MiB costs that,
// not the 10 MiB of five huge pages.
void *mapLarge(size_t length) {
    if (length > SIZE_MAX - kHugePage)
        return nullptr;
    const size_t span = length + kHugePage;
    void *mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    char *base = static_cast<char *>(mapped);
    char *aligned = base + (kHugePage - reinterpret_cast<uintptr_t>(base) % kHugePage) % kHugePage;
    if (aligned > base)
        munmap(base, static_cast<size_t>(aligned - base));
    if (base + span > aligned + length)
        munmap(aligned + length, static_cast<size_t>(base + span - (aligned + length)));
    bool huge = false;
#if defined(MADV_HUGEPAGE)
    huge = madvise(aligned, length, MADV_HUGEPAGE) == 0 && hugePagesOffered();
#endif
#if defined(MADV_POPULATE_WRITE)
    // Linux 5.14 and later; on older kernels the pages come as they are
    // touched, as for any buffer.
    if (!huge)
        madvise(aligned, length, MADV_POPULATE_WRITE);
#endif
    (void)huge;
    return aligned;
}

} // namespace
#endif

Buffer::Buffer(Buffer &&other) noexcept
    : data(other.data), size(other.size), mapping(other.mapping) {
    other.data = nullptr;
    other.size = other.mapping = 0;
}

Buffer &Buffer::operator=(Buffer &&other) noexcept {
    if (this != &other) {
        Buffer old(static_cast<Buffer &&>(*this)); // released at the end of the scope
        data = other.data;
        size = other.size;
        mapping = other.mapping;
        other.data = nullptr;
        other.size = other.mapping = 0;
    }
    return *this;
}

Buffer::~Buffer() {
    if (!data)
        return;
#if defined(QUARVO_MMAP_BUFFERS)
    if (mapping) {
        munmap(data, mapping);
        return;
    }
#endif
    std::free(data);
}

Buffer allocateBuffer(size_t bytes) {
    Buffer buffer;
#if defined(QUARVO_MMAP_BUFFERS)
    const size_t needed = bytes ? bytes : 1;
    size_t length;
    if (needed < kLargeBuffer) {
        if (!roundUp(needed, static_cast<size_t>(sysconf(_SC_PAGESIZE)), length))
            return buffer;
        buffer.data = mapSmall(length);
    } else {
        if (!roundUp(needed, static_cast<size_t>(sysconf(_SC_PAGESIZE)), length))
            return buffer;
        buffer.data = mapLarge(length);
    }
    if (buffer.data) {
        buffer.size = bytes;
        buffer.mapping = length;
    }
#else
    buffer.data = std::malloc(bytes ? bytes : 1);
    if (buffer.data)
        buffer.size = bytes;
#endif
    return buffer;
}

Buffer adoptMallocBlock(void *block, size_t size) {
    Buffer buffer;
    buffer.data = block;
    buffer.size = block ? size : 0;
    return buffer;
}
