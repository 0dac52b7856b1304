/* A game that loads a 4-bit sprite sheet from its binary files at run time
 * (walk.4bit.bin and walk.4bit.pal, the arguments) with the numbers of the
 * header that the C rule's run writes (walk.4bit.h), without the C data,
 * which the header declares: the files must be as long as those numbers
 * say, and hold what make_sprite.py worked out (walk_expected.h). */
#include <stdio.h>

#include "walk.4bit.h"
#include "walk_expected.h"

#define CHECK(what)                                \
    do {                                           \
        if (!(what)) {                             \
            printf("load4: not so: %s\n", #what); \
            return 1;                              \
        }                                          \
    } while (0)

/* One byte more than the numbers say, to find a longer file. */
static unsigned char data[WALK_FRAMES * WALK_FRAME_BYTES + 1];
static unsigned char palette[WALK_PALETTE_ENTRIES * 2 + 1];

/* The bytes of the file at path, at most size of them, into buffer: their
 * number, or size + 1 when the file cannot be opened. */
static unsigned long load(const char *path, unsigned char *buffer, unsigned long size) {
    FILE *f = fopen(path, "rb");
    unsigned long n;
    if (!f)
        return size + 1;
    n = (unsigned long)fread(buffer, 1, size, f);
    fclose(f);
    return n;
}

int main(int argc, char **argv) {
    unsigned long i;
    CHECK(argc == 3);
    CHECK(load(argv[1], data, sizeof data) == (unsigned long)WALK_FRAMES * WALK_FRAME_BYTES);
    CHECK(load(argv[2], palette, sizeof palette) == (unsigned long)WALK_PALETTE_ENTRIES * 2);
    CHECK(sizeof expected_data == (unsigned long)WALK_FRAMES * WALK_FRAME_BYTES);
    for (i = 0; i < sizeof expected_data; ++i)
        CHECK(data[i] == expected_data[i]);
    for (i = 0; i < WALK_PALETTE_ENTRIES; ++i)
        CHECK((palette[2 * i] << 8 | palette[2 * i + 1]) == expected_palette[i]);
    printf("load4: %d frames of %d bytes, %d palette words, loaded: as expected\n", WALK_FRAMES,
           WALK_FRAME_BYTES, WALK_PALETTE_ENTRIES);
    return 0;
}
