// The form dialog's free services: text and picture handles for the engine,
// and the engine services that name no dialog (variables by scope, watches,
// the tool bar window, record and window queries).
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

class Picture;
class StringObject;
struct EngineValueRecord;
struct GrafPort;

// A new handle of the string's characters as Macintosh text without a
// terminator (at most 32000 bytes reserved); 0 when none can be had.
Handle NewTextHandleFromString(StringObject* string);

// The picture's data as PICT: a PICT picture's own handle (a copy when copy
// is set, else detached from the picture), a new recording of an enhanced
// metafile picture's pixels; 0 for other kinds or without memory.
Handle GetPictureAsPict(Picture* picture, bool copy);

// Gives the engine back the handles of a value record it filled.
void DisposeHostValue(EngineValueRecord* record);
void WatchVariable(int32_t a, int32_t b, int32_t c, StringObject* name, int32_t kind);
void WatchField(int32_t a, int32_t b, int32_t c, int16_t table, int16_t field);
void WatchRecord(int32_t a, int32_t b, int32_t c, int16_t table);
void RemoveWatch(int32_t a, int32_t b);
bool IsCurrentRecordKept(int16_t table);
void RunPluginAreaObjectMethods();
int32_t RequestWindowProcess(GrafPort* window);
void GetToolBarState(bool* shown, int16_t* number);
void RequestCloseToolBarWindow();
void RequestOpenToolBarWindow();
void RequestToggleToolBarWindow();
// Reads (selector 20) or assigns (126) a process or interprocess variable
// through the value pointer; a local ("$") name calls nothing. True when the
// engine answered without error.
bool AccessVariableInScope(void* value, StringObject* name, int32_t kind, uint8_t flag);
// 2 for an interprocess prefix (the lozenge or "<>"), 0 for "$", else 1;
// with a prefix the string keeps the at most 31 characters after it.
int32_t ScopeFromVariableName(StringObject* name);
