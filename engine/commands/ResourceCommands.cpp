// The resource and picture library commands: string lists, raw data from
// BLOBs, names and attributes of resources in the application's resource
// files; and the structure's picture library, pictures stored as "PICT"
// resources with the index "PIC#" 128 of their names.
#include "engine/commands/CommandTable.h"
#include "engine/commands/ResourceFiles.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/plugins/PluginHost.h"
#include "engine/services/PictureCaches.h"
#include "engine/tools/pictures/PicturesState.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/core/resources/ResourceModules.h"
#include "engine/util/resources/ResourceWrappers.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Raised once DeleteLibraryPicture has shortened the index and marked it changed.
uint8_t PictureLibraryChanged = 0;

namespace {

constexpr int16_t kReadPictureMessage = 111;
constexpr int16_t kWriteResourceMessage = 112;
constexpr FourCharCode kStringListType = MakeFourCharCode("STR#");
constexpr FourCharCode kPictureResourceType = MakeFourCharCode("PICT");
// The index is a 16-bit count followed by entries of 34 bytes: a length-prefixed name in the first
// 32, then the 16-bit picture number. Entry 2, counted from 0, starts at 2 + 34 * 2 = 70 and its
// number at 102.
constexpr int32_t kIndexEntrySize = 34;
constexpr int32_t kIndexEntryNumber = 32;
// Keeps the count of a written list within a signed 16-bit word.
constexpr int32_t kStringListLimit = 32000;
constexpr uint8_t kLibraryNameLimit = 30;
constexpr int32_t kPictureTrailerSize = 6;

// The strings of a 'STR#' resource (a 16-bit count, then length-prefixed
// strings), never read past its data: a list shorter than its count gives
// what it holds.
std::vector<std::vector<uint8_t>> StringListItems(Handle list) {
    std::vector<std::vector<uint8_t>> items;
    const int32_t size = list ? TbxGetHandleSize(list) : 0;
    if (size < 2) return items;
    const uint8_t* p = TbxDeref(list);
    int16_t count;
    std::memcpy(&count, p, 2);
    int32_t at = 2;
    for (int16_t i = 0; i < count && at < size; ++i) {
        // The length is cut to the bytes left. In 8 bytes of data with count 3, a first string of
        // 2 characters ends at 5; a second claiming 5 characters is cut to 8 - 5 - 1 = 2.
        const int32_t length = std::min<int32_t>(p[at], size - at - 1);
        items.emplace_back(size_t(length) + 1);
        items.back()[0] = uint8_t(length);
        std::memcpy(items.back().data() + 1, p + at + 1, size_t(length));
        // Advances by the claimed length, not the cut one, so a cut string puts the position past
        // the end and stops the loop.
        at += 1 + p[at];
    }
    return items;
}

// The structure's picture index, the one handle the picture library keeps
// loaded.
Handle PictureIndex() {
    // The handle is shared state and not a copy: callers must not dispose it, and
    // DeleteLibraryPicture edits it in place.
    LoadPictureIndex();
    return gUtil.PictureIndex;
}
// Points straight into the handle's block, so the result is used at once and not kept across calls
// that may move memory.
const uint8_t* IndexEntry(Handle index, int32_t i) { return TbxDeref(index) + 2 + kIndexEntrySize * i; }
int16_t IndexNumber(Handle index, int32_t i) {
    int16_t number;
    std::memcpy(&number, IndexEntry(index, i) + kIndexEntryNumber, 2);
    return number;
}
void IndexName(Handle index, int32_t i, uint8_t* name) {
    const uint8_t* entry = IndexEntry(index, i);
    // Capped at 31 so that name and length byte fit the 32-byte buffers of the callers, even when
    // an entry's length byte is larger.
    name[0] = std::min<uint8_t>(entry[0], 31);
    std::memcpy(name + 1, entry + 1, name[0]);
}

// The picture number parameter n names: a number as it is, a name (its
// first 30 characters) by the first entry of the index with that name; -1
// when no entry has it.
int32_t LibraryPictureNumber(CommandCall* call, int16_t n) {
    TypedValue* v = ValueParameter(call, n);
    // A number is returned without a look at the index and may exceed 16 bits, so callers check
    // its range before they narrow it.
    if (v && (v->type == kRealValue || v->type == kLongValue)) return GetLongParameter(call, n);
    uint8_t name[256];
    GetStringParameter(call, n, name);
    TruncatePString(name, kLibraryNameLimit);
    Handle index = PictureIndex();
    for (int32_t i = 0; i < PictureIndexEntries(index); ++i) {
        uint8_t entry[32];
        IndexName(index, i, entry);
        if (CompareVariableNames(entry, name) == 0) return IndexNumber(index, i);
    }
    return -1;
}

// The resource the type and id name in the chosen file (the file
// parameter n); remembered file restored by the caller.
Handle ChosenResource(CommandCall* call, int16_t fileParameter, FourCharCode* type) {
    // An unusable type returns before any file is selected. Callers call RestoreResourceFile on
    // every path all the same.
    if (!GetResourceTypeParameter(call, 1, type)) return 0;
    SelectResourceFileParameter(call, fileParameter);
    return GetChosenResource(*type, int16_t(GetLongParameter(call, 2)));
}

// Whether a form still shows the library's picture of the number. Unused
// pictures the library keeps loaded are let go first: the library's cache
// holds the resource's own handle, which must not be freed under it.
bool LibraryPictureInUse(int16_t number) {
    PictureRefArray2* cache = gPictures.libraryPictures;
    // Without a cache no picture counts as in use. With one, the purge has to come before Find, or
    // an unused picture still cached would look as if a form showed it.
    if (!cache) return false;
    PurgeLibraryPictures(0);
    PictureNumberElement element;
    return cache->Find(number, &element) && element.item;
}

} // namespace

