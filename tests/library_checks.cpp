// Checks that the libraries of the Tiled map reader work on this build's
// host as the reader uses them: pugixml reads a map's XML and gives the
// place of an error; nlohmann-json reads a map's JSON, without exceptions,
// and gives the place of an error; libsodium decodes base64 layer data
// with Tiled's white space in it, and refuses what is not base64; zlib
// inflates zlib and gzip layer data by the window bits it is given; zstd
// decompresses layer data whether its frame says its size or not. Built
// natively as a unit test, and in the Windows and s390x builds (the
// libraries those builds link, made for them), which the native suite runs
// under Wine or qemu. No test framework, so that it runs the same
// everywhere: each failure is printed, and "library checks: OK" only when
// none is.
//
// The compressed layers are fixed vectors made by other programs (Python's
// zlib and gzip modules, the zstd command; see makeLayer), besides the
// libraries' own compressors in round trips; the base64 texts are RFC
// 4648's and Python's (base64.b64encode).
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sodium/utils.h>
#include <sodium/version.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int failures = 0;

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::printf("%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

using Bytes = std::vector<unsigned char>;

// The line and column (from 1, in bytes) of a byte of a text, as an error
// message gives them: both libraries give the place of an error as an
// offset into the input.
struct Place {
    unsigned long line;
    unsigned long column;
};

Place placeOf(const char *text, size_t offset) {
    Place place = {1, 1};
    for (size_t i = 0; i < offset && text[i] != '\0'; ++i) {
        if (text[i] == '\n') {
            ++place.line;
            place.column = 1;
        } else {
            ++place.column;
        }
    }
    return place;
}

bool samePlace(Place got, unsigned long line, unsigned long column) {
    if (got.line == line && got.column == column)
        return true;
    std::printf("  place: line %lu, column %lu (expected line %lu, column %lu)\n", got.line,
                got.column, line, column);
    return false;
}

// A layer of 8 x 8 tiles as Tiled stores it before compression: each tile's
// global ID as 4 bytes, little-endian, row by row; the IDs run 1, 2, 3 along
// the diagonals, and the last tile is tile 5 flipped horizontally (bit 31).
// The fixed vectors below are this layer compressed by
//   zlib.compress(data, 9) and gzip.compress(data, 9, mtime=0) (Python 3.11),
//   zstd -19 FILE (a frame that says its size) and zstd -19 < FILE (one
//   that does not), zstd 1.5.4.
Bytes makeLayer(unsigned width, unsigned height) {
    Bytes bytes;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            uint32_t gid = 1 + (x + y) % 3;
            if (x == width - 1 && y == height - 1)
                gid = 0x80000005u;
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<unsigned char>(gid >> shift));
        }
    }
    return bytes;
}

const unsigned char kZlibLayer[] = {
    0x78, 0xda, 0x63, 0x64, 0x60, 0x60, 0x60, 0x02, 0x62, 0x66, 0x20, 0x66,
    0xc4, 0xc2, 0xc6, 0x27, 0xc7, 0x4c, 0x40, 0x8e, 0x91, 0x80, 0xdc, 0x40,
    0x9b, 0xcf, 0xca, 0xc0, 0xd0, 0x00, 0x00, 0x42, 0x1c, 0x01, 0x03,
};
const unsigned char kGzipLayer[] = {
    0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x63, 0x64,
    0x60, 0x60, 0x60, 0x02, 0x62, 0x66, 0x20, 0x66, 0xc4, 0xc2, 0xc6, 0x27,
    0xc7, 0x4c, 0x40, 0x8e, 0x91, 0x80, 0xdc, 0x40, 0x9b, 0xcf, 0xca, 0xc0,
    0xd0, 0x00, 0x00, 0x27, 0xf7, 0x63, 0x58, 0x00, 0x01, 0x00, 0x00,
};
const unsigned char kZstdSizedLayer[] = {
    0x28, 0xb5, 0x2f, 0xfd, 0x64, 0x00, 0x00, 0x1d, 0x01, 0x00, 0xa8, 0x01,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03,
    0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x80, 0x04, 0x00, 0x99, 0x31,
    0x50, 0x04, 0x9a, 0xfb, 0xd9, 0x84, 0xcf, 0x25, 0x09, 0x43, 0x34, 0xcf,
    0x40,
};
const unsigned char kZstdStreamedLayer[] = {
    0x28, 0xb5, 0x2f, 0xfd, 0x04, 0x68, 0x1d, 0x01, 0x00, 0xa8, 0x01, 0x00,
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x01,
    0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x80, 0x04, 0x00, 0x99, 0x31, 0x50,
    0x04, 0x9a, 0xfb, 0xd9, 0x84, 0xcf, 0x25, 0x09, 0x43, 0x34, 0xcf, 0x40,
};

