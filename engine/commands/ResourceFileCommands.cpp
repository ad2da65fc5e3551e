// The resource file commands: the application's own resource files
// (created, opened, closed, kept on a stack searched from its top) and the
// resources read and written in them: types, lists, pictures, colour icons
// as pictures, texts, strings and raw data. The toolbox resource manager
// does the work; the engine resource manager of the structure is not
// involved.
#include "engine/commands/ResourceFiles.h"

#include "engine/commands/CommandTable.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/services/EngineResources.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/util/UtilState.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Message numbers passed to ReportError and ReportErrorWithName together with the toolbox error
// that stopped the command.
constexpr int16_t kDeleteResourceMessage = 44;
constexpr int16_t kOpenResourceFileMessage = 75;
constexpr int16_t kCreateResourceFileMessage = 76;
constexpr int16_t kReadPictureMessage = 111;
constexpr int16_t kWriteResourceMessage = 112;
constexpr int16_t kReadResourceMessage = 113;
constexpr int32_t kEntrySize = 4;
// A picture value is six bytes longer than the picture in a resource. Reading adds these bytes as
// zeros and writing cuts them off, so the two directions must keep using the same size.
constexpr int32_t kPictureTrailerSize = 6;
constexpr FourCharCode kPictureType = MakeFourCharCode("PICT");
constexpr FourCharCode kTextType = MakeFourCharCode("TEXT");
constexpr FourCharCode kStringType = MakeFourCharCode("STR ");
constexpr FourCharCode kColorIconType = MakeFourCharCode("cicn");
constexpr FourCharCode kStringListType = MakeFourCharCode("STR#");
constexpr FourCharCode kNewResourceFileType = MakeFourCharCode("res ");
constexpr FourCharCode kAnyFileType = MakeFourCharCode("@@@@");
constexpr FourCharCode kEngineCreator = MakeFourCharCode("QZ06");
constexpr int16_t kEngineStringList = 8;
// The catalogue attribute bit of a file whose resources are open.
constexpr uint8_t kResourceForkOpen = 0x04;
// The copy modes of a colour icon drawn into a picture: the mask clears,
// the pixels are laid over.
constexpr int16_t kMaskMode = 3;
constexpr int16_t kPixelMode = 1;

// State shared by the commands. The table is null until a first file is opened. The other two
// fields belong to the latest SelectResourceFileParameter: the file to go back to, and whether
// lookups stay in one file. There is a single slot for them, so selections cannot be nested.
struct ResourceFileState {
    Handle table = 0;
    int16_t remembered = 0;
    uint8_t oneFile = 0;
};
ResourceFileState gResourceFiles;

// One entry of the stack, copied bytewise in and out of the handle. The key must stay the first 16
// bits and the whole must stay 4 bytes, because AppendLongToHandle copies kEntrySize bytes from
// whatever it is given.
struct Entry {
    int16_t key;
    uint8_t flag;
    uint8_t spare;
};
static_assert(sizeof(Entry) == kEntrySize);

// A null table counts as empty, so the loops over a stack that has no file yet simply do not run.
int32_t EntryCount(Handle table) { return table ? TbxGetHandleSize(table) / kEntrySize : 0; }
// Returns a copy rather than a pointer into the handle, whose block may move when memory is
// allocated or resized. The index is not checked; callers keep it below EntryCount.
Entry EntryAt(Handle table, int32_t i) {
    Entry e;
    std::memcpy(&e, TbxDeref(table) + kEntrySize * i, kEntrySize);
    return e;
}

// A file the application may close: not the system's (0, 2) and not one of
// the engine's own resource files.
bool IsClosable(int16_t ref) {
    return ref != 0 && ref != 2 && ref != EngineResourceFileRef() && ref != StructureToolboxRef();
}

// A number outside 16 bits becomes 0 instead of being cut down to some other file's reference:
// 70000 would otherwise turn into 4464. OpenOrCreate also gives 0 as its failure result.
int16_t ReferenceParameter(CommandCall* call, int16_t n) {
    const int32_t ref = GetLongParameter(call, n);
    return ref < INT16_MIN || ref > INT16_MAX ? 0 : int16_t(ref);
}

} // namespace

