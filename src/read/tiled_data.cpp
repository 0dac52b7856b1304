// Tiled's layer data: CSV, base64 of the gids' little-endian bytes
// (libsodium's decoder), that compressed with zlib, gzip (zlib's inflate,
// with the window bits of each) or zstd (libzstd's streaming decoder); the
// chunks of an infinite map's layers placed in the box that holds them.
#include "read/tiled_parts.h"

#include <sodium/utils.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <charconv>
#include <cstring>

namespace {

// The white space Tiled writes in base64 data, which libsodium skips.
const char kBase64Space[] = " \t\r\n";

bool base64Space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A character of the base64 alphabet, padding left out.
bool base64Character(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

std::string shown(unsigned char c) {
    if (c >= 32 && c < 127)
        return tiledQuoted(std::string(1, static_cast<char>(c)));
    const char *digits = "0123456789ABCDEF";
    return std::string("byte 0x") + digits[c >> 4] + digits[c & 15];
}

uint64_t bytesOf(uint32_t width, uint32_t height) { return uint64_t(width) * height * 4; }

std::string sizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The gids from their little-endian bytes, where they are.
void fromLittleEndian(std::vector<uint32_t> &gids) {
    unsigned char *bytes = reinterpret_cast<unsigned char *>(gids.data());
    for (size_t i = 0; i < gids.size(); ++i) {
        const unsigned char *p = bytes + 4 * i;
        gids[i] =
            uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

// How a compressed stream ended, for the messages.
enum Inflated {
    kWhole,    // exactly the bytes it was given room for
    kShort,    // fewer: produced says how many
    kLong,     // more than it was given room for
    kCutShort, // the stream ends before its end
    kDamaged,  // the stream is not one
    kTrailing, // bytes after the stream's end: trailing says how many
    kNoMemory,
    kWindow, // zstd: a frame's window larger than the output needs and than kZstdWindowLog
};

// Where inflated data goes: the gids' own storage, given room as the data
// fills it (twice the room each time, from a little more than the
// compressed data), up to the bytes of the layer's tiles, so that a layer
// that claims more than its data holds never takes the memory it claims.
struct Output {
    std::vector<uint32_t> *gids;
    size_t expected; // bytes: the layer's width x height x 4
    size_t produced = 0;
    size_t trailing = 0;
    unsigned char *at() { return reinterpret_cast<unsigned char *>(gids->data()); }
    size_t room() const { return gids->size() * 4; }
};

void startOutput(Output &out, size_t input) {
    const uint64_t first = uint64_t(input) * 4 + 65536;
    out.gids->assign(size_t(first < out.expected ? first / 4 : out.expected / 4), 0);
}

// More room; false when it already has all the layer's.
bool grow(Output &out) {
    const size_t room = out.room();
    if (room == out.expected)
        return false;
    const size_t more = room > out.expected / 2 ? out.expected : room * 2;
    out.gids->resize(more / 4, 0);
    return true;
}

// Into out, at most its expected bytes; a byte more is kLong, found with a
// scratch buffer so that nothing is written past the layer's room.
Inflated inflateInto(const unsigned char *in, size_t size, bool gzip, Output &out) {
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, gzip ? 15 + 16 : 15) != Z_OK)
        return kNoMemory;
    unsigned char scratch[64];
    bool overflowing = false;
    startOutput(out, size);
    stream.next_in = const_cast<Bytef *>(in);
    stream.avail_in = static_cast<uInt>(size); // under 4 GiB: the whole file is
    stream.next_out = out.at();
    stream.avail_out = static_cast<uInt>(out.room()); // at most 64 MiB (kTiledMostLayerTiles)
    Inflated result = kWhole;
    for (;;) {
        if (stream.avail_out == 0 && !overflowing) {
            if (grow(out)) {
                stream.next_out = out.at() + stream.total_out;
                stream.avail_out = static_cast<uInt>(out.room() - stream.total_out);
            } else {
                overflowing = true;
                stream.next_out = scratch;
                stream.avail_out = sizeof scratch;
            }
        }
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (overflowing && stream.avail_out != sizeof scratch) {
            result = kLong;
            break;
        }
        if (status == Z_STREAM_END) {
            out.produced = stream.total_out;
            out.trailing = stream.avail_in;
            result = stream.avail_in ? kTrailing : out.produced == out.expected ? kWhole : kShort;
            break;
        }
        if (status == Z_MEM_ERROR) {
            result = kNoMemory;
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            result = kDamaged;
            break;
        }
        if (stream.avail_in == 0 && (stream.avail_out != 0 || status == Z_BUF_ERROR)) {
            result = kCutShort;
            break;
        }
    }
    inflateEnd(&stream);
    return result;
}

// Whether bytes start a zstd frame, or a skippable one, by its magic number.
bool startsFrame(const unsigned char *bytes, size_t size) {
    if (size < 4)
        return false;
    const uint32_t magic = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                           uint32_t(bytes[3]) << 24;
    return magic == ZSTD_MAGICNUMBER ||
           (magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START;
}

// The same with zstd: one frame or several one after another, as zstd
// allows; the window no larger than the output can need, or than 16 MiB,
// what a streaming encoder's frame of unknown size asks for at its usual
// levels (zstd keeps a window of that size for such a frame, however
// short it is).
const int kZstdWindowLog = 24;
Inflated decompressInto(const unsigned char *in, size_t size, Output &out) {
    ZSTD_DCtx *context = ZSTD_createDCtx();
    if (!context)
        return kNoMemory;
    int windowLog = kZstdWindowLog;
    while (windowLog < 31 && (size_t(1) << windowLog) < out.expected)
        ++windowLog;
    ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, windowLog);
    unsigned char scratch[64];
    bool overflowing = false;
    startOutput(out, size);
    ZSTD_inBuffer source = {in, size, 0};
    ZSTD_outBuffer target = {out.at(), out.room(), 0};
    Inflated result = kWhole;
    for (;;) {
        if (target.pos == target.size && !overflowing) {
            if (grow(out)) {
                target.dst = out.at();
                target.size = out.room();
            } else {
                overflowing = true;
                target = {scratch, sizeof scratch, 0};
            }
        }
        const size_t left = ZSTD_decompressStream(context, &target, &source);
        if (ZSTD_isError(left)) {
            const ZSTD_ErrorCode code = ZSTD_getErrorCode(left);
            result = code == ZSTD_error_memory_allocation               ? kNoMemory
                     : code == ZSTD_error_frameParameter_windowTooLarge ? kWindow
                                                                        : kDamaged;
            break;
        }
        if (overflowing && target.pos != 0) {
            result = kLong;
            break;
        }
        if (!overflowing)
            out.produced = target.pos;
        if (left == 0 && source.pos == source.size) {
            result = out.produced == out.expected ? kWhole : kShort;
            break;
        }
        if (left == 0 && !startsFrame(static_cast<const unsigned char *>(source.src) + source.pos,
                                      source.size - source.pos)) {
            out.trailing = source.size - source.pos; // what follows is no frame
            result = kTrailing;
            break;
        }
        if (source.pos == source.size && target.pos < target.size) {
            result = kCutShort; // everything that could be given out was
            break;
        }
    }
    ZSTD_freeDCtx(context);
    return result;
}

bool csvSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// CSV: gids separated by commas, white space around them.
bool readCsv(TiledWork &work, const std::string &file, const std::string &place, const char *text,
             size_t size, uint32_t width, uint32_t height, std::vector<uint32_t> &gids) {
    const uint64_t expected = uint64_t(width) * height;
    // An entry takes two characters at least, its digit and a comma.
    gids.clear();
    gids.reserve(size_t(expected < size / 2 + 1 ? expected : size / 2 + 1));
    const char *p = text, *end = text + size;
    while (p != end && csvSeparator(*p))
        ++p;
    uint64_t entries = 0;
    while (p != end) {
        const char *start = p;
        while (p != end && *p != ',' && !csvSeparator(*p))
            ++p;
        const char *stop = p;
        while (p != end && csvSeparator(*p))
            ++p;
        ++entries;
        uint32_t gid = 0;
        if (start == stop)
            return tiledFail(work, file,
                             place + ": its CSV data's entry " + std::to_string(entries) +
                                 " is empty, not a gid");
        if (!tiledUnsigned(start, size_t(stop - start), gid) || (p != end && *p != ',')) {
            std::string entry(start, size_t((p != end && *p != ',' ? p + 1 : stop) - start));
            if (entry.size() > 24)
                entry = entry.substr(0, 24) + "...";
            return tiledFail(work, file,
                             place + ": its CSV data's entry " + std::to_string(entries) + " is " +
                                 tiledQuoted(entry) + ", not a gid");
        }
        if (entries <= expected)
            gids.push_back(gid);
        if (p == end)
            break;
        ++p; // the comma, which another entry follows
        while (p != end && csvSeparator(*p))
            ++p;
        if (p == end)
            return tiledFail(work, file,
                             place + ": its CSV data's entry " + std::to_string(entries + 1) +
                                 " is empty, not a gid");
    }
    if (entries != expected)
        return tiledFail(work, file, tiledCountMismatch(place, entries, width, height));
    return true;
}

const char *kCompressionNames[] = {"", "zlib", "gzip", "zstd"};

} // namespace

bool tiledCompressionOf(const std::string &word, TiledCompression &compression) {
    for (unsigned i = 0; i < 4; ++i)
        if (word == kCompressionNames[i]) {
            compression = static_cast<TiledCompression>(i);
            return true;
        }
    return false;
}

const char *tiledCompressionName(TiledCompression compression) {
    return kCompressionNames[compression];
}

std::string tiledUnknownEncoding(const std::string &place, const std::string &word) {
    return place + ": its data's encoding " + tiledQuoted(word) +
           " is not one Tiled writes (csv or base64)";
}

std::string tiledUnknownCompression(const std::string &place, const std::string &word) {
    return place + ": its data's compression " + tiledQuoted(word) +
           " is not one Tiled writes (zlib, gzip or zstd)";
}

std::string tiledCompressedNotBase64(const std::string &place, const std::string &compression,
                                     const std::string &encoding) {
    return place + ": its data's compression " + tiledQuoted(compression) +
           " is for base64 data, not " + encoding;
}

std::string tiledCountMismatch(const std::string &place, uint64_t count, uint32_t width,
                               uint32_t height) {
    return place + ": its data has " + std::to_string(count) + (count == 1 ? " tile" : " tiles") +
           ", not the " + std::to_string(uint64_t(width) * height) + " of its " +
           sizeText(width, height) + " tiles";
}

bool tiledBase64(const char *text, size_t size, std::vector<unsigned char> &bytes,
                 std::string &why) {
    bytes.clear();
    // The reader's rules, checked before libsodium decodes, for the place
    // of a fault in the message (libsodium says only that the text does not
    // decode). They are libsodium's but for three: a NUL byte is refused
    // (libsodium finds it among its white space, a C string's characters),
    // and so is a byte from 0x80 up (libsodium 1.0.18 takes it for '/'
    // where char is signed); the last group's unused bits may be anything
    // (libsodium wants them zero).
    uint64_t characters = 0; // of the alphabet and padding, white space left out
    unsigned held = 0;       // characters of the group of 4 so far
    unsigned padding = 0;
    size_t last = 0; // where the last group starts
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (base64Space(c))
            continue;
        ++characters;
        if (c == '=') {
            // Padding: only at the last group's third or fourth place, and
            // only to its end.
            if (padding && held == 0) {
                why = "'=' at character " + std::to_string(characters) + ", after its padding";
                return false;
            }
            if (held < 2) {
                why = "'=' at character " + std::to_string(characters) + ", inside its data";
                return false;
            }
            ++padding;
        } else if (!base64Character(c)) {
            why = shown(c) + " at character " + std::to_string(characters);
            return false;
        } else if (padding) {
            why = shown(c) + " at character " + std::to_string(characters) + ", after its padding";
            return false;
        } else if (held == 0) {
            last = i;
        }
        held = (held + 1) % 4;
    }
    if (held != 0) {
        why = std::to_string(characters) + " characters, not a multiple of 4";
        return false;
    }
    if (characters == 0)
        return true; // nothing to decode (and no room, which libsodium may not be given)
    // The groups before a padded last one; then that one with 'A's (zero
    // bits) for its padding, whose first bytes are its own: its last
    // character's bits that are no byte's go into the byte left out.
    bytes.resize(size_t(characters / 4 * 3));
    size_t decoded = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text, padding ? last : size, kBase64Space,
                          &decoded, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        why = "libsodium refuses it";
        return false;
    }
    if (padding) {
        char group[4] = {'A', 'A', 'A', 'A'};
        unsigned used = 0;
        for (size_t i = last; i < size && used < 4 - padding; ++i)
            if (!base64Space(static_cast<unsigned char>(text[i])))
                group[used++] = text[i];
        unsigned char three[3];
        size_t own = 0;
        if (sodium_base642bin(three, sizeof three, group, sizeof group, nullptr, &own, nullptr,
                              sodium_base64_VARIANT_ORIGINAL) != 0) {
            why = "libsodium refuses it";
            return false;
        }
        std::memcpy(bytes.data() + decoded, three, 3 - padding);
        decoded += 3 - padding;
    }
    bytes.resize(decoded);
    return true;
}

