// The Tiled map reader: maps made here in every encoding, the fixtures of
// tests/tiled (saved by Tiled itself), every error with its message, and
// the example maps the tiled package installs. The encodings here are the
// test's own (its base64, zlib's compress, gzip's deflate, zstd's
// compress), never the reader's; the expected records are written out by
// hand from what each map was made of.
#include "read/tiled.h"
#include "support.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = QUARVO_TILED_FIXTURES;

// The files a read may load: in memory by path, else from disk where the
// test allows it; every path asked for is kept.
struct Served {
    std::map<std::string, std::string> files;
    bool disk = false;
    std::vector<std::string> asked;
};

bool serve(const std::string &path, std::vector<unsigned char> &bytes, std::string &why,
           void *context) {
    Served &served = *static_cast<Served *>(context);
    served.asked.push_back(path);
    const auto found = served.files.find(path);
    if (found != served.files.end()) {
        bytes.assign(found->second.begin(), found->second.end());
        return true;
    }
    if (!served.disk) {
        why = "No such file or directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string read = text.str();
    bytes.assign(read.begin(), read.end());
    return true;
}

struct Read {
    bool ok = false;
    TiledMap map;
    TiledError error;
};

Read readText(const std::string &path, const std::string &text, Served &served) {
    Read read;
    read.ok = readTiledMap(path, reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                           serve, &served, read.map, read.error);
    return read;
}

Read readText(const std::string &path, const std::string &text) {
    Served served;
    return readText(path, text, served);
}

Read readDisk(const std::string &path) {
    Served served;
    served.disk = true;
    return readText(path, readFile(path), served);
}

std::string errorText(const Read &read) {
    if (read.ok)
        return "(read)";
    std::string text = read.error.file;
    if (read.error.line)
        text += ":" + std::to_string(read.error.line) + ":" + std::to_string(read.error.column);
    return text + ": " + read.error.what;
}

// The whole record as text, one fact a line, to be compared with the text
// a test expects.
std::string describe(const TiledMap &map) {
    std::ostringstream out;
    out << "map " << map.width << " x " << map.height << " of " << map.tileWidth << " x "
        << map.tileHeight << (map.infinite ? ", infinite" : "") << "\n";
    for (const TiledTileset &set : map.tilesets) {
        out << "set " << set.firstGid << " '" << set.name << "' in " << set.file << ": "
            << set.tileWidth << " x " << set.tileHeight << ", " << set.tileCount << " tiles, "
            << set.columns << " columns, margin " << set.margin << ", spacing " << set.spacing;
        if (!set.image.empty())
            out << ", image '" << set.image << "' at " << set.imagePath << " " << set.imageWidth
                << " x " << set.imageHeight;
        if (set.keyed) {
            char key[8];
            std::snprintf(key, sizeof key, "%02x%02x%02x", set.key[0], set.key[1], set.key[2]);
            out << ", key " << key;
        }
        out << "\n";
        for (const TiledTileImage &tile : set.tiles)
            out << " tile " << tile.tile << " '" << tile.image << "' at " << tile.imagePath << " "
                << tile.width << " x " << tile.height << "\n";
        for (const TiledAnimation &animation : set.animations) {
            out << " animation " << animation.tile << ":";
            for (const TiledFrame &frame : animation.frames)
                out << " " << frame.tile << "/" << frame.duration;
            out << "\n";
        }
    }
    for (const TiledLayer &layer : map.layers) {
        out << "layer '" << layer.name << "'" << (layer.visible ? "" : " hidden") << " at "
            << layer.originX << ", " << layer.originY << ", " << layer.width << " x "
            << layer.height << ":";
        if (layer.gids.size() != uint64_t(layer.width) * layer.height) {
            out << " " << layer.gids.size() << " gids\n";
            continue;
        }
        for (size_t i = 0; i < layer.gids.size(); ++i)
            out << (i && i % layer.width == 0 ? " /" : "") << " " << layer.gids[i];
        out << "\n";
    }
    for (const std::string &skipped : map.skipped)
        out << "skipped " << skipped << "\n";
    for (const std::string &ignored : map.ignored)
        out << "ignored " << ignored << "\n";
    for (const std::string &file : map.files)
        out << "file " << file << "\n";
    return out.str();
}

// The test's own encodings of gids.
std::string littleEndian(const std::vector<uint32_t> &gids) {
    std::string bytes;
    for (uint32_t gid : gids)
        for (unsigned shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>((gid >> shift) & 0xFF);
    return bytes;
}

std::string base64(const std::string &bytes) {
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            group |= uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        text += alphabet[group >> 18];
        text += alphabet[(group >> 12) & 63];
        text += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return text;
}

std::string deflated(const std::string &bytes, int windowBits) {
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}
std::string zlibbed(const std::string &bytes) { return deflated(bytes, 15); }
std::string gzipped(const std::string &bytes) { return deflated(bytes, 15 + 16); }

std::string zstded(const std::string &bytes) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    const size_t size = ZSTD_compress(&out[0], out.size(), bytes.data(), bytes.size(), 3);
    EXPECT_FALSE(ZSTD_isError(size));
    out.resize(size);
    return out;
}

// zstd as a streaming encoder writes it: the frame's size not known when
// it starts, its window that of its level (or windowLog).
std::string zstdStreamed(const std::string &bytes, int windowLog = 0) {
    ZSTD_CCtx *context = ZSTD_createCCtx();
    if (windowLog)
        ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
    std::string out(ZSTD_compressBound(bytes.size()) + 64, '\0');
    ZSTD_outBuffer target = {&out[0], out.size(), 0};
    ZSTD_inBuffer source = {bytes.data(), bytes.size(), 0};
    EXPECT_FALSE(ZSTD_isError(ZSTD_compressStream2(context, &target, &source, ZSTD_e_continue)));
    ZSTD_inBuffer none = {nullptr, 0, 0};
    EXPECT_EQ(ZSTD_compressStream2(context, &target, &none, ZSTD_e_end), 0u);
    ZSTD_freeCCtx(context);
    out.resize(target.pos);
    return out;
}

std::string csv(const std::vector<uint32_t> &gids, uint32_t width) {
    std::string text = "\n";
    for (size_t i = 0; i < gids.size(); ++i)
        text += std::to_string(gids[i]) + (i + 1 == gids.size()     ? "\n"
                                           : i % width + 1 == width ? ",\n"
                                                                    : ",");
    return text;
}

// Maps made here: a TMX of a head (the map's attributes), tile sets and
// layers, and the same in JSON. The tile set "set" is one image of 4 x 4
// tiles of 8 x 8 (gids 1 to 16).
const std::string kTmxHead =
    R"(orientation="orthogonal" width="4" height="3" tilewidth="8" tileheight="8" infinite="0")";
const std::string kTmxSet =
    R"(<tileset firstgid="1" name="set" tilewidth="8" tileheight="8" tilecount="16" columns="4">)"
    R"(<image source="set.png" width="32" height="32"/></tileset>)";

std::string tmx(const std::string &layers, const std::string &sets = kTmxSet,
                const std::string &head = kTmxHead) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\" " + head + ">\n" +
           sets + "\n" + layers + "\n</map>\n";
}

// A <data> element of gids in one of Tiled's forms.
std::string tmxData(const std::string &form, const std::vector<uint32_t> &gids, uint32_t width) {
    if (form == "xml") {
        std::string text = "<data>";
        for (uint32_t gid : gids)
            text += gid ? "<tile gid=\"" + std::to_string(gid) + "\"/>" : "<tile/>";
        return text + "</data>";
    }
    if (form == "csv")
        return "<data encoding=\"csv\">" + csv(gids, width) + "</data>";
    const std::string bytes = littleEndian(gids);
    if (form == "base64")
        return "<data encoding=\"base64\">\n   " + base64(bytes) + "\n  </data>";
    const std::string packed = form == "zlib"   ? zlibbed(bytes)
                               : form == "gzip" ? gzipped(bytes)
                                                : zstded(bytes);
    return "<data encoding=\"base64\" compression=\"" + form + "\">\n   " + base64(packed) +
           "\n  </data>";
}

std::string tmxLayer(const std::string &name, uint32_t width, uint32_t height,
                     const std::string &data, const std::string &attributes = "") {
    return "<layer name=\"" + name + "\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\"" + attributes + ">" + data + "</layer>";
}

const std::string kJsonHead =
    R"("type": "map", "orientation": "orthogonal", "width": 4, "height": 3,
 "tilewidth": 8, "tileheight": 8, "infinite": false)";
const std::string kJsonSet = R"({"firstgid": 1, "name": "set", "tilewidth": 8, "tileheight": 8,
 "tilecount": 16, "columns": 4, "image": "set.png", "imagewidth": 32, "imageheight": 32})";

std::string tmj(const std::string &layers, const std::string &sets = kJsonSet,
                const std::string &head = kJsonHead) {
    return "{" + head + ",\n \"tilesets\": [" + sets + "],\n \"layers\": [" + layers + "]}\n";
}

// A layer's data members in one of Tiled's JSON forms.
std::string tmjData(const std::string &form, const std::vector<uint32_t> &gids) {
    if (form == "array") {
        std::string text = "\"data\": [";
        for (size_t i = 0; i < gids.size(); ++i)
            text += (i ? ", " : "") + std::to_string(gids[i]);
        return text + "]";
    }
    const std::string bytes = littleEndian(gids);
    if (form == "base64")
        return "\"encoding\": \"base64\", \"compression\": \"\", \"data\": \"" + base64(bytes) +
               "\"";
    const std::string packed = form == "zlib"   ? zlibbed(bytes)
                               : form == "gzip" ? gzipped(bytes)
                                                : zstded(bytes);
    return "\"encoding\": \"base64\", \"compression\": \"" + form + "\", \"data\": \"" +
           base64(packed) + "\"";
}

std::string tmjLayer(const std::string &name, uint32_t width, uint32_t height,
                     const std::string &data, const std::string &members = "") {
    return "{\"type\": \"tilelayer\", \"name\": \"" + name +
           "\", \"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height) +
           ", " + data + members + "}";
}

std::string withData(const std::string &data, const std::string &attributes = "");
std::string compressedData(const std::string &compression, const std::string &packed);

// Gids of every kind: empty tiles, the first and last tile of the set, and
// each flag bit but the hexagonal one, alone and together.
const std::vector<uint32_t> kGids = {1,          16,         0, 5, 0x80000002, 0x40000003,
                                     0x20000004, 0xE000000F, 0, 0, 7,          0xA0000010};
const char *kGidsText = " 1 16 0 5 / 2147483650 1073741827 536870916 3758096399 / 0 0 7 2684354576";

const char *kTmxForms[] = {"xml", "csv", "base64", "zlib", "gzip", "zstd"};
const char *kJsonForms[] = {"array", "base64", "zlib", "gzip", "zstd"};

// Every encoding of one layer gives the same gids, their flag bits kept, in
// TMX and in JSON.
TEST(TiledData, EveryEncodingGivesTheSameGids) {
    const std::string expected = std::string("layer 'Ground' at 0, 0, 4 x 3:") + kGidsText + "\n";
    for (const char *form : kTmxForms) {
        const Read read = readText("m.tmx", tmx(tmxLayer("Ground", 4, 3, tmxData(form, kGids, 4))));
        ASSERT_TRUE(read.ok) << form << ": " << errorText(read);
        ASSERT_EQ(read.map.layers.size(), 1u);
        TiledMap layerOnly;
        layerOnly.layers = read.map.layers;
        EXPECT_NE(describe(layerOnly).find(expected), std::string::npos) << form << ":\n"
                                                                         << describe(read.map);
        EXPECT_EQ(read.map.layers[0].gids, kGids) << form;
    }
    for (const char *form : kJsonForms) {
        const Read read = readText("m.json", tmj(tmjLayer("Ground", 4, 3, tmjData(form, kGids))));
        ASSERT_TRUE(read.ok) << form << ": " << errorText(read);
        ASSERT_EQ(read.map.layers.size(), 1u);
        EXPECT_EQ(read.map.layers[0].gids, kGids) << form;
    }
}