// The new handle belongs to the caller and is not itself a resource, so changing or disposing it
// leaves the resource file alone. With extra 6, a 100-byte resource gives a 106-byte handle whose
// last six bytes are zero.
Handle CopyResourceData(Handle resource, int32_t extra) {
    const uint8_t state = TbxHGetState(resource);
    // Order matters: the resource is first made unpurgeable, then loaded in case its data had been
    // purged already. Otherwise the allocation below could purge the data between measuring and
    // copying it.
    TbxHNoPurge(resource);
    TbxLoadResource(resource);
    const int32_t size = TbxGetHandleSize(resource);
    Handle copy = TbxNewHandle(size + extra);
    if (copy) {
        if (size > 0) std::memcpy(TbxDeref(copy), TbxDeref(resource), size_t(size));
        if (extra > 0) std::memset(TbxDeref(copy) + size, 0, size_t(extra));
    }
    TbxHSetState(resource, state);
    return copy;
}

// Looks in the current file alone, so callers select the file first. With no file parameter the
// write goes to the top of the stack, and a resource of the same type and id deeper in the chain
// is left as it is.
OSErr WriteResourceBytes(FourCharCode type, int16_t id, const uint8_t* bytes, int32_t size) {
    Handle h = TbxGet1Resource(type, id);
    const bool existed = h != 0;
    uint8_t state = 0;
    if (existed) {
        state = TbxHGetState(h);
        TbxHNoPurge(h);
        // A locked block cannot move, which could keep it from growing to the new size. The saved
        // state brings the lock back at the end.
        TbxUnlockHandle(h);
        TbxSetHandleSize(h, size);
        if (OSErr err = TbxMemError(); err != noErr) {
            TbxHSetState(h, state);
            return err;
        }
    } else {
        h = TbxNewHandle(size);
        if (!h) return TbxMemError() ? TbxMemError() : OSErr(memFullErr);
        static const uint8_t kNoName[1] = {0};
        TbxAddResource(h, type, id, kNoName);
        if (OSErr err = TbxResError(); err != noErr) {
            // The handle was not added to the file, so it is still ours to release. Once
            // TbxAddResource succeeds it belongs to the resource file and must not be disposed
            // here.
            TbxDisposeHandle(h);
            return err;
        }
    }
    // The size test also covers an empty text, for which SetTextResource passes a null pointer and
    // size 0.
    if (size > 0) std::memcpy(TbxDeref(h), bytes, size_t(size));
    TbxChangedResource(h);
    OSErr err = TbxResError();
    if (err == noErr) {
        TbxWriteResource(h);
        err = TbxResError();
    }
    // Put back after the write, not before: a purgeable resource could lose its changed data
    // before it reached the file. A newly added resource has no earlier state to restore.
    if (existed) TbxHSetState(h, state);
    return err;
}