// --- XML ---------------------------------------------------------------------

void xmlMap() {
    const char *tmx =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<map version=\"1.10\" orientation=\"orthogonal\" width=\"3\" height=\"2\">\n"
        " <tileset firstgid=\"1\" source=\"tiles.tsx\"/>\n"
        " <layer id=\"1\" name=\"Sol &amp; ciel \xc3\xa9\" width=\"3\" height=\"2\">\n"
        "  <data encoding=\"csv\">\n"
        "1,2,3,\r\n"
        "2147483649,3221225474,4294967295\n"
        "</data>\n"
        " </layer>\n"
        " <objectgroup id=\"2\">\n"
        "  <object id=\"1\" gid=\"3221225474\" x=\"8.5\" y=\"16\"/>\n"
        " </objectgroup>\n"
        "</map>\n";
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_buffer(tmx, std::strlen(tmx));
    CHECK(result.status == pugi::status_ok);
    const pugi::xml_node map = document.child("map");
    CHECK(std::strcmp(map.attribute("orientation").value(), "orthogonal") == 0);
    CHECK(map.attribute("width").as_uint() == 3);
    CHECK(map.attribute("height").as_uint() == 2);
    CHECK(!map.attribute("infinite")); // an attribute that is not there
    CHECK(map.child("tileset").attribute("firstgid").as_uint() == 1);
    CHECK(std::strcmp(map.child("tileset").attribute("source").value(), "tiles.tsx") == 0);
    const pugi::xml_node layer = map.child("layer");
    // Entities replaced, UTF-8 kept byte for byte.
    CHECK(std::strcmp(layer.attribute("name").value(), "Sol & ciel \xc3\xa9") == 0);
    const pugi::xml_node data = layer.child("data");
    CHECK(std::strcmp(data.attribute("encoding").value(), "csv") == 0);
    // The text whole, its CR LF made LF, as the reader will split it.
    CHECK(std::strcmp(data.child_value(), "\n1,2,3,\n2147483649,3221225474,4294967295\n") == 0);
    // A global ID with the flip bits set, whole on a host of 32-bit longs too.
    const pugi::xml_node object = map.child("objectgroup").child("object");
    CHECK(object.attribute("gid").as_uint() == 3221225474u);
    CHECK(object.attribute("x").as_double() == 8.5);
}

void xmlErrors() {
    // A closing tag that does not match: the error is at its name, line 4,
    // column 4.
    const char *mismatch = "<map>\n <layer name=\"a\">\n  <data>1,2</data>\n </lyer>\n</map>\n";
    pugi::xml_document document;
    pugi::xml_parse_result result = document.load_buffer(mismatch, std::strlen(mismatch));
    CHECK(result.status == pugi::status_end_element_mismatch);
    CHECK(samePlace(placeOf(mismatch, static_cast<size_t>(result.offset)), 4, 4));
    // An attribute's value without quotes: at the value, line 2, column 26.
    const char *unquoted = "<map>\n <layer width=\"2\" height=3/>\n</map>\n";
    result = document.load_buffer(unquoted, std::strlen(unquoted));
    CHECK(result.status == pugi::status_bad_attribute);
    CHECK(samePlace(placeOf(unquoted, static_cast<size_t>(result.offset)), 2, 26));
    CHECK(std::strlen(result.description()) > 0);
    // An error on the first line: an attribute's value without quotes, at
    // the value, column 12.
    const char *first = "<map width=2 height=\"1\"/>";
    result = document.load_buffer(first, std::strlen(first));
    CHECK(result.status == pugi::status_bad_attribute);
    CHECK(samePlace(placeOf(first, static_cast<size_t>(result.offset)), 1, 12));
    // A document cut short.
    const char *cut = "<map>\n <layer>\n";
    result = document.load_buffer(cut, std::strlen(cut));
    CHECK(result.status == pugi::status_end_element_mismatch);
}

// --- JSON --------------------------------------------------------------------

