// Tiled's JSON: TMJ maps and TSJ tile sets, parsed by nlohmann-json without
// exceptions (a parse that fails gives a discarded value, and is run again
// through a SAX handler of its own for the place and the words of the
// error; every value's type is asked before it is taken).
#include "read/tiled_parts.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace {

using Json = nlohmann::json;

// The first error of a parse, and nothing else.
struct ErrorSax : nlohmann::json_sax<Json> {
    size_t position = 0;
    std::string message;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t &) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t at, const std::string &,
                     const nlohmann::detail::exception &error) override {
        position = at;
        message = error.what();
        return false;
    }
};

// The library's words without its prefix ("[json.exception.parse_error.101]
// parse error at line 1, column 4: syntax error while parsing value - ").
std::string reasonOf(const std::string &message) {
    std::string reason = message;
    const size_t column = reason.find(", column ");
    if (column != std::string::npos) {
        const size_t colon = reason.find(": ", column);
        if (colon != std::string::npos)
            reason = reason.substr(colon + 2);
    }
    const size_t dash = reason.find(" - ");
    if (reason.compare(0, 13, "syntax error ") == 0 && dash != std::string::npos)
        reason = reason.substr(dash + 3);
    return reason;
}

bool parse(TiledWork &work, const std::string &file, const unsigned char *bytes, size_t size,
           Json &json) {
    json = Json::parse(bytes, bytes + size, nullptr, false);
    if (!json.is_discarded())
        return true;
    ErrorSax sax;
    Json::sax_parse(bytes, bytes + size, &sax);
    // The position is of the character after the one that was wrong.
    return tiledParseFail(work, file, bytes, size, sax.position ? sax.position - 1 : 0,
                          "the JSON does not parse: " + reasonOf(sax.message));
}

const Json *member(const Json &object, const char *name) {
    const Json::const_iterator found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// Whether a value nests deeper than depth arrays and objects, found with a
// stack of its own (the library's dump recurses once a level: a value
// nested 200,000 deep would overflow the stack), its items counted no
// further than it needs.
bool nestsDeeper(const Json &value, size_t depth) {
    std::vector<std::pair<const Json *, size_t>> stack{{&value, 0}};
    while (!stack.empty()) {
        const Json *at = stack.back().first;
        const size_t level = stack.back().second;
        stack.pop_back();
        if (!at->is_structured())
            continue;
        if (level >= depth)
            return true;
        for (const Json &item : *at)
            stack.emplace_back(&item, level + 1);
    }
    return false;
}

// A value as the messages show it: JSON text, cut short where it is long;
// one nested deeper than a message could show, by its kind.
std::string shown(const Json &value) {
    if (nestsDeeper(value, 16))
        return value.is_array() ? "[...]" : "{...}";
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > 40)
        text = text.substr(0, 40) + "...";
    return text;
}

bool unsignedValue(const Json &value, uint32_t &out) {
    if (!value.is_number_unsigned())
        return false;
    const uint64_t number = value.get<uint64_t>();
    if (number > 0xFFFFFFFFu)
        return false;
    out = uint32_t(number);
    return true;
}

bool unsignedOf(TiledWork &work, const std::string &file, const Json &object, const char *name,
                const std::string &thing, bool required, uint32_t least, uint32_t &value) {
    const Json *found = member(object, name);
    if (!found) {
        if (required)
            return tiledFail(work, file, thing + " has no " + name);
        return true;
    }
    if (!unsignedValue(*found, value) || value < least)
        return tiledFail(work, file, tiledNotUnsigned(name, shown(*found), thing, least));
    return true;
}

bool signedOf(TiledWork &work, const std::string &file, const Json &object, const char *name,
              const std::string &thing, int32_t &value) {
    const Json *found = member(object, name);
    if (!found)
        return tiledFail(work, file, thing + " has no " + name);
    if (!found->is_number_integer() || found->get<int64_t>() < INT32_MIN ||
        (found->is_number_unsigned() ? found->get<uint64_t>() > uint64_t(INT32_MAX)
                                     : found->get<int64_t>() > INT32_MAX))
        return tiledFail(work, file, tiledNotSigned(name, shown(*found), thing));
    value = int32_t(found->get<int64_t>());
    return true;
}

bool stringOf(TiledWork &work, const std::string &file, const Json &object, const char *name,
              const std::string &thing, std::string &value) {
    const Json *found = member(object, name);
    if (!found)
        return true;
    if (!found->is_string())
        return tiledFail(work, file,
                         std::string(name) + " " + shown(*found) + " of " + thing +
                             " is not a string");
    value = found->get<std::string>();
    return true;
}