// The white space Tiled and editors put around and inside data: CSV over
// lines ending in CR LF with spaces, base64 broken over lines, and no space
// at all.
TEST(TiledData, WhiteSpaceAroundTheData) {
    const std::string bytes = littleEndian(kGids);
    const std::string text = base64(zlibbed(bytes));
    const std::string broken =
        text.substr(0, 5) + "\r\n  " + text.substr(5, 7) + "\n\t" + text.substr(12) + "\n ";
    const std::string datas[] = {
        "<data encoding=\"csv\">1,16,0,5,\r\n 2147483650, 1073741827 ,536870916,3758096399,\r\n"
        "0,0,7,2684354576</data>",
        "<data encoding=\"csv\">1,16,0,5,2147483650,1073741827,536870916,3758096399,0,0,7,"
        "2684354576</data>",
        "<data encoding=\"base64\" compression=\"zlib\">" + broken + "</data>",
        "<data encoding=\"base64\" compression=\"zlib\">" + text + "</data>",
        "<data encoding=\"base64\"><![CDATA[" + base64(bytes) + "]]></data>",
        // Text in pieces, which the parser gives one by one: around a
        // comment, and CDATA between text.
        "<data encoding=\"csv\">1,16,0,5,<!-- row 2 -->2147483650,1073741827,536870916,3758096399,"
        "<!-- row 3 -->0,0,7,2684354576</data>",
        "<data encoding=\"base64\">" + base64(bytes).substr(0, 8) + "<![CDATA[" +
            base64(bytes).substr(8, 20) + "]]>" + base64(bytes).substr(28) + "</data>",
    };
    for (const std::string &data : datas) {
        const Read read = readText("m.tmx", tmx(tmxLayer("Ground", 4, 3, data)));
        ASSERT_TRUE(read.ok) << data << ": " << errorText(read);
        EXPECT_EQ(read.map.layers[0].gids, kGids) << data;
    }
}

// Large empty layers, which compress best of all: each compression gives
// them back whole, though they hold more than the room first given to
// data of their size (see tiled_data.cpp).
TEST(TiledData, LargeEmptyLayersCompressed) {
    const uint32_t side = 2048;
    const std::vector<uint32_t> zeros(size_t(side) * side, 0);
    const std::string bytes = littleEndian(zeros);
    const std::string head = "orientation=\"orthogonal\" width=\"2048\" height=\"2048\" "
                             "tilewidth=\"8\" tileheight=\"8\"";
    const struct {
        const char *name;
        std::string packed;
    } streams[] = {{"zlib", zlibbed(bytes)}, {"gzip", gzipped(bytes)}, {"zstd", zstded(bytes)}};
    for (const auto &stream : streams) {
        const Read read = readText(
            "m.tmx", tmx(tmxLayer("L", side, side, compressedData(stream.name, stream.packed)),
                         kTmxSet, head));
        ASSERT_TRUE(read.ok) << stream.name << ": " << errorText(read);
        EXPECT_TRUE(read.map.layers[0].gids == zeros) << stream.name;
    }
}

// zstd data as other encoders than Tiled's write it: a streaming encoder's
// frame of no given size with its level's window, and two frames one after
// the other, which zstd reads as one stream.
TEST(TiledData, ZstdStreamsAndFrames) {
    const std::string bytes = littleEndian(kGids);
    const std::string streams[] = {
        zstdStreamed(bytes),
        zstdStreamed(bytes, 24),
        zstded(bytes.substr(0, 20)) + zstded(bytes.substr(20)),
    };
    for (const std::string &stream : streams) {
        const Read read = readText("m.tmx", withData(compressedData("zstd", stream)));
        ASSERT_TRUE(read.ok) << errorText(read);
        EXPECT_EQ(read.map.layers[0].gids, kGids);
    }
}

// The base64 decoder on its own terms, beside the layers: every length of
// the last group, each padding, and bytes of every value.
TEST(TiledData, Base64EveryPaddingAndByte) {
    std::string all;
    for (unsigned byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    for (size_t size = 0; size <= all.size(); size += size < 12 ? 1 : 61) {
        // The bytes as gids: four a gid, zero bytes added to make whole ones.
        std::string bytes = all.substr(0, size);
        const uint32_t tiles = uint32_t(bytes.size() + 3) / 4;
        bytes.resize(size_t(tiles) * 4, '\0');
        std::vector<uint32_t> gids(tiles);
        for (uint32_t i = 0; i < tiles; ++i)
            for (unsigned j = 0; j < 4; ++j)
                gids[i] |= uint32_t(static_cast<unsigned char>(bytes[4 * i + j])) << (8 * j);
        // Only gids of the hexagonal bit's kind are refused: clear it.
        for (uint32_t &gid : gids)
            gid &= ~kTiledHexRotate;
        std::string set = "<tileset firstgid=\"1\" name=\"set\" tilewidth=\"8\" tileheight=\"8\">"
                          "<image source=\"set.png\"/></tileset>"; // tiles not counted: any id
        const std::string map = tmx(tmxLayer("L", tiles, 1, tmxData("base64", gids, tiles)), set,
                                    "orientation=\"orthogonal\" width=\"" + std::to_string(tiles) +
                                        "\" height=\"1\" tilewidth=\"8\" tileheight=\"8\"");
        const Read read = readText("m.tmx", map);
        if (tiles == 0) {
            EXPECT_EQ(errorText(read), "(read)");
            continue;
        }
        ASSERT_TRUE(read.ok) << size << ": " << errorText(read);
        EXPECT_EQ(read.map.layers[0].gids, gids) << size;
    }
}

// The last group's bits that are no byte's (the low bits of its last
// character before the padding) are left out whatever they are, as most
// decoders leave them: every value of them, with two '=' (one gid, four
// bytes) and with one (two gids, eight bytes).
TEST(TiledData, Base64UnusedBitsLeftOut) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::vector<uint32_t> gids = {0x80000002, 0x4000000F};
    for (uint32_t tiles = 1; tiles <= 2; ++tiles) {
        const std::vector<uint32_t> layer(gids.begin(), gids.begin() + tiles);
        const std::string text = base64(littleEndian(layer));
        const size_t padding = tiles == 1 ? 2 : 1;
        const size_t last = text.size() - padding - 1; // its last character before the padding
        ASSERT_EQ(text.substr(last + 1), std::string(padding, '='));
        const unsigned unused = padding == 2 ? 15 : 3;
        for (unsigned bits = 0; bits <= unused; ++bits) {
            std::string changed = text;
            changed[last] = alphabet[alphabet.find(text[last]) | bits];
            const Read read = readText(
                "m.tmx", tmx(tmxLayer("L", tiles, 1,
                                      "<data encoding=\"base64\">\n  " + changed + "\n</data>"),
                             kTmxSet,
                             "orientation=\"orthogonal\" width=\"" + std::to_string(tiles) +
                                 "\" height=\"1\" tilewidth=\"8\" tileheight=\"8\""));
            ASSERT_TRUE(read.ok) << changed << ": " << errorText(read);
            EXPECT_EQ(read.map.layers[0].gids, layer) << changed;
        }
    }
}

// The fixtures Tiled saved: one level in every encoding, TMX and JSON,
// read into one record (the file names of the map and of its embedded tile
// set are the map's own).
std::string levelRecord(const std::string &map) {
    const std::string dir = kFixtures + "/";
    return "map 4 x 3 of 8 x 8\n"
           "set 1 'terrain' in " +
           dir + map +
           ": 8 x 8, 6 tiles, 3 columns, margin 2, spacing 1, "
           "image 'terrain.png' at " +
           dir +
           "terrain.png 31 x 21, key ff00ff\n"
           " animation 1: 1/100 2/200\n"
           "set 7 'props' in " +
           dir +
           "sets/props.tsx: 8 x 8, 2 tiles, 0 columns, margin 0, "
           "spacing 0\n"
           " tile 0 'img/a.png' at " +
           dir +
           "sets/img/a.png 8 x 8\n"
           " tile 1 'img/b.png' at " +
           dir +
           "sets/img/b.png 8 x 8\n"
           " animation 1: 1/50 0/70\n"
           "layer 'Ground' at 0, 0, 4 x 3: 1 2 3 0 / 7 8 2147483649 1073741829 / "
           "536870918 3758096392 4 6\n"
           "layer 'Deco/Top' hidden at 0, 0, 4 x 3: 0 0 2 0 / 0 0 0 0 / 8 0 0 2147483655\n"
           "layer 'Deco/Inner/Spot' hidden at 0, 0, 4 x 3: 0 0 0 0 / 0 5 0 0 / 0 0 0 0\n"
           "layer 'Over' at 0, 0, 4 x 3: 6 5 4 3 / 2 1 0 0 / 0 0 0 1\n"
           "skipped object layer 'Deco/Marks'\n"
           "skipped image layer 'Sky'\n"
           "ignored layer offsets\n"
           "ignored parallax\n"
           "ignored opacity\n"
           "ignored tint\n"
           "file " +
           dir +
           "terrain.png\n"
           "file " +
           dir +
           "sets/props.tsx\n"
           "file " +
           dir +
           "sets/img/a.png\n"
           "file " +
           dir + "sets/img/b.png\n";
}

TEST(TiledFixtures, TheLevelInEveryEncodingTmxAndJson) {
    for (const char *form : {"xml", "csv", "base64", "zlib", "gzip", "zstd"}) {
        for (const char *kind : {".tmx", ".json"}) {
            const std::string name = std::string("level-") + form + kind;
            if (name == "level-xml.json")
                continue;
            const Read read = readDisk(kFixtures + "/" + name);
            ASSERT_TRUE(read.ok) << name << ": " << errorText(read);
            EXPECT_EQ(describe(read.map), levelRecord(name)) << name;
            EXPECT_EQ(read.map.file, kFixtures + "/" + name);
        }
    }
}

// The same level naming its collection as JSON (TSJ), from a JSON map and
// from a TMX: the record is the one of the TSX but for the set's file.
TEST(TiledFixtures, ExternalTileSetAsJson) {
    for (const char *name : {"level-csv.json", "level-zlib.tmx"}) {
        std::string text = readFile(kFixtures + "/" + name);
        const std::string named = std::string(name).find(".json") != std::string::npos
                                      ? "sets\\/props.tsx"
                                      : "sets/props.tsx";
        const size_t at = text.find(named);
        ASSERT_NE(at, std::string::npos);
        text.replace(at + named.size() - 1, 1, "j");
        Served served;
        served.disk = true;
        const Read read = readText(kFixtures + "/" + name, text, served);
        ASSERT_TRUE(read.ok) << name << ": " << errorText(read);
        std::string expected = levelRecord(name);
        for (size_t found; (found = expected.find("props.tsx")) != std::string::npos;)
            expected.replace(found, 9, "props.tsj");
        EXPECT_EQ(describe(read.map), expected) << name;
        EXPECT_EQ(served.asked, std::vector<std::string>{kFixtures + "/sets/props.tsj"});
    }
}

// The infinite map: each layer spans its own chunks (16 x 16, at negative
// coordinates too), each chunk's gids at their place; the map spans them
// all; a layer without chunks is empty.
TEST(TiledFixtures, InfiniteMapsChunksPlaced) {
    for (const char *name :
         {"infinite-csv.tmx", "infinite-csv.json", "infinite-zlib.tmx", "infinite-zlib.json"}) {
        const Read read = readDisk(kFixtures + "/" + name);
        ASSERT_TRUE(read.ok) << name << ": " << errorText(read);
        const TiledMap &map = read.map;
        EXPECT_TRUE(map.infinite);
        EXPECT_EQ(map.width, 48u);  // x -16 to 32
        EXPECT_EQ(map.height, 48u); // y -32 to 16
        ASSERT_EQ(map.layers.size(), 3u);
        const TiledLayer &near = map.layers[0], &far = map.layers[1], &empty = map.layers[2];
        EXPECT_EQ(near.name, "Near");
        EXPECT_EQ(near.originX, -16);
        EXPECT_EQ(near.originY, -16);
        EXPECT_EQ(near.width, 48u);
        EXPECT_EQ(near.height, 32u);
        // The chunk at -16, -16: its tiles 0, 15 and 255; the chunk at 16, 0
        // (32, 16 in the layer): its tiles 0 and 17.
        std::map<size_t, uint32_t> tiles = {
            {0, 1}, {15, 2}, {15 * 48 + 15, 0x80000002}, {16 * 48 + 32, 2}, {17 * 48 + 33, 7}};
        ASSERT_EQ(near.gids.size(), 48u * 32);
        for (size_t i = 0; i < near.gids.size(); ++i)
            EXPECT_EQ(near.gids[i], tiles.count(i) ? tiles[i] : 0) << name << " tile " << i;
        EXPECT_EQ(far.name, "Far");
        EXPECT_EQ(far.originX, 0);
        EXPECT_EQ(far.originY, -32);
        EXPECT_EQ(far.width, 16u);
        EXPECT_EQ(far.height, 16u);
        ASSERT_EQ(far.gids.size(), 256u);
        for (size_t i = 0; i < far.gids.size(); ++i)
            EXPECT_EQ(far.gids[i], i == 3 * 16 + 4 ? 8u : 0u) << name << " tile " << i;
        EXPECT_EQ(empty.name, "Empty");
        EXPECT_EQ(empty.width, 0u);
        EXPECT_EQ(empty.height, 0u);
        EXPECT_TRUE(empty.gids.empty());
    }
}

