// The toolbox resource manager: typed, numbered resources kept in resource
// files (the classic resource-fork layout, big-endian, stored in an ordinary
// file).
//
// What callers rely on:
// - Open files form a chain, most recently opened first. The plain lookups
//   (TbxGetResource, TbxGetNamedResource, TbxGetIndResource, TbxCountResources,
//   TbxCountTypes, TbxGetIndType) search the current file and every file
//   opened before it; the "1" forms search the current file only.
// - Opening a file makes it current. Opening a file that is already open
//   answers its existing reference number. A file that is not a well-formed
//   resource file does not open: -1, and TbxResError says why; nothing outside
//   the file is ever read.
// - A resource's data is a handle (platform/toolbox/Memory.h) whose state byte
//   carries the resource bit; the manager owns it until TbxDetachResource.
//   Getting a resource twice answers the same handle.
// - TbxResError answers the result of the most recent resource call.
// - Numbers inside resources are stored big-endian. The manager converts the
//   standard types it knows itself (the count of 'STR#', the fields of 'cicn'
//   and 'pltt', the count of 'PAT#', the first five words of 'PICT'); every
//   other type goes to the file's conversion routine when one is installed.
// - Paths are POSIX paths; a backslash is read as a separator.
// - Changes reach the file at TbxUpdateResFile (or TbxCloseResFile), which
//   writes the whole file anew in the canonical layout (ResourceFork.h), into
//   a temporary file that then replaces the old one.
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Random.h"

#include <string>

// A length-prefixed string: a length byte followed by up to 255 characters.
using ConstStr255Param = const uint8_t*;
using StringPtr = uint8_t*;

// Result codes of the resource calls.
enum : OSErr {
    dupFNErr = -48, // the file exists already (create)
    fnfErr = -43,   // file not found
    ioErr = -36,
    eofErr = -39,
    wrPermErr = -61, // the file is open read only
    resNotFound = -192,
    resFNotFound = -193,
    addResFailed = -194, // also: no free id, or the file's layout cannot hold the resources
    rmvResFailed = -196,
    resAttrErr = -198, // protected resource, or a changed one asked to be released or detached
    mapReadErr = -199, // the file's header, map or offsets are not sound
};

// Attribute bits of a resource (TbxGetResAttrs, TbxSetResAttrs).
enum : int16_t {
    resSysHeap = 64,
    resPurgeable = 32,
    resLocked = 16,
    resProtected = 8,
    resPreload = 4,
    resChanged = 2,
};

// The byte-order routine of a file: called for each resource of a type it may
// know, with direction 1 (file order to host order) after the data is loaded
// and 0 (host order to file order) before it is written. It converts the data
// in place and answers 1 when it knew the type, 0 when it did not.
using ResourceFlipProc = uint8_t (*)(int16_t direction, ResType type, int32_t size, void* data);

// --- Files ---
struct FSSpec;

// The resource fork of a file. A file of this system has one stream only, so
// a file's resource fork is kept in a companion file in its folder: the
// file's name with its extension (a "." among the last four characters)
// replaced by ".RSR", so the fork of "Base.QZB" is "Base.RSR" (the rule the
// framework's toolbox resource files follow too). A file whose extension is
// "RSR" or "QZR" (any case) is a resource file in itself and is its own fork.
std::string TbxResourceForkPath(const std::string& path);

// Creates an empty resource file (an existing one gives dupFNErr and is left alone).
void TbxCreateResFile(const char* path);
// Creates the resource fork of the file a file location names (see
// TbxResourceForkPath) as TbxCreateResFile does, and gives the new file the
// type and creator (an existing fork is left alone: dupFNErr).
void TbxFSpCreateResFile(const FSSpec* location, FourCharCode creator, FourCharCode fileType,
                         int16_t scriptTag);
