// One-line wrappers over toolbox calls, accessors of toolbox records, and a
// few small engine helpers that live beside them: the current port saver,
// the clipboard change counter and the key-to-object registry.
#pragma once

#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/TextEdit.h"

// A callback that always agrees, for callback slots that must agree.
inline bool TrueCallback() { return true; }

// --- Ports and drawing ---
void GetPortRect(GrafPtr port, Rect* destination);
Rect PortRectValue(GrafPtr port);
void InvalidatePortRect(WindowPtr window);
void InvalidateWindowContent(WindowPtr window);
// Nothing when either argument is null.
void GetVisibleRegionBounds(GrafPtr port, Rect* destination);
void GetWindowVisibleBounds(WindowPtr window, Rect* destination);
void GetClipRegionBounds(GrafPtr port, Rect* destination);
// A window is its port.
inline GrafPtr PortOfWindow(WindowPtr window) { return window; }
inline WindowPtr PortAsWindow(GrafPtr port) { return port; }
inline GrafPtr GetWindowPortChecked(WindowPtr window) { return window; }
void SetCurrentPortB(GrafPtr port);
// The address of a colour port's pixel map record.
Ptr GetPortPixMap(GrafPtr port);
Ptr PortPixMapOf(GrafPtr port);
int16_t GetPortTextFont(GrafPtr port);
int16_t GetPortTextSize(GrafPtr port);
void InvertRectangle(const Rect* rect);
// The control's highlight byte (255 while it is inactive).
uint8_t GetControlHilite(ControlHandle control);
// Draws icon index (0-based; 16 x 16 pixels, 32 bytes each) of 'SICN' id into
// the current port in the or mode: at point as its top-left corner when
// topLeft is set, else 16 pixels further up and to the left. Nothing when the
// resource is missing or holds no such icon.
void PlotSmallIcon(int16_t id, int16_t index, Point point, uint8_t topLeft);
// The standard patterns of the drawing globals.
const Pattern* DarkGrayPattern();
const Pattern* LightGrayPattern();
const Pattern* GrayPattern();
const Pattern* BlackPattern();
const Pattern* WhitePattern();
class DebuggerListItem;
// Erases the row's line of the list's area in white and has the list draw
// it again, with the clip region limited to that line meanwhile.
void RedrawListRow(DebuggerListItem* list, int16_t row);
// The offset of the start (endFlag 0) or end of the line around position.
int32_t TextLineBoundary(int32_t position, uint8_t endFlag, const TERec* record);

// Makes a port current for its lifetime and puts the previous one back.
class PortSaver {
public:
    explicit PortSaver(GrafPtr port);
    ~PortSaver();
    PortSaver(const PortSaver&) = delete;
    PortSaver& operator=(const PortSaver&) = delete;

private:
    GrafPtr saved;
};

// --- Menus ---
void DisableMenuEntry(Handle menu, int16_t item);
void EnableMenuEntry(Handle menu, int16_t item);

// --- Clipboard ---
int32_t ScrapDataLength(FourCharCode type);
int32_t GetScrapData(Handle destination, FourCharCode type);
bool ScrapHasType(FourCharCode type);
void ClearScrap();
void PutScrapData(int32_t length, FourCharCode type, const void* source);
void RememberScrapCount();
bool HasScrapChanged();

// --- Text and system ---
int16_t GetSystemTextDirection();
// 0 when equal, non-zero otherwise (an equality test).
int16_t CompareTextIntlToolbox(const void* a, const void* b, int16_t lengthA, int16_t lengthB);
// -1, 0 or 1 as a sorts before, equal to or after b.
int16_t CompareTextToolbox(const void* a, const void* b, int16_t lengthA, int16_t lengthB);
int16_t ComparePStringsToolbox(const uint8_t* a, const uint8_t* b);
// Scripts -1 and -2 only; any other gives -2500 without a call.
int16_t TransliterateTextChecked(Handle source, Handle destination, int16_t target, int32_t sourceMask,
                                 int16_t script);
void UpperCaseText(void* text, int16_t length);

// --- Memory and files ---
OSErr DisposeHandleGetError(Handle h);
OSErr GetFileLength(int16_t refNum, int32_t* length);
OSErr SetFileLength(int16_t refNum, int32_t length);
OSErr GetFileMark(int16_t refNum, int32_t* position);
OSErr SetFileMark(int16_t refNum, int16_t mode, int32_t offset);
void CopyHandleContents(Handle source, Handle destination);
void SetGlobalPrintSettings(Handle h);
void CopyGlobalPrintSettings(Handle h);
// The plug-in code resource ('QZPX', or 'QZpx' when the flag is non-zero) as
// data only: nothing ever runs bytes from a resource; plug-in code loads only
// as shared libraries from the program's own folders.
Handle GetPluginCodeResource(int16_t flag, int16_t id);

// --- Engine helpers ---
// Stores (key, object), or frees the key's slot when the object is null.
void RegisterObjectForKey(uint32_t key, void* object);
void* FindRegisteredObject(uint32_t key);
void SetProcessProgress(int32_t value);
void RefreshProcessProgress();
// In compiled mode, gives every active object of the chain that shows a
// variable (all kinds but plug-in areas) the compiled reference of its
// variable: a five-character name, kind 3 and the 32-bit reference number
// the compiled-code manager answers for the name. Objects whose name has no
// compiled variable keep it.
void BindCompiledObjectVariables(Handle firstObject);
// Start-up hooks that have nothing to do.
void NoOpInit();
void DoNothingAtEngineInit();
