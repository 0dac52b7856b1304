/* Prints the word count and a checksum of the image compiled in, and with a
 * binary image as argument checks that it holds the same words. The array's
 * name comes from IMAGE_ARRAY and IMAGE_SIZE. */
#include <stdio.h>

extern unsigned short IMAGE_ARRAY[];
extern unsigned long IMAGE_SIZE;

static unsigned long step(unsigned long sum, unsigned word) {
    return (sum * 31u + word) & 0xFFFFFFFFul;
}

int main(int argc, char **argv) {
    unsigned long sum = 0, i;
    for (i = 0; i < IMAGE_SIZE; ++i)
        sum = step(sum, IMAGE_ARRAY[i]);
    printf("array: %lu words, checksum %08lx\n", IMAGE_SIZE, sum);
    if (argc > 1) {
        FILE *in = fopen(argv[1], "rb");
        unsigned long binSum = 0, count = 0;
        int hi, lo;
        if (!in)
            return 2;
        while ((hi = getc(in)) != EOF && (lo = getc(in)) != EOF) {
            binSum = step(binSum, (unsigned)(hi << 8 | lo));
            ++count;
        }
        fclose(in);
        printf("binary image: %lu words, checksum %08lx\n", count, binSum);
        return count == IMAGE_SIZE && binSum == sum ? 0 : 1;
    }
    return 0;
}
