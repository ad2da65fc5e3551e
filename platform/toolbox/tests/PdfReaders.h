// The outside PDF readers the printing tests run on what we write
// (poppler-utils: pdfinfo, pdftotext, pdftoppm), and the comparison of a
// page they render with our own page image.
#pragma once

#include "platform/screen/Surface.h"

#include <string>

// Whether the program is on the path.
bool ReaderInstalled(const char* program);
// The program's standard output (its arguments already quoted by the
// caller); empty when it could not run.
std::string RunReader(const std::string& commandLine);
// pdftoppm's rendering of one page (1-based) at the resolution, without
// antialiasing; false when it gave none.
bool RenderPdfPage(const std::string& pdf, int page, int dpi, Surface& out);
// Of the ink (pixels darker than mid grey) of each image, the share that
// lies within one pixel of ink of the other, the smaller of the two ways;
// 1 when neither has ink.
double InkAgreement(const Surface& a, const Surface& b);
// The quoted form of a path for a shell command line.
std::string ShellQuoted(const std::string& text);
