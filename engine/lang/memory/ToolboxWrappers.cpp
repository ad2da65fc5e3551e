/*
 * Gives the engine its own names for toolbox calls on ports, menus, the scrap, text and files,
 * many of them plain forwards. The rest add logic of their own: icon plotting, text line lookup,
 * handle copying, an object registry and the binding of form objects to compiled variables. gUtil
 * holds the shared state, namely the last toolbox error, the scrap count and the registry.
 * HasScrapChanged compares against the count that RememberScrapCount last stored, so that one has
 * to run first.
 */
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/services/Progress.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/items/DialogItems.h"
#include "engine/forms/model/Forms.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/services/Printing.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/HandleLock.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Scrap.h"

#include <cstring>

void GetPortRect(GrafPtr port, Rect* destination) { *destination = port->portRect; }
Rect PortRectValue(GrafPtr port) { return port->portRect; }
void InvalidatePortRect(WindowPtr window) { InvalidateWindowRect(window, &window->portRect); }

// The window is made the current port and the former one is not put back here. A caller that needs
// it can hold a PortSaver around the call.
void InvalidateWindowContent(WindowPtr window) {
    SetCurrentPort(window);
    InvalidatePortRect(window);
}

namespace {

// Without a region the destination is left as it was, so callers should give it a starting value.
void RegionBounds(Handle region, Rect* destination) {
    if (region && TbxDeref(region)) *destination = TbxDerefAs<Region>(region)->rgnBBox;
}

} // namespace

void GetVisibleRegionBounds(GrafPtr port, Rect* destination) {
    if (port && destination) RegionBounds(port->visRgn, destination);
}

void GetWindowVisibleBounds(WindowPtr window, Rect* destination) { GetVisibleRegionBounds(window, destination); }

void GetClipRegionBounds(GrafPtr port, Rect* destination) {
    if (port && destination) RegionBounds(port->clipRgn, destination);
}

void SetCurrentPortB(GrafPtr port) { TbxSetPort(port); }
// The result points into the pixel map's handle and holds only while that block stays in place.
// The port must not be null.
Ptr GetPortPixMap(GrafPtr port) { return TbxDeref(port->portPixMap); }
Ptr PortPixMapOf(GrafPtr port) { return GetPortPixMap(port); }
int16_t GetPortTextFont(GrafPtr port) { return port->txFont; }
int16_t GetPortTextSize(GrafPtr port) { return port->txSize; }
void InvertRectangle(const Rect* rect) { TbxInvertRect(rect); }

uint8_t GetControlHilite(ControlHandle control) { return TbxDerefAs<ControlRecord>(control)->contrlHilite; }

// Draws one 16 by 16 icon from a list resource. An icon takes 32 bytes, 16 rows of two, so index 2
// occupies bytes 64 to 95 and needs a resource of at least 96 bytes. A missing resource or an
// index out of range draws nothing.
void PlotSmallIcon(int16_t id, int16_t index, Point point, uint8_t topLeft) {
    constexpr int kIconBytes = 32;
    Handle icons = TbxGetResource(MakeFourCharCode("SICN"), id);
    if (!icons || index < 0 || (index + 1) * kIconBytes > TbxGetHandleSize(icons)) return;
    // The bitmap below holds a raw address into the resource, so the lock must last until the copy
    // is done.
    HandleLock lock(icons);
    BitMap source{lock.Address() + index * kIconBytes, 2, {0, 0, 16, 16}};
    // Without topLeft the point is the bottom right corner: v 40, h 50 gives a rectangle from 24,
    // 34 to 40, 50.
    if (!topLeft) {
        point.v = int16_t(point.v - 16);
        point.h = int16_t(point.h - 16);
    }
    Rect destination{point.v, point.h, int16_t(point.v + 16), int16_t(point.h + 16)};
    GrafPtr port;
    TbxGetPort(&port);
    // Or mode sets only the icon's black bits and leaves the background showing around them.
    TbxCopyBits(&source, &port->portBits, &source.bounds, &destination, kSrcOrMode, 0);
}

const Pattern* DarkGrayPattern() { return &TbxDrawingGlobals()->dkGray; }
const Pattern* LightGrayPattern() { return &TbxDrawingGlobals()->ltGray; }
const Pattern* GrayPattern() { return &TbxDrawingGlobals()->gray; }
const Pattern* BlackPattern() { return &TbxDrawingGlobals()->black; }
const Pattern* WhitePattern() { return &TbxDrawingGlobals()->white; }