// Chunks made here in every encoding, at negative coordinates and with a
// gap between them, give the same layer in TMX and JSON.
TEST(TiledData, ChunksInEveryEncoding) {
    std::vector<uint32_t> a(4), b(4);
    for (uint32_t i = 0; i < 4; ++i) {
        a[i] = i + 1;
        b[i] = 0x80000000u | (i + 5);
    }
    const std::string head = "orientation=\"orthogonal\" width=\"4\" height=\"3\" tilewidth=\"8\" "
                             "tileheight=\"8\" infinite=\"1\"";
    const std::string jsonHead = "\"orientation\": \"orthogonal\", \"width\": 4, \"height\": 3, "
                                 "\"tilewidth\": 8, \"tileheight\": 8, \"infinite\": true";
    // Chunks of 2 x 2 at -3, -2 and 1, 0: the layer spans x -3 to 3, y -2 to 2.
    const std::vector<uint32_t> expected = {1, 2, 0, 0, 0,          0, //
                                            3, 4, 0, 0, 0,          0, //
                                            0, 0, 0, 0, 0x80000005, 0x80000006,
                                            0, 0, 0, 0, 0x80000007, 0x80000008};
    for (const char *form : kTmxForms) {
        auto chunk = [&](int x, int y, const std::vector<uint32_t> &gids) {
            std::string data = tmxData(form, gids, 2);
            data = data.substr(data.find('>') + 1);
            data = data.substr(0, data.rfind('<'));
            return "<chunk x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                   "\" width=\"2\" height=\"2\">" + data + "</chunk>";
        };
        std::string data = tmxData(form, {}, 2);
        data = data.substr(0, data.find('>') + 1) + chunk(-3, -2, a) + chunk(1, 0, b) + "</data>";
        const Read read = readText("m.tmx", tmx(tmxLayer("L", 4, 3, data), kTmxSet, head));
        ASSERT_TRUE(read.ok) << form << ": " << errorText(read);
        const TiledLayer &layer = read.map.layers[0];
        EXPECT_EQ(layer.originX, -3) << form;
        EXPECT_EQ(layer.originY, -2) << form;
        EXPECT_EQ(layer.width, 6u) << form;
        EXPECT_EQ(layer.height, 4u) << form;
        EXPECT_EQ(layer.gids, expected) << form;
    }
    for (const char *form : kJsonForms) {
        auto chunk = [&](int x, int y, const std::vector<uint32_t> &gids) {
            std::string data = tmjData(form, gids);
            data = data.substr(data.find("\"data\""));
            return "{\"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) +
                   ", \"width\": 2, \"height\": 2, " + data + "}";
        };
        std::string members = tmjData(form, {});
        members = members.substr(0, members.find("\"data\""));
        const std::string layer = "{\"type\": \"tilelayer\", \"name\": \"L\", " + members +
                                  "\"chunks\": [" + chunk(-3, -2, a) + ", " + chunk(1, 0, b) +
                                  "], \"startx\": -3, \"starty\": -2, \"width\": 6, \"height\": 4}";
        const Read read = readText("m.json", tmj(layer, kJsonSet, jsonHead));
        ASSERT_TRUE(read.ok) << form << ": " << errorText(read);
        EXPECT_EQ(read.map.layers[0].originX, -3) << form;
        EXPECT_EQ(read.map.layers[0].originY, -2) << form;
        EXPECT_EQ(read.map.layers[0].gids, expected) << form;
        EXPECT_EQ(read.map.width, 6u);
        EXPECT_EQ(read.map.height, 4u);
    }
}

// An infinite map's chunks may span a layer of the most tiles a layer
// may have (4096 x 4096), and not a column more.
TEST(TiledData, ChunksSpanTheLargestLayer) {
    const std::string head = "orientation=\"orthogonal\" width=\"4\" height=\"3\" tilewidth=\"8\" "
                             "tileheight=\"8\" infinite=\"1\"";
    auto corners = [&](int right) {
        const std::string data = "<data encoding=\"csv\"><chunk x=\"0\" y=\"0\" width=\"1\" "
                                 "height=\"1\">1</chunk><chunk x=\"" +
                                 std::to_string(right) +
                                 "\" y=\"4095\" width=\"1\" height=\"1\">2</chunk></data>";
        return readText("m.tmx", tmx(tmxLayer("L", 4, 3, data), kTmxSet, head));
    };
    const Read largest = corners(4095);
    ASSERT_TRUE(largest.ok) << errorText(largest);
    const TiledLayer &layer = largest.map.layers[0];
    EXPECT_EQ(layer.width, 4096u);
    EXPECT_EQ(layer.height, 4096u);
    ASSERT_EQ(layer.gids.size(), size_t(4096) * 4096);
    EXPECT_EQ(layer.gids.front(), 1u);
    EXPECT_EQ(layer.gids.back(), 2u);
    EXPECT_EQ(errorText(corners(4096)), "m.tmx: layer 'L': its chunks span 4097 x 4096 tiles, more "
                                        "than the 16777216 a layer may have");
}

// A tile set of one image without its count of tiles or columns: Tiled's
// rule, (size - margin + spacing) / (tile + spacing) each way, as Tiled
// wrote for an image of 28 x 12 with a margin of 2 and a spacing of 1 (3
// columns, one row), and for the example maps' own; what the file gives is
// kept; an image of no given size leaves them unknown (0), and then any
// gid of the set is taken.
TEST(TiledTilesets, CountAndColumnsFromTheImage) {
    struct Case {
        uint32_t tile;
        const char *attributes, *image;
        uint32_t columns, count;
    };
    const Case cases[] = {
        {8, R"(margin="2" spacing="1")", R"(width="28" height="12")", 3, 3},
        {8, R"(margin="2" spacing="1")", R"(width="27" height="20")", 2, 4},
        {32, R"(margin="1" spacing="1")", R"(width="265" height="199")", 8, 48},
        {24, "", R"(width="192" height="217")", 8, 72},
        {8, "", R"(width="7" height="16")", 0, 0},
        {8, R"(tilecount="5" columns="2")", R"(width="32" height="32")", 2, 5},
        {8, "", "", 0, 0},
        {8, "", R"(width="32")", 4, 0},
        // A margin on one side only: a second tile from 12 to 19 does not fit
        // either way.
        {8, R"(margin="4")", R"(width="16" height="16")", 1, 1},
    };
    for (const Case &c : cases) {
        const std::string tile = std::to_string(c.tile);
        const std::string set = "<tileset firstgid=\"1\" name=\"s\" tilewidth=\"" + tile +
                                "\" tileheight=\"" + tile + "\" " + c.attributes +
                                "><image source=\"s.png\" " + c.image + "/></tileset>";
        const std::string head =
            "orientation=\"orthogonal\" width=\"1\" height=\"1\" tilewidth=\"" + tile +
            "\" tileheight=\"" + tile + "\"";
        auto withGid = [&](uint32_t gid) {
            return readText("m.tmx", tmx(tmxLayer("L", 1, 1, tmxData("csv", {gid}, 1)), set, head));
        };
        const std::string what = set;
        const Read read = withGid(0);
        ASSERT_TRUE(read.ok) << what << ": " << errorText(read);
        EXPECT_EQ(read.map.tilesets[0].columns, c.columns) << what;
        EXPECT_EQ(read.map.tilesets[0].tileCount, c.count) << what;
        // The last tile is a tile; the one after it is past the set, unless
        // the count is not known.
        const bool known = std::strstr(c.image, "height") != nullptr;
        const Read last = withGid(c.count ? c.count : 1);
        EXPECT_EQ(last.ok, c.count != 0 || !known) << what << errorText(last);
        const Read past = withGid(c.count + 1);
        EXPECT_EQ(past.ok, !known) << what << errorText(past);
    }
}

// Several tile sets: each gid belongs to the set with the largest firstgid
// at or below it (as the map lists them, in any order), whether one image
// or a collection (whose tiles are its ids, with gaps); external sets found
// relative to the map, their images relative to the set's own file, an
// absolute path kept.
TEST(TiledTilesets, SeveralSetsCollectionsAndPaths) {
    Served served;
    served.files["maps/sets/rocks.tsx"] =
        R"(<?xml version="1.0"?><tileset name="rocks" tilewidth="8" tileheight="8" tilecount="2" columns="2">
 <image source="../../art/rocks.png" trans="#00FF80" width="16" height="16"/></tileset>)";
    served.files["maps/sets/things.tsj"] = R"({"name": "things", "tilewidth": 8, "tileheight": 8,
 "tilecount": 3, "columns": 0, "type": "tileset", "tiles": [
  {"id": 0, "image": "img/cup.png", "imagewidth": 8, "imageheight": 8},
  {"id": 5, "image": "/abs/fork.png", "imagewidth": 8, "imageheight": 16,
   "animation": [{"tileid": 5, "duration": 30}, {"tileid": 0, "duration": 40}]},
  {"id": 2, "image": "img/plate.png"}]})";
    const std::string sets =
        R"(<tileset firstgid="20" source="sets/things.tsj"/>)"
        R"(<tileset firstgid="1" name="set" tilewidth="8" tileheight="8" tilecount="16" columns="4">)"
        R"(<image source="set.png" width="32" height="32"/></tileset>)"
        R"(<tileset firstgid="17" source="sets/rocks.tsx"/>)";
    const std::vector<uint32_t> gids = {1, 16, 17, 20, 0x80000014, 25, 22, 0, 0, 0, 0, 0};
    const Read read =
        readText("maps/m.tmx", tmx(tmxLayer("L", 4, 3, tmxData("csv", gids, 4)), sets), served);
    ASSERT_TRUE(read.ok) << errorText(read);
    EXPECT_EQ(
        describe(read.map),
        "map 4 x 3 of 8 x 8\n"
        "set 20 'things' in maps/sets/things.tsj: 8 x 8, 3 tiles, 0 columns, margin 0, spacing 0\n"
        " tile 0 'img/cup.png' at maps/sets/img/cup.png 8 x 8\n"
        " tile 5 '/abs/fork.png' at /abs/fork.png 8 x 16\n"
        " tile 2 'img/plate.png' at maps/sets/img/plate.png 0 x 0\n"
        " animation 5: 5/30 0/40\n"
        "set 1 'set' in maps/m.tmx: 8 x 8, 16 tiles, 4 columns, margin 0, spacing 0, image "
        "'set.png' at maps/set.png 32 x 32\n"
        "set 17 'rocks' in maps/sets/rocks.tsx: 8 x 8, 2 tiles, 2 columns, margin 0, spacing "
        "0, image '../../art/rocks.png' at maps/sets/../../art/rocks.png 16 x 16, key 00ff80\n"
        "layer 'L' at 0, 0, 4 x 3: 1 16 17 20 / 2147483668 25 22 0 / 0 0 0 0\n"
        "file maps/sets/things.tsj\n"
        "file maps/sets/img/cup.png\n"
        "file /abs/fork.png\n"
        "file maps/sets/img/plate.png\n"
        "file maps/set.png\n"
        "file maps/sets/rocks.tsx\n"
        "file maps/sets/../../art/rocks.png\n");
    // The ids between the collection's tiles and past them are no tiles;
    // a rock past its 2 tiles is no tile of the rocks, before the things.
    for (uint32_t gid : {21u, 23u, 24u, 26u, 19u, 21u | kTiledFlipV}) {
        std::vector<uint32_t> bad = gids;
        bad[11] = gid;
        EXPECT_FALSE(
            readText("maps/m.tmx", tmx(tmxLayer("L", 4, 3, tmxData("csv", bad, 4)), sets), served)
                .ok)
            << gid;
    }
}

// A collection whose file gives no count of tiles: its count is its
// tiles', however far apart their ids, in TSX and in JSON.
TEST(TiledTilesets, CollectionCountedByItsTiles) {
    const std::string xml =
        R"(<tileset firstgid="1" name="c" tilewidth="8" tileheight="8">)"
        R"(<tile id="0"><image source="a.png"/></tile><tile id="7"><image source="b.png"/></tile>)"
        R"(<tile id="3"><image source="c.png"/></tile></tileset>)";
    const std::string json = R"({"firstgid": 1, "name": "c", "tilewidth": 8, "tileheight": 8,
 "tiles": [{"id": 0, "image": "a.png"}, {"id": 7, "image": "b.png"}, {"id": 3, "image": "c.png"}]})";
    const Read reads[] = {
        readText("m.tmx", tmx(tmxLayer("L", 1, 1, tmxData("csv", {8}, 1)), xml)),
        readText("m.json", tmj(tmjLayer("L", 1, 1, tmjData("array", {8})), json)),
    };
    for (const Read &read : reads) {
        ASSERT_TRUE(read.ok) << errorText(read);
        EXPECT_EQ(read.map.tilesets[0].tileCount, 3u) << describe(read.map);
    }
}

