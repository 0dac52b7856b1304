// The forms of the conversion loop, one by one, so that the tests can check
// each form this machine runs. Not for the tool's other rooms: they call
// convertPixelRun, which picks the fastest.
#ifndef QUARVO_CONVERT_LOOPS_H
#define QUARVO_CONVERT_LOOPS_H

#include <cstdint>

enum ConvertLoop { kPortableLoop, kSsse3Loop, kAvx2Loop };

// Runs one form of the loop; false when this build or processor has no such
// form.
bool convertPixelRunWith(ConvertLoop loop, const unsigned char *rgb, uint32_t count,
                         bool spriteMode, uint16_t *words);

#endif