bool tiledDecodeText(TiledWork &work, const std::string &file, const std::string &place,
                     TiledEncoding encoding, TiledCompression compression, const char *text,
                     size_t size, uint32_t width, uint32_t height, std::vector<uint32_t> &gids) {
    if (encoding == kTiledCsv)
        return readCsv(work, file, place, text, size, width, height, gids);
    std::vector<unsigned char> bytes;
    std::string why;
    if (!tiledBase64(text, size, bytes, why))
        return tiledFail(work, file, place + ": its base64 data does not decode (" + why + ")");
    const uint64_t expected = bytesOf(width, height);
    const std::string ofItsTiles = " of its " + sizeText(width, height) + " tiles";
    if (compression == kTiledUncompressed) {
        if (bytes.size() != expected)
            return tiledFail(work, file,
                             place + ": its data decodes to " + std::to_string(bytes.size()) +
                                 " bytes, not the " + std::to_string(expected) + ofItsTiles);
        gids.assign(size_t(expected / 4), 0);
        if (expected)
            std::memcpy(gids.data(), bytes.data(), size_t(expected));
        fromLittleEndian(gids);
        return true;
    }
    Output out = {&gids, size_t(expected)};
    const Inflated inflated =
        compression == kTiledZstd
            ? decompressInto(bytes.data(), bytes.size(), out)
            : inflateInto(bytes.data(), bytes.size(), compression == kTiledGzip, out);
    const std::string its =
        place + ": its " + tiledCompressionName(compression) + " data does not inflate (";
    switch (inflated) {
    case kWhole:
        break;
    case kShort:
        return tiledFail(work, file,
                         place + ": its data inflates to " + std::to_string(out.produced) +
                             " bytes, not the " + std::to_string(expected) + ofItsTiles);
    case kLong:
        return tiledFail(work, file,
                         place + ": its data inflates to more than the " +
                             std::to_string(expected) + " bytes" + ofItsTiles);
    case kCutShort:
        return tiledFail(work, file, its + "it is cut short)");
    case kDamaged:
        return tiledFail(work, file, its + "it is damaged)");
    case kTrailing:
        return tiledFail(work, file,
                         its + std::to_string(out.trailing) +
                             (out.trailing == 1 ? " byte follows" : " bytes follow") + " its end)");
    case kNoMemory:
        return tiledFail(work, file, its + "there is not the memory for it)");
    case kWindow:
        return tiledFail(work, file,
                         its + "it asks for a window larger than " +
                             std::to_string((uint64_t(1) << kZstdWindowLog) >> 20) +
                             " MiB and than its layer needs)");
    }
    fromLittleEndian(gids);
    return true;
}

