/* Writes a raw 24-bit test image: 40 x 30 pixels of a colour ramp with a
 * black frame, so that sprite mode has transparent pixels to make. */
#include <stdio.h>

int main(int argc, char **argv) {
    FILE *out;
    int x, y;
    if (argc < 2 || !(out = fopen(argv[1], "wb")))
        return 1;
    for (y = 0; y < 30; ++y) {
        for (x = 0; x < 40; ++x) {
            const int frame = x < 2 || y < 2 || x >= 38 || y >= 28;
            unsigned char rgb[3];
            rgb[0] = (unsigned char)(frame ? 0 : x * 6);
            rgb[1] = (unsigned char)(frame ? 0 : y * 8);
            rgb[2] = (unsigned char)(frame ? 5 : (x * y) & 0xFF);
            fwrite(rgb, 1, 3, out);
        }
    }
    return fclose(out) == 0 ? 0 : 1;
}
