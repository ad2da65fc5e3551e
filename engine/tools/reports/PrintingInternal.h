// What the print job's files share among themselves (not a face: other
// subsystems include Printing.h).
#pragma once

#include "platform/toolbox/Presentation.h"

// The progress display of the job's first page (once per job).
void StartPrintProgress();
// Closes the progress or preview window (its recorded pages go) or tells
// the hook, and lowers the display count it raised: the display part of
// both EndPrintProgress and the emergency end.
void CloseProgressDisplay();
// The running process's current window (its main window without one).
GrafPtr ProcessWindowPort();
// While a table prints, the process's window is titled "Printing: " and the
// table's name; the window takes its own title back when the printout ends.
class PrintingWindowTitle {
public:
    explicit PrintingWindowTitle(const uint8_t* tableName);
    ~PrintingWindowTitle();
    PrintingWindowTitle(const PrintingWindowTitle&) = delete;
    PrintingWindowTitle& operator=(const PrintingWindowTitle&) = delete;

private:
    GrafPtr window_ = nullptr;
    uint8_t previous_[256] = {0};
};
// The running process prints to the preview.
bool ProcessPreviews();
// The process's OK, published.
void SetProcessOkValue(int16_t ok);
// Closes a document with the scheduler's patches removed, then yields once
// and purges the window registry.
void CloseJobDocument(GrafPtr port);
