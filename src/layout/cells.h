// The cells layout (layout/cells.cpp): the rules its options make.
#ifndef QUARVO_LAYOUT_CELLS_H
#define QUARVO_LAYOUT_CELLS_H

#include "convert/cells.h"
#include "layout/layout.h"

// The cell rules of a job: the format, the transparency and the cells'
// options (the colours are the run's to add).
CellRules cellRulesOf(const LayoutJob &job);

#endif
