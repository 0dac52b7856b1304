// Tiled's XML: TMX maps and TSX tile sets, parsed by pugixml.
#include "read/tiled_parts.h"

#include <pugixml.hpp>

#include <cstring>

namespace {

// What pugixml found wrong, in words.
const char *parseProblem(pugi::xml_parse_status status) {
    switch (status) {
    case pugi::status_out_of_memory:
        return "there is not the memory to read it";
    case pugi::status_unrecognized_tag:
        return "a tag is not one XML has";
    case pugi::status_bad_pi:
        return "its declaration or a processing instruction is malformed";
    case pugi::status_bad_comment:
        return "a comment is malformed";
    case pugi::status_bad_cdata:
        return "a CDATA section is malformed";
    case pugi::status_bad_doctype:
        return "its document type declaration is malformed";
    case pugi::status_bad_pcdata:
        return "its text is malformed";
    case pugi::status_bad_start_element:
        return "a start tag is malformed";
    case pugi::status_bad_attribute:
        return "an attribute is malformed";
    case pugi::status_bad_end_element:
        return "an end tag is malformed";
    case pugi::status_end_element_mismatch:
        return "an end tag does not match its start tag";
    case pugi::status_no_document_element:
        return "it has no element";
    default:
        return "it is not XML";
    }
}

// Parses bytes, or where changeable is given (the same bytes, which the
// caller lets the parser change) parses them where they lie: the same
// document, without a copy of the file.
bool parse(TiledWork &work, const std::string &file, const unsigned char *bytes, size_t size,
           pugi::xml_document &document, const char *root, unsigned char *changeable = nullptr) {
    const pugi::xml_parse_result result =
        changeable ? document.load_buffer_inplace(changeable, size, pugi::parse_default, pugi::encoding_auto)
                   : document.load_buffer(bytes, size, pugi::parse_default, pugi::encoding_auto);
    if (!result)
        return tiledParseFail(work, file, bytes, size, size_t(result.offset),
                              std::string("the XML does not parse: ") +
                                  parseProblem(result.status));
    const pugi::xml_node element = document.document_element();
    if (std::strcmp(element.name(), root) != 0)
        return tiledFail(work, file,
                         std::string("its root element is <") + element.name() + ">, not <" + root +
                             ">");
    return true;
}

// An attribute that must be a whole number, or may be left out (value then
// kept). thing names whose it is in the message.
bool unsignedOf(TiledWork &work, const std::string &file, const pugi::xml_node &node,
                const char *name, const std::string &thing, bool required, uint32_t least,
                uint32_t &value) {
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) {
        if (required)
            return tiledFail(work, file, thing + " has no " + name);
        return true;
    }
    const char *text = attribute.value();
    if (!tiledUnsigned(text, std::strlen(text), value) || value < least)
        return tiledFail(work, file, tiledNotUnsigned(name, tiledQuoted(text), thing, least));
    return true;
}

bool signedOf(TiledWork &work, const std::string &file, const pugi::xml_node &node,
              const char *name, const std::string &thing, int32_t &value) {
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        return tiledFail(work, file, thing + " has no " + name);
    const char *text = attribute.value();
    if (!tiledSigned(text, std::strlen(text), value))
        return tiledFail(work, file, tiledNotSigned(name, tiledQuoted(text), thing));
    return true;
}

bool named(const pugi::xml_node &node, const char *name) {
    return std::strcmp(node.name(), name) == 0;
}

