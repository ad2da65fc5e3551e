// What the engine tells the toolbox library about its dialogs and controls.
// The library keeps each dialog's per-item procedure, the file types of the
// next standard file dialog and what it made for the print record; tests
// read them back.
#pragma once

#include "platform/toolbox/Events.h"
#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

namespace win32 {
struct EngineDialog;
}

// A per-item procedure: sees each event of the dialog and answers accept (1)
// or refuse (0).
using TbxItemProc = int16_t (*)(void* dialog, const ToolboxEvent* event);
// Sets (a null procedure: removes) the procedure of a dialog's item; item 0
// is the dialog as a whole.
void TbxSetProcForItem(void* dialog, int16_t item, TbxItemProc proc);
TbxItemProc TbxGetProcForItem(void* dialog, int16_t item);

// The file types the next standard file dialog shows: the count, a second
// word the library passes on, and the first type.
struct TbxFileDialogTypes {
    int16_t count;
    int16_t second;
    FourCharCode type;
};
void TbxSetFileDialogTypes(int16_t count, int16_t second, FourCharCode type);
TbxFileDialogTypes TbxGetFileDialogTypes();

// Moves a control's rectangle to (h, v), keeping its size, and sizes it
// from its top-left. Each call is recorded with the control's visibility
// byte at the time (the library would draw a visible control).
void TbxMoveControl(Handle control, int16_t h, int16_t v);
void TbxSizeControl(Handle control, int16_t width, int16_t height);
struct TbxControlCall {
    Handle control;
    bool size; // else a move
    int16_t a, b;
    uint8_t visible;
};
const std::vector<TbxControlCall>& TbxRecordedControlCalls();

// Releases what the library keeps with a print record handle (the native
// print settings it made from it); the handle itself stays the caller's.
// Each call is recorded.
void TbxReleasePrintRecordData(Handle record);
const std::vector<Handle>& TbxReleasedPrintRecords();

// The four texts a dialog's static items show in place of "^0" to "^3"
// (Pascal strings in Macintosh bytes; a null text is empty). They stay until
// the next call; recorded as "ParamText <first>".
void TbxParamText(const uint8_t* text0, const uint8_t* text1, const uint8_t* text2, const uint8_t* text3);
// One of the texts (0 to 3; empty outside), as its bytes.
std::string TbxGetParamText(int index);
// Gives a dialog asked of the responder the texts that are not empty, under
// "^0" to "^3".
void TbxFillParamTexts(win32::EngineDialog* dialog);

// Tests: no procedures, no types, no recorded calls, no texts.
void TbxResetDialogs();