bool boolOf(TiledWork &work, const std::string &file, const Json &object, const char *name,
            const std::string &thing, bool &value) {
    const Json *found = member(object, name);
    if (!found)
        return true;
    if (!found->is_boolean())
        return tiledFail(work, file,
                         std::string(name) + " " + shown(*found) + " of " + thing +
                             " is not true or false");
    value = found->get<bool>();
    return true;
}

// A number that is a property of a layer; false when it is not a number.
bool numberOf(TiledWork &work, const std::string &file, const Json &object, const char *name,
              const std::string &thing, double fallback, double &value) {
    value = fallback;
    const Json *found = member(object, name);
    if (!found)
        return true;
    if (!found->is_number())
        return tiledFail(work, file,
                         std::string(name) + " " + shown(*found) + " of " + thing +
                             " is not a number");
    value = found->get<double>();
    return true;
}

bool arrayOf(TiledWork &work, const std::string &file, const Json &object, const char *name,
             const std::string &thing, const Json *&value) {
    value = member(object, name);
    if (value && !value->is_array())
        return tiledFail(work, file, std::string(name) + " of " + thing + " is not an array");
    return true;
}

bool readFrames(TiledWork &work, const std::string &file, const Json &tile, uint32_t id,
                const std::string &ofTile, TiledTileset &set) {
    const Json *frames = nullptr;
    if (!arrayOf(work, file, tile, "animation", ofTile, frames))
        return false;
    if (!frames)
        return true;
    TiledAnimation animation;
    animation.tile = id;
    for (const Json &frame : *frames) {
        const std::string ofFrame = "frame " + std::to_string(animation.frames.size() + 1) +
                                    " of the animation of " + ofTile;
        if (!frame.is_object())
            return tiledFail(work, file, ofFrame + " is not an object");
        TiledFrame shown;
        if (!unsignedOf(work, file, frame, "tileid", ofFrame, true, 0, shown.tile) ||
            !unsignedOf(work, file, frame, "duration", ofFrame, true, 0, shown.duration))
            return false;
        animation.frames.push_back(shown);
    }
    if (!animation.frames.empty())
        set.animations.push_back(animation);
    return true;
}

// One tile of a tile set's "tiles": its image, in a collection, and its
// animation.
bool readTile(TiledWork &work, const std::string &file, const Json &tile, uint32_t id,
              TiledTileset &set) {
    const std::string ofTile = "tile " + std::to_string(id) + " of " + tiledSetPlace(set);
    if (!tile.is_object())
        return tiledFail(work, file, ofTile + " is not an object");
    TiledTileImage image;
    image.tile = id;
    if (!stringOf(work, file, tile, "image", ofTile, image.image) ||
        !unsignedOf(work, file, tile, "imagewidth", ofTile, false, 0, image.width) ||
        !unsignedOf(work, file, tile, "imageheight", ofTile, false, 0, image.height))
        return false;
    if (member(tile, "image") && image.image.empty())
        return tiledFail(work, file, ofTile + ": its image names no file");
    if (!image.image.empty())
        set.tiles.push_back(image);
    return readFrames(work, file, tile, id, ofTile, set);
}