// Opens a resource file for reading and writing (read only when it cannot be
// written); answers its reference number (>= 1) or -1. A file already open
// (the same file under any path) answers its number and becomes current.
int16_t TbxOpenResFile(const char* path);
// Opens the resource fork of the file a file location names (see
// TbxResourceForkPath): fsRdPerm opens it read only; fsRdWrPerm, fsWrPerm and
// fsRdWrShPerm need it writable (permErr otherwise); fsCurPerm opens it as
// TbxOpenResFile does. A file without a fork answers -1 with fnfErr.
int16_t TbxFSpOpenResFile(const FSSpec* location, int8_t permission);
// Writes the file's changes back (as TbxUpdateResFile), then closes it and
// releases every resource handle it still owns. The file opened before it
// becomes current when the closed one was.
void TbxCloseResFile(int16_t refNum);
// Writes every changed resource and, when anything changed, the file.
void TbxUpdateResFile(int16_t refNum);
// Whether the resource fork of the file a path names (see
// TbxResourceForkPath) is open (the catalogue reports it in a file's
// attributes).
bool TbxIsResForkOpen(const std::string& path);
// The current file; 0 when none is (before the first open, or after
// TbxUseResFile(0)): then the lookups find nothing.
int16_t TbxCurResFile();
// An unknown number gives resFNotFound and leaves the current file alone.
void TbxUseResFile(int16_t refNum);
// The file that owns a resource handle; -1 when it is none.
int16_t TbxHomeResFile(Handle resource);
void TbxSetResFileFlipProc(int16_t refNum, ResourceFlipProc proc);
// The file's byte-order routine; null when it has none (or is no open file).
ResourceFlipProc TbxGetResFileFlipProc(int16_t refNum);

// --- Lookups ---
Handle TbxGetResource(ResType type, int16_t id);
Handle TbxGet1Resource(ResType type, int16_t id);
// Names compare without regard to the case of the letters A-Z.
Handle TbxGetNamedResource(ResType type, ConstStr255Param name);
Handle TbxGet1NamedResource(ResType type, ConstStr255Param name);
// index runs from 1 to the count of the type.
Handle TbxGetIndResource(ResType type, int16_t index);
Handle TbxGet1IndResource(ResType type, int16_t index);
Handle TbxGetPicture(int16_t id); // 'PICT'
int16_t TbxCountResources(ResType type);
int16_t TbxCount1Resources(ResType type);
int16_t TbxCountTypes();
int16_t TbxCount1Types();
void TbxGetIndType(ResType* type, int16_t index);
void TbxGet1IndType(ResType* type, int16_t index);
// String number `index` (from 1) of 'STR#' list `listId`; an empty string
// when the list or the item is missing.
void TbxGetIndString(StringPtr text, int16_t listId, int16_t index);
// The 'STR ' resource `id` as a handle, or 0.
Handle TbxGetString(int16_t id);

// --- Information ---
// name receives a length-prefixed string (256 bytes); any pointer may be null.
void TbxGetResInfo(Handle resource, int16_t* id, ResType* type, StringPtr name);
// A null name leaves the name as it is; an empty one removes it. An id that
// another resource of the type uses in the file gives addResFailed.
void TbxSetResInfo(Handle resource, int16_t id, ConstStr255Param name);
int16_t TbxGetResAttrs(Handle resource);
// The new attributes are written at the next update; setting resChanged has
// the effect of TbxChangedResource.
void TbxSetResAttrs(Handle resource, int16_t attrs);
// The size of the resource's data in its file (or in memory when it is loaded).
int32_t TbxSizeResource(Handle resource);

// --- Changes ---
// Makes an ordinary handle a resource of the current file (written at the next
// update). A type and id the current file already holds gives addResFailed,
// and the handle stays the caller's.
void TbxAddResource(Handle data, ResType type, int16_t id, ConstStr255Param name);
// Takes the resource out of its file's map; the handle becomes an ordinary one the caller owns.
void TbxRmveResource(Handle resource);
// Marks the resource changed (its data is written at the next update) and
// makes it unpurgeable so the change cannot be lost. A handle still empty
// from TbxSetResLoad(0) is loaded first, so the file never gets an empty
// handle in place of the data.
void TbxChangedResource(Handle resource);
// Takes the data of a changed resource for its file now (converted to file
// order and back) and clears the changed bit; an unchanged one is left alone.
void TbxWriteResource(Handle resource);
// An id from 128 to 32767 not used for the type in any open file (the "1"
// form: in the current file); drawn from the toolbox random generator, so
// reproducible for a seed. When every id is in use: 0 and addResFailed.
int16_t TbxUniqueID(ResType type);
int16_t TbxUnique1ID(ResType type);
OSErr TbxResError();

// --- Loading ---
// Off: lookups answer resource handles without data (empty until TbxLoadResource).
void TbxSetResLoad(Boolean load);
void TbxLoadResource(Handle resource);
// Disposes of the handle of an unchanged resource (the next lookup makes a new
// one); a changed one stays loaded (resAttrErr).
void TbxReleaseResource(Handle resource);
// The handle leaves the manager: it becomes an ordinary handle the caller
// owns. A changed resource is not detached (resAttrErr).
void TbxDetachResource(Handle resource);

// --- Tests ---
// Forgets every open file without writing it, disposes of the handles the
// manager owns, and restores automatic loading.
void TbxResetResources();
// How many resource files are open.
int16_t TbxCountOpenResFiles();