void SetResourceFromBlob(CommandCall* call) {
    // Declared first, so it is destroyed after the other locals whichever return is taken, when
    // success or failure is already settled. The process's OK starts at 0 and turns 1 only on
    // success, so early returns count as failure.
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    FourCharCode type;
    if (!GetResourceTypeParameter(call, 1, &type)) return;
    TypedValue scratch{};
    Handle blob = GetBlobParameter(call, 3, &scratch);
    // A null handle ends the command, while a BLOB of size 0 goes on as a write of no bytes.
    if (!blob) return;
    // The BLOB's bytes, before anything moves.
    std::vector<uint8_t> bytes(TbxDeref(blob), TbxDeref(blob) + TbxGetHandleSize(blob));
    SelectResourceFileParameter(call, 4);
    const OSErr err = WriteResourceBytes(type, int16_t(GetLongParameter(call, 2)), bytes.data(), int32_t(bytes.size()));
    // Restored before the error is reported, so the chosen file is in force only for the write.
    RestoreResourceFile();
    if (err != noErr) ReportError(kWriteResourceMessage, err);
    else SetProcessOk(1);
}

void GetStringListItem(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    uint8_t string[256] = {0};
    SelectResourceFileParameter(call, 3);
    Handle list = GetChosenResource(kStringListType, int16_t(GetLongParameter(call, 1)));
    const int32_t n = GetLongParameter(call, 2);
    if (list) {
        std::vector<std::vector<uint8_t>> items = StringListItems(list);
        // Items count from 1. A missing list or a number out of range gives an empty string with
        // OK at 0.
        if (n >= 1 && n <= int32_t(items.size())) {
            // An item carries its length byte and has at most 256 bytes, so it fits the buffer.
            std::memcpy(string, items[size_t(n - 1)].data(), items[size_t(n - 1)].size());
            SetProcessOk(1);
        }
    }
    RestoreResourceFile();
    SetStringResult(call, string);
}

void StringListToArray(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    SelectResourceFileParameter(call, 3);
    Handle list = GetChosenResource(kStringListType, int16_t(GetLongParameter(call, 1)));
    // The strings are copied out while the chosen file is still selected; after the restore only
    // the copies are read.
    std::vector<std::vector<uint8_t>> items = StringListItems(list);
    RestoreResourceFile();
    // A missing list leaves the array as it was, whereas a list without strings resizes it to 0
    // elements.
    if (!list) return;
    ResizeTextArrayParameter(call, 2, int32_t(items.size()));
    // Elements count from 1. The call names no array, so it depends on the resize before it, and
    // the store has to follow.
    for (size_t i = 0; i < items.size(); ++i) SetTextArrayElement(int32_t(i + 1), items[i].data());
    StoreTextArrayParameter(call, 2);
    if (LastError == 0) SetProcessOk(1);
}