// nlohmann-json's SAX interface, used only to find where a document the
// parser refused goes wrong: json::parse with allow_exceptions false says
// only that it failed. position is the count of bytes read, the last of
// them the one the parser stopped at.
struct JsonErrorPlace {
    size_t position = 0;
    bool failed = false;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(nlohmann::json::number_integer_t) { return true; }
    bool number_unsigned(nlohmann::json::number_unsigned_t) { return true; }
    bool number_float(nlohmann::json::number_float_t, const nlohmann::json::string_t &) {
        return true;
    }
    bool string(nlohmann::json::string_t &) { return true; }
    bool binary(nlohmann::json::binary_t &) { return true; }
    bool start_object(size_t) { return true; }
    bool key(nlohmann::json::string_t &) { return true; }
    bool end_object() { return true; }
    bool start_array(size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(size_t at, const std::string &, const nlohmann::detail::exception &) {
        position = at;
        failed = true;
        return false;
    }
};

void jsonMap() {
    const char *tmj = "{\"compressionlevel\":-1,\"height\":2,\"width\":3,\"infinite\":false,\n"
                      " \"layers\":[{\"data\":[1,2,3,2147483649,3221225474,4294967295],\n"
                      "   \"name\":\"Sol \\u00e9 \\u65e5\\u672c\",\"opacity\":0.5,"
                      "\"type\":\"tilelayer\",\"visible\":true}],\n"
                      " \"tilesets\":[{\"firstgid\":1,\"source\":\"tiles.tsj\"}]}";
    const nlohmann::json map = nlohmann::json::parse(tmj, nullptr, false);
    CHECK(!map.is_discarded());
    CHECK(map.is_object());
    CHECK(map["width"].is_number_unsigned() && map["width"].get<unsigned>() == 3);
    CHECK(map["compressionlevel"].is_number_integer() && map["compressionlevel"].get<int>() == -1);
    CHECK(map["infinite"].is_boolean() && !map["infinite"].get<bool>());
    CHECK(!map.contains("orientation"));
    const nlohmann::json &layers = map["layers"];
    CHECK(layers.is_array() && layers.size() == 1);
    const nlohmann::json &data = layers[0]["data"];
    CHECK(data.is_array() && data.size() == 6);
    // The largest global ID, flip bits and all, kept whole.
    CHECK(data[5].is_number_unsigned() && data[5].get<uint64_t>() == 4294967295u);
    CHECK(data[4].get<uint64_t>() == 3221225474u);
    // \u escapes made UTF-8.
    CHECK(layers[0]["name"].get<std::string>() == "Sol \xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac");
    CHECK(layers[0]["opacity"].is_number_float() && layers[0]["opacity"].get<double>() == 0.5);
    CHECK(map["tilesets"][0]["source"].get<std::string>() == "tiles.tsj");
}

void jsonErrors() {
    // A comma before the closing bracket: the parser stops at the bracket,
    // line 3, column 13.
    const char *comma = "{\n \"a\": 1,\n \"b\": [1, 2,]\n}";
    const nlohmann::json refused = nlohmann::json::parse(comma, nullptr, false);
    CHECK(refused.is_discarded());
    JsonErrorPlace place;
    CHECK(!nlohmann::json::sax_parse(comma, &place));
    CHECK(place.failed && place.position > 0);
    if (place.position > 0)
        CHECK(samePlace(placeOf(comma, place.position - 1), 3, 13));
    // Text after the document: at its first byte, line 2, column 2.
    const char *trailing = "{\"a\": 1}\n x";
    CHECK(nlohmann::json::parse(trailing, nullptr, false).is_discarded());
    JsonErrorPlace after;
    CHECK(!nlohmann::json::sax_parse(trailing, &after));
    if (after.position > 0)
        CHECK(samePlace(placeOf(trailing, after.position - 1), 2, 2));
    // Two values without a comma between them, on the first line: at the
    // second, column 4.
    const char *first = "[1 2]";
    JsonErrorPlace early;
    CHECK(!nlohmann::json::sax_parse(first, &early));
    if (early.position > 0)
        CHECK(samePlace(placeOf(first, early.position - 1), 1, 4));
    // A document that parses gives no error.
    JsonErrorPlace none;
    CHECK(nlohmann::json::sax_parse("[1, {\"a\": null}]", &none));
    CHECK(!none.failed);
}

// --- base64 ------------------------------------------------------------------

// Decodes size bytes of text as the reader does: sodium_base642bin, the
// original alphabet, padded, Tiled's white space skipped, into a room of
// exactly room bytes. True, with the bytes, when the text is base64 whole.
// (The room is one byte longer than libsodium is told, so that it is never
// a null pointer, which libsodium's declaration forbids.)
bool base64Decode(const char *text, size_t size, size_t room, Bytes &out) {
    out.assign(room + 1, 0);
    size_t decoded = 0;
    const int status = sodium_base642bin(out.data(), room, text, size, " \t\r\n", &decoded, nullptr,
                                         sodium_base64_VARIANT_ORIGINAL);
    out.resize(status == 0 ? decoded : 0);
    return status == 0;
}

bool base64Decode(const char *text, size_t room, Bytes &out) {
    return base64Decode(text, std::strlen(text), room, out);
}

Bytes bytesOf(const char *text) { return Bytes(text, text + std::strlen(text)); }

void base64Texts() {
    Bytes out;
    // RFC 4648's vectors: every padding.
    const struct {
        const char *text;
        const char *bytes;
    } vectors[] = {{"", ""},
                   {"Zg==", "f"},
                   {"Zm8=", "fo"},
                   {"Zm9v", "foo"},
                   {"Zm9vYg==", "foob"},
                   {"Zm9vYmE=", "fooba"},
                   {"Zm9vYmFy", "foobar"}};
    for (const auto &vector : vectors) {
        CHECK(base64Decode(vector.text, std::strlen(vector.bytes), out));
        CHECK(out == bytesOf(vector.bytes));
    }
    // Tiled's white space anywhere, the padding's too.
    CHECK(base64Decode("\n   Zm9v\r\n\tYm E\n=\n  ", 5, out));
    CHECK(out == bytesOf("fooba"));
    CHECK(base64Decode("Zg=\n=", 1, out));
    CHECK(out == bytesOf("f"));
    // A zlib layer (kZlibLayer, bytes of every value) as Python's base64
    // module writes it, broken over lines as Tiled breaks it.
    const char *layer = "\n   eNpjZGBgYAJiZiBmxMLGJ8dMQI6R\n   gNxAm8/KwNAAAEIcAQM=\n  ";
    CHECK(base64Decode(layer, sizeof kZlibLayer, out));
    CHECK(out == Bytes(kZlibLayer, kZlibLayer + sizeof kZlibLayer));

    // Refused: a byte of no alphabet, '=' inside the data or after the
    // padding, padding missing, a group of one character, the URL-safe
    // alphabet's characters. (Not bytes from 0x80 up, which libsodium
    // 1.0.18 takes for '/' where char is signed and refuses where it is
    // not: the reader refuses them before.)
    const char *refused[] = {"Zm9v*mFy", "Zm9vY*==", "Z=9v",  "Zg==Zm8=", "Zm8==",
                             "Zg",       "Zm8",      "Zm9vY", "Zm9v-_",   "Zm9v\x01mFy"};
    for (const char *text : refused)
        CHECK(!base64Decode(text, 6, out));
    // Refused too, which the reader decodes itself: a last group whose bits
    // that are no byte's are not zero ("Zh==" is "f" with them 0001).
    CHECK(!base64Decode("Zh==", 1, out));
    CHECK(!base64Decode("Zm9=", 2, out));
    // And skipped as white space, which the reader refuses before: a NUL
    // byte (the white space is a C string's characters, strchr's).
    CHECK(base64Decode("Zm9v\0YmFy", 9, 6, out));
    // A room too small is refused, not written past.
    Bytes small;
    CHECK(!base64Decode("Zm9vYmFy", 5, small));
}

// --- zlib and gzip -----------------------------------------------------------

// Inflates a whole stream, by windowBits as zlib's inflateInit2 takes it
// (15 a zlib stream, 15 + 16 gzip, 15 + 32 either), into out in pieces of
// 100 bytes. Z_STREAM_END when the stream ended, and all of the input was
// its; else zlib's error, or Z_BUF_ERROR for a stream cut short.
int inflateWhole(const unsigned char *data, size_t size, int windowBits, Bytes &out) {
    out.clear();
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return Z_MEM_ERROR;
    stream.next_in = const_cast<unsigned char *>(data);
    stream.avail_in = static_cast<uInt>(size);
    int status = Z_OK;
    while (status == Z_OK) {
        unsigned char piece[100];
        stream.next_out = piece;
        stream.avail_out = sizeof piece;
        status = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), piece, piece + (sizeof piece - stream.avail_out));
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            status = Z_BUF_ERROR; // all the input taken, and no end
    }
    if (status == Z_STREAM_END && stream.avail_in != 0)
        status = Z_DATA_ERROR; // bytes after the stream
    inflateEnd(&stream);
    return status;
}

