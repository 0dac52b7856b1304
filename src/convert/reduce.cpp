// Colour reduction in integer arithmetic only: see reduce.h for why. Every
// quantity below is an integer of a stated scale; every division rounds by a
// stated rule (floorDiv, or the truncation of non-negative values), and
// every search that can tie takes the lower index or the lower word.
#include "convert/reduce.h"

#include <algorithm>
#include <cstring>

namespace {

// --- Oklab in fixed point ------------------------------------------------------

// The sRGB transfer function: kLinear[v] is the linear light of the 8-bit
// value v, 1.0 = 2^20, rounded. Generated (the only place floating point
// played a part, once, outside the program) by
//   python3 -c "print([round((v/255/12.92 if v/255 <= 0.04045 else
//               ((v/255 + 0.055)/1.055)**2.4) * 2**20) for v in range(256)])"
const int32_t kLinear[256] = {
    0,       318,     637,     955,    1273,   1591,   1910,   2228,   2546,    2864,    3183,
    3509,    3855,    4220,    4605,   5009,   5433,   5878,   6343,   6828,    7335,    7863,
    8413,    8984,    9578,    10193,  10832,  11492,  12176,  12883,  13614,   14368,   15145,
    15947,   16773,   17624,   18499,  19399,  20324,  21274,  22250,  23251,   24278,   25331,
    26410,   27516,   28648,   29807,  30993,  32205,  33445,  34713,  36008,   37331,   38681,
    40060,   41467,   42903,   44367,  45860,  47381,  48932,  50512,  52121,   53760,   55428,
    57127,   58855,   60613,   62402,  64221,  66071,  67951,  69862,  71805,   73778,   75783,
    77819,   79886,   81985,   84117,  86280,  88475,  90702,  92962,  95254,   97579,   99937,
    102328,  104751,  107208,  109698, 112222, 114779, 117370, 119994, 122653,  125345,  128072,
    130833,  133628,  136458,  139323, 142222, 145156, 148125, 151130, 154169,  157244,  160355,
    163501,  166683,  169900,  173154, 176443, 179769, 183131, 186530, 189964,  193436,  196944,
    200489,  204072,  207691,  211347, 215041, 218772, 222540, 226346, 230190,  234071,  237991,
    241948,  245944,  249978,  254050, 258161, 262310, 266498, 270724, 274990,  279294,  283637,
    288020,  292442,  296903,  301404, 305944, 310523, 315143, 319802, 324502,  329241,  334021,
    338840,  343700,  348601,  353542, 358523, 363546, 368609, 373713, 378858,  384044,  389271,
    394539,  399849,  405201,  410594, 416028, 421504, 427022, 432582, 438184,  443828,  449515,
    455243,  461014,  466827,  472683, 478582, 484523, 490507, 496534, 502604,  508717,  514873,
    521072,  527315,  533601,  539930, 546303, 552720, 559181, 565685, 572234,  578826,  585462,
    592143,  598868,  605637,  612451, 619309, 626211, 633159, 640151, 647188,  654270,  661397,
    668569,  675786,  683048,  690356, 697709, 705108, 712552, 720042, 727577,  735159,  742786,
    750459,  758178,  765944,  773755, 781613, 789517, 797468, 805465, 813509,  821599,  829736,
    837920,  846151,  854429,  862753, 871125, 879545, 888011, 896525, 905086,  913695,  922351,
    931055,  939807,  948606,  957453, 966349, 975292, 984283, 993323, 1002411, 1011547, 1020731,
    1029964, 1039246, 1048576,
};

// Ottosson's two matrices, rounded: linear sRGB to cone responses (1.0 =
// 2^28) and the cube roots of those to L, a, b (1.0 = 2^16). Each row's
// rounding is put right on its largest coefficient, so that the rows of the
// first add up to exactly 1 and those of the second to exactly 1, 0 and 0:
// white is L = 4096, a = b = 0, and every grey has a = b = 0 exactly.
const int64_t kToCone[3][3] = {
    {110654858, 143970669, 13809929},
    {56882412, 182723893, 28829151},
    {23703512, 75623325, 169108619},
};
const int64_t kToLab[3][3] = {
    {13792, 52011, -267},
    {129630, -159160, 29530},
    {1698, 51300, -52998},
};

// Division rounding towards minus infinity, whatever the signs' rule of the
// compiler: the same result on every host.
int64_t floorDiv(int64_t n, int64_t d) {
    const int64_t q = n / d;
    return (n % d != 0 && ((n < 0) != (d < 0))) ? q - 1 : q;
}

// The cube root of x (below 2^51), rounded down: bit by bit.
uint32_t cubeRoot(uint64_t x) {
    uint32_t y = 0;
    for (int bit = 16; bit >= 0; --bit) {
        const uint64_t t = y | (uint32_t(1) << bit);
        if (t * t * t <= x)
            y = static_cast<uint32_t>(t);
    }
    return y;
}

// The square root of x, rounded down: the digit-by-digit method, a bit of
// the root a step.
uint32_t squareRoot32(uint32_t x) {
    uint32_t root = 0, bit = uint32_t(1) << 30;
    while (bit > x)
        bit >>= 2;
    while (bit) {
        if (x >= root + bit) {
            x -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

Oklab linearOklab(int32_t r, int32_t g, int32_t b) {
    // Cone responses at 1.0 = 2^48, their cube roots at 1.0 = 2^16, then
    // L, a, b at 1.0 = 2^32 brought to 4096 (rounded to the nearest).
    const int32_t lin[3] = {r, g, b};
    int64_t root[3];
    for (int i = 0; i < 3; ++i) {
        const uint64_t cone =
            uint64_t(kToCone[i][0] * lin[0] + kToCone[i][1] * lin[1] + kToCone[i][2] * lin[2]);
        root[i] = cubeRoot(cone);
    }
    int32_t lab[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t v = kToLab[i][0] * root[0] + kToLab[i][1] * root[1] + kToLab[i][2] * root[2];
        lab[i] = static_cast<int32_t>(floorDiv(v + (int64_t(1) << 19), int64_t(1) << 20));
    }
    return {lab[0], lab[1], lab[2]};
}

unsigned expand5(unsigned c) { return (c << 3) | (c >> 2); }

// Every Saturn colour's Oklab, and for every 8-bit value the nearest 5-bit
// level (the lower on a tie), made once, on first use (a function's static:
// made once even if two threads ask at once).
struct Tables {
    int16_t lab[kSaturnColours][3];
    uint8_t level[256];
};

void makeTables(Tables &t) {
    for (unsigned c = 0; c < kSaturnColours; ++c) {
        const Oklab o = linearOklab(kLinear[expand5(c & 31)], kLinear[expand5((c >> 5) & 31)],
                                    kLinear[expand5(c >> 10)]);
        t.lab[c][0] = static_cast<int16_t>(o.L);
        t.lab[c][1] = static_cast<int16_t>(o.a);
        t.lab[c][2] = static_cast<int16_t>(o.b);
    }
    for (unsigned v = 0; v < 256; ++v) {
        unsigned best = 0;
        for (unsigned c = 1; c < 32; ++c) {
            const int dc = int(expand5(c)) - int(v), db = int(expand5(best)) - int(v);
            if (dc * dc < db * db)
                best = c;
        }
        t.level[v] = static_cast<uint8_t>(best);
    }
}

const Tables &tables() {
    static Tables t;
    static const bool made = (makeTables(t), true);
    (void)made;
    return t;
}

Oklab tableOklab(const Tables &t, unsigned colour) {
    const int16_t *p = t.lab[colour];
    return {p[0], p[1], p[2]};
}

int32_t distance2(int32_t L0, int32_t a0, int32_t b0, int32_t L1, int32_t a1, int32_t b1) {
    const int32_t dL = L0 - L1, da = a0 - a1, db = b0 - b1;
    return dL * dL + da * da + db * db;
}

// --- The nearest of a few colours ---------------------------------------------

// Up to 256 colours sorted by L (then by id), for finding the nearest to a
// colour quickly: the search starts at the colour's own L and goes outwards
// both ways, each way until the difference in L alone is larger than the
// best distance found. The nearest is the one of least distance, the lowest
// id among equals, as a search of every colour would find it.
typedef ColourSet Sorted;

void sortById(Sorted &s) { // insertion sort by (L, id): at most 256, so plain
    for (unsigned i = 1; i < s.n; ++i) {
        const int32_t L = s.L[i], a = s.a[i], b = s.b[i];
        const uint16_t id = s.id[i];
        unsigned j = i;
        while (j > 0 && (s.L[j - 1] > L || (s.L[j - 1] == L && s.id[j - 1] > id))) {
            s.L[j] = s.L[j - 1];
            s.a[j] = s.a[j - 1];
            s.b[j] = s.b[j - 1];
            s.id[j] = s.id[j - 1];
            --j;
        }
        s.L[j] = L;
        s.a[j] = a;
        s.b[j] = b;
        s.id[j] = id;
    }
}

// The nearest's id and distance; best and bestId may start at a known
// candidate (best = its distance) or at INT32_MAX and 0xFFFF.
void nearestSorted(const Sorted &s, int32_t L, int32_t a, int32_t b, int32_t &best,
                   unsigned &bestId) {
    unsigned lo = 0, hi = s.n; // the first with s.L >= L
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (s.L[mid] < L)
            lo = mid + 1;
        else
            hi = mid;
    }
    unsigned up = lo;
    int down = int(lo) - 1;
    bool goUp = up < s.n, goDown = down >= 0;
    while (goUp || goDown) {
        if (goUp) {
            const int32_t dL = s.L[up] - L;
            if (dL * dL > best) {
                goUp = false;
            } else {
                const int32_t d = distance2(s.L[up], s.a[up], s.b[up], L, a, b);
                if (d < best || (d == best && s.id[up] < bestId)) {
                    best = d;
                    bestId = s.id[up];
                }
                goUp = ++up < s.n;
            }
        }
        if (goDown) {
            const int32_t dL = L - s.L[down];
            if (dL * dL > best) {
                goDown = false;
            } else {
                const int32_t d = distance2(s.L[down], s.a[down], s.b[down], L, a, b);
                if (d < best || (d == best && s.id[down] < bestId)) {
                    best = d;
                    bestId = s.id[down];
                }
                goDown = --down >= 0;
            }
        }
    }
}

// --- Wu's quantiser -----------------------------------------------------------
//
// Xiaolin Wu, "Efficient Statistical Computations for Optimal Color
// Quantization", in Graphics Gems II (1991), pp. 126-133. The colours'
// grid is cut into boxes, each cut along one axis of the grid at the place
// that most reduces the sum of squared distances to the boxes' means; the
// box of largest variance is cut next. The sums over any box come from
// cumulative moments in constant time. Wu's own grid is 32 levels of red,
// green and blue, which is exactly the Saturn's; the moments here are taken
// of each colour's Oklab coordinates instead of its red, green and blue, so
// that the variance the cuts reduce is perceptual.
//
// Scales, so that every sum fits 63 bits: coordinates at 1.0 = 256 (Oklab's
// rounded by 16: L 0 to 256, |a| and |b| below 80), weights the pixel counts
// shifted down until they add up to at most 2^22 (a colour keeps a weight
// of at least 1). A square of a sum is then below 2^22 x 2^22 x 78336 <
// 2^61.

const unsigned kSide = 33; // the 32 levels and the zero plane of the cumulative sums

struct Moments {
    int64_t w, L, a, b, q; // weight, the coordinates' sums, and the sum of squares
};

size_t at(unsigned r, unsigned g, unsigned b) { return (size_t(r) * kSide + g) * kSide + b; }

struct Box {
    unsigned r0, r1, g0, g1, b0, b1; // levels r0 + 1 .. r1 and so on
    unsigned volume() const { return (r1 - r0) * (g1 - g0) * (b1 - b0); }
};

Moments volumeOf(const Box &c, const Moments *m) {
    Moments s;
    const size_t i[8] = {at(c.r1, c.g1, c.b1), at(c.r1, c.g1, c.b0), at(c.r1, c.g0, c.b1),
                         at(c.r1, c.g0, c.b0), at(c.r0, c.g1, c.b1), at(c.r0, c.g1, c.b0),
                         at(c.r0, c.g0, c.b1), at(c.r0, c.g0, c.b0)};
    s.w = m[i[0]].w - m[i[1]].w - m[i[2]].w + m[i[3]].w - m[i[4]].w + m[i[5]].w + m[i[6]].w -
          m[i[7]].w;
    s.L = m[i[0]].L - m[i[1]].L - m[i[2]].L + m[i[3]].L - m[i[4]].L + m[i[5]].L + m[i[6]].L -
          m[i[7]].L;
    s.a = m[i[0]].a - m[i[1]].a - m[i[2]].a + m[i[3]].a - m[i[4]].a + m[i[5]].a + m[i[6]].a -
          m[i[7]].a;
    s.b = m[i[0]].b - m[i[1]].b - m[i[2]].b + m[i[3]].b - m[i[4]].b + m[i[5]].b + m[i[6]].b -
          m[i[7]].b;
    s.q = m[i[0]].q - m[i[1]].q - m[i[2]].q + m[i[3]].q - m[i[4]].q + m[i[5]].q + m[i[6]].q -
          m[i[7]].q;
    return s;
}

// The sums over the part of the box whose level on the axis is at most
// cut: the box with its upper bound on that axis moved to cut.
Moments partOf(Box c, unsigned axis, unsigned cut, const Moments *m) {
    (axis == 0 ? c.r1 : axis == 1 ? c.g1 : c.b1) = cut;
    return volumeOf(c, m);
}

// sum of squares of the means' sums over the weight: what a part
// contributes to the reduction of the squared error.
int64_t spread(const Moments &s) { return (s.L * s.L + s.a * s.a + s.b * s.b) / s.w; }

int64_t variance(const Box &c, const Moments *m) {
    const Moments s = volumeOf(c, m);
    return s.w ? s.q - spread(s) : 0;
}

// The best cut of the box on an axis: the place and its gain, -1 when no
// cut leaves weight on both sides. The first of equal gains.
int64_t bestCut(const Box &c, unsigned axis, const Moments &whole, const Moments *m,
                unsigned &cut) {
    const unsigned first = axis == 0 ? c.r0 : axis == 1 ? c.g0 : c.b0;
    const unsigned last = axis == 0 ? c.r1 : axis == 1 ? c.g1 : c.b1;
    int64_t best = -1;
    for (unsigned i = first + 1; i < last; ++i) {
        const Moments lower = partOf(c, axis, i, m);
        if (lower.w == 0)
            continue;
        Moments upper;
        upper.w = whole.w - lower.w;
        if (upper.w == 0)
            break; // only more of the same further on
        upper.L = whole.L - lower.L;
        upper.a = whole.a - lower.a;
        upper.b = whole.b - lower.b;
        const int64_t gain = spread(lower) + spread(upper);
        if (gain > best) {
            best = gain;
            cut = i;
        }
    }
    return best;
}

// Cuts box into itself and next; false when it cannot be cut.
bool cutBox(Box &box, Box &next, const Moments *m) {
    const Moments whole = volumeOf(box, m);
    unsigned cuts[3] = {0, 0, 0};
    int64_t gains[3];
    for (unsigned axis = 0; axis < 3; ++axis)
        gains[axis] = bestCut(box, axis, whole, m, cuts[axis]);
    unsigned axis = 0; // the largest gain; red, then green, then blue on a tie
    if (gains[1] > gains[axis])
        axis = 1;
    if (gains[2] > gains[axis])
        axis = 2;
    if (gains[axis] < 0)
        return false;
    next = box;
    if (axis == 0) {
        box.r1 = next.r0 = cuts[0];
    } else if (axis == 1) {
        box.g1 = next.g0 = cuts[1];
    } else {
        box.b1 = next.b0 = cuts[2];
    }
    return true;
}

// Wu's boxes for the colours: their number, each grid cell's box in tag.
unsigned wuBoxes(const uint16_t *colours, const uint32_t *counts, unsigned n, unsigned most,
                 Moments *m, uint8_t *tag) {
    const Tables &t = tables();
    uint64_t total = 0;
    for (unsigned i = 0; i < n; ++i)
        total += counts[i];
    unsigned shift = 0;
    while ((total >> shift) > (uint64_t(1) << 22))
        ++shift;
    std::memset(m, 0, sizeof(Moments) * kSide * kSide * kSide);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned c = colours[i];
        int64_t w = int64_t(counts[i] >> shift);
        if (w == 0)
            w = 1;
        const int64_t L = floorDiv(t.lab[c][0] + 8, 16), a = floorDiv(t.lab[c][1] + 8, 16),
                      b = floorDiv(t.lab[c][2] + 8, 16);
        Moments &cell = m[at((c & 31) + 1, ((c >> 5) & 31) + 1, (c >> 10) + 1)];
        cell.w = w;
        cell.L = w * L;
        cell.a = w * a;
        cell.b = w * b;
        cell.q = w * (L * L + a * a + b * b);
    }
    // Cumulative sums: m[r][g][b] the sums over every cell at or below
    // (r, g, b) on each axis.
    for (unsigned r = 1; r < kSide; ++r)
        for (unsigned g = 1; g < kSide; ++g)
            for (unsigned b = 1; b < kSide; ++b) {
                Moments &x = m[at(r, g, b)];
                const Moments &p1 = m[at(r - 1, g, b)], &p2 = m[at(r, g - 1, b)],
                              &p3 = m[at(r, g, b - 1)], &p4 = m[at(r - 1, g - 1, b)],
                              &p5 = m[at(r - 1, g, b - 1)], &p6 = m[at(r, g - 1, b - 1)],
                              &p7 = m[at(r - 1, g - 1, b - 1)];
                x.w += p1.w + p2.w + p3.w - p4.w - p5.w - p6.w + p7.w;
                x.L += p1.L + p2.L + p3.L - p4.L - p5.L - p6.L + p7.L;
                x.a += p1.a + p2.a + p3.a - p4.a - p5.a - p6.a + p7.a;
                x.b += p1.b + p2.b + p3.b - p4.b - p5.b - p6.b + p7.b;
                x.q += p1.q + p2.q + p3.q - p4.q - p5.q - p6.q + p7.q;
            }
    Box boxes[256];
    int64_t vv[256];
    boxes[0] = {0, 32, 0, 32, 0, 32};
    vv[0] = 0;
    unsigned count = 1, next = 0;
    while (count < most) {
        if (cutBox(boxes[next], boxes[count], m)) {
            vv[next] = boxes[next].volume() > 1 ? variance(boxes[next], m) : 0;
            vv[count] = boxes[count].volume() > 1 ? variance(boxes[count], m) : 0;
            ++count;
        } else {
            vv[next] = 0;
        }
        next = 0; // the box of largest variance, the first of equals
        for (unsigned i = 1; i < count; ++i)
            if (vv[i] > vv[next])
                next = i;
        if (vv[next] <= 0)
            break;
    }
    for (unsigned k = 0; k < count; ++k) {
        const Box &c = boxes[k];
        for (unsigned r = c.r0; r < c.r1; ++r)
            for (unsigned g = c.g0; g < c.g1; ++g)
                for (unsigned b = c.b0; b < c.b1; ++b)
                    tag[r | g << 5 | b << 10] = static_cast<uint8_t>(k);
    }
    return count;
}

// --- k-means on the histogram's colours ----------------------------------------
//
// The method, end to end (reduceColoursWithRounds):
//  1. Wu's boxes (above), most of them; each box's colours a cluster.
//  2. Rounds of k-means (Lloyd's algorithm, "Least squares quantization
//     in PCM", 1957/1982): every colour to its nearest centre, every centre
//     to its colours' weighted mean; until no colour moves, or the rounds
//     run out.
//  3. kMedianRounds rounds of k-medians: the centres moved towards their
//     colours' geometric medians by Weiszfeld's step (moveCentresToMedians),
//     since the error that counts is the mean distance, not the mean
//     squared distance.
//  4. Each centre to its nearest Saturn colour, and kPolishPasses passes of
//     polishing on the grid (polish).
//  5. Where there are not many more colours than entries (greedyLimit), the
//     greedy removal of k-medoids as well (greedyRemoval), polished the
//     same way; the palette of lower error is kept.

const unsigned kMedianRounds = 4;
const unsigned kPolishPasses = 3;

// The most colours for which the greedy removal is tried too: its time
// grows with the square of the colours, and it gains most where they are
// few (16 times the palette's size, at least 2048).
unsigned greedyLimit(unsigned most) { return 16 * most > 2048 ? 16 * most : 2048; }

// The working set: the histogram's n colours, their counts, their Oklab
// coordinates, and which cluster each is in.
struct Work {
    unsigned n = 0;
    uint16_t *colour;
    uint32_t *count;
    int32_t *L, *a, *b;
    uint16_t *cluster;
    int32_t *error;     // the squared distance to the cluster's centre
    uint32_t *distance; // its square root, where the entries are Saturn colours
    uint32_t *order;    // the colours grouped by cluster
};

struct Centres {
    unsigned n = 0;
    int32_t L[256], a[256], b[256];
};

void toSorted(const Centres &c, Sorted &s) {
    s.n = c.n;
    for (unsigned j = 0; j < c.n; ++j) {
        s.L[j] = c.L[j];
        s.a[j] = c.a[j];
        s.b[j] = c.b[j];
        s.id[j] = static_cast<uint16_t>(j);
    }
    sortById(s);
}

// Each colour to its nearest centre; the number of colours that changed.
unsigned assign(Work &w, const Centres &c) {
    Sorted s;
    toSorted(c, s);
    unsigned changed = 0;
    for (unsigned i = 0; i < w.n; ++i) {
        int32_t best = INT32_MAX;
        unsigned id = 0xFFFF;
        nearestSorted(s, w.L[i], w.a[i], w.b[i], best, id);
        changed += w.cluster[i] != id;
        w.cluster[i] = static_cast<uint16_t>(id);
        w.error[i] = best;
    }
    return changed;
}

// Each centre to the weighted mean of its colours (rounded to the
// nearest). A centre left with no colour takes the colour that is farthest
// from its centre, by its weight times its squared distance (the first of
// equals), which then forms a cluster of its own.
void moveCentres(Work &w, Centres &c) {
    int64_t sw[256] = {}, sL[256] = {}, sa[256] = {}, sb[256] = {};
    for (unsigned i = 0; i < w.n; ++i) {
        const unsigned k = w.cluster[i];
        sw[k] += w.count[i];
        sL[k] += int64_t(w.count[i]) * w.L[i];
        sa[k] += int64_t(w.count[i]) * w.a[i];
        sb[k] += int64_t(w.count[i]) * w.b[i];
    }
    for (unsigned k = 0; k < c.n; ++k) {
        if (sw[k]) {
            c.L[k] = static_cast<int32_t>(floorDiv(2 * sL[k] + sw[k], 2 * sw[k]));
            c.a[k] = static_cast<int32_t>(floorDiv(2 * sa[k] + sw[k], 2 * sw[k]));
            c.b[k] = static_cast<int32_t>(floorDiv(2 * sb[k] + sw[k], 2 * sw[k]));
            continue;
        }
        unsigned far = 0;
        uint64_t farthest = 0;
        for (unsigned i = 0; i < w.n; ++i) {
            const uint64_t e = uint64_t(w.count[i]) * uint32_t(w.error[i]);
            if (e > farthest) {
                farthest = e;
                far = i;
            }
        }
        if (!farthest)
            continue; // every colour is a centre: nothing to gain
        c.L[k] = w.L[far];
        c.a[k] = w.a[far];
        c.b[k] = w.b[far];
        w.error[far] = 0;
    }
}

// Each centre one step of Weiszfeld's algorithm nearer its colours'
// geometric median, the point of least weighted sum of distances (not of
// squared distances): each colour weighs its count over its distance to
// the centre (at least 1 unit). The mean error per pixel is what is
// reported and measured, and a median, unlike a mean, is not pulled away
// from a colour of many pixels by a few pixels of another. Scales: a
// weight is below 2^44, a sum of weights times coordinates below 2^56.
void moveCentresToMedians(Work &w, Centres &c) {
    int64_t sq[256] = {}, sL[256] = {}, sa[256] = {}, sb[256] = {};
    for (unsigned i = 0; i < w.n; ++i) {
        const unsigned k = w.cluster[i];
        uint32_t d = squareRoot32(uint32_t(w.error[i]));
        const int64_t q = int64_t((uint64_t(w.count[i]) << 12) / (d ? d : 1));
        sq[k] += q;
        sL[k] += q * w.L[i];
        sa[k] += q * w.a[i];
        sb[k] += q * w.b[i];
    }
    for (unsigned k = 0; k < c.n; ++k) {
        if (!sq[k])
            continue;
        c.L[k] = static_cast<int32_t>(floorDiv(2 * sL[k] + sq[k], 2 * sq[k]));
        c.a[k] = static_cast<int32_t>(floorDiv(2 * sa[k] + sq[k], 2 * sq[k]));
        c.b[k] = static_cast<int32_t>(floorDiv(2 * sb[k] + sq[k], 2 * sq[k]));
    }
}

// The Saturn colour nearest a centre: from start (a colour near it), a
// walk over the grid to whichever of the 26 neighbours is nearer, while one
// is (the lowest colour among equals).
unsigned nearestOnGrid(const Tables &t, unsigned start, int32_t L, int32_t a, int32_t b) {
    unsigned at = start;
    int32_t best = distance2(t.lab[at][0], t.lab[at][1], t.lab[at][2], L, a, b);
    for (;;) {
        const int r = int(at & 31), g = int((at >> 5) & 31), bl = int(at >> 10);
        unsigned bestColour = at;
        for (int db = -1; db <= 1; ++db)
            for (int dg = -1; dg <= 1; ++dg)
                for (int dr = -1; dr <= 1; ++dr) {
                    const int nr = r + dr, ng = g + dg, nb = bl + db;
                    if ((dr | dg | db) == 0 || nr < 0 || ng < 0 || nb < 0 || nr > 31 || ng > 31 ||
                        nb > 31)
                        continue;
                    const unsigned c = unsigned(nr | ng << 5 | nb << 10);
                    const int32_t d = distance2(t.lab[c][0], t.lab[c][1], t.lab[c][2], L, a, b);
                    if (d < best || (d == best && c < bestColour)) {
                        best = d;
                        bestColour = c;
                    }
                }
        if (bestColour == at)
            return at;
        at = bestColour;
    }
}

void sortWords(uint16_t *words, unsigned n) {
    for (unsigned i = 1; i < n; ++i) {
        const uint16_t v = words[i];
        unsigned j = i;
        while (j > 0 && words[j - 1] > v) {
            words[j] = words[j - 1];
            --j;
        }
        words[j] = v;
    }
}

// The weighted sum of distances from the members of a cluster (their
// places in the working set) to a colour: the cluster's error if that
// colour were its entry.
uint64_t costOf(const Tables &t, const Work &w, const uint32_t *members, unsigned m,
                unsigned colour) {
    uint64_t cost = 0;
    for (unsigned j = 0; j < m; ++j) {
        const unsigned i = members[j];
        cost += uint64_t(w.count[i]) *
                squareRoot32(uint32_t(distance2(w.L[i], w.a[i], w.b[i], t.lab[colour][0],
                                                t.lab[colour][1], t.lab[colour][2])));
    }
    return cost;
}

// Sorts and takes out the colours given twice; the number left.
unsigned distinct(uint16_t *palette, unsigned n) {
    sortWords(palette, n);
    unsigned kept = 0;
    for (unsigned i = 0; i < n; ++i)
        if (kept == 0 || palette[kept - 1] != palette[i])
            palette[kept++] = palette[i];
    return kept;
}

// Every colour to its nearest entry, with its distance.
void assignToPalette(const Tables &t, Work &w, const uint16_t *palette, unsigned n) {
    Centres entries;
    entries.n = n;
    for (unsigned k = 0; k < n; ++k) {
        entries.L[k] = t.lab[palette[k]][0];
        entries.a[k] = t.lab[palette[k]][1];
        entries.b[k] = t.lab[palette[k]][2];
    }
    assign(w, entries);
    for (unsigned i = 0; i < w.n; ++i)
        w.distance[i] = squareRoot32(uint32_t(w.error[i]));
}

// While there is room and a colour is not in the palette, the colour of
// largest error (its count times its distance; the lowest colour of
// equals) becomes an entry of its own.
unsigned fill(Work &w, unsigned most, uint16_t *palette, unsigned n) {
    while (n < most) {
        unsigned far = 0;
        uint64_t farthest = 0;
        for (unsigned i = 0; i < w.n; ++i) {
            const uint64_t e = uint64_t(w.count[i]) * w.distance[i];
            if (e > farthest) {
                farthest = e;
                far = i;
            }
        }
        if (!farthest)
            break;
        palette[n] = w.colour[far];
        for (unsigned i = 0; i < w.n; ++i) {
            const int32_t d = distance2(w.L[i], w.a[i], w.b[i], w.L[far], w.a[far], w.b[far]);
            if (d < w.error[i]) {
                w.error[i] = d;
                w.distance[i] = squareRoot32(uint32_t(d));
                w.cluster[i] = static_cast<uint16_t>(n);
            }
        }
        ++n;
    }
    return n;
}

// Fills the palette's room, then polishes it pass by pass (see
// paletteOfCentres); leaves every colour assigned to its nearest entry.
unsigned polish(Work &w, unsigned most, unsigned passes, uint16_t *palette, unsigned n) {
    const Tables &t = tables();
    assignToPalette(t, w, palette, n);
    n = fill(w, most, palette, n);
    for (unsigned pass = 0; pass < passes; ++pass) {
        // The members of each entry's cluster, one cluster after another.
        unsigned first[257] = {};
        for (unsigned i = 0; i < w.n; ++i)
            ++first[w.cluster[i] + 1];
        for (unsigned k = 0; k < n; ++k)
            first[k + 1] += first[k];
        unsigned next[256];
        for (unsigned k = 0; k < n; ++k)
            next[k] = first[k];
        for (unsigned i = 0; i < w.n; ++i)
            w.order[next[w.cluster[i]]++] = i;
        bool changed = false;
        for (unsigned k = 0; k < n; ++k) {
            const uint32_t *members = w.order + first[k];
            const unsigned m = first[k + 1] - first[k];
            if (m < 2)
                continue;
            unsigned heaviest[4];
            unsigned h = 0;
            for (unsigned j = 0; j < m; ++j) { // the four of most pixels, by count then colour
                const unsigned i = members[j];
                unsigned at = h < 4 ? h++ : 4;
                while (at > 0 && w.count[heaviest[at - 1]] < w.count[i])
                    --at;
                if (at < 4) {
                    for (unsigned s = (h < 4 ? h : 4) - 1; s > at; --s)
                        heaviest[s] = heaviest[s - 1];
                    heaviest[at] = i;
                }
            }
            unsigned best = palette[k];
            uint64_t bestCost = costOf(t, w, members, m, best);
            for (unsigned j = 0; j < h; ++j) {
                const unsigned colour = w.colour[heaviest[j]];
                if (colour == best)
                    continue;
                const uint64_t cost = costOf(t, w, members, m, colour);
                if (cost < bestCost || (cost == bestCost && colour < best)) {
                    bestCost = cost;
                    best = colour;
                }
            }
            if (best != palette[k]) {
                palette[k] = static_cast<uint16_t>(best);
                changed = true;
            }
        }
        if (!changed)
            break;
        n = distinct(palette, n);
        assignToPalette(t, w, palette, n);
        n = fill(w, most, palette, n);
    }
    sortWords(palette, n);
    return n;
}

// The centres as Saturn colours, then polished: each centre becomes its
// nearest colour on the grid (starting from the cluster's colour nearest
// the centre); two centres of one colour are one entry, and the room left
// is filled (fill). Then, pass by pass, each entry is replaced by whichever
// is of least summed distance to its cluster's colours: itself, or one of
// the cluster's four colours of most pixels (a cluster of two colours, say,
// is better drawn with the one of more pixels exactly than with a colour
// between them); and every colour goes to its nearest entry again.
unsigned paletteOfCentres(Work &w, const Centres &c, unsigned most, unsigned passes,
                          uint16_t *palette) {
    const Tables &t = tables();
    unsigned start[256];
    int32_t startError[256];
    for (unsigned k = 0; k < c.n; ++k) {
        start[k] = kSaturnColours;
        startError[k] = INT32_MAX;
    }
    for (unsigned i = 0; i < w.n; ++i) {
        const unsigned k = w.cluster[i];
        if (w.error[i] < startError[k]) {
            startError[k] = w.error[i];
            start[k] = w.colour[i];
        }
    }
    unsigned n = 0;
    for (unsigned k = 0; k < c.n; ++k)
        if (start[k] != kSaturnColours)
            palette[n++] =
                static_cast<uint16_t>(nearestOnGrid(t, start[k], c.L[k], c.a[k], c.b[k]));
    n = distinct(palette, n);
    return polish(w, most, passes, palette, n);
}

// The palette's error: every colour's count times its distance to its
// nearest entry, as polish leaves them.
uint64_t paletteCost(const Work &w) {
    uint64_t cost = 0;
    for (unsigned i = 0; i < w.n; ++i)
        cost += uint64_t(w.count[i]) * w.distance[i];
    return cost;
}

// --- The greedy removal ------------------------------------------------------------
//
// For a histogram of not many more colours than the palette holds: every
// colour an entry at first, then, while there are too many, the entry that
// costs least to take out goes (the one whose colours, moved to their next
// nearest entries, add the least count times distance; the lowest colour of
// equals). What is left are colours of the image, each kept exactly. This
// is the greedy removal of k-medoids clustering; Wu's boxes cut the
// colour space evenly and, when there are only a few colours too many,
// merge colours of many pixels where taking out single stray pixels would
// do.

const uint32_t kNone = UINT32_MAX;

// The removal's state. By entry (a colour of the working set, while it is
// alive): what taking it out costs, and the colours whose nearest and next
// nearest it is (two lists, linked through the colours). By colour: its
// nearest two live entries and their distances. The entries by L, for the
// search of the nearest; and a tournament over the costs, whose root is
// the entry that costs least. All in one block of scratch memory.
struct Removal {
    const Work *w = nullptr;
    unsigned n = 0;
    unsigned leaves = 1;            // the tournament's leaves: a power of two, at least n
    unsigned listed = 0;            // byL's length: the live entries and some taken out, by L
    uint64_t *removal = nullptr;    // by entry: what taking it out costs
    uint32_t *d1 = nullptr;         // by colour: the nearest's distance
    uint32_t *d2 = nullptr;         // the next nearest's
    uint32_t *n1 = nullptr;         // the nearest entry
    uint32_t *n2 = nullptr;         // the next nearest
    uint32_t *byL = nullptr;        // the entries by L, then index
    uint32_t *head = nullptr;       // 2n: an entry's two lists' first colours
    uint32_t *link = nullptr;       // 4n: next and previous in the two lists
    uint32_t *tree = nullptr;       // 2 x leaves: the least removal below a node
    uint32_t *affected = nullptr;   // n: the colours whose entries one removal took
    unsigned char *alive = nullptr; // n
};

// The removal's arrays carved from scratch; false when it cannot be had.
bool layOutRemoval(const Work &w, Buffer &scratch, Removal &r) {
    const unsigned n = w.n;
    r.w = &w;
    r.n = n;
    while (r.leaves < n)
        r.leaves *= 2;
    scratch = allocateBuffer(size_t(n) * (8 + 12 * 4 + 1) + size_t(r.leaves) * 2 * 4);
    if (!scratch.data)
        return false;
    r.removal = reinterpret_cast<uint64_t *>(scratch.data); // 8-byte aligned at the start
    r.d1 = reinterpret_cast<uint32_t *>(r.removal + n);
    r.d2 = r.d1 + n;
    r.n1 = r.d2 + n;
    r.n2 = r.n1 + n;
    r.byL = r.n2 + n;
    r.head = r.byL + n;
    r.link = r.head + 2 * n;
    r.tree = r.link + 4 * n;
    r.affected = r.tree + 2 * r.leaves;
    r.alive = reinterpret_cast<unsigned char *>(r.affected + n);
    return true;
}

// Colour i out of list l (0: nearest, 1: next nearest) of entry e.
void unlinkColour(Removal &r, unsigned l, unsigned e, unsigned i) {
    const unsigned n = r.n;
    const uint32_t next = r.link[(2 * l) * n + i], prev = r.link[(2 * l + 1) * n + i];
    if (prev == kNone)
        r.head[l * n + e] = next;
    else
        r.link[(2 * l) * n + prev] = next;
    if (next != kNone)
        r.link[(2 * l + 1) * n + next] = prev;
}

// Colour i first in list l of entry e.
void linkColour(Removal &r, unsigned l, unsigned e, unsigned i) {
    const unsigned n = r.n;
    const uint32_t first = r.head[l * n + e];
    r.link[(2 * l) * n + i] = first;
    r.link[(2 * l + 1) * n + i] = kNone;
    if (first != kNone)
        r.link[(2 * l + 1) * n + first] = i;
    r.head[l * n + e] = i;
}

// Whether entry x costs less to take out than entry y (the lower index of
// equals); an entry taken out (kNone) costs "infinitely".
bool cheaper(const Removal &r, uint32_t x, uint32_t y) {
    if (x == kNone || y == kNone)
        return y == kNone && x != kNone;
    return r.removal[x] != r.removal[y] ? r.removal[x] < r.removal[y] : x < y;
}

// Entry e's leaf of the tournament and the nodes above it, after its cost
// or its life changed.
void updateTournament(Removal &r, unsigned e) {
    unsigned node = r.leaves + e;
    r.tree[node] = r.alive[e] ? e : kNone;
    for (node /= 2; node >= 1; node /= 2) {
        const uint32_t left = r.tree[2 * node], right = r.tree[2 * node + 1];
        r.tree[node] = cheaper(r, right, left) ? right : left;
    }
}

// The nearest two live entries of colour i, by squared distance, then
// index: outwards from i's own place in L, each way until L alone is
// farther than the second best.
void findNearestTwo(Removal &r, unsigned i) {
    const Work &w = *r.w;
    const uint32_t *byL = r.byL;
    const unsigned char *alive = r.alive;
    const unsigned listed = r.listed;
    int32_t b1 = INT32_MAX, b2 = INT32_MAX;
    unsigned e1 = 0, e2 = 0;
    auto consider = [&](unsigned j) {
        const int32_t d = distance2(w.L[i], w.a[i], w.b[i], w.L[j], w.a[j], w.b[j]);
        if (d < b1 || (d == b1 && j < e1)) {
            b2 = b1;
            e2 = e1;
            b1 = d;
            e1 = j;
        } else if (d < b2 || (d == b2 && j < e2)) {
            b2 = d;
            e2 = j;
        }
    };
    unsigned home = 0, hi = listed; // the first listed entry of L at least colour i's
    while (home < hi) {
        const unsigned mid = (home + hi) / 2;
        if (w.L[byL[mid]] < w.L[i])
            home = mid + 1;
        else
            hi = mid;
    }
    for (unsigned k = home; k < listed; ++k) {
        const unsigned j = byL[k];
        const int32_t dL = w.L[j] - w.L[i];
        if (dL * dL > b2)
            break;
        if (alive[j])
            consider(j);
    }
    for (unsigned k = home; k-- > 0;) {
        const unsigned j = byL[k];
        const int32_t dL = w.L[i] - w.L[j];
        if (dL * dL > b2)
            break;
        if (alive[j])
            consider(j);
    }
    r.n1[i] = e1;
    r.n2[i] = e2;
    r.d1[i] = squareRoot32(uint32_t(b1));
    r.d2[i] = squareRoot32(uint32_t(b2));
}

// What colour i adds to the cost of taking out its nearest entry: its
// pixels moved to the next nearest.
uint64_t costOfMoving(const Removal &r, unsigned i) {
    return uint64_t(r.w->count[i]) * (r.d2[i] - r.d1[i]);
}

// Every colour an entry, each colour's nearest two found and entered in
// their lists, the costs added up and the tournament played.
void startRemoval(Removal &r) {
    const unsigned n = r.n;
    std::memset(r.alive, 1, n);
    for (unsigned i = 0; i < 2 * n; ++i)
        r.head[i] = kNone;
    const Work &w = *r.w;
    for (unsigned i = 0; i < n; ++i)
        r.byL[i] = i;
    std::sort(r.byL, r.byL + n,
              [&](uint32_t x, uint32_t y) { return w.L[x] != w.L[y] ? w.L[x] < w.L[y] : x < y; });
    r.listed = n;
    for (unsigned j = 0; j < n; ++j)
        r.removal[j] = 0;
    for (unsigned i = 0; i < n; ++i) {
        findNearestTwo(r, i);
        r.removal[r.n1[i]] += costOfMoving(r, i);
        linkColour(r, 0, r.n1[i], i);
        linkColour(r, 1, r.n2[i], i);
    }
    for (unsigned node = 0; node < 2 * r.leaves; ++node)
        r.tree[node] = kNone;
    for (unsigned e = 0; e < n; ++e)
        updateTournament(r, e);
}

// Entry out taken out, one of live entries: the colours whose nearest or
// next nearest it was find theirs anew, and the costs they add move with
// them.
void takeOut(Removal &r, unsigned out, unsigned live) {
    r.alive[out] = 0;
    updateTournament(r, out);
    if (r.listed > 2 * live) { // the searches would mostly pass over entries taken out
        unsigned kept = 0;
        for (unsigned k = 0; k < r.listed; ++k)
            if (r.alive[r.byL[k]])
                r.byL[kept++] = r.byL[k];
        r.listed = kept;
    }
    const unsigned n = r.n;
    unsigned count = 0;
    for (unsigned l = 0; l < 2; ++l)
        for (uint32_t i = r.head[l * n + out]; i != kNone; i = r.link[(2 * l) * n + i])
            r.affected[count++] = i;
    for (unsigned k = 0; k < count; ++k) {
        const unsigned i = r.affected[k];
        const unsigned old = r.n1[i];
        r.removal[old] -= costOfMoving(r, i);
        unlinkColour(r, 0, r.n1[i], i);
        unlinkColour(r, 1, r.n2[i], i);
        findNearestTwo(r, i);
        r.removal[r.n1[i]] += costOfMoving(r, i);
        linkColour(r, 0, r.n1[i], i);
        linkColour(r, 1, r.n2[i], i);
        if (r.alive[old])
            updateTournament(r, old);
        updateTournament(r, r.n1[i]);
    }
}

// The greedy removal down to most entries: the colours left, in palette,
// their number in count. False when memory cannot be had.
bool greedyRemoval(Work &w, unsigned most, uint16_t *palette, unsigned &count) {
    Buffer scratch;
    Removal r;
    if (!layOutRemoval(w, scratch, r))
        return false;
    startRemoval(r);
    for (unsigned live = w.n; live > most; --live)
        takeOut(r, r.tree[1], live);
    count = 0;
    for (unsigned j = 0; j < w.n; ++j)
        if (r.alive[j])
            palette[count++] = w.colour[j];
    return true;
}

} // namespace

// --- Colours ---------------------------------------------------------------------

Oklab saturnOklab(unsigned colour) { return tableOklab(tables(), colour & 0x7FFF); }

Oklab rgbOklab(unsigned red, unsigned green, unsigned blue) {
    return linearOklab(kLinear[red & 255], kLinear[green & 255], kLinear[blue & 255]);
}

uint32_t oklabDistance2(const Oklab &x, const Oklab &y) {
    return uint32_t(distance2(x.L, x.a, x.b, y.L, y.a, y.b));
}

uint32_t oklabHundredths(uint64_t units) { return uint32_t((units * 10000 + 2048) / 4096); }

uint32_t oklabDistance(const Oklab &x, const Oklab &y) { return squareRoot32(oklabDistance2(x, y)); }

// --- Histograms ---------------------------------------------------------------------

void addWordsToHistogram(const uint16_t *words, size_t count, uint32_t *histogram) {
    for (size_t i = 0; i < count; ++i) {
        if (!words[i])
            continue;
        uint32_t &h = histogram[words[i] & 0x7FFF];
        h += h != UINT32_MAX;
    }
}

void addHistogram(const uint32_t *from, uint32_t *histogram) {
    for (unsigned c = 0; c < kSaturnColours; ++c) {
        const uint32_t sum = histogram[c] + from[c];
        histogram[c] = sum < from[c] ? UINT32_MAX : sum;
    }
}

unsigned histogramColours(const uint32_t *histogram) {
    unsigned n = 0;
    for (unsigned c = 0; c < kSaturnColours; ++c)
        n += histogram[c] != 0;
    return n;
}

// --- Choosing a palette -----------------------------------------------------------

namespace {

// The working set of a histogram's n colours (18 bytes a colour), Wu's
// moments and the grid's tags in one block of memory; false when it
// cannot be had.
bool layOutWork(unsigned n, Buffer &memory, Work &w, Moments *&moments, uint8_t *&tag) {
    const size_t perColour = 2 + 4 + 12 + 2 + 4 + 4 + 4;
    const size_t momentBytes = sizeof(Moments) * kSide * kSide * kSide;
    memory = allocateBuffer(size_t(n) * perColour + momentBytes + kSaturnColours + 64);
    if (!memory.data)
        return false;
    unsigned char *p = memory.bytes();
    moments = reinterpret_cast<Moments *>(p); // 8-byte aligned at the start
    p += momentBytes;
    w.n = n;
    w.L = reinterpret_cast<int32_t *>(p);
    w.a = w.L + n;
    w.b = w.a + n;
    w.count = reinterpret_cast<uint32_t *>(w.b + n);
    w.error = reinterpret_cast<int32_t *>(w.count + n);
    w.distance = reinterpret_cast<uint32_t *>(w.error + n);
    w.order = w.distance + n;
    w.colour = reinterpret_cast<uint16_t *>(w.order + n);
    w.cluster = w.colour + n;
    tag = reinterpret_cast<uint8_t *>(w.cluster + n);
    return true;
}

// The histogram's colours in the working set, in the order of their
// values: each one's count and Oklab.
void fillWork(const uint32_t *histogram, Work &w) {
    const Tables &t = tables();
    unsigned i = 0;
    for (unsigned c = 0; c < kSaturnColours; ++c) {
        if (!histogram[c])
            continue;
        w.colour[i] = static_cast<uint16_t>(c);
        w.count[i] = histogram[c];
        w.L[i] = t.lab[c][0];
        w.a[i] = t.lab[c][1];
        w.b[i] = t.lab[c][2];
        ++i;
    }
}

// Steps 1 to 4 of the method: Wu's boxes (each box's colours its first
// cluster), rounds of k-means, of k-medians, the centres on the grid and
// polished. The entries' number; palette holds them.
unsigned clusterPalette(Work &w, unsigned most, unsigned rounds, Moments *moments, uint8_t *tag,
                        uint16_t *palette) {
    Centres c;
    c.n = wuBoxes(w.colour, w.count, w.n, most, moments, tag);
    for (unsigned i = 0; i < w.n; ++i)
        w.cluster[i] = tag[w.colour[i]];
    for (unsigned i = 0; i < w.n; ++i)
        w.error[i] = 0;
    moveCentres(w, c);
    for (unsigned round = 0; round < rounds; ++round) {
        if (assign(w, c) == 0 && round > 0)
            break;
        moveCentres(w, c);
    }
    assign(w, c);
    for (unsigned round = 0; round < kMedianRounds; ++round) {
        moveCentresToMedians(w, c);
        assign(w, c);
    }
    return paletteOfCentres(w, c, most, kPolishPasses, palette);
}

// Step 5: the greedy removal's palette, polished, in place of palette (of
// chosen entries, as polish left the working set) when its error is lower;
// Wu's on a tie. False when memory cannot be had.
bool preferGreedyRemoval(Work &w, unsigned most, uint16_t *palette, unsigned &chosen) {
    const uint64_t wuCost = paletteCost(w);
    uint16_t other[256];
    unsigned otherCount = 0;
    if (!greedyRemoval(w, most, other, otherCount))
        return false;
    otherCount = polish(w, most, kPolishPasses, other, otherCount);
    if (paletteCost(w) < wuCost) {
        std::memcpy(palette, other, otherCount * 2);
        chosen = otherCount;
    }
    return true;
}

} // namespace

ReduceResult reduceColoursWithRounds(const uint32_t *histogram, unsigned most, unsigned rounds,
                                     uint16_t *palette, unsigned &chosen) {
    chosen = 0;
    if (most > kMostPaletteEntries)
        most = kMostPaletteEntries;
    const unsigned n = histogramColours(histogram);
    if (n <= most) { // the image's own colours, every one
        for (unsigned c = 0; c < kSaturnColours; ++c)
            if (histogram[c])
                palette[chosen++] = static_cast<uint16_t>(c);
        return kReduced;
    }
    if (most == 0)
        return kReduced;
    Buffer memory;
    Work w;
    Moments *moments;
    uint8_t *tag;
    if (!layOutWork(n, memory, w, moments, tag))
        return kReduceNoMemory;
    fillWork(histogram, w);
    chosen = clusterPalette(w, most, rounds, moments, tag, palette);
    // A few colours too many: the greedy removal too, and whichever of the
    // two palettes has the lower error.
    if (n <= greedyLimit(most) && !preferGreedyRemoval(w, most, palette, chosen))
        return kReduceNoMemory;
    return kReduced;
}

ReduceResult reduceColours(const uint32_t *histogram, unsigned most, uint16_t *palette,
                           unsigned &chosen) {
    return reduceColoursWithRounds(histogram, most, kReduceRounds, palette, chosen);
}

// --- Ordering a palette ---------------------------------------------------------------

namespace {

// The angle of (a, b) counterclockwise from the positive a axis, as a
// "diamond angle": 0 to 4 x 2^24, rising with the angle (not in proportion
// to it), fine enough that two directions of a and b (each below 2^12)
// never share a value unless they are the same direction. 0 for a grey.
uint32_t hueOf(int32_t a, int32_t b) {
    const int64_t A = a, B = b, one = int64_t(1) << 24;
    if (a == 0 && b == 0)
        return 0;
    if (b >= 0)
        return a >= 0 ? uint32_t(B * one / (A + B)) : uint32_t(one + (-A) * one / (B - A));
    return a < 0 ? uint32_t(2 * one + (-B) * one / (-A - B))
                 : uint32_t(3 * one + A * one / (A - B));
}

bool before(unsigned x, unsigned y) {
    const Oklab ox = saturnOklab(x), oy = saturnOklab(y);
    if (ox.L != oy.L)
        return ox.L < oy.L;
    const uint32_t hx = hueOf(ox.a, ox.b), hy = hueOf(oy.a, oy.b);
    if (hx != hy)
        return hx < hy;
    return x < y;
}

} // namespace

void orderPalette(uint16_t *colours, unsigned count) {
    for (unsigned i = 1; i < count; ++i) {
        const uint16_t v = colours[i];
        unsigned j = i;
        while (j > 0 && before(v, colours[j - 1])) {
            colours[j] = colours[j - 1];
            --j;
        }
        colours[j] = v;
    }
}

// --- Mapping ---------------------------------------------------------------------------

namespace {

const uint16_t kUnknown = 0xFFFF;

// The 8 x 8 Bayer matrix (each threshold 0 to 63).
const uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// The entry for a Saturn colour, found and kept the first time.
struct Lookup {
    PaletteMap &map;
    const Tables &t;
    uint16_t *nearest;
    unsigned entryOf(unsigned colour) {
        uint16_t &e = nearest[colour];
        if (e == kUnknown) {
            int32_t best = INT32_MAX;
            unsigned id = 0xFFFF;
            nearestSorted(map.sorted, t.lab[colour][0], t.lab[colour][1], t.lab[colour][2], best,
                          id);
            e = static_cast<uint16_t>(id);
        }
        return e; // a place in map.index
    }
};

int32_t clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

} // namespace

MapResult preparePaletteMap(const MapPalette &palette, PaletteMap &map) {
    const Tables &t = tables();
    map.usableCount = 0;
    const unsigned entries =
        palette.entries < kMostPaletteEntries ? palette.entries : kMostPaletteEntries;
    for (unsigned e = 1; e < entries; ++e) {
        if (palette.usable && !palette.usable[e])
            continue;
        const unsigned c = palette.words[e] & 0x7FFF;
        const unsigned k = map.usableCount++;
        map.index[k] = static_cast<uint8_t>(e);
        map.sorted.L[k] = t.lab[c][0];
        map.sorted.a[k] = t.lab[c][1];
        map.sorted.b[k] = t.lab[c][2];
        map.sorted.id[k] = static_cast<uint16_t>(k);
        map.rgb[k][0] = static_cast<uint8_t>(expand5(c & 31));
        map.rgb[k][1] = static_cast<uint8_t>(expand5((c >> 5) & 31));
        map.rgb[k][2] = static_cast<uint8_t>(expand5(c >> 10));
    }
    map.sorted.n = map.usableCount;
    sortById(map.sorted);
    if (!map.usableCount)
        return kMapNoUsableEntry;
    if (!map.nearest.data || map.nearest.size < kSaturnColours * 2) {
        map.nearest = allocateBuffer(kSaturnColours * 2);
        if (!map.nearest.data)
            return kMapNoMemory;
    }
    uint16_t *nearest = map.nearest.words();
    for (unsigned c = 0; c < kSaturnColours; ++c)
        nearest[c] = kUnknown;
    // A colour the palette holds is its own first entry of that colour.
    for (unsigned k = 0; k < map.usableCount; ++k) {
        const unsigned c = palette.words[map.index[k]] & 0x7FFF;
        if (nearest[c] == kUnknown)
            nearest[c] = static_cast<uint16_t>(k);
    }
    // The ordered dither's amplitude near each entry: its distance (in
    // 8-bit levels) to the nearest entry of another colour; moved along the
    // grey axis, a colour covers that distance after 1/sqrt(3) of it in each
    // component. At most 64 levels.
    for (unsigned k = 0; k < map.usableCount; ++k) {
        uint32_t gap = UINT32_MAX;
        for (unsigned j = 0; j < map.usableCount; ++j) {
            const int32_t d = distance2(map.rgb[k][0], map.rgb[k][1], map.rgb[k][2], map.rgb[j][0],
                                        map.rgb[j][1], map.rgb[j][2]);
            if (d > 0 && uint32_t(d) < gap)
                gap = uint32_t(d);
        }
        const uint32_t spread = gap == UINT32_MAX ? 0 : squareRoot32(gap) * 577 / 1000;
        map.spread[k] = static_cast<uint8_t>(spread > 64 ? 64 : spread);
    }
    return kMapped;
}

namespace {

// A pixel's 8-bit components, which a dither works from: its own, or
// those its Saturn colour stands for.
void blockRgb(const PixelBlock &block, uint32_t x, uint32_t y, int32_t *rgb) {
    if (block.pixels) {
        const unsigned char *p = block.pixels + y * block.pixelStride + size_t(x) * block.channels;
        rgb[0] = p[0];
        rgb[1] = p[1];
        rgb[2] = p[2];
    } else {
        const unsigned c = block.words[y * block.wordStride + x];
        rgb[0] = int32_t(expand5(c & 31));
        rgb[1] = int32_t(expand5((c >> 5) & 31));
        rgb[2] = int32_t(expand5((c >> 10) & 31));
    }
}

// Each pixel its nearest entry.
void mapNearest(Lookup &look, const PixelBlock &block, unsigned char *indices, size_t indexStride) {
    const uint8_t *index = look.map.index;
    const uint32_t w = block.width; // in a local: the byte stores could alias block
    for (uint32_t y = 0; y < block.height; ++y) {
        const uint16_t *words = block.words + y * block.wordStride;
        unsigned char *out = indices + y * indexStride;
        for (uint32_t x = 0; x < w; ++x)
            out[x] = words[x] ? index[look.entryOf(words[x] & 0x7FFF)] : 0;
    }
}

// Each pixel moved by the Bayer matrix's threshold, within the spread of
// the entry nearest it, then its nearest entry.
void mapOrdered(Lookup &look, const PixelBlock &block, unsigned char *indices, size_t indexStride) {
    const uint8_t *level = look.t.level, *index = look.map.index, *spreadOf = look.map.spread;
    const uint32_t w = block.width; // in a local: the byte stores could alias block
    for (uint32_t y = 0; y < block.height; ++y) {
        const uint16_t *words = block.words + y * block.wordStride;
        unsigned char *out = indices + y * indexStride;
        for (uint32_t x = 0; x < w; ++x) {
            if (!words[x]) {
                out[x] = 0;
                continue;
            }
            int32_t rgb[3];
            blockRgb(block, x, y, rgb);
            const int32_t spread = spreadOf[look.entryOf(words[x] & 0x7FFF)];
            const int32_t offset =
                int32_t(floorDiv(int64_t(2 * kBayer[y & 7][x & 7] + 1 - 64) * spread, 128));
            const unsigned c = level[clamp255(rgb[0] + offset)] |
                               level[clamp255(rgb[1] + offset)] << 5 |
                               level[clamp255(rgb[2] + offset)] << 10;
            out[x] = index[look.entryOf(c)];
        }
    }
}

// Floyd-Steinberg: two rows of errors (this one and the next), three
// components a pixel, in 16ths of an 8-bit level, with a pixel of margin
// at each end; serpentine, the error starting at 0 in the block.
MapResult mapDiffusion(Lookup &look, const PixelBlock &block, unsigned char *indices,
                       size_t indexStride) {
    PaletteMap &map = look.map;
    const uint8_t *level = look.t.level;
    const uint32_t w = block.width;
    const size_t rowInts = (size_t(w) + 2) * 3;
    if (!map.errors.data || map.errors.size < rowInts * 2 * 4) {
        map.errors = allocateBuffer(rowInts * 2 * 4);
        if (!map.errors.data)
            return kMapNoMemory;
    }
    int32_t *rows = reinterpret_cast<int32_t *>(map.errors.data);
    int32_t *here = rows, *below = rows + rowInts;
    std::memset(rows, 0, rowInts * 2 * 4);
    for (uint32_t y = 0; y < block.height; ++y) {
        const uint16_t *words = block.words + y * block.wordStride;
        unsigned char *out = indices + y * indexStride;
        const bool forward = (y & 1) == 0;
        for (uint32_t i = 0; i < w; ++i) {
            const uint32_t x = forward ? i : w - 1 - i;
            if (!words[x]) {
                out[x] = 0;
                continue;
            }
            int32_t rgb[3], target[3];
            blockRgb(block, x, y, rgb);
            int32_t *e = here + (size_t(x) + 1) * 3;
            for (int k = 0; k < 3; ++k)
                target[k] = clamp255(rgb[k] + int32_t(floorDiv(e[k] + 8, 16)));
            const unsigned c = level[target[0]] | level[target[1]] << 5 | level[target[2]] << 10;
            const unsigned k = look.entryOf(c);
            out[x] = map.index[k];
            const int step = forward ? 3 : -3;
            int32_t *next = e + step;                     // the next pixel of this row
            int32_t *under = below + (size_t(x) + 1) * 3; // the pixel below
            for (int j = 0; j < 3; ++j) {
                const int32_t err = target[j] - map.rgb[k][j];
                next[j] += 7 * err;
                under[j - step] += 3 * err;
                under[j] += 5 * err;
                under[j + step] += err;
            }
        }
        int32_t *swap = here;
        here = below;
        below = swap;
        std::memset(below, 0, rowInts * 4);
    }
    return kMapped;
}

} // namespace

MapResult mapBlock(PaletteMap &map, const PixelBlock &block, Dither dither, unsigned char *indices,
                   size_t indexStride) {
    if (!map.usableCount)
        return kMapNoUsableEntry;
    Lookup look{map, tables(), map.nearest.words()};
    switch (dither) {
    case kDitherNone:
        mapNearest(look, block, indices, indexStride);
        break;
    case kDitherOrdered:
        mapOrdered(look, block, indices, indexStride);
        break;
    case kDitherDiffusion:
        return mapDiffusion(look, block, indices, indexStride);
    }
    return kMapped;
}

// --- Errors -------------------------------------------------------------------------------

void addColourErrors(const PixelBlock &block, const unsigned char *indices, size_t indexStride,
                     const MapPalette &palette, ColourErrors &errors) {
    const Tables &t = tables();
    for (uint32_t y = 0; y < block.height; ++y) {
        const uint16_t *words = block.words + y * block.wordStride;
        const unsigned char *in = indices + y * indexStride;
        for (uint32_t x = 0; x < block.width; ++x) {
            if (!words[x])
                continue;
            const unsigned c = words[x] & 0x7FFF;
            const unsigned e = palette.words[in[x]] & 0x7FFF;
            errors.before[c >> 3] =
                static_cast<unsigned char>(errors.before[c >> 3] | 1u << (c & 7));
            errors.after[e >> 3] = static_cast<unsigned char>(errors.after[e >> 3] | 1u << (e & 7));
            ++errors.pixels;
            if (c == e)
                continue;
            const uint32_t d = squareRoot32(uint32_t(distance2(
                t.lab[c][0], t.lab[c][1], t.lab[c][2], t.lab[e][0], t.lab[e][1], t.lab[e][2])));
            errors.total += d;
            if (d > errors.largest)
                errors.largest = d;
        }
    }
}

ColourErrorSummary summariseColourErrors(const ColourErrors &errors) {
    ColourErrorSummary s;
    for (unsigned i = 0; i < kSaturnColours / 8; ++i)
        for (unsigned bit = 0; bit < 8; ++bit) {
            s.coloursBefore += (errors.before[i] >> bit) & 1;
            s.coloursAfter += (errors.after[i] >> bit) & 1;
        }
    if (errors.pixels)
        s.meanHundredths =
            uint32_t((errors.total * 10000 + errors.pixels * 2048) / (errors.pixels * 4096));
    s.largestHundredths = oklabHundredths(errors.largest);
    return s;
}
