/* Checks a 4-bit sprite sheet that quarvo-art made, through its header and
 * its C file, against the numbers and bytes that make_sprite.py worked out
 * from the pixels (walk_expected.h). */
#include <stdio.h>

#include "walk.4bit.h"
#include "walk_expected.h"

#define CHECK(what)                                  \
    do {                                             \
        if (!(what)) {                               \
            printf("sprite4: not so: %s\n", #what); \
            return 1;                                \
        }                                            \
    } while (0)

int main(void) {
    unsigned long i;
    CHECK(WALK_WIDTH == EXPECTED_WIDTH);
    CHECK(WALK_SOURCE_WIDTH == EXPECTED_SOURCE_WIDTH);
    CHECK(WALK_HEIGHT == EXPECTED_HEIGHT);
    CHECK(WALK_FRAMES == EXPECTED_FRAMES);
    CHECK(WALK_FRAME_BYTES == EXPECTED_FRAME_BYTES);
    CHECK(WALK_PALETTE_ENTRIES == 16);
    CHECK(WALK_VDP1_MODE == 1);
    CHECK(WALK_VDP1_SIZE == EXPECTED_VDP1_SIZE);
    CHECK(walkSize == sizeof expected_data);
    CHECK(walkSize == (unsigned long)WALK_FRAMES * WALK_FRAME_BYTES);
    for (i = 0; i < walkSize; ++i)
        CHECK(walk[i] == expected_data[i]);
    CHECK(walkPaletteSize == 16);
    for (i = 0; i < walkPaletteSize; ++i)
        CHECK(walkPalette[i] == expected_palette[i]);
    printf("sprite4: %d frames of %d x %d, %lu bytes, %lu palette words: as expected\n",
           WALK_FRAMES, WALK_WIDTH, WALK_HEIGHT, walkSize, walkPaletteSize);
    return 0;
}