// A <tileset>'s fields and tiles, in set.file.
bool readTileset(TiledWork &work, const pugi::xml_node &node, TiledTileset &set) {
    const std::string &file = set.file;
    set.name = node.attribute("name").value();
    const std::string place = tiledSetPlace(set);
    if (!unsignedOf(work, file, node, "tilewidth", place, true, 0, set.tileWidth) ||
        !unsignedOf(work, file, node, "tileheight", place, true, 0, set.tileHeight) ||
        !unsignedOf(work, file, node, "spacing", place, false, 0, set.spacing) ||
        !unsignedOf(work, file, node, "margin", place, false, 0, set.margin) ||
        !unsignedOf(work, file, node, "tilecount", place, false, 0, set.tileCount) ||
        !unsignedOf(work, file, node, "columns", place, false, 0, set.columns))
        return false;
    // A tile offset draws every tile of the set away from its place, which
    // a character cannot be: left out, and said.
    if (const pugi::xml_node offset = node.child("tileoffset"))
        if (offset.attribute("x").as_int(0) != 0 || offset.attribute("y").as_int(0) != 0)
            work.properties |= kTiledTileOffsets;
    if (const pugi::xml_node image = node.child("image")) {
        set.image = image.attribute("source").value();
        if (set.image.empty())
            return tiledFail(work, file, place + ": its image names no file");
        const std::string ofImage = "the image of " + place;
        if (!unsignedOf(work, file, image, "width", ofImage, false, 0, set.imageWidth) ||
            !unsignedOf(work, file, image, "height", ofImage, false, 0, set.imageHeight))
            return false;
        if (const pugi::xml_attribute trans = image.attribute("trans")) {
            if (!tiledKeyColour(trans.value(), set.key))
                return tiledFail(work, file,
                                 "trans " + tiledQuoted(trans.value()) + " of " + ofImage +
                                     " is not a colour RRGGBB");
            set.keyed = true;
        }
    }
    for (pugi::xml_node tile = node.child("tile"); tile; tile = tile.next_sibling("tile")) {
        uint32_t id = 0;
        if (!unsignedOf(work, file, tile, "id", "a tile of " + place, true, 0, id))
            return false;
        const std::string ofTile = "tile " + std::to_string(id) + " of " + place;
        if (const pugi::xml_node image = tile.child("image")) {
            TiledTileImage tileImage;
            tileImage.tile = id;
            tileImage.image = image.attribute("source").value();
            if (tileImage.image.empty())
                return tiledFail(work, file, ofTile + ": its image names no file");
            const std::string ofImage = "the image of " + ofTile;
            if (!unsignedOf(work, file, image, "width", ofImage, false, 0, tileImage.width) ||
                !unsignedOf(work, file, image, "height", ofImage, false, 0, tileImage.height))
                return false;
            set.tiles.push_back(tileImage);
        }
        TiledAnimation animation;
        animation.tile = id;
        for (pugi::xml_node frame = tile.child("animation").child("frame"); frame;
             frame = frame.next_sibling("frame")) {
            TiledFrame shown;
            const std::string ofFrame = "frame " + std::to_string(animation.frames.size() + 1) +
                                        " of the animation of " + ofTile;
            if (!unsignedOf(work, file, frame, "tileid", ofFrame, true, 0, shown.tile) ||
                !unsignedOf(work, file, frame, "duration", ofFrame, true, 0, shown.duration))
                return false;
            animation.frames.push_back(shown);
        }
        if (!animation.frames.empty())
            set.animations.push_back(animation);
    }
    return true;
}

// The text a block of data holds: its text children, one after another.
struct Text {
    const char *at = "";
    size_t size = 0;
    std::string joined;
};

void textOf(const pugi::xml_node &node, Text &text) {
    unsigned pieces = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata)
            continue;
        if (pieces++ == 0) {
            text.at = child.value();
            text.size = std::strlen(text.at);
        } else {
            if (pieces == 2)
                text.joined.assign(text.at, text.size);
            text.joined += child.value();
        }
    }
    if (pieces > 1) {
        text.at = text.joined.data();
        text.size = text.joined.size();
    }
}

// How a layer's <data> is written.
struct DataForm {
    bool tiles = false; // <tile> elements
    TiledEncoding encoding = kTiledCsv;
    TiledCompression compression = kTiledUncompressed;
};

bool formOf(TiledWork &work, const std::string &place, const pugi::xml_node &data, DataForm &form) {
    const std::string encoding = data.attribute("encoding").value();
    const std::string compression = data.attribute("compression").value();
    if (encoding.empty())
        form.tiles = true;
    else if (encoding == "csv")
        form.encoding = kTiledCsv;
    else if (encoding == "base64")
        form.encoding = kTiledBase64;
    else
        return tiledFail(work, *work.path, tiledUnknownEncoding(place, encoding));
    if (!tiledCompressionOf(compression, form.compression))
        return tiledFail(work, *work.path, tiledUnknownCompression(place, compression));
    if (form.compression != kTiledUncompressed && (form.tiles || form.encoding != kTiledBase64))
        return tiledFail(work, *work.path,
                         tiledCompressedNotBase64(place, compression,
                                                  form.tiles ? "XML <tile> elements" : encoding));
    return true;
}