void ArrayToStringList(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    // A negative size ends the command with nothing written. This is the only call here that names
    // the array; GetTextArrayElement gets just an index, so it has to come later.
    int32_t count = GetArrayParameterSize(call, 1);
    if (count < 0) return;
    // An array of 40000 elements is written as its first 32000.
    count = std::min(count, kStringListLimit);
    // The count in host order (the resource manager writes it in file
    // order), then one length-prefixed string an element.
    std::vector<uint8_t> bytes(2);
    const int16_t stored = int16_t(count);
    std::memcpy(bytes.data(), &stored, 2);
    for (int32_t i = 1; i <= count; ++i) {
        uint8_t text[256];
        GetTextArrayElement(i, text);
        // Length byte and characters go in together: "AB" adds 3 bytes, an empty element a single
        // 0 byte.
        bytes.insert(bytes.end(), text, text + text[0] + 1);
    }
    SelectResourceFileParameter(call, 3);
    const OSErr err = WriteResourceBytes(kStringListType, int16_t(GetLongParameter(call, 2)), bytes.data(),
                                         int32_t(bytes.size()));
    RestoreResourceFile();
    if (err != noErr) ReportError(kWriteResourceMessage, err);
    else SetProcessOk(1);
}

void ReadResourceName(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    // Starts empty, so a missing resource returns an empty name with OK at 0.
    uint8_t name[256] = {0};
    FourCharCode type;
    if (Handle h = ChosenResource(call, 3, &type)) {
        TbxGetResInfo(h, nullptr, nullptr, name);
        SetProcessOk(1);
    }
    RestoreResourceFile();
    SetStringResult(call, name);
}

void WriteResourceName(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    FourCharCode type;
    if (Handle h = ChosenResource(call, 4, &type)) {
        uint8_t name[256];
        GetStringParameter(call, 3, name);
        int16_t id = 0;
        // TbxSetResInfo takes id and name together, so the present id is read first and handed
        // back unchanged.
        TbxGetResInfo(h, &id, nullptr, nullptr);
        TbxSetResInfo(h, id, name);
        // Only an accepted change is marked and written. The mark must come before the write,
        // since the Resource Manager writes only resources marked as changed.
        if (TbxResError() == noErr) {
            TbxChangedResource(h);
            TbxWriteResource(h);
            if (TbxResError() == noErr) SetProcessOk(1);
        }
    }
    RestoreResourceFile();
}

void ReadResourceAttributes(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    // 0 is returned both for a missing resource and for one without attributes; OK tells them
    // apart.
    int32_t attributes = 0;
    FourCharCode type;
    if (Handle h = ChosenResource(call, 3, &type)) {
        attributes = TbxGetResAttrs(h);
        SetProcessOk(1);
    }
    RestoreResourceFile();
    SetLongResult(call, attributes);
}

void WriteResourceAttributes(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    FourCharCode type;
    if (Handle h = ChosenResource(call, 4, &type)) {
        // Set before the resource is marked changed: in the Resource Manager that mark is itself
        // an attribute bit, which new attributes set afterwards could clear.
        TbxSetResAttrs(h, int16_t(GetLongParameter(call, 3)));
        if (TbxResError() == noErr) {
            TbxChangedResource(h);
            TbxWriteResource(h);
            if (TbxResError() == noErr) SetProcessOk(1);
        }
    }
    RestoreResourceFile();
}

// --- The picture library ---

void GetPictureLibraryList(CommandCall* call) {
    Handle index = PictureIndex();
    const int32_t count = PictureIndexEntries(index);
    TypedValue numbers{};
    // A nonzero result means the number array could not be sized; the command then stops before
    // the name array is touched.
    if (ResizeNumberArrayParameter(call, 1, count, &numbers)) return;
    ResizeTextArrayParameter(call, 2, count);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t name[32];
        IndexName(index, i, name);
        // Number and name go to the same position, so element k of both arrays describes one
        // picture.
        SetNumberArrayElement(&numbers, i + 1, IndexNumber(index, i));
        SetTextArrayElement(i + 1, name);
    }
    StoreNumberArrayParameter(call, 1, &numbers);
    StoreTextArrayParameter(call, 2);
}

