// A picture as a drawn page of a PDF document: the second target of the
// one picture walk (PictureTargets.h), beside the port.
//
// The picture plays into device pixels exactly as it plays into a page
// image, and every drawing reaches the page as the pixels the port's
// drawing calls would cover (the same band lists, as rectangle paths),
// patterns as 8 x 8 tiling patterns on the device grid, transfers as
// images, and text as text: each run at its point, each character at the
// advance the port's text calls give it. What a PDF cannot do is left out:
// inversions (invert shapes, exclusive-or pens) draw nothing, and
// exclusive-or text draws as plain text.
#pragma once

#include "platform/toolbox/MacTypes.h"

namespace win32 {
class PdfDocument;
}

// Where a page lies: the sheet's size in points, the device's (0, 0) at
// (originX, originY) points from the sheet's top-left, `dpi` device pixels
// an inch, and the rectangle (device pixels) the picture's frame is
// played over.
struct PdfPageGeometry {
    double sheetWidth = 612, sheetHeight = 792;
    double originX = 18, originY = 18;
    int32_t dpi = 300;
    Rect destination{0, 0, 3150, 2400};
};

// Adds the page; false when the document is not open or a write failed. A
// picture the walk cannot read gives an empty page.
bool AddPicturePdfPage(win32::PdfDocument& pdf, Handle picture, const PdfPageGeometry& geometry);
