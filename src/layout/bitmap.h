// The bitmap layout (layout/bitmap.cpp): the rules its options make.
#ifndef QUARVO_LAYOUT_BITMAP_H
#define QUARVO_LAYOUT_BITMAP_H

#include "convert/bitmap.h"
#include "layout/layout.h"

// The bitmap rules of a job: the format, the transparency, --bitmap and
// --palette-base (the colours are the run's to add).
BitmapRules bitmapRulesOf(const LayoutJob &job);

#endif
