// The sprite layout (layout/sprite.cpp): the rules its options make.
#ifndef QUARVO_LAYOUT_SPRITE_H
#define QUARVO_LAYOUT_SPRITE_H

#include "convert/sprite.h"
#include "layout/layout.h"

// The sprite rules of a job: the format, the transparency, --frame,
// --no-pad and --no-end-codes (the colours are the run's to add).
SpriteRules spriteRulesOf(const LayoutJob &job);

#endif