// A tile set object (embedded in a map, or a TSJ file's root), in set.file.
bool readTileset(TiledWork &work, const Json &object, TiledTileset &set) {
    const std::string &file = set.file;
    std::string type;
    if (!stringOf(work, file, object, "name", tiledSetPlace(set), set.name) ||
        !stringOf(work, file, object, "type", tiledSetPlace(set), type))
        return false;
    const std::string place = tiledSetPlace(set);
    if (!type.empty() && type != "tileset")
        return tiledFail(work, file,
                         place + ": its type is " + tiledQuoted(type) + ", not 'tileset'");
    std::string key;
    if (!unsignedOf(work, file, object, "tilewidth", place, true, 0, set.tileWidth) ||
        !unsignedOf(work, file, object, "tileheight", place, true, 0, set.tileHeight) ||
        !unsignedOf(work, file, object, "spacing", place, false, 0, set.spacing) ||
        !unsignedOf(work, file, object, "margin", place, false, 0, set.margin) ||
        !unsignedOf(work, file, object, "tilecount", place, false, 0, set.tileCount) ||
        !unsignedOf(work, file, object, "columns", place, false, 0, set.columns) ||
        !stringOf(work, file, object, "image", place, set.image) ||
        !unsignedOf(work, file, object, "imagewidth", place, false, 0, set.imageWidth) ||
        !unsignedOf(work, file, object, "imageheight", place, false, 0, set.imageHeight) ||
        !stringOf(work, file, object, "transparentcolor", place, key))
        return false;
    // A tile offset draws every tile of the set away from its place, which
    // a character cannot be: left out, and said.
    if (const Json *offset = member(object, "tileoffset"))
        if (offset->is_object())
            for (const char *axis : {"x", "y"})
                if (const Json *value = member(*offset, axis))
                    if (value->is_number() && value->get<double>() != 0)
                        work.properties |= kTiledTileOffsets;
    if (member(object, "image") && set.image.empty())
        return tiledFail(work, file, place + ": its image names no file");
    if (member(object, "transparentcolor")) {
        if (!tiledKeyColour(key, set.key))
            return tiledFail(work, file,
                             "transparentcolor " + tiledQuoted(key) + " of " + place +
                                 " is not a colour #RRGGBB");
        set.keyed = true;
    }
    const Json *tiles = member(object, "tiles");
    if (!tiles)
        return true;
    if (tiles->is_array()) {
        for (const Json &tile : *tiles) {
            uint32_t id = 0;
            if (!tile.is_object())
                return tiledFail(work, file, "a tile of " + place + " is not an object");
            if (!unsignedOf(work, file, tile, "id", "a tile of " + place, true, 0, id) ||
                !readTile(work, file, tile, id, set))
                return false;
        }
        return true;
    }
    if (tiles->is_object()) {
        // Tiled's older form: the tiles by their ids as keys.
        for (Json::const_iterator tile = tiles->begin(); tile != tiles->end(); ++tile) {
            uint32_t id = 0;
            if (!tiledUnsigned(tile.key().data(), tile.key().size(), id))
                return tiledFail(work, file,
                                 "tile " + tiledQuoted(tile.key()) + " of " + place +
                                     " is not named by a whole number");
            if (!readTile(work, file, tile.value(), id, set))
                return false;
        }
        return true;
    }
    return tiledFail(work, file, "tiles of " + place + " is neither an array nor an object");
}

// How a layer's data is written: an array of gids, or base64.
struct DataForm {
    bool base64 = false;
    TiledCompression compression = kTiledUncompressed;
};

bool readBlock(TiledWork &work, const std::string &place, const Json *data, const DataForm &form,
               uint32_t width, uint32_t height, std::vector<uint32_t> &gids) {
    const std::string &file = *work.path;
    if (!data)
        return tiledFail(work, file, place + " has no data");
    if (form.base64) {
        if (!data->is_string())
            return tiledFail(work, file, place + ": its data is not a string of base64");
        const std::string &text = data->get_ref<const std::string &>();
        return tiledDecodeText(work, file, place, kTiledBase64, form.compression, text.data(),
                               text.size(), width, height, gids);
    }
    if (!data->is_array())
        return tiledFail(work, file, place + ": its data is not an array of gids");
    if (data->size() != uint64_t(width) * height)
        return tiledFail(work, file, tiledCountMismatch(place, data->size(), width, height));
    gids.assign(data->size(), 0);
    size_t i = 0;
    for (const Json &gid : *data) {
        if (!unsignedValue(gid, gids[i]))
            return tiledFail(work, file,
                             place + ": its data's entry " + std::to_string(i + 1) + " is " +
                                 shown(gid) + ", not a gid");
        ++i;
    }
    return true;
}