void GetPictureFromLibrary(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    const int32_t number = LibraryPictureNumber(call, 1);
    // Checked before the cast: 65537 narrowed to 16 bits would be 1 and fetch a different picture.
    if (number < INT16_MIN || number > INT16_MAX) return;
    Handle picture = GetResource(kPictureResourceType, int16_t(number), 0);
    if (!picture) return;
    // The parameter gets a copy, because the resource's own handle belongs to the Resource Manager
    // and may be shared with the library's cache.
    Handle copy = CopyResourceData(picture, kPictureTrailerSize);
    if (!copy) {
        // Falls back to memFullErr, so a failed copy is never reported with code 0.
        ReportError(kReadPictureMessage, TbxMemError() ? TbxMemError() : OSErr(memFullErr));
        return;
    }
    SetPictureParameter(call, 2, copy);
    if (LastError == 0) SetProcessOk(1);
}

void SetPictureInLibrary(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    const int32_t number = GetLongParameter(call, 2);
    // Negative numbers are refused here, while reading and deleting accept the whole 16-bit range.
    if (number < 0 || number > INT16_MAX) return;
    if (gResourceModules && !IsModuleResourceAvailable(gResourceModules, kPictureResourceType, int16_t(number))) return;
    TypedValue scratch{};
    Handle picture = GetPictureParameter(call, 1, &scratch);
    if (!picture) return;
    uint8_t name[256];
    GetStringParameter(call, 3, name);
    // EditPictureLibrary's result is read from this shared variable, so it is cleared first; an
    // error left from earlier work would otherwise be reported as this one's.
    gUtil.LastToolboxError = noErr;
    EditPictureLibrary(picture, int16_t(number), name, true);
    if (gUtil.LastToolboxError != noErr) {
        ReportError(kReadPictureMessage, gUtil.LastToolboxError);
        return;
    }
    SetProcessOk(1);
}

// Finds the index entry first, then removes the picture's resource, closes the gap in the index
// and marks it changed.
void DeleteLibraryPicture(CommandCall* call) {
    OkVariableAtEnd okAtEnd;
    SetProcessOk(0);
    const int32_t number = LibraryPictureNumber(call, 1);
    if (number < INT16_MIN || number > INT16_MAX) return;
    if (gResourceModules && !IsResourceOutsideModules(gResourceModules, kPictureResourceType, int16_t(number))) return;
    Handle index = PictureIndex();
    const int32_t count = PictureIndexEntries(index);
    int32_t at = -1;
    for (int32_t i = 0; i < count && at < 0; ++i)
        if (IndexNumber(index, i) == number) at = i;
    // A number without an index entry stops here, before any resource is touched. An entry whose
    // resource cannot be loaded still loses its place in the index.
    if (at < 0) return;
    if (Handle picture = GetResource(kPictureResourceType, int16_t(number), 0)) {
        // A picture a form shows stays with the form until it lets go (the
        // library frees it then).
        const bool inUse = LibraryPictureInUse(int16_t(number));
        // RemoveResource takes the picture out of the file's map but leaves its memory allocated,
        // so the handle must be disposed separately. Use is tested beforehand, while the resource
        // is still in place.
        RemoveResource(picture);
        if (!inUse) TbxDisposeHandle(picture);
    }
    // Taken after the calls above, which may move memory. Deleting entry 1 of 5 moves the 3
    // entries behind it, 102 bytes, from offset 70 to 36; deleting the last entry moves nothing.
    uint8_t* p = TbxDeref(index);
    std::memmove(p + 2 + kIndexEntrySize * at, p + 2 + kIndexEntrySize * (at + 1),
                 size_t(kIndexEntrySize * (count - at - 1)));
    const int16_t left = int16_t(count - 1);
    std::memcpy(p, &left, 2);
    // Shrunk only after the move, or the last entry would be cut off before it is copied. With 4
    // entries left the size is 2 + 34 * 4 = 138.
    TbxSetHandleSize(index, 2 + kIndexEntrySize * left);
    MarkResourceChangedAndUpdate(index, 1);
    RefreshPluginDialogPictures(0);
    PictureLibraryChanged = 1;
    SetProcessOk(1);
}
