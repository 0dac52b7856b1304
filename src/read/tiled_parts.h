// The Tiled reader's parts, private to it (tiled.cpp, tiled_xml.cpp,
// tiled_json.cpp, tiled_data.cpp): the work of one read, what the two front
// ends share (the tile sets' loading and finishing, a layer's checks, the
// messages), and the layer data's decoding.
#ifndef QUARVO_READ_TILED_PARTS_H
#define QUARVO_READ_TILED_PARTS_H

#include "read/tiled.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// One read of a map: where it comes from, what it is making, and the kinds
// of property VDP2 does not draw that a tile layer, or a group around one,
// or a tile set was seen to have.
enum TiledProperty : unsigned {
    kTiledOffsets = 1,
    kTiledParallax = 2,
    kTiledOpacity = 4,
    kTiledTint = 8,
    kTiledTileOffsets = 16, // a tile set's: its tiles drawn away from their places
};

// A tile set's gids, for the layers' checks.
struct TiledRange {
    uint32_t firstGid = 0;
    size_t set = 0;            // its index in the map's tile sets
    bool collection = false;   // its tiles are ids (sorted), not a count
    bool counted = true;       // false: one image whose size the files do not give
    uint32_t count = 0;        // an image's tiles
    std::vector<uint32_t> ids; // a collection's tiles
};

struct TiledWork {
    const std::string *path = nullptr; // the map's
    TiledLoader loader = nullptr;
    void *loaderContext = nullptr;
    TiledMap *map = nullptr;
    TiledError *error = nullptr;
    bool infinite = false;
    unsigned properties = 0;        // TiledProperty bits
    std::vector<TiledRange> ranges; // by firstGid, made at the first layer
    bool rangesMade = false;
    // The map's bytes where the caller lets the XML parser change them
    // (readTiledMapInPlace), else null.
    unsigned char *changeable = nullptr;
    // The files map->files lists, to add each once by a look-up (a
    // collection names an image a tile).
    std::set<std::string> named;
    uint64_t tiles = 0; // the layers' tiles so far (kTiledMostMapTiles)
};

// The error, always false: in file, one phrase.
bool tiledFail(TiledWork &work, const std::string &file, const std::string &what);
// A parse error at a byte of text: its line and column (from 1, the column
// counted in characters of UTF-8) found from the offset.
bool tiledParseFail(TiledWork &work, const std::string &file, const unsigned char *bytes,
                    size_t size, size_t offset, const std::string &what);

// "'name'", the way every message quotes a name or a value; each control
// byte of it shown as \xNN (tiledShown), so that a message is one line.
std::string tiledQuoted(const std::string &text);
std::string tiledShown(const std::string &text);

// Whole numbers as the files write them: decimal digits only (a '-' first
// for a signed one), nothing around them.
bool tiledUnsigned(const char *text, size_t size, uint32_t &value);
bool tiledSigned(const char *text, size_t size, int32_t &value);
// The messages of a number that is not one, its value as the file's kind
// shows it (quoted in XML, JSON text in JSON): "width 'abc' of layer
// 'Ground' is not a whole number from 0 to 4294967295".
std::string tiledNotUnsigned(const std::string &name, const std::string &value,
                             const std::string &thing, uint32_t least);
std::string tiledNotSigned(const std::string &name, const std::string &value,
                           const std::string &thing);

// A path a file names, made relative to that file's folder (one that is
// already absolute is kept); and a file added to the map's list once.
std::string tiledPathOf(const std::string &namingFile, const std::string &name);
void tiledAddFile(TiledWork &work, const std::string &path);

// "RRGGBB" or "#RRGGBB" (Tiled writes the first in TMX, the second in JSON).
bool tiledKeyColour(const std::string &text, unsigned char key[3]);
// Whether a tint colour tints: any but white ("#ffffff", "#ffffffff").
bool tiledTints(const std::string &colour);

// The tile set file a map names, loaded through the loader and read as TSX
// or JSON by its content; set.file is set, set.firstGid kept.
bool tiledLoadTileset(TiledWork &work, const std::string &namingFile, const std::string &source,
                      TiledTileset &set);
// A tile set's front ends (the map's embedded ones and the external files):
// the fields from the file, paths resolved against set.file.
bool tiledReadTsx(TiledWork &work, const unsigned char *bytes, size_t size, TiledTileset &set);
bool tiledReadTsj(TiledWork &work, const unsigned char *bytes, size_t size, TiledTileset &set);
// What is worked out once a tile set is read: the columns and the count of
// tiles from the image's size where the file leaves them out (as Tiled
// does: (size - margin + spacing) / (tile + spacing)), the images named in
// the map's files, the animations' frames checked against its tiles. The
// tile set is then added to the map.
bool tiledFinishTileset(TiledWork &work, TiledTileset &set);

