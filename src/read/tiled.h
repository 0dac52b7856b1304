// Tiled maps read from their bytes: a TMX (XML) or TMJ (JSON) map and its
// tile sets, embedded or external (TSX, TSJ or JSON, found relative to the
// file that names them), as plain records for the cells layout. The reader
// follows Tiled's documented formats: orthogonal maps only; layer data as
// XML <tile> elements, CSV, base64 (uncompressed, zlib, gzip or zstd), or a
// JSON array or base64 string; infinite maps' chunks placed by their
// coordinates; tile layers in document order, those in group layers named
// by their path ("group/layer"); tile sets of one image (margin, spacing,
// columns, tile count, a key colour) or collections of images, with their
// tiles' animations. Images are named, not read: the caller reads them.
//
// Files other than the map are loaded through the caller's loader (io
// opens them, by its rules), so that nothing here opens a file.
#ifndef QUARVO_READ_TILED_H
#define QUARVO_READ_TILED_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The flag bits of a global tile id as Tiled stores them; the id is what
// is left (0: no tile).
const uint32_t kTiledFlipH = 0x80000000u;
const uint32_t kTiledFlipV = 0x40000000u;
const uint32_t kTiledFlipD = 0x20000000u; // diagonal: Tiled applies it first
const uint32_t kTiledHexRotate = 0x10000000u;
const uint32_t kTiledIdBits = 0x0FFFFFFFu;

// The most tiles a layer may have (4096 x 4096, 64 MiB of gids): a larger
// one, or an infinite map's layer whose chunks span more, is refused
// before memory is taken for it.
const uint64_t kTiledMostLayerTiles = uint64_t(1) << 24;
// And every layer of a map together: four layers of the largest size.
const uint64_t kTiledMostMapTiles = 4 * kTiledMostLayerTiles;

struct TiledFrame {
    uint32_t tile = 0;     // the frame's tile, by its id in the tile set
    uint32_t duration = 0; // milliseconds
};

struct TiledAnimation {
    uint32_t tile = 0; // the animated tile, by its id in the tile set
    std::vector<TiledFrame> frames;
};

// A tile of an image collection: its own image.
struct TiledTileImage {
    uint32_t tile = 0;          // its id in the tile set
    std::string image;          // the path as the file names it
    std::string imagePath;      // the path to open: relative to the file that names it
    uint32_t width = 0, height = 0; // as the file gives them (0: not given)
};

struct TiledTileset {
    uint32_t firstGid = 0;
    std::string name;
    std::string file;        // the file it was read from: the map's own for an embedded one
    uint32_t tileWidth = 0, tileHeight = 0;
    // As the file gives them, else worked out from the image's size by
    // Tiled's rule; 0 where neither is given (an image of no given size),
    // and then every gid of the set is taken as a tile of it.
    uint32_t tileCount = 0, columns = 0;
    uint32_t margin = 0, spacing = 0;
    // One image for every tile (empty for a collection): as named, and the
    // path to open.
    std::string image, imagePath;
    uint32_t imageWidth = 0, imageHeight = 0; // as the file gives them (0: not given)
    bool keyed = false;                       // trans="RRGGBB": pixels of that colour are transparent
    unsigned char key[3] = {0, 0, 0};
    std::vector<TiledTileImage> tiles;        // a collection's tiles, in the file's order
    std::vector<TiledAnimation> animations;   // in the file's order
};

struct TiledLayer {
    std::string name;       // its path: "group/layer" inside group layers
    bool visible = true;    // as Tiled shows it: it and every group around it visible
    int32_t originX = 0, originY = 0; // in tiles: an infinite map's bounding box's top left
    uint32_t width = 0, height = 0;   // in tiles (an infinite map: the box of its own chunks)
    std::vector<uint32_t> gids;       // width x height, row by row, the flag bits kept
};

struct TiledMap {
    std::string file;
    uint32_t width = 0, height = 0; // in tiles (an infinite map: the bounding box of all its chunks)
    uint32_t tileWidth = 0, tileHeight = 0;
    bool infinite = false;
    std::vector<TiledTileset> tilesets; // by firstGid, as the map lists them
    std::vector<TiledLayer> layers;     // the tile layers, in document order
    // What VDP2 does not draw, for -v: the layers skipped ("object layer
    // 'Objects'", "image layer 'Sky'"), and each kind of property left
    // out, once ("layer offsets", "parallax", "opacity", "tint", a tile
    // set's "tile offsets").
    std::vector<std::string> skipped;
    std::vector<std::string> ignored;
    // Every file read besides the map, and every image named: for a build's
    // dependencies.
    std::vector<std::string> files;
};

// Loads a file the map names (path as it is to be opened) into bytes;
// false when it cannot, with why (the system's words) set.
typedef bool (*TiledLoader)(const std::string &path, std::vector<unsigned char> &bytes, std::string &why,
                            void *context);

// What is wrong: the file (the map's, or a tile set file's for what is
// wrong in it), and where a parse error is, its line and column (from 1,
// counted in characters), and one phrase.
struct TiledError {
    std::string file;
    uint32_t line = 0, column = 0;
    std::string what;
};

// Reads a map from its bytes (path is the map's own, for messages and for
// finding the files it names relative to it). False with error set when
// the map cannot be used: XML or JSON that does not parse, a tile set that
// cannot be loaded (the path as named and as looked for), a gid past every
// tile set, base64 that does not decode, data that does not inflate or
// inflates to another size than the layer's, a layer whose size differs
// from its data, an orientation other than orthogonal, a hexagonal flag, an
// encoding or compression that is not Tiled's, a tile set whose tile size
// differs from the map's, no tile layer, a layer of more than
// kTiledMostLayerTiles. The map is left empty after an error.
bool readTiledMap(const std::string &path, const unsigned char *bytes, size_t size, TiledLoader loader,
                  void *loaderContext, TiledMap &map, TiledError &error);

// The same, with bytes that the reader may change: a TMX map is parsed where
// it lies, without the copy of the whole file that the XML parser makes
// otherwise (for a large map the largest block of the read). On failure the
// bytes are no longer the file's, and the line and column of a parse error
// cannot be told from them: read the file again and give it to readTiledMap
// for the error.
bool readTiledMapInPlace(const std::string &path, unsigned char *bytes, size_t size, TiledLoader loader,
                         void *loaderContext, TiledMap &map, TiledError &error);

// A tile set of one image whose size the files do not give (imageWidth 0:
// its count, and perhaps its columns, unknown, so that the reader took any
// gid of it) measured from its image, as Tiled measures it: the size set,
// the columns and the count by the rule the reader follows where the files
// give the size; then its animations checked. False with error set (the
// reader's message) for an animation's tile that the image does not hold.
bool measureTiledImage(TiledMap &map, size_t set, uint32_t width, uint32_t height, TiledError &error);

// Every layer's gids checked as the reader checks them, once the sets
// are measured: false with error set for the first gid of no set's tile.
bool checkTiledGids(TiledMap &map, TiledError &error);

// Whether bytes look like a Tiled map rather than a PNG: XML whose root is
// <map>, or a JSON object with "type": "map" (or with "layers" and
// "tilesets"). For the layout to tell its inputs apart by their content.
bool isTiledMap(const unsigned char *bytes, size_t size);

#endif