namespace {

// Opens (or, for 496, creates and opens) the resource file a name or the
// document dialog gives; the reference, 0 on failure.
void OpenOrCreate(CommandCall* call, bool create) {
    SetProcessOk(0);
    gUtil.LastToolboxError = 0;
    const int16_t remembered = TbxCurResFile();
    FourCharCode type = create ? kNewResourceFileType : kAnyFileType;
    uint8_t text[256];
    // A type of fewer than four characters is filled with zero bytes: "AB" gives 0x41420000.
    // GetResourceTypeParameter, in contrast, refuses such a text. An empty or absent parameter
    // keeps the default chosen above.
    if (GetOptionalStringParameter(call, 2, text) && text[0] > 0) {
        uint8_t code[4] = {0, 0, 0, 0};
        std::memcpy(code, text + 1, text[0] < 4 ? text[0] : 4);
        type = FourCharCode(code[0]) << 24 | FourCharCode(code[1]) << 16 | FourCharCode(code[2]) << 8 | code[3];
    }
    uint8_t name[256];
    GetStringParameter(call, 1, name);
    DocumentReply reply{};
    if (create) SaveDocumentDialog(name, nullptr, 0, type, 0, &reply, 0);
    else OpenDocumentDialog(name, type, 0, &reply, nullptr);
    int16_t ref = 0;
    // Without a good reply nothing is created or opened; the result is 0 and the process's OK
    // stays 0.
    if (reply.good) {
        OSErr err = noErr;
        if (create) {
            TbxFSpCreateResFile(&reply.location, kEngineCreator, type, 0);
            err = TbxResError();
            if (err == dupFNErr) {
                // Replaced: the file's resources are made anew.
                FSSpec fork{};
                if (TbxPathToFSSpec(TbxResourceForkPath(TbxFSpPath(&reply.location)).c_str(), &fork) == noErr)
                    TbxFSpDelete(&fork);
                TbxFSpCreateResFile(&reply.location, kEngineCreator, type, 0);
                err = TbxResError();
            }
            if (err != noErr) {
                TbxUseResFile(remembered);
                ReportErrorWithName(kCreateResourceFileMessage, err, reply.location.name);
                SetOKVariable();
                interp::SetLongValue(call->result, 0, vt::Time);
                return;
            }
        }
        // The error was cleared on entry, so a value here was set since then, and in that case the
        // file is not opened.
        if (gUtil.LastToolboxError == noErr) {
            // Must be asked before the open below, since afterwards the file's resources would be
            // open in any case. The answer decides whether closing the stack entry also closes the
            // file.
            const bool openedBefore = IsFileOpenElsewhere(&reply.location);
            // With loading off, opening the file does not read its preloaded resources into
            // memory. It must be turned on again straight away, as the setting affects later
            // resource calls too.
            TbxSetResLoad(0);
            ref = TbxFSpOpenResFile(&reply.location, fsCurPerm);
            TbxSetResLoad(1);
            err = TbxResError();
            // A reference of -1 without a reported error is still a failed open and must not enter
            // the stack.
            if (err == noErr && ref == -1) err = -1;
            if (err != noErr) {
                ref = 0;
                ReportErrorWithName(kOpenResourceFileMessage, err, reply.location.name);
            } else {
                uint8_t flag;
                // A reference already in the table keeps its place and its first flag. A second
                // entry would be marked as opened before, and closing the file would then remove
                // just one of the two.
                if (!FindKeyedEntry(gResourceFiles.table, ref, &flag)) {
                    const Entry e{ref, uint8_t(openedBefore ? 1 : 0), 0};
                    if (!gResourceFiles.table) gResourceFiles.table = TbxNewHandle(0);
                    AppendLongToHandle(gResourceFiles.table, &e);
                }
                SetProcessOk(1);
            }
        }
    }
    // Opening a resource file makes it current, so the earlier one is put back. Commands reach the
    // new file through the stack, by way of SelectResourceFileParameter or UseTopResourceFile.
    TbxUseResFile(remembered);
    SetOKVariable();
    interp::SetLongValue(call->result, ref, vt::Time);
}

} // namespace

// --- Keyed tables ---

bool AppendLongToHandle(Handle table, const void* entry) {
    if (!table) return false;
    const int32_t size = TbxGetHandleSize(table);
    TbxSetHandleSize(table, size + kEntrySize);
    if (TbxMemError() != noErr) return false;
    std::memcpy(TbxDeref(table) + size, entry, kEntrySize);
    return true;
}

// Searches from the oldest entry and stops at the first match. The flag is written when a match is
// found and otherwise left untouched, so callers must test the result before reading it.
bool FindKeyedEntry(Handle table, int16_t key, uint8_t* flag) {
    for (int32_t i = 0; i < EntryCount(table); ++i) {
        const Entry e = EntryAt(table, i);
        if (e.key == key) {
            *flag = e.flag;
            return true;
        }
    }
    return false;
}

bool GetLastKeyedEntry(Handle table, int16_t* key) {
    const int32_t count = EntryCount(table);
    if (count == 0) return false;
    *key = EntryAt(table, count - 1).key;
    return true;
}

void RemoveKeyedEntry(Handle table, int16_t key) {
    const int32_t count = EntryCount(table);
    for (int32_t i = 0; i < count; ++i) {
        if (EntryAt(table, i).key != key) continue;
        uint8_t* p = TbxDeref(table);
        // Closes the gap while keeping the opening order, on which the top of the stack depends.
        // Removing the first of three entries moves 8 bytes down and shrinks the handle from 12 to
        // 8; removing the last moves nothing.
        std::memmove(p + kEntrySize * i, p + kEntrySize * (i + 1), size_t(kEntrySize * (count - i - 1)));
        TbxSetHandleSize(table, kEntrySize * (count - 1));
        return;
    }
}

// --- The stack ---

void NewResourceFileStack() {
    if (gResourceFiles.table) TbxDisposeHandle(gResourceFiles.table);
    // The table itself is made with its first file.
    gResourceFiles = ResourceFileState{};
}