void RedrawListRow(DebuggerListItem* list, int16_t row) {
    Rect line = list->LineRect(row);
    Handle savedClip = TbxNewRgn();
    // With nowhere to save the clip it could not be restored afterwards, so the row is not drawn
    // at all.
    if (!savedClip) return;
    TbxGetClip(savedClip);
    TbxClipRect(&line);
    const RGBColor white{65535, 65535, 65535};
    TbxRGBBackColor(&white);
    TbxEraseRect(&line);
    list->DrawLine(row);
    TbxSetClip(savedClip);
    TbxDisposeRgn(savedClip);
}

// Finds the start of the line holding position or, with endFlag set, the start of the line after
// it. With line starts 0, 5 and 9, position 6 gives 5, or 9 with the flag.
int32_t TextLineBoundary(int32_t position, uint8_t endFlag, const TERec* record) {
    // Clamping first keeps the scans below inside the text.
    if (position > record->teLength) position = record->teLength;
    const int16_t* starts = record->lineStarts;
    // A record whose line starts were never laid out holds this marker pair.
    bool usable = record->nLines > 0 && !(starts[0] == 212 && starts[1] == 20549);
    if (usable) {
        int32_t i = 0;
        while (i < record->nLines && starts[i] <= position) ++i;
        if (!endFlag) return i == 0 ? starts[0] : starts[i - 1];
        return i >= record->nLines ? starts[record->nLines - 1] : starts[i];
    }
    // Without usable line starts, lines are found by their carriage returns, code 13. In "ab",
    // return, "cd", position 4 gives start 3, and position 1 with endFlag gives 3 as well. A
    // position right after a return belongs to the new line.
    const uint8_t* text = TbxDeref(record->hText);
    int32_t start = 0;
    for (int32_t k = 0; k < position; ++k)
        if (text[k] == 13) start = k + 1;
    if (!endFlag) return start;
    for (int32_t k = position; k < record->teLength; ++k)
        if (text[k] == 13) return k + 1;
    return start;
}

// Remembers the current port for the object's lifetime and switches to the given one only if it
// differs.
PortSaver::PortSaver(GrafPtr port) {
    TbxGetPort(&saved);
    if (port != saved) TbxSetPort(port);
}

PortSaver::~PortSaver() {
    // Asks for the port again rather than trusting the one set at construction, because code in
    // between may have changed it.
    GrafPtr current;
    TbxGetPort(&current);
    if (current != saved) TbxSetPort(saved);
}

void DisableMenuEntry(Handle menu, int16_t item) { TbxDisableItem(menu, item); }
void EnableMenuEntry(Handle menu, int16_t item) { TbxEnableItem(menu, item); }

// Passing no destination asks only for the length, and ScrapHasType counts a positive one as
// present.
int32_t ScrapDataLength(FourCharCode type) { return TbxGetScrap(0, type, nullptr); }
int32_t GetScrapData(Handle destination, FourCharCode type) { return TbxGetScrap(destination, type, nullptr); }
bool ScrapHasType(FourCharCode type) { return ScrapDataLength(type) > 0; }
void ClearScrap() { TbxZeroScrap(); }
void PutScrapData(int32_t length, FourCharCode type, const void* source) { TbxPutScrap(length, type, source); }
void RememberScrapCount() { gUtil.ScrapChangeCount = TbxInfoScrap(); }
bool HasScrapChanged() { return TbxInfoScrap() != gUtil.ScrapChangeCount; }

int16_t GetSystemTextDirection() { return TbxGetSysJust(); }

int16_t CompareTextIntlToolbox(const void* a, const void* b, int16_t lengthA, int16_t lengthB) {
    return TbxIUMagString(a, b, lengthA, lengthB);
}

int16_t CompareTextToolbox(const void* a, const void* b, int16_t lengthA, int16_t lengthB) {
    return TbxIUMagIDString(a, b, lengthA, lengthB);
}

int16_t ComparePStringsToolbox(const uint8_t* a, const uint8_t* b) { return TbxIUEqualString(a, b); }

int16_t TransliterateTextChecked(Handle source, Handle destination, int16_t target, int32_t sourceMask,
                                 int16_t script) {
    // Only the script codes -1 and -2 are accepted. Any other returns -2500 before the destination
    // is touched, and the script itself is not passed on.
    if (script != -1 && script != -2) return -2500;
    return TbxTransliterateText(source, destination, target, sourceMask);
}

void UpperCaseText(void* text, int16_t length) { TbxUppercaseText(text, length); }

OSErr DisposeHandleGetError(Handle h) {
    // The error is read straight after the disposal, before another checked call can replace it.
    DisposeHandleChecked(h);
    return gUtil.LastToolboxError;
}

