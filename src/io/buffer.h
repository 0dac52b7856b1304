// Memory for a whole image in one piece.
#ifndef QUARVO_IO_BUFFER_H
#define QUARVO_IO_BUFFER_H

#include <cstddef>

// A buffer of at least bytes bytes (one byte when bytes is 0), or null when
// the memory cannot be had. On Linux every page of it is mapped before it is
// returned, so that filling it costs no page fault per page.
void *allocateImageBuffer(size_t bytes);

// Releases a buffer from allocateImageBuffer; null is ignored. The buffer
// records its own size.
void releaseImageBuffer(void *buffer);

#endif