// Goes from the oldest file to the newest. Files that were open beforehand are written too but
// stay open, because another part of the program may still be using them.
void CloseResourceFileStack() {
    Handle table = gResourceFiles.table;
    for (int32_t i = 0; i < EntryCount(table); ++i) {
        const Entry e = EntryAt(table, i);
        TbxUpdateResFile(e.key);
        if (!e.flag && IsClosable(e.key)) TbxCloseResFile(e.key);
    }
    if (table) TbxDisposeHandle(table);
    gResourceFiles = ResourceFileState{};
}

// With no database open, or inside an engine dialog or plug-in call, the current file is left as
// it is. A missing process record does not stop the switch.
void UseTopResourceFile() {
    if (!gDatabase.databaseOpened) return;
    // An engine dialog or a plug-in's call has its own resource file current.
    ProcessRecord* p = CurrentProcessRecord();
    if (p && (p->engineContext || p->inDialog)) return;
    int16_t top = 0;
    if (GetLastKeyedEntry(gResourceFiles.table, &top)) TbxUseResFile(top);
    else if (EngineResourceFileRef() > 0) TbxUseResFile(EngineResourceFileRef());
}

// Pair this with RestoreResourceFile on every way out, and do the lookups in between. A reference
// not on the stack is no error: the command then works from the top of the stack, as if the
// parameter had been left out.
void SelectResourceFileParameter(CommandCall* call, int16_t n) {
    gResourceFiles.remembered = TbxCurResFile();
    gResourceFiles.oneFile = 0;
    uint8_t flag;
    if (call->parameterCount >= n) {
        const int16_t ref = ReferenceParameter(call, n);
        if (FindKeyedEntry(gResourceFiles.table, ref, &flag)) {
            TbxUseResFile(ref);
            gResourceFiles.oneFile = 1;
            return;
        }
    }
    UseTopResourceFile();
}

// Resets the current file but not the one-file choice, which stays until the next selection. A
// GetChosen or CountChosen call made after this would apply the old choice to a different current
// file.
void RestoreResourceFile() { TbxUseResFile(gResourceFiles.remembered); }

bool SearchesOneResourceFile() { return gResourceFiles.oneFile != 0; }

Handle GetChosenResource(FourCharCode type, int16_t id) {
    return gResourceFiles.oneFile ? TbxGet1Resource(type, id) : TbxGetResource(type, id);
}
int16_t CountChosenTypes() { return gResourceFiles.oneFile ? TbxCount1Types() : TbxCountTypes(); }
void GetChosenIndType(FourCharCode* type, int16_t index) {
    if (gResourceFiles.oneFile) TbxGet1IndType(type, index);
    else TbxGetIndType(type, index);
}
int16_t CountChosenResources(FourCharCode type) {
    return gResourceFiles.oneFile ? TbxCount1Resources(type) : TbxCountResources(type);
}
Handle GetChosenIndResource(FourCharCode type, int16_t index) {
    return gResourceFiles.oneFile ? TbxGet1IndResource(type, index) : TbxGetIndResource(type, index);
}

// Asks the catalogue for the file by volume, directory and name; index 0 makes the lookup go by
// name. The name is copied because the parameter block takes a writable pointer. A failed lookup
// counts as not open.
bool IsFileOpenElsewhere(const FSSpec* location) {
    uint8_t name[256];
    std::memcpy(name, location->name, size_t(location->name[0]) + 1);
    CInfoPBRec pb{};
    pb.ioNamePtr = name;
    pb.ioVRefNum = location->vRefNum;
    pb.ioFDirIndex = 0;
    std::memcpy(&pb.ioDrDirID, &location->parID, 4);
    return TbxPBGetCatInfo(&pb) == noErr && (pb.ioFlAttrib & kResourceForkOpen) != 0;
}

// The first character goes into the highest byte, so "TEXT" gives 0x54455854, the same value as
// MakeFourCharCode. On false the type is not set and the callers return before selecting a file.
bool GetResourceTypeParameter(CommandCall* call, int16_t n, FourCharCode* type) {
    uint8_t text[256];
    GetStringParameter(call, n, text);
    if (text[0] < 4) return false;
    *type = FourCharCode(text[1]) << 24 | FourCharCode(text[2]) << 16 | FourCharCode(text[3]) << 8 | text[4];
    return true;
}

// --- Commands ---

