// The forms of the hexadecimal formatter, one by one, so that the tests can
// check each form this machine runs, as convert/loops.h does for the
// conversion. Not for the writers: they call putHexValues, which picks the
// fastest.
#ifndef QUARVO_OUTPUT_C_TEXT_FORMS_H
#define QUARVO_OUTPUT_C_TEXT_FORMS_H

#include "output/c_text.h"

enum HexForm { kPortableHex, kSsse3Hex };

// Writes the values with one form of the formatter; false when this build
// or processor has no such form, or the form does not serve that layout.
bool putHexValuesWith(HexForm form, WriteContext &context, const HexLayout &layout,
                      const uint16_t *words, const unsigned char *bytes, uint64_t count);

#endif
