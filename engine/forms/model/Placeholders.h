// Services of the form model that the utility layer uses before the form
// model exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The `FormRecord` of a stored form in the chunked format, or 0; name
// receives the name of the object that sizes the form (32 bytes).
Handle ReadChunkedFormRecord(Handle resource, uint8_t* sizeObjectName);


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

// --- Title fitting, before it exists ---
// The string when it fits the width; else a shortened copy ending with the
// ellipsis (character 201) in a shared buffer the next call overwrites.
const uint8_t* FitTextToWidth(const uint8_t* text, int16_t width);