void OpenApplicationResourceFile(CommandCall* call) { OpenOrCreate(call, false); }
void CreateApplicationResourceFile(CommandCall* call) { OpenOrCreate(call, true); }

// Accepts references on the stack and ignores others, so a method cannot close a file it did not
// open through these commands. Changes are written even when the file then stays open, and the
// entry is removed in both cases.
void CloseApplicationResourceFile(CommandCall* call) {
    const int16_t ref = ReferenceParameter(call, 1);
    uint8_t openedBefore;
    if (!FindKeyedEntry(gResourceFiles.table, ref, &openedBefore)) return;
    TbxUpdateResFile(ref);
    if (!openedBefore && IsClosable(ref)) TbxCloseResFile(ref);
    RemoveKeyedEntry(gResourceFiles.table, ref);
}

void GetResourceTypes(CommandCall* call) {
    SelectResourceFileParameter(call, 2);
    const int16_t count = CountChosenTypes();
    ResizeTextArrayParameter(call, 1, count);
    // Toolbox indexes start at 1, as do the array elements filled here. The text is a length byte
    // of 4 followed by the type's characters, highest byte first.
    for (int16_t i = 1; i <= count; ++i) {
        FourCharCode type = 0;
        GetChosenIndType(&type, i);
        const uint8_t text[5] = {4, uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type)};
        SetTextArrayElement(i, text);
    }
    StoreTextArrayParameter(call, 1);
    RestoreResourceFile();
}

void GetResourceList(CommandCall* call) {
    FourCharCode type;
    if (!GetResourceTypeParameter(call, 1, &type)) return;
    SelectResourceFileParameter(call, 4);
    const int16_t count = CountChosenResources(type);
    TypedValue ids{};
    // A nonzero result means the number array could not be prepared. The file has already been
    // selected, so it has to be restored before leaving.
    if (ResizeNumberArrayParameter(call, 2, count, &ids)) {
        RestoreResourceFile();
        return;
    }
    ResizeTextArrayParameter(call, 3, count);
    // Ids and names come from the resource map, so listing needs no resource data in memory.
    // Loading must be on again before the command ends, or later lookups would return empty
    // handles.
    TbxSetResLoad(0);
    for (int16_t i = 1; i <= count; ++i) {
        // An index without a resource gives id 0 and an empty name, which keeps the id and name
        // arrays in step.
        int16_t id = 0;
        uint8_t name[256] = {0};
        if (Handle h = GetChosenIndResource(type, i)) TbxGetResInfo(h, &id, nullptr, name);
        SetNumberArrayElement(&ids, i, id);
        SetTextArrayElement(i, name);
    }
    TbxSetResLoad(1);
    StoreNumberArrayParameter(call, 2, &ids);
    StoreTextArrayParameter(call, 3);
    RestoreResourceFile();
}

void DeleteResource(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    FourCharCode type;
    if (!GetResourceTypeParameter(call, 1, &type)) return;
    const int32_t id = GetLongParameter(call, 2);
    // An id beyond 16 bits is refused rather than cut down, since 65664 would become 128 and
    // delete another resource.
    if (id < INT16_MIN || id > INT16_MAX) return;
    SelectResourceFileParameter(call, 3);
    if (Handle h = GetChosenResource(type, int16_t(id))) {
        TbxRmveResource(h);
        if (OSErr err = TbxResError(); err != noErr) {
            ReportError(kDeleteResourceMessage, err);
        } else {
            // Removing a resource takes it out of the file's map but does not free its memory; the
            // handle is ours from then on.
            TbxDisposeHandle(h);
            SetProcessOk(1);
        }
    }
    RestoreResourceFile();
}

// The picture is handed over as a copy with the value's trailer, so the value never shares memory
// with the resource. A missing resource leaves OK at 0 without an error; failing to copy it
// reports one.
void GetPictureResource(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    SelectResourceFileParameter(call, 3);
    if (Handle h = GetChosenResource(kPictureType, int16_t(GetLongParameter(call, 1)))) {
        if (Handle copy = CopyResourceData(h, kPictureTrailerSize)) {
            SetPictureParameter(call, 2, copy);
            if (LastError == 0) SetProcessOk(1);
        } else {
            ReportError(kReadPictureMessage, TbxMemError());
        }
    }
    RestoreResourceFile();
}