// Compresses with zlib's deflate, by windowBits (15 zlib, 15 + 16 gzip).
Bytes deflateWhole(const Bytes &data, int windowBits) {
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    Bytes out;
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return out;
    out.resize(deflateBound(&stream, static_cast<uLong>(data.size())) + 32);
    stream.next_in = const_cast<unsigned char *>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(status == Z_STREAM_END ? stream.total_out : 0);
    deflateEnd(&stream);
    return out;
}

void zlibStreams() {
    const Bytes layer = makeLayer(8, 8);
    Bytes out;
    CHECK(inflateWhole(kZlibLayer, sizeof kZlibLayer, 15, out) == Z_STREAM_END);
    CHECK(out == layer);
    CHECK(inflateWhole(kGzipLayer, sizeof kGzipLayer, 15 + 16, out) == Z_STREAM_END);
    CHECK(out == layer);
    // 15 + 32 takes either by its header.
    CHECK(inflateWhole(kZlibLayer, sizeof kZlibLayer, 15 + 32, out) == Z_STREAM_END);
    CHECK(out == layer);
    CHECK(inflateWhole(kGzipLayer, sizeof kGzipLayer, 15 + 32, out) == Z_STREAM_END);
    CHECK(out == layer);
    // The window bits decide the wrapper: each is refused as the other.
    CHECK(inflateWhole(kGzipLayer, sizeof kGzipLayer, 15, out) == Z_DATA_ERROR);
    CHECK(inflateWhole(kZlibLayer, sizeof kZlibLayer, 15 + 16, out) == Z_DATA_ERROR);

    // A wrong check value (the zlib stream's Adler-32, the gzip stream's
    // CRC-32) and a stream cut short are errors.
    Bytes damaged(kZlibLayer, kZlibLayer + sizeof kZlibLayer);
    damaged.back() ^= 1;
    CHECK(inflateWhole(damaged.data(), damaged.size(), 15, out) == Z_DATA_ERROR);
    damaged.assign(kGzipLayer, kGzipLayer + sizeof kGzipLayer);
    damaged[damaged.size() - 8] ^= 1;
    CHECK(inflateWhole(damaged.data(), damaged.size(), 15 + 16, out) == Z_DATA_ERROR);
    CHECK(inflateWhole(kZlibLayer, sizeof kZlibLayer - 3, 15, out) == Z_BUF_ERROR);
    CHECK(inflateWhole(kGzipLayer, 20, 15 + 16, out) == Z_BUF_ERROR);
    // Bytes after the stream are no part of it.
    Bytes longer(kZlibLayer, kZlibLayer + sizeof kZlibLayer);
    longer.push_back(0);
    CHECK(inflateWhole(longer.data(), longer.size(), 15, out) == Z_DATA_ERROR);

    // The library's own compressor, both wrappers, a larger layer.
    const Bytes large = makeLayer(64, 48);
    const Bytes zlibbed = deflateWhole(large, 15);
    CHECK(!zlibbed.empty() && zlibbed[0] == 0x78);
    CHECK(inflateWhole(zlibbed.data(), zlibbed.size(), 15, out) == Z_STREAM_END);
    CHECK(out == large);
    const Bytes gzipped = deflateWhole(large, 15 + 16);
    CHECK(gzipped.size() > 2 && gzipped[0] == 0x1f && gzipped[1] == 0x8b);
    CHECK(inflateWhole(gzipped.data(), gzipped.size(), 15 + 16, out) == Z_STREAM_END);
    CHECK(out == large);
}

