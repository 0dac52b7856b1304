/* Links the arrays that the rules named after file stems that are no C
 * identifiers: hero-walk, 2nd.title and "big sprite". */
#include <stdio.h>

extern unsigned short hero_walk[], _2nd_title[], big_sprite[];
extern unsigned long hero_walkSize, _2nd_titleSize, big_spriteSize;

int main(void) {
    printf("names: %lu %lu %lu words, first %04X\n", hero_walkSize, _2nd_titleSize,
           big_spriteSize, (unsigned)(hero_walk[0] | _2nd_title[0] | big_sprite[0]));
    return hero_walkSize == 1200 && _2nd_titleSize == 1200 && big_spriteSize == 1200 ? 0 : 1;
}
