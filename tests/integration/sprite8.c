/* Checks an 8-bit sprite sheet that quarvo-art made, through its header and
 * its C file under the names that Make and CMake both give walk.8bit.c by
 * default (walk, WALK_WIDTH), against what make_sprite.py worked out for
 * the 4-bit sheet (walk_expected.h): the same indices, one a byte, and the
 * same palette words, the other 240 entries 0. */
#include <stdio.h>

#include "walk.8bit.h"
#include "walk_expected.h"

#define CHECK(what)                                  \
    do {                                             \
        if (!(what)) {                               \
            printf("sprite8: not so: %s\n", #what); \
            return 1;                                \
        }                                            \
    } while (0)

int main(void) {
    unsigned long i;
    CHECK(WALK_WIDTH == EXPECTED_WIDTH);
    CHECK(WALK_SOURCE_WIDTH == EXPECTED_SOURCE_WIDTH);
    CHECK(WALK_HEIGHT == EXPECTED_HEIGHT);
    CHECK(WALK_FRAMES == EXPECTED_FRAMES);
    /* A frame's pixels a byte each, a multiple of 32 bytes: no fill. */
    CHECK(WALK_FRAME_BYTES == EXPECTED_WIDTH * EXPECTED_HEIGHT);
    CHECK(WALK_FRAME_BYTES % 32 == 0);
    CHECK(WALK_PALETTE_ENTRIES == 256);
    CHECK(WALK_VDP1_MODE == 4);
    CHECK(WALK_VDP1_SIZE == EXPECTED_VDP1_SIZE);
    CHECK(walkSize == (unsigned long)WALK_FRAMES * WALK_FRAME_BYTES);
    /* Frame by frame: the 4-bit frame's bytes (at its own 32-byte steps)
     * two pixels each, the left one in the high nibble. */
    for (i = 0; i < walkSize; ++i) {
        const unsigned long frame = i / WALK_FRAME_BYTES, pixel = i % WALK_FRAME_BYTES;
        const unsigned char two = expected_data[frame * EXPECTED_FRAME_BYTES + pixel / 2];
        CHECK(walk[i] == (pixel % 2 ? two & 15 : two >> 4));
    }
    CHECK(walkPaletteSize == 256);
    for (i = 0; i < walkPaletteSize; ++i)
        CHECK(walkPalette[i] == (i < 16 ? expected_palette[i] : 0));
    printf("sprite8: %d frames of %d x %d, %lu bytes, %lu palette words: as expected\n",
           WALK_FRAMES, WALK_WIDTH, WALK_HEIGHT, walkSize, walkPaletteSize);
    return 0;
}