// Builds the icon from the resource data, draws it in an offscreen world while a picture is being
// recorded, and stores that picture as the value. The resource file is needed just for the first
// step and is restored before any drawing.
void GetColorIconAsPicture(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    SelectResourceFileParameter(call, 3);
    Handle resource = GetChosenResource(kColorIconType, int16_t(GetLongParameter(call, 1)));
    if (!resource) {
        RestoreResourceFile();
        return;
    }
    const uint8_t state = TbxHGetState(resource);
    TbxHNoPurge(resource);
    TbxLoadResource(resource);
    CIconHandle icon = NewCIconFromData(TbxDeref(resource), TbxGetHandleSize(resource));
    TbxHSetState(resource, state);
    RestoreResourceFile();
    CIcon* c = icon ? TbxLockCIcon(icon) : nullptr;
    if (!c) {
        if (icon) TbxDisposeCIcon(icon);
        ReportError(kReadPictureMessage, TbxMemError() ? TbxMemError() : OSErr(memFullErr));
        return;
    }
    const Rect bounds = c->iconPMap.bounds;
    GWorldPtr world = nullptr;
    OSErr err = TbxNewGWorld(&world, 32, &bounds);
    Handle picture = 0;
    if (err == noErr) {
        GrafPtr saved;
        TbxGetPort(&saved);
        TbxSetPort(world);
        picture = TbxOpenPicture(&bounds);
        if (picture) {
            TbxClipRect(&bounds);
            RGBColor fore, back;
            TbxGetForeColor(&fore);
            TbxGetBackColor(&back);
            // A one-bit icon draws in its own two colours; a deeper one in
            // the engine's black on white.
            RGBColor iconBack{0xFFFF, 0xFFFF, 0xFFFF}, iconFore{0, 0, 0};
            Handle table = c->iconPMap.pmTable;
            // The colour table is an 8-byte header followed by 8-byte entries, each a 16-bit value
            // and three 16-bit components. Two entries need 8 + 2 * 8 = 24 bytes; the components
            // of entry 1 start at 8 + 8 + 2 = 18.
            if (c->iconPMap.pixelSize == 1 && table && TbxGetHandleSize(table) >= 8 + 2 * 8) {
                auto color = [&](int entry) {
                    uint16_t rgb[3];
                    std::memcpy(rgb, TbxDeref(table) + 8 + 8 * entry + 2, 6);
                    return RGBColor{rgb[0], rgb[1], rgb[2]};
                };
                iconBack = color(0);
                iconFore = color(1);
            }
            TbxRGBBackColor(&iconBack);
            TbxRGBForeColor(&iconFore);
            // The mask goes first to clear the icon's shape to the background; drawn after the
            // pixels, it would wipe them out.
            TbxCopyBits(&c->iconMask, &world->portBits, &bounds, &bounds, kMaskMode, 0);
            TbxCopyBits(reinterpret_cast<const BitMap*>(&c->iconPMap), &world->portBits, &bounds, &bounds, kPixelMode,
                        0);
            // The world's colours and the earlier port are put back before the world is disposed,
            // so the current port never points at a released world.
            TbxRGBForeColor(&fore);
            TbxRGBBackColor(&back);
            TbxClosePicture();
        }
        TbxSetPort(saved);
        TbxDisposeGWorld(world);
        if (!picture) err = memFullErr;
    }
    TbxUnlockCIcon(icon);
    TbxDisposeCIcon(icon);
    if (picture) {
        const int32_t size = TbxGetHandleSize(picture);
        // Room for the value's trailer, zeroed as CopyResourceData does. If the handle cannot
        // grow, the picture is released and the error is reported below.
        TbxSetHandleSize(picture, size + kPictureTrailerSize);
        if ((err = TbxMemError()) == noErr) std::memset(TbxDeref(picture) + size, 0, kPictureTrailerSize);
        else TbxDisposeHandle(picture);
    }
    if (err != noErr) {
        ReportError(kReadPictureMessage, err);
        return;
    }
    SetPictureParameter(call, 2, picture);
    SetProcessOk(1);
}

