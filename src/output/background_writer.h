// The writers of the VDP2 forms' files (output/output.h has the rows).
// Private to output.
#ifndef QUARVO_OUTPUT_BACKGROUND_WRITER_H
#define QUARVO_OUTPUT_BACKGROUND_WRITER_H

#include "output/output.h"

// Cells: the character data (bytes as they are, 16-bit words high byte
// first), the map and the palettes (words high byte first), one C file
// (NAME[], NAMESize, NAMEMap[], NAMEMapSize and, but for rgb, NAMEPalette[]
// and NAMEPaletteSize; all const), and the header (the sizes and the
// register fields as NAME_... macros; the C form's with the declarations).
bool writeCellData(const CellImage &cells, const FormJob &job, std::FILE *stream);
bool writeCellMap(const CellImage &cells, const FormJob &job, std::FILE *stream);
bool writeCellPalette(const CellImage &cells, const FormJob &job, std::FILE *stream);
bool writeCellC(const CellImage &cells, const FormJob &job, std::FILE *stream);
bool writeCellBinaryHeader(const CellImage &cells, const FormJob &job, std::FILE *stream);
bool writeCellCHeader(const CellImage &cells, const FormJob &job, std::FILE *stream);

// A bitmap: the same without the map.
bool writeBitmapData(const BitmapImage &bitmap, const FormJob &job, std::FILE *stream);
bool writeBitmapPalette(const BitmapImage &bitmap, const FormJob &job, std::FILE *stream);
bool writeBitmapC(const BitmapImage &bitmap, const FormJob &job, std::FILE *stream);
bool writeBitmapBinaryHeader(const BitmapImage &bitmap, const FormJob &job, std::FILE *stream);
bool writeBitmapCHeader(const BitmapImage &bitmap, const FormJob &job, std::FILE *stream);

#endif
