/* Checks a level made in Tiled (make_level.py's: a map of 4 x 2 tiles in
 * two layers, Ground and Over, of one tile set of three tiles, the second
 * animated) that quarvo-art made as C, through its header and its arrays:
 * the numbers against what the map says, the maps' cells against the
 * map's tile numbers, the palette against the tile set's four colours, and
 * every array against the binary files of the same level (in the folder
 * given, the run without C), word for word. */
#include <stdio.h>

#include "level.h"

#define CHECK(what)                                \
    do {                                           \
        if (!(what)) {                             \
            printf("tiled: not so: %s\n", #what); \
            return 1;                              \
        }                                          \
    } while (0)

/* A page of 1x1 characters is 64 x 64 cells, each name one word. */
#define ROW 64

static unsigned char file[8192 + 1];

/* The bytes of folder/name, at most sizeof file of them, into file: their
 * number, or sizeof file when it cannot be opened (one more than it holds). */
static unsigned long load(const char *folder, const char *name) {
    char path[4096];
    FILE *f;
    unsigned long n;
    snprintf(path, sizeof path, "%s/%s", folder, name);
    f = fopen(path, "rb");
    if (!f)
        return sizeof file;
    n = (unsigned long)fread(file, 1, sizeof file, f);
    fclose(f);
    return n;
}

/* Whether the file just loaded, of n bytes, holds the words of array, of
 * size words, big-endian, as the Saturn reads them. */
static int same_words(unsigned long n, const unsigned short *array, unsigned long size) {
    unsigned long i;
    if (n != 2 * size)
        return 0;
    for (i = 0; i < size; ++i)
        if ((file[2 * i] << 8 | file[2 * i + 1]) != array[i])
            return 0;
    return 1;
}

int main(int argc, char **argv) {
    /* The layers' tile numbers (0 none), as the map has them. */
    static const int ground[2][4] = {{1, 2, 1, 3}, {3, 1, 2, 1}};
    static const int over[2][4] = {{0, 0, 2, 0}, {0, 3, 0, 0}};
    /* The tile set's colours as Saturn words: (248, 0, 0), (0, 248, 0),
     * (0, 0, 248), (248, 248, 0), each opaque. */
    static const unsigned short colours[4] = {0x8000 | 31, 0x8000 | 31 << 5, 0x8000 | 31 << 10,
                                              0x8000 | 31 | 31 << 5};
    unsigned short word[4] = {0, 0, 0, 0}; /* the name of each tile number */
    int seen[4] = {0, 0, 0, 0};
    unsigned long i, n;
    int x, y, t;
    CHECK(argc == 2);
    CHECK(LEVEL_MAPS == 2);
    CHECK(LEVEL_TILES == 3);
    CHECK(LEVEL_ANIMATED_TILES == 1);
    CHECK(LEVEL_PALETTES == 1 && LEVEL_PALETTE_ENTRIES == 16);
    CHECK(LEVEL_CHARACTER_BYTES == 8 * 8 / 2);
    CHECK(LEVEL_GROUND_MAP_WIDTH == 4 && LEVEL_GROUND_MAP_HEIGHT == 2);
    CHECK(LEVEL_OVER_MAP_WIDTH == 4 && LEVEL_OVER_MAP_HEIGHT == 2);
    CHECK(LEVEL_GROUND_PAGE_BYTES == ROW * ROW * 2 && LEVEL_GROUND_PLANES == 1);
    CHECK(LEVEL_OVER_PAGE_BYTES == ROW * ROW * 2 && LEVEL_OVER_PLANES == 1);
    CHECK(levelSize == (unsigned long)LEVEL_CHARACTERS * LEVEL_CHARACTER_BYTES);
    CHECK(level_GroundMapSize * 2 == LEVEL_GROUND_MAP_BYTES);
    CHECK(level_OverMapSize * 2 == LEVEL_OVER_MAP_BYTES);
    CHECK(levelTilesSize * 2 == LEVEL_TILES_BYTES);
    /* A tile number is one name wherever it stands, in either layer, and
     * no other number's. */
    for (y = 0; y < 2; ++y)
        for (x = 0; x < 4; ++x) {
            t = ground[y][x];
            if (seen[t])
                CHECK(level_GroundMap[y * ROW + x] == word[t]);
            word[t] = level_GroundMap[y * ROW + x];
            seen[t] = 1;
        }
    for (y = 0; y < 2; ++y)
        for (x = 0; x < 4; ++x) {
            t = over[y][x];
            if (seen[t])
                CHECK(level_OverMap[y * ROW + x] == word[t]);
            word[t] = level_OverMap[y * ROW + x];
            seen[t] = 1;
        }
    for (t = 0; t < 4; ++t)
        for (x = t + 1; x < 4; ++x)
            CHECK(word[t] != word[x]);
    for (t = 0; t < 4; ++t) {
        for (i = 0; i < levelPaletteSize && levelPalette[i] != colours[t]; ++i)
            ;
        CHECK(i < levelPaletteSize);
    }
    /* The binary files, word for word. */
    n = load(argv[1], "level.bin");
    CHECK(n == levelSize);
    for (i = 0; i < n; ++i)
        CHECK(file[i] == level[i]);
    CHECK(same_words(load(argv[1], "level-Ground.map"), level_GroundMap, level_GroundMapSize));
    CHECK(same_words(load(argv[1], "level-Over.map"), level_OverMap, level_OverMapSize));
    CHECK(same_words(load(argv[1], "level.pal"), levelPalette, levelPaletteSize));
    CHECK(same_words(load(argv[1], "level.tiles"), levelTiles, levelTilesSize));
    CHECK(same_words(load(argv[1], "level.anim"), levelAnim, levelAnimSize));
    printf("tiled: %d characters, 2 maps of 4 x 2, %d tiles, %d animated, the binary files': "
           "as expected\n",
           LEVEL_CHARACTERS, LEVEL_TILES, LEVEL_ANIMATED_TILES);
    return 0;
}