bool readLayer(TiledWork &work, const Json &object, const TiledLayerFacts &facts) {
    const std::string &file = *work.path;
    const std::string place = tiledLayerPlace(facts.name);
    std::string encoding, compression;
    if (!stringOf(work, file, object, "encoding", place, encoding) ||
        !stringOf(work, file, object, "compression", place, compression))
        return false;
    DataForm form;
    if (encoding == "base64")
        form.base64 = true;
    else if (!encoding.empty() && encoding != "csv")
        return tiledFail(work, file, tiledUnknownEncoding(place, encoding));
    if (!tiledCompressionOf(compression, form.compression))
        return tiledFail(work, file, tiledUnknownCompression(place, compression));
    if (form.compression != kTiledUncompressed && !form.base64)
        return tiledFail(
            work, file,
            tiledCompressedNotBase64(place, compression, encoding.empty() ? "an array" : encoding));
    TiledLayer layer;
    const Json *data = member(object, "data");
    if (!work.infinite) {
        if (!unsignedOf(work, file, object, "width", place, true, 0, layer.width) ||
            !unsignedOf(work, file, object, "height", place, true, 0, layer.height) ||
            !tiledSizeFits(work, file, place + " is", layer.width, layer.height) ||
            !readBlock(work, place, data, form, layer.width, layer.height, layer.gids))
            return false;
        return tiledAddLayer(work, file, facts, layer);
    }
    if (data)
        return tiledFail(work, file, place + ": its data is outside chunks, in an infinite map");
    const Json *chunkList = nullptr;
    if (!arrayOf(work, file, object, "chunks", place, chunkList))
        return false;
    std::vector<TiledChunkPlace> chunks;
    if (chunkList) {
        for (const Json &chunk : *chunkList) {
            TiledChunkPlace at;
            const std::string thing = "chunk " + std::to_string(chunks.size() + 1) + " of " + place;
            if (!chunk.is_object())
                return tiledFail(work, file, thing + " is not an object");
            if (!signedOf(work, file, chunk, "x", thing, at.x) ||
                !signedOf(work, file, chunk, "y", thing, at.y) ||
                !unsignedOf(work, file, chunk, "width", thing, true, 0, at.width) ||
                !unsignedOf(work, file, chunk, "height", thing, true, 0, at.height))
                return false;
            chunks.push_back(at);
        }
    }
    if (!tiledSpanChunks(work, file, facts.name, chunks, layer))
        return false;
    std::vector<uint32_t> gids;
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (!readBlock(work, tiledChunkPlace(facts.name, chunks[i]),
                       member((*chunkList)[i], "data"), form, chunks[i].width, chunks[i].height,
                       gids))
            return false;
        tiledPlaceChunk(chunks[i], gids, layer);
    }
    return tiledAddLayer(work, file, facts, layer);
}

// What VDP2 does not draw that a layer or group has.
bool propertiesOf(TiledWork &work, const Json &object, const std::string &place,
                  unsigned &properties) {
    const std::string &file = *work.path;
    double offsetX, offsetY, parallaxX, parallaxY, opacity;
    std::string tint;
    if (!numberOf(work, file, object, "offsetx", place, 0, offsetX) ||
        !numberOf(work, file, object, "offsety", place, 0, offsetY) ||
        !numberOf(work, file, object, "parallaxx", place, 1, parallaxX) ||
        !numberOf(work, file, object, "parallaxy", place, 1, parallaxY) ||
        !numberOf(work, file, object, "opacity", place, 1, opacity) ||
        !stringOf(work, file, object, "tintcolor", place, tint))
        return false;
    if (offsetX != 0 || offsetY != 0)
        properties |= kTiledOffsets;
    if (parallaxX != 1 || parallaxY != 1)
        properties |= kTiledParallax;
    if (opacity != 1)
        properties |= kTiledOpacity;
    if (member(object, "tintcolor") && tiledTints(tint))
        properties |= kTiledTint;
    return true;
}

// The layers in document order, group layers' own included, without
// recursion: each group's list of layers is a frame of a stack.
bool readLayers(TiledWork &work, const Json &layers) {
    const std::string &file = *work.path;
    struct Frame {
        const Json *layers;
        size_t next;
        bool group;
        TiledLayerFacts facts; // the group's
    };
    std::vector<Frame> stack;
    stack.push_back({&layers, 0, false, TiledLayerFacts()});
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next == frame.layers->size()) {
            stack.pop_back();
            continue;
        }
        const Json &object = (*frame.layers)[frame.next++];
        const std::string within = frame.group ? frame.facts.name + "/" : "";
        if (!object.is_object())
            return tiledFail(work, file,
                             "a layer " +
                                 (frame.group ? "of group " + tiledQuoted(frame.facts.name)
                                              : std::string("of the map")) +
                                 " is not an object");
        TiledLayerFacts facts;
        std::string name, type;
        bool visible = true;
        if (!stringOf(work, file, object, "name", "a layer", name))
            return false;
        facts.name = within + name;
        const std::string place = tiledLayerPlace(facts.name);
        if (!stringOf(work, file, object, "type", place, type) ||
            !boolOf(work, file, object, "visible", place, visible))
            return false;
        facts.visible = (!frame.group || frame.facts.visible) && visible;
        facts.properties = frame.group ? frame.facts.properties : 0;
        if (!propertiesOf(work, object, place, facts.properties))
            return false;
        if (type == "tilelayer") {
            if (!readLayer(work, object, facts))
                return false;
        } else if (type == "objectgroup") {
            tiledSkip(work, "object layer", facts.name);
        } else if (type == "imagelayer") {
            tiledSkip(work, "image layer", facts.name);
        } else if (type == "group") {
            const Json *inner = nullptr;
            if (!arrayOf(work, file, object, "layers", place, inner))
                return false;
            if (inner)
                stack.push_back({inner, 0, true, facts}); // frame is not used after this
        } else {
            return tiledFail(work, file,
                             place + ": its type " + tiledQuoted(type) +
                                 " is not one Tiled writes (tilelayer, objectgroup, "
                                 "imagelayer or group)");
        }
    }
    return true;
}