// --- zstd --------------------------------------------------------------------

// Decompresses a whole zstd frame by streaming, into out in pieces of 100
// bytes, as a frame that does not say its size must be: true when the frame
// ended, and all of the input was its.
bool zstdStreamWhole(const unsigned char *data, size_t size, Bytes &out) {
    out.clear();
    ZSTD_DCtx *context = ZSTD_createDCtx();
    if (context == nullptr)
        return false;
    ZSTD_inBuffer in = {data, size, 0};
    bool ended = false;
    bool failed = false;
    while (!ended && !failed) {
        unsigned char piece[100];
        ZSTD_outBuffer piece_out = {piece, sizeof piece, 0};
        const size_t left = ZSTD_decompressStream(context, &piece_out, &in);
        out.insert(out.end(), piece, piece + piece_out.pos);
        if (ZSTD_isError(left))
            failed = true;
        else if (left == 0)
            ended = true;
        else if (in.pos == in.size && piece_out.pos < piece_out.size)
            failed = true; // all the input taken, and no end
    }
    ZSTD_freeDCtx(context);
    return ended && in.pos == in.size;
}

void zstdFrames() {
    const Bytes layer = makeLayer(8, 8);
    // A frame that says its size: decompressed at once into that size.
    CHECK(ZSTD_getFrameContentSize(kZstdSizedLayer, sizeof kZstdSizedLayer) == layer.size());
    Bytes out(layer.size());
    size_t got = ZSTD_decompress(out.data(), out.size(), kZstdSizedLayer, sizeof kZstdSizedLayer);
    CHECK(!ZSTD_isError(got) && got == layer.size());
    CHECK(out == layer);
    CHECK(zstdStreamWhole(kZstdSizedLayer, sizeof kZstdSizedLayer, out));
    CHECK(out == layer);
    // One that does not: streamed.
    CHECK(ZSTD_getFrameContentSize(kZstdStreamedLayer, sizeof kZstdStreamedLayer) ==
          ZSTD_CONTENTSIZE_UNKNOWN);
    CHECK(zstdStreamWhole(kZstdStreamedLayer, sizeof kZstdStreamedLayer, out));
    CHECK(out == layer);

    // A wrong checksum (the frame's last 4 bytes), a frame cut short and a
    // room too small are errors.
    Bytes damaged(kZstdSizedLayer, kZstdSizedLayer + sizeof kZstdSizedLayer);
    damaged.back() ^= 1;
    out.assign(layer.size(), 0);
    got = ZSTD_decompress(out.data(), out.size(), damaged.data(), damaged.size());
    CHECK(ZSTD_isError(got));
    CHECK(!zstdStreamWhole(damaged.data(), damaged.size(), out));
    CHECK(!zstdStreamWhole(kZstdStreamedLayer, sizeof kZstdStreamedLayer - 5, out));
    got = ZSTD_decompress(out.data(), out.size(), kZstdSizedLayer, sizeof kZstdSizedLayer - 5);
    CHECK(ZSTD_isError(got));
    out.assign(layer.size() - 1, 0);
    got = ZSTD_decompress(out.data(), out.size(), kZstdSizedLayer, sizeof kZstdSizedLayer);
    CHECK(ZSTD_isError(got));

    // The library's own compressor, at Tiled's default level, a larger layer.
    const Bytes large = makeLayer(64, 48);
    Bytes compressed(ZSTD_compressBound(large.size()));
    const size_t size = ZSTD_compress(compressed.data(), compressed.size(), large.data(),
                                      large.size(), ZSTD_CLEVEL_DEFAULT);
    CHECK(!ZSTD_isError(size) && size < large.size());
    if (!ZSTD_isError(size)) {
        CHECK(ZSTD_getFrameContentSize(compressed.data(), size) == large.size());
        out.assign(large.size(), 0);
        got = ZSTD_decompress(out.data(), out.size(), compressed.data(), size);
        CHECK(!ZSTD_isError(got) && got == large.size());
        CHECK(out == large);
    }
}

} // namespace

int main() {
    xmlMap();
    xmlErrors();
    jsonMap();
    jsonErrors();
    base64Texts();
    zlibStreams();
    zstdFrames();
    if (failures != 0) {
        std::printf("library checks: %d failed\n", failures);
        return 1;
    }
    std::printf(
        "library checks: OK (pugixml %d, nlohmann-json %d.%d.%d, libsodium %s, zlib %s, zstd %s)\n",
        PUGIXML_VERSION, NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR,
        NLOHMANN_JSON_VERSION_PATCH, sodium_version_string(), zlibVersion(), ZSTD_versionString());
    return 0;
}
