// Settings and small records of a database kept as typed resources in one of
// two places: the engine store (the engine resource manager's files, searched
// from the current file down) or the structure's toolbox resource file (its
// companion file, opened on demand and counted in nested uses).
//
// Results of the data routines: 0 success, -1 no file, -2 no such resource,
// -3 the resource is shorter than asked. The long-value routines choose the
// place by the id: a negative id means the engine store.
//
// A derived resource belongs to another resource: its type is 'F', 'i' and
// the base resource's 16-bit id (most significant byte first).
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Presentation.h"

int16_t ReadResourceData(FourCharCode type, int16_t id, void* buffer, int32_t length,
                         uint8_t engineStore);
int16_t LoadResourceCopy(FourCharCode type, int16_t id, Handle* out, uint8_t engineStore);
int16_t WriteResourceData(FourCharCode type, int16_t id, const void* data, int32_t length,
                          uint8_t engineStore);
int16_t WriteHandleResource(FourCharCode type, int16_t id, Handle h, uint8_t engineStore);
int32_t ReadLongResource(FourCharCode type, int16_t id, int32_t defaultValue);
int16_t WriteLongResource(FourCharCode type, int16_t id, int32_t value);

// The structure's toolbox resource file: the structure file's resource fork
// (TbxFSpOpenResFile; a companion file, see TbxResourceForkPath). The first
// of nested opens opens it and the last close closes it; the current toolbox
// resource file is left as it was. False when it cannot be opened.
bool OpenStructureResourceFile();
bool CloseStructureResourceFile();
// Its reference number, -1 when it could not be opened.
int16_t StructureToolboxRef();
// Closes the open file and opens it again at the same nesting, so that
// nothing read from it before is kept (the structure tools, after their
// run); false when it no longer opens.
bool ReopenStructureResourceFile();
// Forgets the nesting, closes the file and drops the font and colour caches (tests).
void ResetStructureResources();

Handle GetDerivedResource(Handle base, int16_t id);
void AddDerivedResource(Handle base, int16_t id, Handle data);
void RemoveDerivedResource(Handle base, int16_t id);

// The walk over related tables: t (the definition's table number) stays in
// the candidate set only when no table reachable from it through relations
// and subtables lies outside the set. Both sets are 32-byte bit sets. Ends on
// cycles.
uint8_t MarkVisitedInTree(uint8_t* candidates, uint8_t* visited, Handle definition);

// bytes = block size x free blocks, capped at 2147483646; 0 on error. The
// volume is the one volume of the toolbox layer (-1 or 0).
OSErr GetVolumeFreeBytes(int16_t volume, int32_t* bytes);
int32_t CapVolumeFreeBytes(uint64_t blockSize, uint64_t freeBlocks);

// The default font and size of method code lists: on the first get after a
// set, 'fnum' 128 and 'fsiz' 128 of the structure's toolbox resources, with
// the engine's font settings as defaults (four thirds of their size); then
// the cached values. UseDefaultListFont makes them the current port's text
// in plain style.
void GetDefaultListFont(int16_t* font, int16_t* size);
void SetDefaultListFont(int16_t font, int16_t size);
void UseDefaultListFont();
// Entry index (from 0) of the colour table of the current user ('clut' of
// the user's number, or 1, in the engine store; else 'clut' 1000 of the
// structure), loaded once and kept. Index 0, a missing table and an index
// past the table's last entry give black.
void GetClutColor(int16_t index, RGBColor* color);
// The current user's name as a length-prefixed string (256 bytes): the
// password module's answer when one is active, else the name of the user's
// record cut to 80 characters, else empty.
void GetCurrentUserName(uint8_t* name);
// True when the process table entry is idle and usable, and the process is
// neither the running one nor one of the engine's two processes.
bool IsOtherIdleProcess(int16_t process);

// Makes toolbox resource file 0 current around routine(value).
void CallWithResourceFile(int32_t value, void (*routine)(int32_t));
int32_t CallProcWithObject(void* object, int32_t value, void* pointer,
                           int32_t (*routine)(void*, int32_t, void*));