void SetPictureResource(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    TypedValue scratch{};
    Handle picture = GetPictureParameter(call, 2, &scratch);
    const int32_t size = picture ? TbxGetHandleSize(picture) : 0;
    // A value with no more than the trailer holds no picture; the command ends with OK at 0 and
    // writes nothing.
    if (size < kPictureTrailerSize + 1) return;
    SelectResourceFileParameter(call, 3);
    // The resource holds the picture without the value's trailer.
    std::string bytes(reinterpret_cast<const char*>(TbxDeref(picture)), size_t(size - kPictureTrailerSize));
    OSErr err = WriteResourceBytes(kPictureType, int16_t(GetLongParameter(call, 1)),
                                   reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    RestoreResourceFile();
    if (err != noErr) ReportError(kWriteResourceMessage, err);
    else SetProcessOk(1);
}

void GetTextResource(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    // Sets a result before the lookup, so the function has one even when the resource is missing
    // or cannot be copied.
    SetTextResultFromHandle(call, 0);
    SelectResourceFileParameter(call, 2);
    if (Handle h = GetChosenResource(kTextType, int16_t(GetLongParameter(call, 1)))) {
        if (Handle copy = CopyResourceData(h, 0)) {
            SetTextResultFromHandle(call, copy);
            TbxDisposeHandle(copy);
            SetProcessOk(1);
        }
    }
    RestoreResourceFile();
}

void SetTextResource(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    Handle text = GetTextParameter(call, 2);
    SelectResourceFileParameter(call, 3);
    const OSErr err = WriteResourceBytes(kTextType, int16_t(GetLongParameter(call, 1)), text ? TbxDeref(text) : nullptr,
                                         text ? TbxGetHandleSize(text) : 0);
    RestoreResourceFile();
    if (text) TbxDisposeHandle(text);
    if (err != noErr) ReportError(kWriteResourceMessage, err);
    else SetProcessOk(1);
}

void GetStringResource(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    uint8_t string[256] = {0};
    SelectResourceFileParameter(call, 2);
    if (Handle h = GetChosenResource(kStringType, int16_t(GetLongParameter(call, 1)))) {
        if (Handle copy = CopyResourceData(h, 0)) {
            const int32_t size = TbxGetHandleSize(copy);
            // The length byte, never past the resource's data.
            const uint8_t length = size > 0 ? uint8_t(std::min<int32_t>(TbxDeref(copy)[0], size - 1)) : 0;
            string[0] = length;
            if (length) std::memcpy(string + 1, TbxDeref(copy) + 1, length);
            TbxDisposeHandle(copy);
            SetProcessOk(1);
        }
    }
    RestoreResourceFile();
    SetStringResult(call, string);
}

void SetStringResource(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    uint8_t string[256];
    GetStringParameter(call, 2, string);
    SelectResourceFileParameter(call, 3);
    // The resource holds the length byte as well as the characters: a 3-character string is
    // written as 4 bytes, an empty one as a single zero byte.
    const OSErr err = WriteResourceBytes(kStringType, int16_t(GetLongParameter(call, 1)), string, string[0] + 1);
    RestoreResourceFile();
    if (err != noErr) ReportError(kWriteResourceMessage, err);
    else SetProcessOk(1);
}

// Works for a resource of any type and hands over its bytes unchanged, with no trailer. OK is set
// when storing the copy left no error in LastError.
void GetResourceData(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    FourCharCode type;
    if (!GetResourceTypeParameter(call, 1, &type)) return;
    SelectResourceFileParameter(call, 4);
    if (Handle h = GetChosenResource(type, int16_t(GetLongParameter(call, 2)))) {
        if (Handle copy = CopyResourceData(h, 0)) {
            SetBlobParameter(call, 3, copy);
            if (LastError == 0) SetProcessOk(1);
        } else {
            ReportError(kReadResourceMessage, TbxMemError());
        }
    }
    RestoreResourceFile();
}

// Searches from the current resource file without selecting one, as this command has no file
// parameter.
void GetEngineListString(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    uint8_t string[256] = {0};
    const int32_t n = GetLongParameter(call, 1);
    Handle list = TbxGetResource(kStringListType, kEngineStringList);
    if (list && n >= 1 && n <= INT16_MAX) {
        TbxGetIndString(string, kEngineStringList, int16_t(n));
        // The list begins with its 16-bit string count. OK depends on the count and not on the
        // text, so an empty string inside the list still succeeds: with 5 strings, 5 sets OK and 6
        // does not.
        int16_t count = 0;
        if (TbxGetHandleSize(list) >= 2) std::memcpy(&count, TbxDeref(list), 2);
        if (n <= count) SetProcessOk(1);
    }
    SetStringResult(call, string);
}
