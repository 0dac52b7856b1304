// Memory for a whole image in one piece, owned by a value that frees it.
#ifndef QUARVO_IO_BUFFER_H
#define QUARVO_IO_BUFFER_H

#include <cstddef>
#include <cstdint>

// A block of memory and its owner: the block is released when the Buffer
// goes, so that an early return never leaks one. Move-only.
struct Buffer {
    void *data = nullptr;
    size_t size = 0;    // the bytes asked for
    size_t mapping = 0; // on Linux, the length mapped for it; 0 when from malloc

    Buffer() = default;
    Buffer(Buffer &&other) noexcept;
    Buffer &operator=(Buffer &&other) noexcept;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    ~Buffer();

    unsigned char *bytes() const { return static_cast<unsigned char *>(data); }
    uint16_t *words() const { return static_cast<uint16_t *>(data); }
};

// A buffer of at least bytes bytes (one byte when bytes is 0); data is null
// when the memory cannot be had. What it holds at first is undefined. On
// Linux a small one (under 8 MiB) is mapped whole before it is returned, so
// that filling it costs no page fault per page; a large one lies in huge
// pages where the system has them, and is mapped whole where it has none.
Buffer allocateBuffer(size_t bytes);

// Takes a block from malloc (a library's result, say) into a Buffer.
Buffer adoptMallocBlock(void *block, size_t size);

#endif
