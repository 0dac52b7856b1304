// PNG images in, 8-bit pixels out; for a palette image, on request, also its
// own palette and each pixel's own index.
//
// Every PNG colour type and bit depth: grey, grey with alpha, RGB, RGBA and
// palette, 1 to 16 bits a channel (16-bit channels keep their high byte),
// interlaced or not. The file is checked before it is decoded: the
// signature, IHDR first, every chunk's length and CRC, the order of the
// chunks the image is made from (PLTE and tRNS once each and before the
// image data, the IDAT chunks one after the other), an IEND at the end, and
// an image size that the tool's 32-bit limits, the decoder's own limits and
// the file's own size can hold; only then is memory for the pixels taken.
//
// A CRC that does not match is an error in IHDR, PLTE, tRNS, IDAT, IEND and
// in any other critical chunk; any other chunk (a colour profile, text)
// with a bad CRC is skipped, as libpng does, so that a damaged note never
// makes a good image unreadable and never changes its pixels. A chunk whose
// name was damaged but whose CRC fits one of the chunks above under its
// true name is that chunk, damaged: an error.
//
// The pixels come as three bytes (red, green, blue), or four with alpha when
// the image has alpha (an alpha channel, or a tRNS chunk) and alpha is
// asked for. A palette image whose pixels name an index past its palette is
// damaged.
#ifndef QUARVO_READ_PNG_DECODE_H
#define QUARVO_READ_PNG_DECODE_H

#include "convert/convert.h"
#include "io/buffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum PngResult {
    kPngDecoded,
    kPngNotPng,   // no PNG signature
    kPngDamaged,  // a broken structure, CRC or image data; why says which
    kPngTooLarge, // more pixels than the tool's or the decoder's limits, or than the data can hold
    kPngNoMemory, // the memory for the image could not be had
    kPngRefused,  // a size the request's sizeFits refused: nothing was decoded
};

// What is wrong with a PNG that is not decoded: one of these, told in words
// by pngFaultText (one table of phrases, in png_decode.cpp).
enum PngFault {
    kPngNoFault,
    kPngEndsBeforeEnd,
    kPngChunkLengthOutOfRange,
    kPngEndsInsideChunk,
    kPngChunkWithoutName,
    kPngBadCrc,
    kPngNoHeaderFirst,
    kPngZeroSize,
    kPngSizeOutOfRange,
    kPngBadDepth,
    kPngUnknownMethod,
    kPngDataApart,
    kPngTwoPalettes,
    kPngPaletteAfterData,
    kPngPaletteEntries,
    kPngTwoTransparencies,
    kPngTransparencyAfterData,
    kPngTransparencyBeforePalette,
    kPngTransparencyTooLong,
    kPngTransparencyWrongSize,
    kPngTransparencyBesideAlpha,
    kPngTwoHeaders,
    kPngUnknownCriticalChunk,
    kPngNoData,
    kPngNoPalette,
    kPngDataTooShort,
    kPngInflatesTooFar,
    kPngDataCorrupt,
    kPngCannotDecode,
    kPngIndexPastPalette,
    kPngMoreThanQuarvo,
    kPngMoreThanDecoder,
    kPngMoreThanBuild,
    kPngFaultCount
};

// What the decoder allows, named, so that a caller sees its rules in one
// place.
struct PngPolicy {
    // A bad CRC on a chunk that the image is not read from (a colour
    // profile, text) is passed over; on any other chunk it is damage.
    bool passOverDamagedNotes = true;
    // As many pixels as quarvo converts from one raw file: its size is a
    // 32-bit count of bytes, three a pixel.
    uint64_t mostPixels = UINT32_MAX / 3;
    // Deflate cannot pack more than about 1032 bytes into one: data that
    // would have to inflate further than that cannot be whole.
    uint64_t mostInflation = 1032;
};

// What to decode besides the colours.
struct PngRequest {
    bool alpha = false;          // four-byte pixels when the image has alpha
    bool paletteIndices = false; // for a palette image: its palette and every pixel's index
    PngPolicy policy;
    // Asked once the file is checked whole and its size is known, before
    // any memory is taken for the pixels: whether the caller can use an
    // image of width x height (what its layout can hold), so that an image
    // it must refuse costs no decoding. False ends the decode with
    // kPngRefused. Null: every size the policy allows.
    bool (*sizeFits)(uint32_t width, uint32_t height, const void *context) = nullptr;
    const void *sizeContext = nullptr;
};

struct PngImage {
    uint32_t width = 0, height = 0;        // from IHDR, once it has been read
    unsigned bitDepth = 0, colourType = 0; // from IHDR: colour type 3 is a palette image
    bool hasAlpha = false;
    PixelImage pixels;

    // Filled only when paletteIndices was asked for and the image is a
    // palette image (else paletteEntries is 0 and indices is empty):
    //   paletteEntries  the number of PLTE entries, 1 to 256;
    //   palette         those entries as red, green, blue, alpha: alpha from
    //                   tRNS, 255 for an entry tRNS does not cover; zero
    //                   past paletteEntries;
    //   indices         width x height bytes, row by row, top row first:
    //                   each pixel's own index into the palette, as the file
    //                   holds it, always below paletteEntries. Two entries
    //                   of the same colour stay two indices.
    unsigned paletteEntries = 0;
    unsigned char palette[256][4] = {};
    Buffer indices;

    // On failure, what is wrong, and the chunk's name where the fault names
    // one.
    PngFault fault = kPngNoFault;
    char faultChunk[5] = {};
};

// What is wrong, as a short phrase ("CRC error in chunk IDAT").
std::string pngFaultText(const PngImage &png);

// Decodes bytes[0..size) into png, as request asks. On failure png.pixels
// and png.indices are empty.
PngResult decodePng(const unsigned char *bytes, size_t size, const PngRequest &request,
                    PngImage &png);

#endif
