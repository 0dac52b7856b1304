// The table of layouts: a new layout is a row here and files of its own.
#include "layout/layout.h"

// Each row is defined in its layout's own file.
extern const Layout kSpriteLayout, kCellsLayout, kBitmapLayout, kPaletteLayout;

// The help lists them in this order; the first named by --layout is the
// default.
const Layout *const kLayouts[] = {&kSpriteLayout, &kCellsLayout, &kBitmapLayout, &kPaletteLayout};
const size_t kLayoutCount = sizeof kLayouts / sizeof kLayouts[0];
