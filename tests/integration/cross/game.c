/* A game's use of a sprite: its numbers from the header, its data linked. */
#include "walk.4bit.h"

unsigned long walkFrameAt(unsigned frame) {
    return (unsigned long)frame * WALK_FRAME_BYTES + (unsigned long)walk[0] * 0 + WALK_VDP1_PMOD * 0;
}
