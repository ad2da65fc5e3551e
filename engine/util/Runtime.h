// The small runtime helpers the whole engine shares: callbacks that do
// nothing, comparisons of reals under the language's tolerance, disposal of
// handle lists and form object chains, handles in archive streams, the forms
// list kept for plug-ins, and a few wrappers over the toolbox.
#pragma once

#include "platform/toolbox/MacTypes.h"

class ByteStream;

// --- Callbacks that do nothing (passed where a routine needs one) ---
void NoOpCallback();
void NoOpHook();
void NoOpCallback1b(uint8_t);
void NoOpCallback4(int32_t, int32_t, int32_t, int32_t);

// --- Reals under the comparison tolerance (ComparisonTolerance) ---
// |b - a| not above the tolerance.
bool RealsNearlyEqual(const double* a, const double* b);
// a <= b; a >= b (plain comparisons).
bool RealLessOrEqual(const double* a, const double* b);
bool RealGreaterOrEqual(const double* a, const double* b);
// b - a above the tolerance; a - b above it.
bool RealLessBeyondTolerance(const double* a, const double* b);
bool RealGreaterBeyondTolerance(const double* a, const double* b);

// --- Disposal ---
// Disposes |*count| handles of the list (never more than the list holds),
// then the list, and clears both. The debugger hears of it first, except in
// a process serving a web request.
void DisposeHandleList(Handle* list, int16_t* count);
// Frees a chain of form objects, or a form container with its pages, with
// everything each object owns; the second form gives up the container's
// page 0 objects first only when the flag is set (the first always does).
// Answers the number of handles freed.
int32_t DisposeFormObject(Handle chain);
int32_t DisposeFormObjectEx(Handle chain, uint8_t takePageZero);

// --- Handles in archive streams ---
// The size as a 32-bit value (0 for no handle), then the bytes.
int32_t WriteHandleToStream(ByteStream* stream, Handle h);
// Reads what WriteHandleToStream wrote into a new handle (*h, 0 for a size
// of 0). A negative size, or one beyond the bytes the stream holds, is
// refused (-1) before anything is allocated; no memory gives -108; a read
// error leaves no handle. From a swapped stream the bytes are turned as a
// typed item list (swap description 31, then the item list).
int32_t ReadHandleFromStream(ByteStream* stream, Handle* h);

// --- The forms list kept for plug-ins (a table definition's 'FOQZ' list) ---
// Whether the forms list changed since the flag was last cleared.
extern uint8_t FormsListChanged;
// The 1-based index of the first entry of the id (and its address), or -1.
int16_t FindFormListEntry(Handle definition, int16_t id, uint8_t** entry);
// Appends a copy of the 270-byte entry with the id set; the new count, 0
// when the list cannot grow.
int16_t AppendFormListEntry(Handle definition, const uint8_t* entry, int16_t id);
// Stores a form as 'FOQZ' *id (a new unique id appended to the list when
// *id is 0), removing a 'LAYc' of that id; the form handle is taken (kept as
// the resource or disposed). True on success.
bool StoreFormResource(Handle definition, const uint8_t* entry, Handle form, int16_t* id, int16_t* index);

// --- Small drawing helpers ---
// Whether the point lies on a set bit of a 1-bit bitmap whose bounds are
// moved to the origin (bit 7 of a byte is its leftmost pixel).
bool BitmapContainsPoint(Point point, const uint8_t* base, int16_t rowBytes, const Rect* bounds, Point origin);
// The text style byte of a port.
struct GrafPort;
uint8_t GetPortTextFace(const GrafPort* port);
// Ascent, descent, widest character and leading of the current font.
struct FontInfo;
void GetCurrentFontInfo(FontInfo* info);
// Draws library picture n into the rectangle through the shared picture
// cache; nothing when the cache cannot be made.
void PlotIconFromCache(const Rect* rect, int16_t number);
// Highlights a menu title (0 for none).
void HiliteMenuTitle(int16_t menuId);
// A non-empty string replaces the text edit record's selection.
void ReplaceTextEditSelection(Handle textEdit, const uint8_t* text);

// --- The start-up picture ---
// In the main window (drawn offscreen, then shown): 'MEPI' 500 + the
// process's start-up picture number from the engine's resources, or the
// toolbox 'PICT' 5002 for number 0 or a missing one, centred; then the
// version text.
void DrawStartupSplash();
// For a beta build only (the version word's top four bits 0xB): "Version "
// with the version word in hexadecimal and ", Beta, Not Debug", bold in the
// default font, 5 pixels in from the port's left and bottom edges.
void DrawVersionText();

// --- Form objects as the debugger names them ---
// The number of a field or active object's method, -1 for other objects.
int16_t GetObjectLinkedNumber(Handle object);
// The table-qualified name of a field object's field (its own table, else
// the definition given) or an active object's variable name, cut to size
// bytes with the length; the empty text for other objects.
void GetObjectSourceName(Handle definition, Handle object, uint8_t* name, int16_t size);

// --- Wrappers ---
// Ends the print job unless it is closed already.
void EndPrintingIfOpen();
// Asks the memory manager to compact and purge for 8 MB.
void CompactMemory();
// Ends the program: the framework is shut down, then the engine.
[[noreturn]] void QuitApplication();
// In a handle of 4-byte handle tokens, the first 16-bit word of the 1-based
// element's block becomes the value; an index outside 1 .. size / 4 is
// ignored.
void SetArrayElementWord(Handle handles, int16_t value, int32_t index);
