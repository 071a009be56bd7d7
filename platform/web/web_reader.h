// The page's text for assistive technology and for copying: the console
// draws pixels only, so the page reads each changed row of cells back from
// them with the console's own font and hands the rows to the page's script
// (site/reader.js), at most once an animation frame. Main thread only.
#pragma once

#include "platform/platform.h"

// Reads back the cells that the rectangle touches (called for every
// rectangle platformDrawPage converts).
void readerTakeRectangle(const PageImage& page, const PageRect& rectangle);
// Hands the rows changed since the last call to the page, with the cell of
// the block cursor (called once a frame, from platformShowDrawn).
void readerShowChanges();