// One block of width x height gids: a <data> or a <chunk>.
bool readBlock(TiledWork &work, const std::string &place, const pugi::xml_node &block,
               const DataForm &form, uint32_t width, uint32_t height, std::vector<uint32_t> &gids) {
    const std::string &file = *work.path;
    if (!form.tiles) {
        Text text;
        textOf(block, text);
        return tiledDecodeText(work, file, place, form.encoding, form.compression, text.at,
                               text.size, width, height, gids);
    }
    uint64_t count = 0;
    for (pugi::xml_node tile = block.child("tile"); tile; tile = tile.next_sibling("tile"))
        ++count;
    if (count != uint64_t(width) * height)
        return tiledFail(work, file, tiledCountMismatch(place, count, width, height));
    gids.assign(size_t(count), 0);
    size_t i = 0;
    for (pugi::xml_node tile = block.child("tile"); tile; tile = tile.next_sibling("tile"), ++i)
        if (!unsignedOf(work, file, tile, "gid", "tile " + std::to_string(i + 1) + " of " + place,
                        false, 0, gids[i]))
            return false;
    return true;
}

bool blank(const char *text) {
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return false;
    return true;
}

bool readLayer(TiledWork &work, const pugi::xml_node &node, const TiledLayerFacts &facts) {
    const std::string &file = *work.path;
    const std::string place = tiledLayerPlace(facts.name);
    const pugi::xml_node data = node.child("data");
    if (!data)
        return tiledFail(work, file, place + " has no data");
    DataForm form;
    if (!formOf(work, place, data, form))
        return false;
    TiledLayer layer;
    if (!work.infinite) {
        if (!unsignedOf(work, file, node, "width", place, true, 0, layer.width) ||
            !unsignedOf(work, file, node, "height", place, true, 0, layer.height) ||
            !tiledSizeFits(work, file, place + " is", layer.width, layer.height) ||
            !readBlock(work, place, data, form, layer.width, layer.height, layer.gids))
            return false;
        return tiledAddLayer(work, file, facts, layer);
    }
    // An infinite map's layer: chunks only.
    for (pugi::xml_node child = data.first_child(); child; child = child.next_sibling())
        if (named(child, "tile") ||
            ((child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) &&
             !blank(child.value())))
            return tiledFail(work, file,
                             place + ": its data is outside chunks, in an infinite map");
    std::vector<TiledChunkPlace> chunks;
    for (pugi::xml_node chunk = data.child("chunk"); chunk; chunk = chunk.next_sibling("chunk")) {
        TiledChunkPlace at;
        const std::string thing = "chunk " + std::to_string(chunks.size() + 1) + " of " + place;
        if (!signedOf(work, file, chunk, "x", thing, at.x) ||
            !signedOf(work, file, chunk, "y", thing, at.y) ||
            !unsignedOf(work, file, chunk, "width", thing, true, 0, at.width) ||
            !unsignedOf(work, file, chunk, "height", thing, true, 0, at.height))
            return false;
        chunks.push_back(at);
    }
    if (!tiledSpanChunks(work, file, facts.name, chunks, layer))
        return false;
    std::vector<uint32_t> gids;
    size_t i = 0;
    for (pugi::xml_node chunk = data.child("chunk"); chunk;
         chunk = chunk.next_sibling("chunk"), ++i) {
        if (!readBlock(work, tiledChunkPlace(facts.name, chunks[i]), chunk, form, chunks[i].width,
                       chunks[i].height, gids))
            return false;
        tiledPlaceChunk(chunks[i], gids, layer);
    }
    return tiledAddLayer(work, file, facts, layer);
}

// What VDP2 does not draw that a layer or group has.
unsigned propertiesOf(const pugi::xml_node &node) {
    unsigned properties = 0;
    if (node.attribute("offsetx").as_double(0) != 0 || node.attribute("offsety").as_double(0) != 0)
        properties |= kTiledOffsets;
    if (node.attribute("parallaxx").as_double(1) != 1 ||
        node.attribute("parallaxy").as_double(1) != 1)
        properties |= kTiledParallax;
    if (node.attribute("opacity").as_double(1) != 1)
        properties |= kTiledOpacity;
    if (const pugi::xml_attribute tint = node.attribute("tintcolor"))
        if (tiledTints(tint.value()))
            properties |= kTiledTint;
    return properties;
}