std::string tiledChunkPlace(const std::string &layerName, const TiledChunkPlace &chunk) {
    return tiledLayerPlace(layerName) + ", chunk at " + std::to_string(chunk.x) + ", " +
           std::to_string(chunk.y);
}

bool tiledSpanChunks(TiledWork &work, const std::string &file, const std::string &layerName,
                     const std::vector<TiledChunkPlace> &chunks, TiledLayer &layer) {
    layer.originX = layer.originY = 0;
    layer.width = layer.height = 0;
    layer.gids.clear();
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    for (const TiledChunkPlace &chunk : chunks) {
        if (chunk.width == 0 || chunk.height == 0)
            continue;
        const int64_t x = chunk.x, y = chunk.y;
        if (!any || x < left)
            left = x;
        if (!any || y < top)
            top = y;
        if (!any || x + chunk.width > right)
            right = x + chunk.width;
        if (!any || y + chunk.height > bottom)
            bottom = y + chunk.height;
        any = true;
    }
    if (!any)
        return true;
    if (!tiledSizeFits(work, file, tiledLayerPlace(layerName) + ": its chunks span",
                       uint64_t(right - left), uint64_t(bottom - top)))
        return false;
    layer.originX = static_cast<int32_t>(left);
    layer.originY = static_cast<int32_t>(top);
    layer.width = static_cast<uint32_t>(right - left);
    layer.height = static_cast<uint32_t>(bottom - top);
    layer.gids.assign(size_t(layer.width) * layer.height, 0);
    return true;
}

void tiledPlaceChunk(const TiledChunkPlace &chunk, const std::vector<uint32_t> &gids,
                     TiledLayer &layer) {
    if (chunk.width == 0 || chunk.height == 0)
        return; // outside the box, which holds only chunks with tiles
    const size_t x = size_t(int64_t(chunk.x) - layer.originX);
    const size_t y = size_t(int64_t(chunk.y) - layer.originY);
    for (uint32_t row = 0; row < chunk.height; ++row)
        std::memcpy(&layer.gids[(y + row) * layer.width + x], &gids[size_t(row) * chunk.width],
                    size_t(chunk.width) * 4);
}
