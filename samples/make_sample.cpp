// Makes the bundled sample image, samples/ball.raw: a 32 x 32 shaded ball on
// a black background, as raw 24-bit RGB. The black corners become the
// transparent pixel when the image is converted in sprite mode.
//
//   c++ -O2 -o make_sample samples/make_sample.cpp && ./make_sample > samples/ball.raw
//
// samples/ball.png is the same ball as PNG art, drawn from its binary image
// by the preview, its corners transparent:
//
//   quarvo samples/ball.raw ball.bin TRUE BIN && quarvo-preview ball.bin 32 samples/ball.png
#include <cstdio>

int main() {
    const int size = 32;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int dx = 2 * x - size + 1, dy = 2 * y - size + 1;
            const int d2 = dx * dx + dy * dy, r2 = (size - 2) * (size - 2);
            unsigned char rgb[3] = {0, 0, 0};
            if (d2 <= r2) {
                // Lit from the top left: brighter towards (-1, -1).
                const int light = 255 - (d2 * 140) / r2 - (dx + dy + 2 * size) * 30 / (4 * size);
                rgb[0] = static_cast<unsigned char>(light > 0 ? light : 0);
                rgb[1] = static_cast<unsigned char>(light * 3 / 5 > 0 ? light * 3 / 5 : 0);
                rgb[2] = static_cast<unsigned char>(64 + x * 4);
            }
            std::fwrite(rgb, 1, 3, stdout);
        }
    }
    return 0;
}