// What isTiledMap needs: the keys of the root object, as far as it parses.
struct LookSax : ErrorSax {
    unsigned depth = 0;
    bool rootObject = false, layers = false, tilesets = false, mapType = false;
    bool typeNext = false;
    bool string(string_t &value) override {
        if (typeNext && value == "map")
            mapType = true;
        typeNext = false;
        return !mapType; // known: the parse may stop
    }
    bool start_object(std::size_t) override {
        if (depth == 0)
            rootObject = true;
        ++depth;
        typeNext = false;
        return true;
    }
    bool end_object() override {
        --depth;
        return true;
    }
    bool start_array(std::size_t) override {
        ++depth;
        typeNext = false;
        return true;
    }
    bool end_array() override {
        --depth;
        return true;
    }
    bool key(string_t &value) override {
        typeNext = depth == 1 && value == "type";
        if (depth == 1) {
            layers = layers || value == "layers";
            tilesets = tilesets || value == "tilesets";
        }
        return !(layers && tilesets);
    }
};

} // namespace

bool tiledReadTsj(TiledWork &work, const unsigned char *bytes, size_t size, TiledTileset &set) {
    Json json;
    if (!parse(work, set.file, bytes, size, json))
        return false;
    if (!json.is_object())
        return tiledFail(work, set.file, "its root is not a JSON object");
    return readTileset(work, json, set);
}

bool tiledReadTmj(TiledWork &work, const unsigned char *bytes, size_t size) {
    const std::string &file = *work.path;
    Json json;
    if (!parse(work, file, bytes, size, json))
        return false;
    if (!json.is_object())
        return tiledFail(work, file, "its root is not a JSON object");
    TiledMap &map = *work.map;
    std::string type, orientation;
    if (!stringOf(work, file, json, "type", "the map", type) ||
        !stringOf(work, file, json, "orientation", "the map", orientation))
        return false;
    if (!type.empty() && type != "map")
        return tiledFail(work, file, "its type is " + tiledQuoted(type) + ", not 'map'");
    if (orientation != "orthogonal")
        return tiledFail(work, file,
                         orientation.empty()
                             ? "the map has no orientation: only orthogonal maps are read"
                             : "the map is " + tiledShown(orientation) +
                                   ": only orthogonal maps are read");
    if (!unsignedOf(work, file, json, "width", "the map", true, 0, map.width) ||
        !unsignedOf(work, file, json, "height", "the map", true, 0, map.height) ||
        !unsignedOf(work, file, json, "tilewidth", "the map", true, 1, map.tileWidth) ||
        !unsignedOf(work, file, json, "tileheight", "the map", true, 1, map.tileHeight) ||
        !boolOf(work, file, json, "infinite", "the map", map.infinite))
        return false;
    work.infinite = map.infinite;
    const Json *tilesets = nullptr, *layers = nullptr;
    if (!arrayOf(work, file, json, "tilesets", "the map", tilesets) ||
        !arrayOf(work, file, json, "layers", "the map", layers))
        return false;
    if (tilesets) {
        for (const Json &object : *tilesets) {
            TiledTileset set;
            set.file = file;
            if (!object.is_object())
                return tiledFail(work, file, "a tile set of the map is not an object");
            std::string source;
            if (!unsignedOf(work, file, object, "firstgid", "a tile set of the map", true, 1,
                            set.firstGid) ||
                !stringOf(work, file, object, "source", "a tile set of the map", source))
                return false;
            if (member(object, "source") ? !tiledLoadTileset(work, file, source, set)
                                         : !readTileset(work, object, set))
                return false;
            if (!tiledFinishTileset(work, set))
                return false;
        }
    }
    return !layers || readLayers(work, *layers);
}

bool tiledLooksLikeTmj(const unsigned char *bytes, size_t size) {
    LookSax sax;
    Json::sax_parse(bytes, bytes + size, &sax);
    return sax.rootObject && (sax.mapType || (sax.layers && sax.tilesets));
}