// The files a map names, each once however often it is named: a tile set
// file used twice, an image two sets share, in the order first named.
TEST(TiledTilesets, EachFileNamedOnce) {
    Served served;
    served.files["s.tsx"] = R"(<tileset name="s" tilewidth="8" tileheight="8" tilecount="4" columns="2">)"
                            R"(<image source="img/s.png" width="16" height="16"/></tileset>)";
    const std::string sets =
        R"(<tileset firstgid="1" source="s.tsx"/>)"
        R"(<tileset firstgid="5" name="e" tilewidth="8" tileheight="8" tilecount="4" columns="2">)"
        R"(<image source="img/s.png" width="16" height="16"/></tileset>)"
        R"(<tileset firstgid="9" source="s.tsx"/>)";
    const Read read =
        readText("m.tmx", tmx(tmxLayer("L", 1, 1, tmxData("csv", {9}, 1)), sets), served);
    ASSERT_TRUE(read.ok) << errorText(read);
    EXPECT_EQ(read.map.files, (std::vector<std::string>{"s.tsx", "img/s.png"}));
    EXPECT_EQ(read.map.tilesets.size(), 3u);
}

// Tiled's older JSON form of a tile set's tiles: an object by id (as the
// example title.json has it).
TEST(TiledTilesets, OlderJsonTilesByKey) {
    const std::string set = R"({"firstgid": 1, "name": "ui", "tilewidth": 8, "tileheight": 8,
 "tilecount": 2, "columns": 0, "tiles": {"0": {"image": "a.png"}, "3": {"image": "b.png",
 "animation": [{"tileid": 0, "duration": 5}]}}})";
    const Read read = readText(
        "m.json",
        tmj(tmjLayer("L", 4, 3, tmjData("array", {1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), set));
    ASSERT_TRUE(read.ok) << errorText(read);
    EXPECT_EQ(describe(read.map),
              "map 4 x 3 of 8 x 8\n"
              "set 1 'ui' in m.json: 8 x 8, 2 tiles, 0 columns, margin 0, spacing 0\n"
              " tile 0 'a.png' at a.png 0 x 0\n"
              " tile 3 'b.png' at b.png 0 x 0\n"
              " animation 3: 0/5\n"
              "layer 'L' at 0, 0, 4 x 3: 1 4 0 0 / 0 0 0 0 / 0 0 0 0\n"
              "file a.png\n"
              "file b.png\n");
}

// Groups: every tile layer in document order, named by its path; hidden
// when it or any group around it is; empty groups and groups of groups.
TEST(TiledLayers, GroupsNamesAndVisibility) {
    const std::string data = tmxData("csv", std::vector<uint32_t>(12, 0), 4);
    const std::string tmxLayers =
        tmxLayer("a", 4, 3, data) + "<group name=\"g\"><group name=\"empty\"/>" +
        tmxLayer("b", 4, 3, data, " visible=\"0\"") + "<group name=\"h\" visible=\"0\">" +
        "<group name=\"i\">" + tmxLayer("c", 4, 3, data) + "</group></group>" +
        "<group name=\"j\">" + tmxLayer("d", 4, 3, data) + "</group></group>" +
        tmxLayer("e", 4, 3, data) + "<group name=\"k\"/>";
    const std::string zeros = tmjData("array", std::vector<uint32_t>(12, 0));
    const std::string jsonLayers =
        tmjLayer("a", 4, 3, zeros) +
        R"(, {"type": "group", "name": "g", "layers": [{"type": "group", "name": "empty", "layers": []}, )" +
        tmjLayer("b", 4, 3, zeros, ", \"visible\": false") +
        R"(, {"type": "group", "name": "h", "visible": false, "layers": [{"type": "group", "name": "i", "layers": [)" +
        tmjLayer("c", 4, 3, zeros) + R"(]}]}, {"type": "group", "name": "j", "layers": [)" +
        tmjLayer("d", 4, 3, zeros) + "]}]}, " + tmjLayer("e", 4, 3, zeros) +
        R"(, {"type": "group", "name": "k"})";
    const std::string expected =
        "layer 'a' at 0, 0, 4 x 3: 0 0 0 0 / 0 0 0 0 / 0 0 0 0\n"
        "layer 'g/b' hidden at 0, 0, 4 x 3: 0 0 0 0 / 0 0 0 0 / 0 0 0 0\n"
        "layer 'g/h/i/c' hidden at 0, 0, 4 x 3: 0 0 0 0 / 0 0 0 0 / 0 0 0 0\n"
        "layer 'g/j/d' at 0, 0, 4 x 3: 0 0 0 0 / 0 0 0 0 / 0 0 0 0\n"
        "layer 'e' at 0, 0, 4 x 3: 0 0 0 0 / 0 0 0 0 / 0 0 0 0\n";
    const Read fromTmx = readText("m.tmx", tmx(tmxLayers));
    ASSERT_TRUE(fromTmx.ok) << errorText(fromTmx);
    const Read fromJson = readText("m.json", tmj(jsonLayers));
    ASSERT_TRUE(fromJson.ok) << errorText(fromJson);
    for (const Read *read : {&fromTmx, &fromJson}) {
        TiledMap layers;
        layers.layers = read->map.layers;
        const std::string text = describe(layers);
        EXPECT_EQ(text.substr(text.find('\n') + 1), expected);
    }
}

// What VDP2 does not draw: object and image layers skipped, each named by
// its path; offsets, parallax, opacity and tint named once each when a
// tile layer, or a group around one, has them (in that order), never for
// their default values nor for a skipped layer's.
TEST(TiledLayers, SkippedAndIgnored) {
    const std::string data = tmxData("csv", std::vector<uint32_t>(12, 0), 4);
    const std::string zeros = tmjData("array", std::vector<uint32_t>(12, 0));
    struct Case {
        std::string tmxLayers, jsonLayers;
        std::vector<std::string> skipped, ignored;
    };
    const Case cases[] = {
        {tmxLayer(
             "a", 4, 3, data,
             R"( offsetx="0" offsety="0" parallaxx="1" parallaxy="1" opacity="1" tintcolor="#ffffffff")"),
         tmjLayer(
             "a", 4, 3, zeros,
             R"(, "offsetx": 0, "offsety": 0, "parallaxx": 1, "parallaxy": 1, "opacity": 1, "tintcolor": "#ffffff")"),
         {},
         {}},
        {tmxLayer("a", 4, 3, data, R"( offsety="-2")"),
         tmjLayer("a", 4, 3, zeros, R"(, "offsety": -2)"),
         {},
         {"layer offsets"}},
        {tmxLayer("a", 4, 3, data, R"( parallaxy="0.5")"),
         tmjLayer("a", 4, 3, zeros, R"(, "parallaxy": 0.5)"),
         {},
         {"parallax"}},
        {tmxLayer("a", 4, 3, data, R"( opacity="0.25")"),
         tmjLayer("a", 4, 3, zeros, R"(, "opacity": 0.25)"),
         {},
         {"opacity"}},
        {tmxLayer("a", 4, 3, data, R"( tintcolor="#ff0000")"),
         tmjLayer("a", 4, 3, zeros, R"(, "tintcolor": "#ff0000")"),
         {},
         {"tint"}},
        {R"(<group name="g" offsetx="3" tintcolor="#80ffffff">)" + tmxLayer("a", 4, 3, data) +
             "</group>",
         R"({"type": "group", "name": "g", "offsetx": 3, "tintcolor": "#80ffffff", "layers": [)" +
             tmjLayer("a", 4, 3, zeros) + "]}",
         {},
         {"layer offsets", "tint"}},
        {R"(<objectgroup name="o" opacity="0.5" offsetx="4"/><imagelayer name="i" parallaxx="2"><image source="sky.png"/></imagelayer>)" +
             tmxLayer("a", 4, 3, data) +
             R"(<group name="g" opacity="0.5"><objectgroup name="p"/></group>)",
         R"({"type": "objectgroup", "name": "o", "opacity": 0.5, "offsetx": 4, "objects": []},
            {"type": "imagelayer", "name": "i", "parallaxx": 2, "image": "sky.png"}, )" +
             tmjLayer("a", 4, 3, zeros) +
             R"(, {"type": "group", "name": "g", "opacity": 0.5, "layers": [{"type": "objectgroup", "name": "p", "objects": []}]})",
         {"object layer 'o'", "image layer 'i'", "object layer 'g/p'"},
         {}},
        {tmxLayer("a", 4, 3, data, R"( tintcolor="#00ff00" opacity="0.5")") +
             tmxLayer("b", 4, 3, data, R"( parallaxx="0" offsetx="1")"),
         tmjLayer("a", 4, 3, zeros, R"(, "tintcolor": "#00ff00", "opacity": 0.5)") + ", " +
             tmjLayer("b", 4, 3, zeros, R"(, "parallaxx": 0, "offsetx": 1)"),
         {},
         {"layer offsets", "parallax", "opacity", "tint"}},
    };
    for (const Case &c : cases) {
        const Read fromTmx = readText("m.tmx", tmx(c.tmxLayers));
        ASSERT_TRUE(fromTmx.ok) << c.tmxLayers << ": " << errorText(fromTmx);
        EXPECT_EQ(fromTmx.map.skipped, c.skipped) << c.tmxLayers;
        EXPECT_EQ(fromTmx.map.ignored, c.ignored) << c.tmxLayers;
        const Read fromJson = readText("m.json", tmj(c.jsonLayers));
        ASSERT_TRUE(fromJson.ok) << c.jsonLayers << ": " << errorText(fromJson);
        EXPECT_EQ(fromJson.map.skipped, c.skipped) << c.jsonLayers;
        EXPECT_EQ(fromJson.map.ignored, c.ignored) << c.jsonLayers;
    }
    // A tile set's offset moves its tiles off their places: said when it is
    // not 0, 0, in either axis, in either form.
    const struct {
        std::string tmxOffset, jsonOffset;
        bool ignored;
    } offsets[] = {{R"(<tileoffset x="0" y="0"/>)", R"("tileoffset": {"x": 0, "y": 0}, )", false},
                   {R"(<tileoffset x="4" y="0"/>)", R"("tileoffset": {"x": 4, "y": 0}, )", true},
                   {R"(<tileoffset x="0" y="-2"/>)", R"("tileoffset": {"x": 0, "y": -2}, )", true}};
    for (const auto &o : offsets) {
        std::string tmxSet = kTmxSet, jsonSet = kJsonSet;
        tmxSet.insert(tmxSet.find("<image"), o.tmxOffset);
        jsonSet.insert(jsonSet.find("\"name\""), o.jsonOffset);
        const std::vector<std::string> want =
            o.ignored ? std::vector<std::string>{"tile offsets"} : std::vector<std::string>{};
        const Read fromTmx = readText("m.tmx", tmx(tmxLayer("a", 4, 3, data), tmxSet));
        ASSERT_TRUE(fromTmx.ok) << tmxSet << ": " << errorText(fromTmx);
        EXPECT_EQ(fromTmx.map.ignored, want) << tmxSet;
        const Read fromJson = readText("m.json", tmj(tmjLayer("a", 4, 3, zeros), jsonSet));
        ASSERT_TRUE(fromJson.ok) << jsonSet << ": " << errorText(fromJson);
        EXPECT_EQ(fromJson.map.ignored, want) << jsonSet;
    }
}

// Whether bytes are a Tiled map rather than a PNG, by their content.
TEST(TiledLooks, MapsAndOtherFiles) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0');
    const struct {
        std::string bytes;
        bool map;
    } cases[] = {
        {tmx(""), true},
        {"\xEF\xBB\xBF  \n<map orientation=\"isometric\"/>", true},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE map SYSTEM \"map.dtd\">\n<!-- x -->\n<map><layer>",
         true},
        {tmj(""), true},
        {"{\"layers\": [], \"tilesets\": [], \"width\": 3}", true},
        {"{\"type\": \"map\"", true},
        {"{\"height\": 26, \"layers\": [], \"orientation\": \"orthogonal\", \"tilesets\": [", true},
        {png, false},
        {"", false},
        {"   \n", false},
        {"<tileset name=\"t\"/>", false},
        {"<?xml version=\"1.0\"?><mapx/>", false},
        {"{\"type\": \"tileset\", \"tiles\": []}", false},
        {"{\"layers\": []}", false},
        {"{\"x\": {\"type\": \"map\"}}", false},
        {"[{\"type\": \"map\"}]", false},
        {"\"map\"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            isTiledMap(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()),
            c.map)
            << c.bytes;
}

// Every error, with its message, its file, and a parse error's line and
// column (counted by hand in the text of each case).
struct ErrorCase {
    const char *name;
    std::string path, text;
    std::map<std::string, std::string> files;
    std::string expected; // FILE[:LINE:COLUMN]: WHAT
};

std::string withData(const std::string &data, const std::string &attributes) {
    return tmx(tmxLayer("Ground", 4, 3, data, attributes));
}

std::string compressedData(const std::string &compression, const std::string &packed) {
    return "<data encoding=\"base64\" compression=\"" + compression + "\">" + base64(packed) +
           "</data>";
}

std::vector<uint32_t> gidsOf(size_t count) {
    std::vector<uint32_t> gids(count);
    for (size_t i = 0; i < count; ++i)
        gids[i] = uint32_t(i % 16 + 1);
    return gids;
}

std::vector<ErrorCase> errorCases() {
    const std::string twelve = littleEndian(gidsOf(12));
    const std::string eleven = littleEndian(gidsOf(11));
    const std::string thirteen = littleEndian(gidsOf(13));
    std::vector<ErrorCase> cases = {
        // Files that do not parse.
        {"XmlDoesNotParse",
         "m.tmx",
         "<?xml version=\"1.0\"?>\n<map orientation=\"orthogonal\">\n <layer name=\"a\">\n</map>\n",
         {},
         "m.tmx:4:3: the XML does not parse: an end tag does not match its start tag"},
        {"XmlAttributeNotClosed",
         "m.tmx",
         "<map orientation=\"orthogonal\" width=\"1>\n",
         {},
         "m.tmx:1:38: the XML does not parse: an attribute is malformed"},
        {"XmlColumnsInCharacters",
         "m.tmx",
         "<map>\n<layer name=\"\xC3\xA9\"></laye>\n",
         {},
         "m.tmx:2:19: the XML does not parse: an end tag does not match its start tag"},
        {"JsonDoesNotParse",
         "m.json",
         "{\"orientation\": \"orthogonal\",\n \"width\": }",
         {},
         "m.json:2:11: the JSON does not parse: unexpected '}'; expected '[', '{', or a literal"},
        {"JsonCutShort",
         "m.json",
         "{\"layers\": [1,\n 2",
         {},
         "m.json:2:3: the JSON does not parse: unexpected end of input; expected ']'"},
        {"JsonEmpty",
         "m.json",
         "",
         {},
         "m.json:1:1: the JSON does not parse: unexpected end of input; expected '[', '{', or a "
         "literal"},
        {"TsxDoesNotParse",
         "m.tmx",
         tmx("", "<tileset firstgid=\"1\" source=\"t.tsx\"/>"),
         {{"t.tsx", "<tileset name=\"t\" tilewidth=\"8\"\n tileheight=8>"}},
         "t.tsx:2:13: the XML does not parse: an attribute is malformed"},
        {"TsjDoesNotParse",
         "m.json",
         tmj("", "{\"firstgid\": 1, \"source\": \"t.tsj\"}"),
         {{"t.tsj", "{\"name\": \"t\",,}"}},
         "t.tsj:1:14: the JSON does not parse: unexpected ','; expected string literal"},
        {"JsonNotAnObject", "m.json", "[1, 2]", {}, "m.json: its root is not a JSON object"},
        {"XmlNotAMap",
         "m.tmx",
         "<tileset name=\"t\"/>",
         {},
         "m.tmx: its root element is <tileset>, not <map>"},
        {"TsxNotATileset",
         "m.tmx",
         tmx("", "<tileset firstgid=\"1\" source=\"t.tsx\"/>"),
         {{"t.tsx", tmx("")}},
         "t.tsx: its root element is <map>, not <tileset>"},
        {"JsonTilesetAsMap",
         "m.json",
         "{\"type\": \"tileset\", \"name\": \"t\"}",
         {},
         "m.json: its type is 'tileset', not 'map'"},
        // A tile set that cannot be loaded: as named and as looked for.
        {"MissingTileset",
         "maps/level.tmx",
         tmx(tmxLayer("Ground", 4, 3, tmxData("csv", gidsOf(12), 4)),
             "<tileset firstgid=\"1\" source=\"../sets/x.tsx\"/>"),
         {},
         "maps/level.tmx: tile set '../sets/x.tsx', looked for as 'maps/../sets/x.tsx': No such "
         "file or directory"},
        {"MissingTilesetJson",
         "m.json",
         tmj("", "{\"firstgid\": 1, \"source\": \"s/t.tsj\"}"),
         {},
         "m.json: tile set 's/t.tsj', looked for as 's/t.tsj': No such file or directory"},
        // Gids that name no tile, and where they are.
        {"GidPastEverySet",
         "m.tmx",
         withData(tmxData("csv", {1, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4)),
         {},
         "m.tmx: layer 'Ground': gid 17 at x 1, y 0 is past every tile set (the last, 'set', ends "
         "at gid 16)"},
        {"GidPastEverySetFlipped",
         "m.json",
         tmj(tmjLayer("Ground", 4, 3,
                      tmjData("array", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80000011}))),
         {},
         "m.json: layer 'Ground': gid 2147483665 at x 3, y 2 is past every tile set (the last, "
         "'set', ends at gid 16)"},
        {"GidInAGap",
         "m.tmx",
         tmx(tmxLayer("Ground", 4, 3, tmxData("csv", {1, 10, 13, 0, 0, 0, 6, 0, 0, 0, 0, 0}, 4)),
             "<tileset firstgid=\"1\" name=\"a\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"4\" "
             "columns=\"2\"><image source=\"a.png\"/></tileset>"
             "<tileset firstgid=\"10\" name=\"b\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"4\" "
             "columns=\"2\"><image source=\"b.png\"/></tileset>"),
         {},
         "m.tmx: layer 'Ground': gid 6 at x 2, y 1 is no tile of tile set 'a' (gids 1 to 4)"},
        {"GidBeforeEverySet",
         "m.tmx",
         tmx(tmxLayer("Ground", 4, 3, tmxData("csv", {5, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4)),
             "<tileset firstgid=\"5\" name=\"set\" tilewidth=\"8\" tileheight=\"8\" "
             "tilecount=\"4\" columns=\"2\"><image source=\"a.png\"/></tileset>"),
         {},
         "m.tmx: layer 'Ground': gid 3 at x 1, y 0 is before every tile set (the first, 'set', "
         "starts at gid 5)"},
        {"GidWithoutSets",
         "m.tmx",
         tmx(tmxLayer("Ground", 4, 3, tmxData("csv", {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 4)), ""),
         {},
         "m.tmx: layer 'Ground': gid 1 at x 0, y 1 names a tile, but the map has no tile set"},
        {"GidOfACollectionsGap",
         "m.tmx",
         tmx(tmxLayer("Ground", 4, 3, tmxData("csv", {1, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4)),
             "<tileset firstgid=\"1\" name=\"c\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"2\" "
             "columns=\"0\">"
             "<tile id=\"0\"><image source=\"a.png\"/></tile><tile id=\"2\"><image "
             "source=\"b.png\"/></tile></tileset>"),
         {},
         "m.tmx: layer 'Ground': gid 2 at x 2, y 0 is no tile of tile set 'c', which has no tile "
         "1"},
        {"GidPastACollection",
         "m.tmx",
         tmx(tmxLayer("Ground", 4, 3, tmxData("csv", {1, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4)),
             "<tileset firstgid=\"1\" name=\"c\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"2\" "
             "columns=\"0\">"
             "<tile id=\"0\"><image source=\"a.png\"/></tile><tile id=\"2\"><image "
             "source=\"b.png\"/></tile></tileset>"),
         {},
         "m.tmx: layer 'Ground': gid 4 at x 2, y 0 is past every tile set (the last, 'c', ends at "
         "gid 3)"},
        {"HexagonalBit",
         "m.tmx",
         withData(tmxData("csv", {0x10000001, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4)),
         {},
         "m.tmx: layer 'Ground': gid 268435457 at x 0, y 0 has the hexagonal 120-degree rotation "
         "bit "
         "(bit 28), which a tile of an orthogonal map cannot have"},
        {"GidInAChunk",
         "m.tmx",
         tmx(tmxLayer("Ground", 4, 3,
                      "<data encoding=\"csv\"><chunk x=\"-16\" y=\"-16\" width=\"2\" "
                      "height=\"2\">0,0,0,99</chunk></data>"),
             kTmxSet,
             "orientation=\"orthogonal\" width=\"4\" height=\"3\" tilewidth=\"8\" tileheight=\"8\" "
             "infinite=\"1\""),
         {},
         "m.tmx: layer 'Ground': gid 99 at x -15, y -15 is past every tile set (the last, 'set', "
         "ends at gid 16)"},
        // base64 that does not decode.
        {"Base64BadCharacter",
         "m.tmx",
         withData("<data encoding=\"base64\">AAAA*AAA</data>"),
         {},
         "m.tmx: layer 'Ground': its base64 data does not decode ('*' at character 5)"},
        {"Base64ControlByte",
         "m.tmx",
         withData("<data encoding=\"base64\">AA&#1;A</data>"),
         {},
         "m.tmx: layer 'Ground': its base64 data does not decode (byte 0x01 at character 3)"},
        {"Base64NulByte",
         "m.json",
         tmj(tmjLayer("Ground", 4, 3, "\"encoding\": \"base64\", \"data\": \"AAAA\\u0000AAA\"")),
         {},
         "m.json: layer 'Ground': its base64 data does not decode (byte 0x00 at character 5)"},
        {"Base64HighByte",
         "m.tmx",
         withData("<data encoding=\"base64\">AAAA\xc3\xa9"
                  "AA</data>"),
         {},
         "m.tmx: layer 'Ground': its base64 data does not decode (byte 0xC3 at character 5)"},
        {"Base64PaddingInside",
         "m.tmx",
         withData("<data encoding=\"base64\">A=AA</data>"),
         {},
         "m.tmx: layer 'Ground': its base64 data does not decode ('=' at character 2, inside its "
         "data)"},
        {"Base64AfterPadding",
         "m.tmx",
         withData("<data encoding=\"base64\">AA=A</data>"),
         {},
         "m.tmx: layer 'Ground': its base64 data does not decode ('A' at character 4, after its "
         "padding)"},
        {"Base64AfterAPaddedGroup",
         "m.tmx",
         withData("<data encoding=\"base64\">AA==\n AAAA</data>"),
         {},
         "m.tmx: layer 'Ground': its base64 data does not decode ('A' at character 5, after its "
         "padding)"},
        {"Base64PaddingAfterPadding",
         "m.tmx",
         withData("<data encoding=\"base64\">AA==\n=</data>"),
         {},
         "m.tmx: layer 'Ground': its base64 data does not decode ('=' at character 5, after its "
         "padding)"},
        {"Base64NotWhole",
         "m.json",
         tmj(tmjLayer("Ground", 4, 3, "\"encoding\": \"base64\", \"data\": \"AAAAA\"")),
         {},
         "m.json: layer 'Ground': its base64 data does not decode (5 characters, not a multiple of "
         "4)"},
        {"Base64PaddingMissing",
         "m.tmx",
         withData("<data encoding=\"base64\">" + base64(twelve).substr(0, 64) + "AA</data>"),
         {},
         "m.tmx: layer 'Ground': its base64 data does not decode (66 characters, not a multiple of "
         "4)"},
        // Compressed data that does not inflate, or not to the layer's size.
        {"ZlibCutShort",
         "m.tmx",
         withData(compressedData("zlib", zlibbed(twelve).substr(0, 10))),
         {},
         "m.tmx: layer 'Ground': its zlib data does not inflate (it is cut short)"},
        {"ZlibDamaged",
         "m.tmx",
         withData(compressedData("zlib", "\x78\x9c\xff\xff\xff\xff")),
         {},
         "m.tmx: layer 'Ground': its zlib data does not inflate (it is damaged)"},
        {"ZlibNotZlib",
         "m.tmx",
         withData(compressedData("zlib", gzipped(twelve))),
         {},
         "m.tmx: layer 'Ground': its zlib data does not inflate (it is damaged)"},
        {"ZlibTrailing",
         "m.tmx",
         withData(compressedData("zlib", zlibbed(twelve) + "xyz")),
         {},
         "m.tmx: layer 'Ground': its zlib data does not inflate (3 bytes follow its end)"},
        {"ZlibShort",
         "m.tmx",
         withData(compressedData("zlib", zlibbed(eleven))),
         {},
         "m.tmx: layer 'Ground': its data inflates to 44 bytes, not the 48 of its 4 x 3 tiles"},
        {"ZlibLong",
         "m.json",
         tmj(tmjLayer("Ground", 4, 3,
                      "\"encoding\": \"base64\", \"compression\": \"zlib\", \"data\": \"" +
                          base64(zlibbed(thirteen)) + "\"")),
         {},
         "m.json: layer 'Ground': its data inflates to more than the 48 bytes of its 4 x 3 tiles"},
        {"GzipCutShort",
         "m.tmx",
         withData(compressedData("gzip", gzipped(twelve).substr(0, 20))),
         {},
         "m.tmx: layer 'Ground': its gzip data does not inflate (it is cut short)"},
        {"GzipChecksumCut",
         "m.tmx",
         withData(compressedData("gzip", gzipped(twelve).substr(0, gzipped(twelve).size() - 1))),
         {},
         "m.tmx: layer 'Ground': its gzip data does not inflate (it is cut short)"},
        {"GzipNotGzip",
         "m.tmx",
         withData(compressedData("gzip", zlibbed(twelve))),
         {},
         "m.tmx: layer 'Ground': its gzip data does not inflate (it is damaged)"},
        {"GzipTrailing",
         "m.tmx",
         withData(compressedData("gzip", gzipped(twelve) + "x")),
         {},
         "m.tmx: layer 'Ground': its gzip data does not inflate (1 byte follows its end)"},
        {"GzipShort",
         "m.tmx",
         withData(compressedData("gzip", gzipped(eleven))),
         {},
         "m.tmx: layer 'Ground': its data inflates to 44 bytes, not the 48 of its 4 x 3 tiles"},
        {"GzipLong",
         "m.tmx",
         withData(compressedData("gzip", gzipped(thirteen))),
         {},
         "m.tmx: layer 'Ground': its data inflates to more than the 48 bytes of its 4 x 3 tiles"},
        {"ZstdCutShort",
         "m.tmx",
         withData(compressedData("zstd", zstded(twelve).substr(0, zstded(twelve).size() - 3))),
         {},
         "m.tmx: layer 'Ground': its zstd data does not inflate (it is cut short)"},
        {"ZstdDamaged",
         "m.tmx",
         withData(compressedData("zstd", std::string("\x28\xb5\x2f\xfd\x08\x00\x01\x00\x00", 9))),
         {},
         "m.tmx: layer 'Ground': its zstd data does not inflate (it is damaged)"},
        {"ZstdNotZstd",
         "m.tmx",
         withData(compressedData("zstd", zlibbed(twelve))),
         {},
         "m.tmx: layer 'Ground': its zstd data does not inflate (it is damaged)"},
        {"ZstdTrailing",
         "m.tmx",
         withData(compressedData("zstd", zstded(twelve) + "xy")),
         {},
         "m.tmx: layer 'Ground': its zstd data does not inflate (2 bytes follow its end)"},
        {"ZstdShort",
         "m.tmx",
         withData(compressedData("zstd", zstded(eleven))),
         {},
         "m.tmx: layer 'Ground': its data inflates to 44 bytes, not the 48 of its 4 x 3 tiles"},
        {"ZstdLong",
         "m.tmx",
         withData(compressedData("zstd", zstded(thirteen))),
         {},
         "m.tmx: layer 'Ground': its data inflates to more than the 48 bytes of its 4 x 3 tiles"},
        {"ZstdWindowTooLarge",
         "m.tmx",
         withData(compressedData("zstd", zstdStreamed(twelve, 25))),
         {},
         "m.tmx: layer 'Ground': its zstd data does not inflate (it asks for a window larger than "
         "16 "
         "MiB and than its layer needs)"},
        {"ZstdTwoFramesLong",
         "m.tmx",
         withData(compressedData("zstd", zstded(twelve) + zstded(twelve))),
         {},
         "m.tmx: layer 'Ground': its data inflates to more than the 48 bytes of its 4 x 3 tiles"},
        {"InflatesToFarLess",
         "m.tmx",
         tmx(tmxLayer("Ground", 100, 100, compressedData("zlib", zlibbed(littleEndian({1}))))),
         {},
         "m.tmx: layer 'Ground': its data inflates to 4 bytes, not the 40000 of its 100 x 100 "
         "tiles"},
        {"InflatesToNothing",
         "m.tmx",
         withData(compressedData("zlib", zlibbed(""))),
         {},
         "m.tmx: layer 'Ground': its data inflates to 0 bytes, not the 48 of its 4 x 3 tiles"},
        // Data of another size than the layer's.
        {"CsvShort",
         "m.tmx",
         withData(tmxData("csv", gidsOf(11), 4)),
         {},
         "m.tmx: layer 'Ground': its data has 11 tiles, not the 12 of its 4 x 3 tiles"},
        {"CsvLong",
         "m.tmx",
         withData(tmxData("csv", gidsOf(13), 4)),
         {},
         "m.tmx: layer 'Ground': its data has 13 tiles, not the 12 of its 4 x 3 tiles"},
        {"CsvNone",
         "m.tmx",
         withData("<data encoding=\"csv\">\n  </data>"),
         {},
         "m.tmx: layer 'Ground': its data has 0 tiles, not the 12 of its 4 x 3 tiles"},
        {"XmlTilesShort",
         "m.tmx",
         withData(tmxData("xml", gidsOf(11), 4)),
         {},
         "m.tmx: layer 'Ground': its data has 11 tiles, not the 12 of its 4 x 3 tiles"},
        {"XmlTilesLong",
         "m.tmx",
         withData(tmxData("xml", gidsOf(13), 4)),
         {},
         "m.tmx: layer 'Ground': its data has 13 tiles, not the 12 of its 4 x 3 tiles"},
        {"JsonArrayOfOne",
         "m.json",
         tmj(tmjLayer("Ground", 4, 3, tmjData("array", gidsOf(1)))),
         {},
         "m.json: layer 'Ground': its data has 1 tile, not the 12 of its 4 x 3 tiles"},
        {"JsonArrayLong",
         "m.json",
         tmj(tmjLayer("Ground", 4, 3, tmjData("array", gidsOf(13)))),
         {},
         "m.json: layer 'Ground': its data has 13 tiles, not the 12 of its 4 x 3 tiles"},
        {"Base64Short",
         "m.tmx",
         withData(tmxData("base64", gidsOf(11), 4)),
         {},
         "m.tmx: layer 'Ground': its data decodes to 44 bytes, not the 48 of its 4 x 3 tiles"},
        {"Base64Long",
         "m.json",
         tmj(tmjLayer("Ground", 4, 3, tmjData("base64", gidsOf(13)))),
         {},
         "m.json: layer 'Ground': its data decodes to 52 bytes, not the 48 of its 4 x 3 tiles"},
        {"ChunkShort",
         "m.tmx",
         tmx(tmxLayer("Ground", 4, 3,
                      "<data encoding=\"csv\"><chunk x=\"-16\" y=\"0\" width=\"2\" "
                      "height=\"2\">1,2,3</chunk></data>"),
             kTmxSet,
             "orientation=\"orthogonal\" width=\"4\" height=\"3\" tilewidth=\"8\" tileheight=\"8\" "
             "infinite=\"1\""),
         {},
         "m.tmx: layer 'Ground', chunk at -16, 0: its data has 3 tiles, not the 4 of its 2 x 2 "
         "tiles"},
        // CSV entries that are not gids.
        {"CsvNotANumber",
         "m.tmx",
         withData("<data encoding=\"csv\">1,2,x,4,5,6,7,8,9,10,11,12</data>"),
         {},
         "m.tmx: layer 'Ground': its CSV data's entry 3 is 'x', not a gid"},
        {"CsvEmptyEntry",
         "m.tmx",
         withData("<data encoding=\"csv\">1,,3,4,5,6,7,8,9,10,11,12</data>"),
         {},
         "m.tmx: layer 'Ground': its CSV data's entry 2 is empty, not a gid"},
        {"CsvTrailingComma",
         "m.tmx",
         withData("<data encoding=\"csv\">1,2,3,4,5,6,7,8,9,10,11,12,\n</data>"),
         {},
         "m.tmx: layer 'Ground': its CSV data's entry 13 is empty, not a gid"},
        {"CsvTwoInOne",
         "m.tmx",
         withData("<data encoding=\"csv\">1 2,3,4,5,6,7,8,9,10,11,12</data>"),
         {},
         "m.tmx: layer 'Ground': its CSV data's entry 1 is '1 2', not a gid"},
        {"CsvTooLarge",
         "m.tmx",
         withData("<data encoding=\"csv\">4294967296,2,3,4,5,6,7,8,9,10,11,12</data>"),
         {},
         "m.tmx: layer 'Ground': its CSV data's entry 1 is '4294967296', not a gid"},
        {"CsvNegative",
         "m.tmx",
         withData("<data encoding=\"csv\">1,-2,3,4,5,6,7,8,9,10,11,12</data>"),
         {},
         "m.tmx: layer 'Ground': its CSV data's entry 2 is '-2', not a gid"},
        {"JsonEntryNotAGid",
         "m.json",
         tmj(tmjLayer("Ground", 4, 3, "\"data\": [1, 2, 1.5, 0, 0, 0, 0, 0, 0, 0, 0, 0]")),
         {},
         "m.json: layer 'Ground': its data's entry 3 is 1.5, not a gid"},
        // Orientations other than orthogonal.
        {"Isometric",
         "m.tmx",
         tmx("", kTmxSet,
             "orientation=\"isometric\" width=\"4\" height=\"3\" tilewidth=\"8\" tileheight=\"8\""),
         {},
         "m.tmx: the map is isometric: only orthogonal maps are read"},
        {"Staggered",
         "m.json",
         tmj("", kJsonSet, "\"orientation\": \"staggered\", \"width\": 4"),
         {},
         "m.json: the map is staggered: only orthogonal maps are read"},
        {"OrientationOfControlBytes",
         "m.json",
         tmj("", kJsonSet, "\"orientation\": \"iso\\u001b\\u007f\", \"width\": 4"),
         {},
         "m.json: the map is iso\\x1B\\x7F: only orthogonal maps are read"},
        {"NoOrientation",
         "m.tmx",
         tmx("", kTmxSet, "width=\"4\" height=\"3\" tilewidth=\"8\" tileheight=\"8\""),
         {},
         "m.tmx: the map has no orientation: only orthogonal maps are read"},
        // Encodings and compressions that are not Tiled's.
        {"UnknownEncoding",
         "m.tmx",
         withData("<data encoding=\"base32\">AAAA</data>"),
         {},
         "m.tmx: layer 'Ground': its data's encoding 'base32' is not one Tiled writes (csv or "
         "base64)"},
        {"UnknownEncodingJson",
         "m.json",
         tmj(tmjLayer("Ground", 4, 3, "\"encoding\": \"hex\", \"data\": \"00\"")),
         {},
         "m.json: layer 'Ground': its data's encoding 'hex' is not one Tiled writes (csv or "
         "base64)"},
        {"UnknownCompression",
         "m.tmx",
         withData("<data encoding=\"base64\" compression=\"lz4\">AAAA</data>"),
         {},
         "m.tmx: layer 'Ground': its data's compression 'lz4' is not one Tiled writes (zlib, gzip "
         "or zstd)"},
        {"CompressedCsv",
         "m.tmx",
         withData("<data encoding=\"csv\" compression=\"zlib\">1</data>"),
         {},
         "m.tmx: layer 'Ground': its data's compression 'zlib' is for base64 data, not csv"},
        {"CompressedTiles",
         "m.tmx",
         withData("<data compression=\"gzip\"><tile/></data>"),
         {},
         "m.tmx: layer 'Ground': its data's compression 'gzip' is for base64 data, not XML <tile> "
         "elements"},
        {"CompressedArray",
         "m.json",
         tmj(tmjLayer("Ground", 4, 3, "\"compression\": \"zstd\", \"data\": [1]")),
         {},
         "m.json: layer 'Ground': its data's compression 'zstd' is for base64 data, not an array"},
        // Tile sets whose tiles are not the map's size.
        {"TileSizeEmbedded",
         "m.tmx",
         tmx(tmxLayer("Ground", 4, 3, tmxData("csv", gidsOf(12), 4)),
             "<tileset firstgid=\"1\" name=\"set\" tilewidth=\"16\" tileheight=\"8\"><image "
             "source=\"a.png\"/></tileset>"),
         {},
         "m.tmx: tile set 'set' has tiles of 16 x 8, not the map's 8 x 8"},
        {"TileSizeExternal",
         "m.json",
         tmj(tmjLayer("Ground", 4, 3, tmjData("array", gidsOf(12))),
             "{\"firstgid\": 1, \"source\": \"s/t.tsx\"}"),
         {{"s/t.tsx", "<tileset name=\"walls\" tilewidth=\"64\" tileheight=\"64\"><image "
                      "source=\"w.png\"/></tileset>"}},
         "m.json: tile set 'walls' (s/t.tsx) has tiles of 64 x 64, not the map's 8 x 8"},
        // No tile layer.
        {"OnlyObjects",
         "m.tmx",
         tmx("<objectgroup name=\"o\"/><group name=\"g\"><imagelayer name=\"i\"/></group>"),
         {},
         "m.tmx: the map has no tile layer"},
        {"NoLayers", "m.json", "{" + kJsonHead + "}", {}, "m.json: the map has no tile layer"},
        // Layers larger than a layer may be.
        {"LayerTooLarge",
         "m.tmx",
         tmx(tmxLayer("Ground", 4097, 4096, "<data encoding=\"csv\">0</data>")),
         {},
         "m.tmx: layer 'Ground' is 4097 x 4096 tiles, more than the 16777216 a layer may have"},
        {"ChunksSpanTooMuch",
         "m.json",
         tmj("{\"type\": \"tilelayer\", \"name\": \"Ground\", \"chunks\": [{\"x\": 0, \"y\": 0, "
             "\"width\": 16, \"height\": 16, \"data\": []},"
             " {\"x\": 0, \"y\": 1048576, \"width\": 16, \"height\": 16, \"data\": []}]}",
             kJsonSet,
             "\"orientation\": \"orthogonal\", \"width\": 4, \"height\": 3, \"tilewidth\": 8, "
             "\"tileheight\": 8, \"infinite\": true"),
         {},
         "m.json: layer 'Ground': its chunks span 16 x 1048592 tiles, more than the 16777216 a "
         "layer may have"},
        // Fields that are missing or not what Tiled writes.
        {"MapWithoutWidth",
         "m.tmx",
         tmx("", kTmxSet,
             "orientation=\"orthogonal\" height=\"3\" tilewidth=\"8\" tileheight=\"8\""),
         {},
         "m.tmx: the map has no width"},
        {"LayerWidthNotWhole",
         "m.tmx",
         tmx("<layer name=\"Ground\" width=\"4.0\" height=\"3\"><data "
             "encoding=\"csv\">0</data></layer>"),
         {},
         "m.tmx: width '4.0' of layer 'Ground' is not a whole number from 0 to 4294967295"},
        {"MapTileWidthZero",
         "m.tmx",
         tmx("", kTmxSet,
             "orientation=\"orthogonal\" width=\"4\" height=\"3\" tilewidth=\"0\" "
             "tileheight=\"8\""),
         {},
         "m.tmx: tilewidth '0' of the map is not a whole number from 1 to 4294967295"},
        {"FirstGidZero",
         "m.tmx",
         tmx("", "<tileset firstgid=\"0\" source=\"t.tsx\"/>"),
         {},
         "m.tmx: firstgid '0' of a tile set of the map is not a whole number from 1 to 4294967295"},
        {"BadKeyColour",
         "m.tmx",
         tmx("", "<tileset firstgid=\"1\" name=\"set\" tilewidth=\"8\" tileheight=\"8\"><image "
                 "source=\"a.png\" trans=\"ff00f\"/></tileset>"),
         {},
         "m.tmx: trans 'ff00f' of the image of tile set 'set' is not a colour RRGGBB"},
        {"BadKeyColourJson",
         "m.json",
         tmj("", "{\"firstgid\": 1, \"name\": \"set\", \"tilewidth\": 8, \"tileheight\": 8, "
                 "\"image\": \"a.png\", \"transparentcolor\": \"#ff00fg\"}"),
         {},
         "m.json: transparentcolor '#ff00fg' of tile set 'set' is not a colour #RRGGBB"},
        {"InfiniteNotABool",
         "m.tmx",
         tmx("", kTmxSet, kTmxHead.substr(0, kTmxHead.size() - 3) + "\"yes\""),
         {},
         "m.tmx: infinite 'yes' of the map is not 0 or 1"},
        {"JsonWidthAString",
         "m.json",
         tmj("", kJsonSet, "\"orientation\": \"orthogonal\", \"width\": \"4\""),
         {},
         "m.json: width \"4\" of the map is not a whole number from 0 to 4294967295"},
        // A value nested deeper than a message shows is named by its kind
        // (written out, it overflowed the stack).
        {"JsonWidthNestedDeep",
         "m.json",
         tmj("", kJsonSet,
             "\"orientation\": \"orthogonal\", \"width\": " + std::string(200000, '[') + std::string(200000, ']')),
         {},
         "m.json: width [...] of the map is not a whole number from 0 to 4294967295"},
        // Layers each within a layer's most, but more than a map's together:
        // the fifth of 4096 x 4096 (each two chunks far apart) refused before
        // its memory is taken.
        {"MapOfTooManyTiles",
         "m.tmx",
         tmx([] {
             std::string layers;
             for (const char *name : {"a", "b", "c", "d", "e"})
                 layers += std::string("<layer name=\"") + name +
                           "\" width=\"1\" height=\"1\"><data encoding=\"csv\">"
                           "<chunk x=\"0\" y=\"0\" width=\"1\" height=\"1\">1</chunk>"
                           "<chunk x=\"4095\" y=\"4095\" width=\"1\" height=\"1\">1</chunk></data></layer>";
             return layers;
         }(), kTmxSet, kTmxHead.substr(0, kTmxHead.size() - 3) + "\"1\""),
         {},
         "m.tmx: layer 'e': its chunks span 4096 x 4096 tiles, and the map's layers would then have 83886080, more "
         "than the 67108864 a map may have"},
        {"JsonVisibleANumber",
         "m.json",
         tmj(tmjLayer("Ground", 4, 3, tmjData("array", gidsOf(12)), ", \"visible\": 1")),
         {},
         "m.json: visible 1 of layer 'Ground' is not true or false"},
        {"JsonDataAString",
         "m.json",
         tmj(tmjLayer("Ground", 4, 3, "\"data\": \"AAAA\"")),
         {},
         "m.json: layer 'Ground': its data is not an array of gids"},
        {"JsonBase64NotAString",
         "m.json",
         tmj(tmjLayer("Ground", 4, 3, "\"encoding\": \"base64\", \"data\": [1]")),
         {},
         "m.json: layer 'Ground': its data is not a string of base64"},
        {"JsonLayerType",
         "m.json",
         tmj("{\"type\": \"weird\", \"name\": \"X\"}"),
         {},
         "m.json: layer 'X': its type 'weird' is not one Tiled writes (tilelayer, objectgroup, "
         "imagelayer or group)"},
        {"LayerWithoutData",
         "m.tmx",
         tmx("<layer name=\"Ground\" width=\"4\" height=\"3\"/>"),
         {},
         "m.tmx: layer 'Ground' has no data"},
        {"JsonLayerWithoutData",
         "m.json",
         tmj("{\"type\": \"tilelayer\", \"name\": \"Ground\", \"width\": 4, \"height\": 3}"),
         {},
         "m.json: layer 'Ground' has no data"},
        {"DataOutsideChunks",
         "m.tmx",
         tmx(tmxLayer("Ground", 4, 3, tmxData("csv", gidsOf(12), 4)), kTmxSet,
             kTmxHead.substr(0, kTmxHead.size() - 3) + "\"1\""),
         {},
         "m.tmx: layer 'Ground': its data is outside chunks, in an infinite map"},
        {"TilesOutsideChunks",
         "m.tmx",
         tmx(tmxLayer("Ground", 4, 3, "<data>\n <tile gid=\"1\"/>\n</data>"), kTmxSet,
             kTmxHead.substr(0, kTmxHead.size() - 3) + "\"1\""),
         {},
         "m.tmx: layer 'Ground': its data is outside chunks, in an infinite map"},
        {"DataOutsideChunksJson",
         "m.json",
         tmj(tmjLayer("Ground", 4, 3, tmjData("array", gidsOf(12))), kJsonSet,
             kJsonHead.substr(0, kJsonHead.size() - 5) + "true"),
         {},
         "m.json: layer 'Ground': its data is outside chunks, in an infinite map"},
        {"JsonChunkBeforeEveryPlace",
         "m.json",
         tmj("{\"type\": \"tilelayer\", \"name\": \"Ground\", \"chunks\": [{\"x\": -2147483649, "
             "\"y\": 0, \"width\": 1, \"height\": 1, \"data\": [1]}]}",
             kJsonSet, kJsonHead.substr(0, kJsonHead.size() - 5) + "true"),
         {},
         "m.json: x -2147483649 of chunk 1 of layer 'Ground' is not a whole number from "
         "-2147483648 to 2147483647"},
        {"ChunkWithoutX",
         "m.tmx",
         tmx(tmxLayer(
                 "Ground", 4, 3,
                 "<data encoding=\"csv\"><chunk y=\"0\" width=\"1\" height=\"1\">1</chunk></data>"),
             kTmxSet, kTmxHead.substr(0, kTmxHead.size() - 3) + "\"1\""),
         {},
         "m.tmx: chunk 1 of layer 'Ground' has no x"},
        {"XmlTileGidBad",
         "m.tmx",
         tmx(tmxLayer("Ground", 2, 1, "<data><tile/><tile gid=\"-1\"/></data>")),
         {},
         "m.tmx: gid '-1' of tile 2 of layer 'Ground' is not a whole number from 0 to 4294967295"},
        // Animations of tiles a set does not have.
        {"AnimationFrameMissing",
         "m.tmx",
         tmx("", "<tileset firstgid=\"1\" name=\"set\" tilewidth=\"8\" tileheight=\"8\" "
                 "tilecount=\"16\" columns=\"4\"><image source=\"a.png\"/>"
                 "<tile id=\"1\"><animation><frame tileid=\"2\" duration=\"10\"/><frame "
                 "tileid=\"16\" duration=\"10\"/></animation></tile></tileset>"),
         {},
         "m.tmx: tile set 'set': the animation of tile 1 shows tile 16, which it does not have"},
        {"AnimationOfAMissingTile",
         "m.json",
         tmj("", "{\"firstgid\": 1, \"source\": \"t.tsj\"}"),
         {{"t.tsj", "{\"name\": \"c\", \"tilewidth\": 8, \"tileheight\": 8, \"tiles\": [{\"id\": "
                    "0, \"image\": \"a.png\"}, "
                    "{\"id\": 4, \"animation\": [{\"tileid\": 0, \"duration\": 10}]}]}"}},
         "t.tsj: tile set 'c' has an animation for tile 4, which it does not have"},
        {"FrameWithoutDuration",
         "m.tmx",
         tmx("", "<tileset firstgid=\"1\" name=\"set\" tilewidth=\"8\" tileheight=\"8\"><image "
                 "source=\"a.png\"/>"
                 "<tile id=\"1\"><animation><frame tileid=\"2\"/></animation></tile></tileset>"),
         {},
         "m.tmx: frame 1 of the animation of tile 1 of tile set 'set' has no duration"},
    };
    return cases;
}

class TiledErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(TiledErrors, ItsMessage) {
    const ErrorCase &c = GetParam();
    Served served;
    served.files = c.files;
    const Read read = readText(c.path, c.text, served);
    EXPECT_EQ(errorText(read), c.expected) << c.text;
    EXPECT_FALSE(read.ok);
    // A failed read leaves nothing of the map behind.
    EXPECT_TRUE(read.map.layers.empty() && read.map.tilesets.empty() && read.map.files.empty());
}

INSTANTIATE_TEST_SUITE_P(Each, TiledErrors, testing::ValuesIn(errorCases()),
                         [](const testing::TestParamInfo<ErrorCase> &info) {
                             return info.param.name;
                         });

// A layer of 1000 x 1000 tiles in every encoding, read well within a
// second (a bound that only work growing faster than the data would pass,
// looser in the slow builds).
TEST(TiledSpeed, AMillionTilesInEveryEncoding) {
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    const double bound = 1.0;
#else
    const double bound = 10.0;
#endif
    const uint32_t side = 1000;
    std::vector<uint32_t> gids(size_t(side) * side);
    for (size_t i = 0; i < gids.size(); ++i)
        gids[i] = uint32_t((i * 2654435761u) % 17) | (i % 7 == 0 ? kTiledFlipH : 0);
    const std::string head = "orientation=\"orthogonal\" width=\"1000\" height=\"1000\" "
                             "tilewidth=\"8\" tileheight=\"8\"";
    const std::string jsonHead = "\"orientation\": \"orthogonal\", \"width\": 1000, \"height\": "
                                 "1000, \"tilewidth\": 8, \"tileheight\": 8";
    std::vector<std::pair<std::string, std::string>> maps;
    for (const char *form : kTmxForms)
        maps.push_back({std::string(form) + ".tmx",
                        tmx(tmxLayer("L", side, side, tmxData(form, gids, side)), kTmxSet, head)});
    for (const char *form : kJsonForms)
        maps.push_back({std::string(form) + ".json",
                        tmj(tmjLayer("L", side, side, tmjData(form, gids)), kJsonSet, jsonHead)});
    for (const auto &map : maps) {
        const auto start = std::chrono::steady_clock::now();
        const Read read = readText(map.first, map.second);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(read.ok) << map.first << ": " << errorText(read);
        EXPECT_TRUE(read.map.layers[0].gids == gids) << map.first;
        EXPECT_LT(seconds, bound) << map.first;
        std::printf("%-12s %8zu bytes %.3f s\n", map.first.c_str(), map.second.size(), seconds);
    }
}

// The example maps the tiled package installs, copied with the gzipped
// ones unpacked: the orthogonal ones read (the facts below read from their
// XML by hand), the others refused by their orientation, the one of 31-dot
// tiles with a set of 64 refused for it, those of object layers only
// refused for having no tile layer.
class TiledExamples : public testing::Test {
  protected:
    TempDir dir;
    void SetUp() override {
        const char *given = std::getenv("QUARVO_TILED_EXAMPLES");
        const fs::path examples = given ? given : "/usr/share/doc/tiled/examples";
        if (!fs::is_directory(examples)) {
            const char *require = std::getenv("QUARVO_REQUIRE_ALL");
            if (require && std::string(require) == "1")
                FAIL() << "required tool missing: the tiled package's examples (" << examples
                       << ")";
            GTEST_SKIP() << "no example maps at " << examples << " (the tiled package)";
        }
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(examples)) {
            const fs::path relative = fs::relative(entry.path(), examples);
            fs::path target = fs::path(dir.path) / relative;
            if (entry.is_directory()) {
                fs::create_directories(target);
                continue;
            }
            if (target.extension() != ".gz") {
                fs::copy_file(entry.path(), target);
                continue;
            }
            target.replace_extension();
            gzFile in = gzopen(entry.path().c_str(), "rb");
            ASSERT_TRUE(in) << entry.path();
            std::string bytes;
            char block[4096];
            for (int got; (got = gzread(in, block, sizeof block)) > 0;)
                bytes.append(block, size_t(got));
            gzclose(in);
            writeFile(target.string(), bytes);
        }
    }
    Read read(const std::string &name) { return readDisk(dir / name); }
    std::vector<std::string> layerNames(const TiledMap &map) {
        std::vector<std::string> names;
        for (const TiledLayer &layer : map.layers)
            names.push_back(layer.name + (layer.visible ? "" : " (hidden)"));
        return names;
    }
};

TEST_F(TiledExamples, OrthogonalMapsRead) {
    struct Example {
        const char *name;
        uint32_t width, height, tile;
        std::vector<std::string> layers, skipped, ignored;
        std::vector<std::pair<uint32_t, std::string>> sets; // firstgid, name
    };
    const Example examples[] = {
        {"desert.tmx", 40, 40, 32, {"Ground"}, {}, {}, {{1, "Desert"}}},
        {"orthogonal-outside.tmx",
         45,
         31,
         16,
         {"Ground", "Fringe"},
         {"object layer 'Objects'"},
         {},
         {{1, "outdoor"}}},
        {"rpg/island.tmx",
         58,
         47,
         16,
         {"Ground", "Fringe", "Over"},
         {"object layer 'Objects'"},
         {},
         {{1, "beach_tileset"}}},
        {"sewers.tmx", 50, 50, 24, {"Bottom", "Top"}, {}, {"opacity"}, {{1, "sewer_tileset"}}},
        {"sewer_automap/sewers.tmx",
         31,
         31,
         24,
         {"set"},
         {},
         {},
         {{1, "rules_sewers"}, {7, "sewer_tileset"}}},
        {"sewer_automap/rule_001.tmx",
         7,
         3,
         24,
         {"Regions", "Input_set", "Output_Ground"},
         {},
         {},
         {{1, "sewer_tileset"}, {73, "rules_sewers"}}},
        {"sewer_automap/rule_002.tmx",
         8,
         5,
         24,
         {"Regions", "Input_set", "Output_Ground (hidden)"},
         {},
         {},
         {{1, "sewer_tileset"}, {73, "rules_sewers"}}},
        {"sewer_automap/rule_006.tmx",
         7,
         5,
         24,
         {"Regions", "Input_set", "InputNot_set", "Output_Ground (hidden)", "Output_Over (hidden)",
          "Output_Over2 (hidden)"},
         {},
         {"opacity"},
         {{1, "sewer_tileset"}, {73, "rules_sewers"}}},
        // Two layers of one name: both come through, in their order.
        {"sewer_automap/rule_007.tmx",
         7,
         7,
         24,
         {"Regions", "Input_set", "InputNot_set", "InputNot_set (hidden)",
          "Output_Ground (hidden)"},
         {},
         {},
         {{1, "sewer_tileset"}, {73, "rules_sewers"}}},
        {"sewer_automap/rule_008.tmx",
         4,
         4,
         24,
         {"regions_input", "regions_output", "input_Over"},
         {"object layer 'output_GroundEffects'"},
         {},
         {{1, "sewer_tileset"}, {73, "rules_sewers"}}},
        {"sewer_automap/rule_009.tmx",
         4,
         3,
         24,
         {"regions", "input_Ground"},
         {"object layer 'output_GroundEffects'"},
         {},
         {{1, "sewer_tileset"}, {73, "rules_sewers"}}},
    };
    for (const Example &example : examples) {
        const Read got = read(example.name);
        ASSERT_TRUE(got.ok) << example.name << ": " << errorText(got);
        EXPECT_EQ(got.map.width, example.width) << example.name;
        EXPECT_EQ(got.map.height, example.height) << example.name;
        EXPECT_EQ(got.map.tileWidth, example.tile) << example.name;
        EXPECT_EQ(got.map.tileHeight, example.tile) << example.name;
        EXPECT_EQ(layerNames(got.map), example.layers) << example.name;
        EXPECT_EQ(got.map.skipped, example.skipped) << example.name;
        EXPECT_EQ(got.map.ignored, example.ignored) << example.name;
        std::vector<std::pair<uint32_t, std::string>> sets;
        for (const TiledTileset &set : got.map.tilesets)
            sets.push_back({set.firstGid, set.name});
        EXPECT_EQ(sets, example.sets) << example.name;
    }
}

// Facts of the examples' tile sets and data, read from their files by hand
// (and the first row of desert.tmx's layer decoded apart from the reader,
// with Python's zlib and base64).
TEST_F(TiledExamples, TheirTileSetsAndData) {
    const Read desert = read("desert.tmx");
    ASSERT_TRUE(desert.ok) << errorText(desert);
    const TiledTileset &sand = desert.map.tilesets.at(0);
    EXPECT_EQ(sand.file, dir / "desert.tsx");
    EXPECT_EQ(sand.imagePath, dir / "tmw_desert_spacing.png");
    EXPECT_EQ(sand.imageWidth, 265u);
    EXPECT_EQ(sand.imageHeight, 199u);
    EXPECT_EQ(sand.margin, 1u);
    EXPECT_EQ(sand.spacing, 1u);
    EXPECT_EQ(sand.tileCount, 48u);
    EXPECT_EQ(sand.columns, 8u);
    const std::vector<uint32_t> firstRow = {30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30,
                                            30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 14, 15, 16, 30,
                                            30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30};
    ASSERT_EQ(desert.map.layers.at(0).gids.size(), 1600u);
    EXPECT_EQ(std::vector<uint32_t>(desert.map.layers[0].gids.begin(),
                                    desert.map.layers[0].gids.begin() + 40),
              firstRow);

    const Read island = read("rpg/island.tmx");
    ASSERT_TRUE(island.ok) << errorText(island);
    const TiledTileset &beach = island.map.tilesets.at(0);
    EXPECT_EQ(beach.file, dir / "rpg/beach_tileset.tsx");
    EXPECT_EQ(beach.imagePath, dir / "rpg/beach_tileset.png");
    EXPECT_EQ(beach.tileCount, 936u);
    EXPECT_EQ(beach.columns, 36u);
    ASSERT_EQ(beach.animations.size(), 2u);
    EXPECT_EQ(beach.animations[0].tile, 37u);
    ASSERT_EQ(beach.animations[0].frames.size(), 4u);
    const uint32_t frames[] = {37, 46, 55, 64};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(beach.animations[0].frames[i].tile, frames[i]);
        EXPECT_EQ(beach.animations[0].frames[i].duration, 1000u);
    }
    EXPECT_EQ(beach.animations[1].tile, 148u);

    // No tilecount in the file: 8 x 9 tiles of 24 in an image of 192 x 217;
    // a key colour.
    const Read sewers = read("sewers.tmx");
    ASSERT_TRUE(sewers.ok) << errorText(sewers);
    const TiledTileset &sewer = sewers.map.tilesets.at(0);
    EXPECT_EQ(sewer.tileCount, 72u);
    EXPECT_EQ(sewer.columns, 8u);
    EXPECT_TRUE(sewer.keyed);
    EXPECT_EQ(sewer.key[0], 0xFF);
    EXPECT_EQ(sewer.key[1], 0x00);
    EXPECT_EQ(sewer.key[2], 0xFF);
    // rule_009's layers, 4 x 3, decoded apart from the reader.
    const Read rule = read("sewer_automap/rule_009.tmx");
    ASSERT_TRUE(rule.ok) << errorText(rule);
    EXPECT_EQ(rule.map.layers.at(0).gids,
              (std::vector<uint32_t>{0, 0, 0, 0, 0, 76, 76, 0, 0, 0, 0, 0}));
    EXPECT_EQ(rule.map.layers.at(1).gids,
              (std::vector<uint32_t>{0, 0, 0, 0, 0, 34, 42, 0, 0, 0, 0, 0}));
    EXPECT_EQ(rule.map.tilesets.at(0).imagePath, dir / "sewer_automap/../sewer_tileset.png");
}

TEST_F(TiledExamples, TheOthersRefused) {
    const struct {
        const char *name, *what;
    } refused[] = {
        {"hexagonal-mini.tmx", "the map is hexagonal: only orthogonal maps are read"},
        {"test_hexagonal_tile_60x60x30.tmx", "the map is hexagonal: only orthogonal maps are read"},
        {"isometric_grass_and_water.tmx", "the map is isometric: only orthogonal maps are read"},
        {"isometric_staggered_grass_and_water.tmx",
         "the map is staggered: only orthogonal maps are read"},
        {"perspective_walls.tmx", "tile set 'perspective_walls' (DIR/perspective_walls.tsx) has "
                                  "tiles of 64 x 64, not the map's 31 x 31"},
        {"sticker-knight/map/sandbox.tmx", "the map has no tile layer"},
        {"sticker-knight/map/sandbox2.tmx", "the map has no tile layer"},
        {"sticker-knight/ui/title.json", "the map has no tile layer"},
    };
    for (const auto &map : refused) {
        std::string what = map.what;
        const size_t at = what.find("DIR");
        if (at != std::string::npos)
            what.replace(at, 3, dir.path);
        EXPECT_EQ(errorText(read(map.name)), dir / map.name + ": " + what);
    }
}

// A map read where it lies (readTiledMapInPlace: the bytes are the reader's
// to change, the XML parsed without a copy) is the map read from a copy:
// the same record, or the same failure, its line and column apart (which
// the changed bytes no longer tell: the caller reads the file again for
// the message of a failure). The fixtures, a map in every encoding, every error case, and every
// prefix of a fixture as it is, with CRLF line ends and with a BOM, so that
// each way a file can end is met.
TEST(TiledInPlace, TheSameAsReadFromACopy) {
    size_t read = 0, failed = 0;
    auto check = [&](const std::string &path, const std::string &text, const Served &served) {
        Served first = served, second = served;
        const Read copied = readText(path, text, first);
        std::string bytes = text;
        Read inPlace;
        inPlace.ok = readTiledMapInPlace(path, reinterpret_cast<unsigned char *>(&bytes[0]), bytes.size(),
                                         serve, &second, inPlace.map, inPlace.error);
        ASSERT_EQ(inPlace.ok, copied.ok) << path << ": " << errorText(copied) << "\n" << text;
        if (copied.ok) {
            EXPECT_EQ(describe(inPlace.map), describe(copied.map)) << path << "\n" << text;
            ++read;
        } else {
            // XML that does not parse may be told another fault where it
            // ends: its message is the copy's, which the caller reads.
            if (copied.error.line == 0) {
                EXPECT_EQ(errorText(inPlace), errorText(copied)) << text;
            }
            ++failed;
        }
        EXPECT_EQ(second.asked, first.asked) << path;
    };
    Served disk;
    disk.disk = true;
    std::string level;
    for (const fs::directory_entry &entry : fs::directory_iterator(kFixtures)) {
        const std::string path = entry.path().string();
        if (entry.path().extension() == ".tmx" || entry.path().extension() == ".json")
            check(path, readFile(path), disk);
        if (entry.path().filename() == "level-csv.tmx")
            level = path;
    }
    for (const char *form : kTmxForms)
        check(std::string(form) + ".tmx", tmx(tmxLayer("L", 5, 3, tmxData(form, gidsOf(15), 5))), Served());
    for (const ErrorCase &c : errorCases()) {
        Served served;
        served.files = c.files;
        check(c.path, c.text, served);
    }
    ASSERT_FALSE(level.empty());
    const std::string text = readFile(level);
    std::string crlf;
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string &whole : {text, crlf, "\xEF\xBB\xBF" + text})
        for (size_t size = 1; size <= whole.size(); ++size)
            check(level, whole.substr(0, size), disk);
    // Both ways met often.
    EXPECT_GT(read, 20u);
    EXPECT_GT(failed, 1000u);
}

} // namespace