// The maps' front ends, and what isTiledMap asks each.
bool tiledReadTmx(TiledWork &work, const unsigned char *bytes, size_t size);
bool tiledReadTmj(TiledWork &work, const unsigned char *bytes, size_t size);
bool tiledLooksLikeTmx(const unsigned char *bytes, size_t size);
bool tiledLooksLikeTmj(const unsigned char *bytes, size_t size);
// Where a file's content starts: past a UTF-8 byte order mark and white
// space; '<' there is XML, anything else is taken as JSON.
size_t tiledContentStart(const unsigned char *bytes, size_t size);

// A layer as the front ends find it: its path, whether it shows, and the
// kinds of property it and its groups have.
struct TiledLayerFacts {
    std::string name;
    bool visible = true;
    unsigned properties = 0;
};
std::string tiledLayerPlace(const std::string &name); // "layer 'Ground'"
// A tile set by its name, or by its file where it has none: "'terrain'",
// and as a place, "tile set 'terrain'".
std::string tiledSetName(const TiledTileset &set);
std::string tiledSetPlace(const TiledTileset &set);

// Whether a layer of width x height tiles may be read (kTiledMostLayerTiles);
// what names it in the message ("layer 'Ground' is" or "layer 'Ground': its
// chunks span").
bool tiledSizeFits(TiledWork &work, const std::string &file, const std::string &what,
                   uint64_t width, uint64_t height);
// A tile layer read whole: every gid checked against the tile sets (the
// hexagonal bit refused, each id a tile of a set), then added to the map.
bool tiledAddLayer(TiledWork &work, const std::string &file, const TiledLayerFacts &facts,
                   TiledLayer &layer);
// A layer or group skipped ("object layer 'Marks'").
void tiledSkip(TiledWork &work, const std::string &kind, const std::string &name);

// Layer data: how it is written. TMX's <tile> elements and JSON's arrays
// are their front ends' own; CSV and base64 are decoded here.
enum TiledEncoding {
    kTiledCsv,    // TMX encoding="csv"
    kTiledBase64, // TMX encoding="base64"; JSON "encoding": "base64"
};
enum TiledCompression {
    kTiledUncompressed,
    kTiledZlib,
    kTiledGzip,
    kTiledZstd,
};
// The compression's word in the files ("" is none); false for another.
bool tiledCompressionOf(const std::string &word, TiledCompression &compression);
// The messages of an encoding or compression that is not Tiled's.
std::string tiledUnknownEncoding(const std::string &place, const std::string &word);
std::string tiledUnknownCompression(const std::string &place, const std::string &word);
std::string tiledCompressedNotBase64(const std::string &place, const std::string &compression,
                                     const std::string &encoding);

// One block of data (a layer's, or a chunk's) of width x height gids in
// text: CSV, or base64 of the gids' little-endian bytes, compressed or not.
// place names it in the messages ("layer 'Ground'", "layer 'Ground', chunk
// at -16, 0"). gids gets exactly width x height.
bool tiledDecodeText(TiledWork &work, const std::string &file, const std::string &place,
                     TiledEncoding encoding, TiledCompression compression, const char *text,
                     size_t size, uint32_t width, uint32_t height, std::vector<uint32_t> &gids);
// base64 as Tiled writes it (white space anywhere, padded to a multiple of
// 4), decoded by libsodium; false with why ("'*' at character 12").
bool tiledBase64(const char *text, size_t size, std::vector<unsigned char> &bytes,
                 std::string &why);

// The message of data of another count than the block's:
// "layer 'Ground': its data has 11 tiles, not the 12 of its 4 x 3 tiles".
std::string tiledCountMismatch(const std::string &place, uint64_t count, uint32_t width,
                               uint32_t height);

// Chunks of an infinite map's layer: their places first, then the layer
// spans their bounding box, each chunk's gids copied to its place.
struct TiledChunkPlace {
    int32_t x = 0, y = 0;
    uint32_t width = 0, height = 0;
};
std::string tiledChunkPlace(const std::string &layerName, const TiledChunkPlace &chunk);
bool tiledSpanChunks(TiledWork &work, const std::string &file, const std::string &layerName,
                     const std::vector<TiledChunkPlace> &chunks, TiledLayer &layer);
void tiledPlaceChunk(const TiledChunkPlace &chunk, const std::vector<uint32_t> &gids,
                     TiledLayer &layer);

#endif