// The layers in document order, group layers' own included, without
// recursion: the groups around a node are a stack of their own.
bool readLayers(TiledWork &work, const pugi::xml_node &root) {
    std::vector<TiledLayerFacts> groups;
    pugi::xml_node node = root.first_child();
    while (node) {
        const bool layer = named(node, "layer"), group = named(node, "group");
        if (layer || group || named(node, "objectgroup") || named(node, "imagelayer")) {
            TiledLayerFacts facts;
            const std::string name = node.attribute("name").value();
            facts.name = groups.empty() ? name : groups.back().name + "/" + name;
            facts.visible = (groups.empty() || groups.back().visible) &&
                            std::strcmp(node.attribute("visible").value(), "0") != 0;
            facts.properties = (groups.empty() ? 0 : groups.back().properties) | propertiesOf(node);
            if (layer && !readLayer(work, node, facts))
                return false;
            if (named(node, "objectgroup"))
                tiledSkip(work, "object layer", facts.name);
            if (named(node, "imagelayer"))
                tiledSkip(work, "image layer", facts.name);
            if (group && node.first_child()) {
                groups.push_back(facts);
                node = node.first_child();
                continue;
            }
        }
        while (!node.next_sibling() && node.parent() != root) {
            node = node.parent();
            groups.pop_back();
        }
        node = node.next_sibling();
    }
    return true;
}

} // namespace

bool tiledReadTsx(TiledWork &work, const unsigned char *bytes, size_t size, TiledTileset &set) {
    pugi::xml_document document;
    return parse(work, set.file, bytes, size, document, "tileset") &&
           readTileset(work, document.document_element(), set);
}

bool tiledReadTmx(TiledWork &work, const unsigned char *bytes, size_t size) {
    const std::string &file = *work.path;
    pugi::xml_document document;
    if (!parse(work, file, bytes, size, document, "map", work.changeable))
        return false;
    const pugi::xml_node root = document.document_element();
    TiledMap &map = *work.map;
    const std::string orientation = root.attribute("orientation").value();
    if (orientation != "orthogonal")
        return tiledFail(work, file,
                         orientation.empty()
                             ? "the map has no orientation: only orthogonal maps are read"
                             : "the map is " + tiledShown(orientation) +
                                   ": only orthogonal maps are read");
    if (!unsignedOf(work, file, root, "width", "the map", true, 0, map.width) ||
        !unsignedOf(work, file, root, "height", "the map", true, 0, map.height) ||
        !unsignedOf(work, file, root, "tilewidth", "the map", true, 1, map.tileWidth) ||
        !unsignedOf(work, file, root, "tileheight", "the map", true, 1, map.tileHeight))
        return false;
    const std::string infinite = root.attribute("infinite").value();
    if (infinite != "" && infinite != "0" && infinite != "1")
        return tiledFail(work, file,
                         "infinite " + tiledQuoted(infinite) + " of the map is not 0 or 1");
    map.infinite = work.infinite = infinite == "1";
    for (pugi::xml_node node = root.child("tileset"); node; node = node.next_sibling("tileset")) {
        TiledTileset set;
        set.file = file;
        if (!unsignedOf(work, file, node, "firstgid", "a tile set of the map", true, 1,
                        set.firstGid))
            return false;
        const pugi::xml_attribute source = node.attribute("source");
        if (source ? !tiledLoadTileset(work, file, source.value(), set)
                   : !readTileset(work, node, set))
            return false;
        if (!tiledFinishTileset(work, set))
            return false;
    }
    return readLayers(work, root);
}

bool tiledLooksLikeTmx(const unsigned char *bytes, size_t size) {
    // What parses before any error: a file cut short is still the map it
    // was, for the reader to say what is wrong with it.
    pugi::xml_document document;
    document.load_buffer(bytes, size, pugi::parse_minimal, pugi::encoding_auto);
    return std::strcmp(document.document_element().name(), "map") == 0;
}
