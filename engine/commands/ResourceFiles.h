// The resource files the application opens from its methods: a stack kept
// per engine in opening order (the last opened is searched first), the
// choice of file the resource commands make from their optional file
// parameter, and the small keyed tables the stack is kept in.
//
// The stack is a handle of 4-byte entries {file reference (16-bit),
// opened-before flag (the file was open elsewhere when the application
// opened it), spare byte}. It is made when a database opens and released,
// writing and closing its files, when the engine quits.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct CommandCall;
struct FSSpec;

// Creates the empty stack of an opened database (any earlier one is
// released first, its files left open).
void NewResourceFileStack();
// Writes every file of the stack, closes those the application opened
// itself (never the engine's own), and releases the stack.
void CloseResourceFileStack();
// While a database is open and the process is not inside an engine dialog
// or a plug-in's call: makes the file on top of the stack current, or the
// engine's own resource file when the stack is empty.
void UseTopResourceFile();

// --- Keyed tables: handles of 4-byte entries whose first 16 bits are a key ---
// Grows the handle by 4 and stores the bytes there; false when it cannot grow.
bool AppendLongToHandle(Handle table, const void* entry);
// True, with the entry's flag byte, when an entry has the key.
bool FindKeyedEntry(Handle table, int16_t key, uint8_t* flag);
// False for a null or empty handle, else the key of the last entry.
bool GetLastKeyedEntry(Handle table, int16_t* key);
// Removes the first entry with the key, the later ones moving down.
void RemoveKeyedEntry(Handle table, int16_t key);

// --- The file a resource command works in ---
// Remembers the current resource file; when parameter n is the reference
// of a file of the stack, that file becomes current and lookups search it
// alone, otherwise the top of the stack becomes current and lookups search
// the whole chain from it.
void SelectResourceFileParameter(CommandCall* call, int16_t n);
// Makes the remembered file current again.
void RestoreResourceFile();
// Whether the current choice searches one file only.
bool SearchesOneResourceFile();
// The lookups of the current choice: the current file alone or the chain.
Handle GetChosenResource(FourCharCode type, int16_t id);
int16_t CountChosenTypes();
void GetChosenIndType(FourCharCode* type, int16_t index);
int16_t CountChosenResources(FourCharCode type);
Handle GetChosenIndResource(FourCharCode type, int16_t index);

// A copy of a resource's data (extra zero bytes after it), the resource
// kept from being purged meanwhile; 0 when no memory is left.
Handle CopyResourceData(Handle resource, int32_t extra);
// The resource of the type and id in the current file becomes the bytes:
// resized when it exists, added with an empty name when it does not, then
// marked changed and written. 0, or the resource or memory error.
OSErr WriteResourceBytes(FourCharCode type, int16_t id, const uint8_t* bytes, int32_t size);

// Set when a picture of the structure's picture library was removed.
extern uint8_t PictureLibraryChanged;

// Whether the file's resources are open already (by the engine or another
// part of the program) before the application opens them.
bool IsFileOpenElsewhere(const FSSpec* location);

// The four-character type a text parameter names (its first four
// characters); false for a shorter text, which names no type.
bool GetResourceTypeParameter(CommandCall* call, int16_t n, FourCharCode* type);
