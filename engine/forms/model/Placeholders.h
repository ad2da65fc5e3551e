// Services of the form model that the utility layer uses before the form
// model exists. Each is deleted by the issue that builds it.
#pragma once

#include "framework/views/DropTarget.h"
#include "platform/toolbox/MacTypes.h"


// Activates the scroll bars of the table's record list once around a long
// operation, and puts them back.
void ActivateListScrollBarsOnce(int16_t table);
void RestoreListScrollBars(int16_t table);

// --- Record lists, before they exist ---
// The record list's geometry, scroll positions, list form and form method,
// saved while the user event loop runs and put back after it.
void SaveRecordListState();
void RestoreRecordListState();

// --- Drawers of picture cells, three-dimensional buttons and framed texts,
// before they exist ---
void DrawPictureMenuObject(Handle object, const Rect* rect);
void DrawPictureButtonObject(Handle object, const Rect* rect);
void DrawThreeDButtonObject(Handle object, const Rect* rect);
void DrawButtonGridObject(Handle object, const Rect* rect);
void DrawFramedTextFrame(const Rect* rect, Handle text, int16_t justification, void* lookProc);

// --- Drawing ---
// The entries of a kind that an object's framework drop target holds.
int32_t CountDropTargetEntries(void* dropTarget, int16_t kind, int16_t flags);

// --- Run-time drawing of one object in a rectangle, before it exists ---
// Draws one form object in its rectangle (for a plug-in area, passing the
// current form event to the plug-in).
void DrawFormObjectInRect(Handle object, const Rect* rect);

// --- Built with the 3D buttons and form window views ---
// The drop target a draggable or droppable form object owns: it registers
// the form-object data kind with the two flags.
class FormObjectDropTarget : public DropTarget {
public:
    FormObjectDropTarget(bool draggable, bool droppable);
};
