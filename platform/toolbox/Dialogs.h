// What the engine tells the toolbox library about its dialogs. The library
// keeps each dialog's per-item procedure and the file types of the next
// standard file dialog; tests read them back.
#pragma once

#include "platform/toolbox/Events.h"
#include "platform/toolbox/MacTypes.h"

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

// Tests: no procedures, no types.
void TbxResetDialogs();