OSErr GetFileLength(int16_t refNum, int32_t* length) { return TbxGetEOF(refNum, length); }
OSErr SetFileLength(int16_t refNum, int32_t length) { return TbxSetEOF(refNum, length); }
OSErr GetFileMark(int16_t refNum, int32_t* position) { return TbxGetFPos(refNum, position); }
OSErr SetFileMark(int16_t refNum, int16_t mode, int32_t offset) { return TbxSetFPos(refNum, mode, offset); }

void CopyHandleContents(Handle source, Handle destination) {
    if (!source || !destination) return;
    // A destination that already has contents goes through the print record preparation before it
    // is resized.
    if (TbxGetHandleSize(destination) > 0) TbxPreparePrintRecord(destination);
    int32_t size = TbxGetHandleSize(source);
    TbxSetHandleSize(destination, size);
    // If the resize fails nothing is copied, and the caller is not told. Both handles are
    // dereferenced only now, because resizing can move a block.
    if (TbxMemError() == noErr) TbxBlockMove(TbxDeref(source), TbxDeref(destination), size);
}

// These two copy in opposite directions: the first from h to the global record, the second from
// the global record to h.
void SetGlobalPrintSettings(Handle h) { CopyHandleContents(h, GlobalPrintRecord()); }
void CopyGlobalPrintSettings(Handle h) { CopyHandleContents(GlobalPrintRecord(), h); }

// The registry scans its whole table: a cleared entry is a free slot, not the
// end, so keys registered after it stay reachable.
void RegisterObjectForKey(uint32_t key, void* object) {
    // One pass looks for the key and notes the first free slot on the way. An existing entry wins:
    // with keys 5, 0 and 7, registering 7 reuses the third entry, so the key is not stored twice.
    ObjectRegistryEntry* slot = nullptr;
    for (ObjectRegistryEntry& entry : gUtil.registry) {
        if (entry.key == key && key != 0) {
            slot = &entry;
            break;
        }
        if (!slot && entry.key == 0) slot = &entry;
    }
    // With the table full and the key not in it, the request is dropped silently. A null object
    // clears the key's entry, and changes nothing when the key was not registered.
    if (!slot) return;
    if (object)
        *slot = {key, object};
    else if (slot->key == key)
        *slot = {0, nullptr};
}

void* FindRegisteredObject(uint32_t key) {
    // Zero marks a free slot, so it cannot serve as a key.
    if (key == 0) return nullptr;
    for (const ObjectRegistryEntry& entry : gUtil.registry)
        if (entry.key == key) return entry.object;
    return nullptr;
}

void SetProcessProgress(int32_t value) {
    ProcessRecord* process = CurrentProcessRecord();
    // Does nothing when there is no current process or it has no thermometer, so callers need not
    // check for one.
    if (ProgressThermometer* t = process ? process->progressThermometer : nullptr) t->SetValue(value);
}

void RefreshProcessProgress() {
    ProcessRecord* process = CurrentProcessRecord();
    if (ProgressThermometer* t = process ? process->progressThermometer : nullptr) t->Redraw();
}

// Walks the linked list of form objects and asks the compiled code manager for each active
// object's variable by name, skipping plug-in areas. Nothing happens unless compiled code is
// installed and has variables in use.
void BindCompiledObjectVariables(Handle firstObject) {
    CompiledCallWords& call = CompiledCall();
    if (!CompiledCodeInstalled() || !call.variablesInUse) return;
    for (Handle object = firstObject; object;) {
        // The lock lasts for one pass of the loop, which also covers reading the link to the next
        // object at the end.
        HandleLock lock(object);
        auto* record = reinterpret_cast<ActiveObjectRecord*>(lock.Address());
        if (!record) break;
        if (record->header.type == kActiveObjectType && record->kind != kPluginAreaKind) {
            uint8_t name[256];
            // The manager gets a copy of the name, so the record's own field can be overwritten
            // once the answer is in.
            CopyPString(record->variableName, name, sizeof record->variableName); // at most 31 characters
            call.selector = record->interprocess ? kCompiledInterprocessVariable : kCompiledProcessVariable;
            call.name = name;
            // Cleared before each call so that the previous object's result cannot be taken for
            // this one's.
            call.result = 0;
            CompiledCodeManager();
            // A zero result leaves the name as text. Otherwise the reference replaces it, still as
            // a counted string: length 5 covers the kind byte and the four bytes of the reference.
            if (call.result != 0) {
                // A compiled reference: kind 3 and the variable's arena reference.
                record->variableName[0] = 5;
                record->variableName[1] = 3;
                std::memcpy(&record->variableName[2], &call.result, 4);
            }
        }
        object = record->header.next;
    }
}

void NoOpInit() {}
void DoNothingAtEngineInit() {}
