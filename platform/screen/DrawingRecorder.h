// The drawing recorder: one log of the drawing calls the GDI and the toolbox
// layer make, one line a call with its arguments ("Rectangle 5 5 16 16",
// "InvertRect 1 2 3 4"). It records only while a test has switched it on,
// so a running program's drawing leaves nothing behind.
#pragma once

#include <string>
#include <vector>

void SetDrawingRecording(bool on);
bool IsDrawingRecording();
// Appends the line while recording; nothing otherwise.
void RecordDrawing(const std::string& line);
const std::vector<std::string>& DrawingLog();
void ClearDrawingLog();
