/*
 * Builds and edits a database structure that is kept as resources. One properties resource counts
 * the tables and gives, for each, the id of its definition resource, which holds a header, a
 * window rectangle and one descriptor per field. The offline editing calls take a resource file,
 * make it current for the call and change these resources; FinishStructureEdits is meant to come
 * after them, because it lays out all the windows from the finished definitions and writes the
 * file. Adding or installing a table in the open database instead works on the shared handles in
 * gStructure, with the scheduler's exclusive process set, and then extends contexts, lock maps and
 * field masks. The last part writes the hot link list to a file beside the structure.
 */
#include "engine/db/StructureEditing.h"
#include "engine/services/Progress.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/db/AddressTables.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FileLocations.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/LogFile.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/plugins/PluginHost.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/db/Passwords.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr FourCharCode kPRQZ = MakeFourCharCode("PRQZ");
constexpr FourCharCode kWNQZ = MakeFourCharCode("WNQZ");
constexpr FourCharCode kFIQZ = MakeFourCharCode("FIQZ");
constexpr FourCharCode kTFQZ = MakeFourCharCode("TFQZ");
constexpr FourCharCode kLook = MakeFourCharCode("Look");
constexpr FourCharCode kPAQZ = MakeFourCharCode("PAQZ");
constexpr FourCharCode kDBPR = MakeFourCharCode("DBPR");
constexpr FourCharCode kLIBA = MakeFourCharCode("LIBA");
constexpr FourCharCode kTPQZ = MakeFourCharCode("TPQZ");
constexpr FourCharCode kLEQZ = MakeFourCharCode("LEQZ");
constexpr FourCharCode kLiHe = MakeFourCharCode("LiHe");
constexpr FourCharCode kSchd = MakeFourCharCode("schd");
constexpr int kMaxTables = 254;
constexpr int kMaxEditedFields = 100;

// Copies the bytes instead of casting the pointer, since the offsets used here need not be aligned
// for a 16-bit read. The value is taken in the machine's own byte order.
int16_t Word(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void PutWord(uint8_t* p, int16_t v) { std::memcpy(p, &v, 2); }
void PutLong(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// Makes a resource file current for the length of a call.
class CurrentFile {
public:
    // The previous file is read in the initializer, before the switch; the other way round, the
    // destructor would restore the file just selected.
    explicit CurrentFile(int16_t ref) : saved_(CurrentResourceFile()) { UseResourceFile(ref); }
    // Restores on every return path of the caller, so the early error returns below need no
    // clean-up of their own for the current file.
    ~CurrentFile() {
        if (saved_ > 0) UseResourceFile(saved_);
    }

private:
    int16_t saved_;
};

// Adds a new handle of the given bytes as a resource of the current file; the
// handle is freed when the add fails.
OSErr AddNew(FourCharCode type, int16_t id, const void* data, int32_t size) {
    // The handle starts out zeroed, so a null data pointer with a size makes a resource of that
    // many zero bytes: the 6-byte TFQZ resources are made this way.
    Handle h = TbxNewHandleClear(size);
    if (!h) return -108;
    if (data && size) std::memcpy(TbxDeref(h), data, size_t(size));
    AddResource(h, type, id);
    OSErr err = ResourceManagerError();
    // Once the add succeeds the handle belongs to the resource file; before that it is still ours,
    // so it is freed here. The error was saved first, so freeing cannot disturb it.
    if (err != noErr) TbxDisposeHandle(h);
    return err;
}

// The definition resource of a table of the current file (through its
// properties entry), 0 when there is none.
Handle DefinitionOfTable(Handle properties, int16_t table) {
    // The properties begin with the table count, and the entries follow the header in table order.
    // Table 3, for example, has its entry two entry sizes past the header, and the first word
    // there is the id of its definition.
    int16_t count = Word(TbxDeref(properties));
    if (table < 1 || table > count) return 0;
    int32_t at = kPropertiesHeaderSize + kPropertiesEntrySize * (table - 1);
    // The count alone is not relied on: the handle must really reach the end of this entry before
    // its id is read.
    if (TbxGetHandleSize(properties) < at + kPropertiesEntrySize) return 0;
    return GetResourceCurrentFile(kFIQZ, Word(TbxDeref(properties) + at));
}

// The rectangle sits at byte 14 of the definition's header. It is returned as a copy, so it stays
// valid when the handle is resized or moved afterwards.
Rect WindowOf(Handle definition) {
    Rect r;
    std::memcpy(&r, TbxDeref(definition) + 14, sizeof r);
    return r;
}
void SetWindowOf(Handle definition, const Rect& r) { std::memcpy(TbxDeref(definition) + 14, &r, sizeof r); }

bool CarriesRelation(uint8_t type) {
    // Read as signed, type bytes from 128 up become negative and are refused together with those
    // from 12 up. What remains is 0 to 11 less the excluded kinds.
    int8_t t = int8_t(type);
    if (t < 0 || t >= 12) return false;
    return t != kFieldText && t != kFieldPicture && t != 5 && t != kFieldSubtableType &&
           t != kFieldPictureLike;
}

// Gives "/a" for "/a/b" and "." for a bare name. A file directly in the root gives an empty
// string, which still works in CreateStructureFile because that puts a slash after it.
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Forces a file's data to the disk by its path.
OSErr SyncPath(const std::string& path) {
    // A read-only descriptor is enough here, as fsync flushes the file's data and not just what
    // was written through this descriptor.
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return ioErr;
    OSErr err = ::fsync(fd) == 0 ? OSErr(noErr) : OSErr(ioErr);
    ::close(fd);
    return err;
}

// Takes a full path for the old file but a bare name for the new one, so the file stays in its
// folder. The name is passed as a length byte and at most 255 characters. The caller counts on
// dupFNErr when the new name is taken.
OSErr RenameNoReplace(const std::string& from, const std::string& toName) {
    FSSpec location;
    OSErr err = TbxPathToFSSpec(from.c_str(), &location);
    if (err != noErr) return err;
    uint8_t name[256];
    size_t n = std::min<size_t>(toName.size(), 255);
    name[0] = uint8_t(n);
    std::memcpy(name + 1, toName.data(), n);
    return TbxFSpRename(&location, name);
}

std::string NameOfPath(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes the scheduler settings of kind 1 into the current toolbox resource
// file, in the layout the scheduler reads.
void AddSchedulerSettings() {
    int16_t ticks, minTime, maxTime;
    GetDefaultSchedulerSettings(1, &ticks, &minTime, &maxTime);
    int16_t words[13] = {};
    // Thirteen words go out but three carry settings; the rest stay zero. The maximum comes before
    // the minimum, the reverse of the order in which they were fetched, and both are divided by
    // 256, so 512 is stored as 2.
    words[0] = ticks;
    words[1] = int16_t(maxTime / 256);
    words[2] = int16_t(minTime / 256);
    // The words are swapped to file order before they are copied into the handle, since the
    // handle's bytes are what the resource file stores.
    SwapResourceToFile(1, kSchd, int32_t(sizeof words), words);
    Handle h = TbxNewHandle(int32_t(sizeof words));
    std::memcpy(TbxDeref(h), words, sizeof words);
    TbxAddResource(h, kSchd, GetSchedulerResourceId(), reinterpret_cast<const uint8_t*>("\0"));
    if (TbxResError() != noErr) TbxDisposeHandle(h);
}

} // namespace

// Fills a newly created structure file with its starting resources. It stops at the first failure
// and leaves what was already added, so the caller has to discard the file on false. A toolboxFork
// of -1 skips the scheduler settings.
bool CreateStructureResources(int16_t resourceFile, int16_t toolboxFork) {
    CurrentFile current(resourceFile);
    uint8_t properties[kPropertiesHeaderSize] = {};
    properties[4] = 12;
    properties[5] = 2;
    PutWord(properties + kPropertiesCheckOffset, kPropertiesCheckValue);
    // Each offset marks a group whose second four bytes become two words of -1: offset 12 sets
    // bytes 16 to 19, and offset 58 sets bytes 62 to 65. The first four bytes of each group stay
    // zero.
    for (int at : {12, 20, 28, 36, 58}) {
        PutWord(properties + at + 4, -1);
        PutWord(properties + at + 6, -1);
    }
    PutLong(properties + 44, 54000);
    PutWord(properties + 68, 80);
    properties[70] = properties[72] = properties[73] = properties[74] = 1;
    uint8_t look = 255;
    uint8_t zeroLong[4] = {};
    // Scrambled once, and the same four bytes then serve for both PAQZ resources in the list
    // below.
    ScrambleWithKeyOf(zeroLong, 4, nullptr);
    uint8_t dbpr[16];
    std::memset(dbpr, 0xFF, sizeof dbpr);
    uint8_t liba[2] = {};
    uint8_t leqz[50] = {};
    struct Item {
        FourCharCode type;
        int16_t id;
        const void* data;
        int32_t size;
    };
    const Item items[] = {
        {kPRQZ, 0, properties, kPropertiesHeaderSize},
        {kWNQZ, 0, nullptr, 0},
        {kLook, 128, &look, 1},
        {kPAQZ, 0, zeroLong, 4},
        {kPAQZ, 1, zeroLong, 4},
        {kDBPR, 0, dbpr, 16},
        {kLIBA, 0, liba, 2},
        {kTPQZ, 0, nullptr, 0},
        {kLEQZ, 0, leqz, 50},
        {kLiHe, 0, nullptr, 0},
    };
    // Items with no data and size 0 become empty resources that exist under their id. Later code
    // depends on that: CreateTableResources fetches WNQZ 0 and grows it, and fails when it is
    // absent.
    for (const Item& item : items)
        if (AddNew(item.type, item.id, item.data, item.size) != noErr) return false;
    if (toolboxFork != -1) {
        // The toolbox keeps its own current file, apart from the one CurrentFile switches, so it
        // is saved and restored by hand around the settings.
        int16_t savedToolbox = TbxCurResFile();
        TbxUseResFile(toolboxFork);
        AddSchedulerSettings();
        // The error is fetched before the previous file is selected again, because that call may
        // set a result of its own.
        OSErr err = TbxResError();
        TbxUseResFile(savedToolbox);
        if (err != noErr) return false;
    }
    if (StoreFontSettings() != noErr) return false;
    UpdateResourceFile(resourceFile);
    return ResourceManagerError() == noErr;
}

// Creates the structure and its resource fork under temporary names and renames them when both are
// complete and on the disk. The final structure name therefore does not appear until its contents
// are written. Refuses with dupFNErr when a file already has that name.
OSErr CreateStructureFile(const FSSpec* location) {
    std::string path = TbxFSpPath(location);
    if (path.empty()) return dirNFErr;
    if (::access(path.c_str(), F_OK) == 0) return dupFNErr;
    std::string folder = FolderOf(path);
    std::string forkPath = TbxResourceForkPath(path);
    // Temporary names no other file of the folder has: hidden, with this
    // process's number and a counter.
    static int serial = 0;
    // In process 812 the first creation uses the stem ".qznew-812-1", with ".RSR" and ".QZB" added
    // for the two files. Both lie in the target folder, so the final step is a rename and not a
    // copy.
    std::string stem = folder + "/.qznew-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    std::string tempFork = stem + ".RSR";
    std::string tempStructure = stem + ".QZB";

    // The fork: made, filled, forced to the disk and put in place.
    TbxCreateResFile(tempFork.c_str());
    OSErr err = TbxResError();
    if (err != noErr) return err;
    int16_t savedToolbox = TbxCurResFile();
    int16_t fork = TbxOpenResFile(tempFork.c_str());
    if (fork == -1) {
        // Failure without an error code is possible, so ioErr stands in; returning noErr here
        // would report a structure that was not made.
        err = TbxResError() ? TbxResError() : OSErr(ioErr);
        ::unlink(tempFork.c_str());
        return err;
    }
    FSSpec temp;
    TbxPathToFSSpec(tempStructure.c_str(), &temp);
    int16_t ref = CreateResourceFile(&temp, EngineCreatorCode, kStructureFileType);
    // The parts are tested in this order because CreateStructureResources needs a valid file
    // reference and must not run on one whose creation reported an error.
    bool made = ref != -1 && ResourceManagerError() == noErr && CreateStructureResources(ref, fork);
    err = made ? OSErr(noErr) : ResourceManagerError() ? ResourceManagerError() : OSErr(ioErr);
    // The file is closed even after a failure. An error from closing counts when nothing failed
    // before it, so the first cause is the one returned.
    if (ref != -1) {
        CloseResourceFile(ref);
        if (err == noErr) err = ResourceManagerError();
    }
    TbxCloseResFile(fork);
    if (err == noErr) err = TbxResError();
    TbxUseResFile(savedToolbox);
    // Both files are forced to the disk before either rename. Otherwise a crash could leave the
    // final name pointing at a file whose contents were not yet written.
    if (err == noErr) err = SyncPath(tempFork);
    if (err == noErr) err = SyncPath(tempStructure);
    if (err == noErr) FaultPoint("structure written");
    if (err == noErr) {
        // The fork goes first and the structure last, so the structure's final name appears after
        // its fork is in place. Stopping between the two leaves a fork alone, which a later
        // attempt accepts through the dupFNErr case.
        err = RenameNoReplace(tempFork, NameOfPath(forkPath));
        // A fork left at the final name by a stopped creation stays.
        if (err == dupFNErr) err = noErr;
    }
    if (err == noErr) FaultPoint("structure fork renamed");
    // After a successful rename the unlink calls below find nothing under the temporary names.
    // After an error, or when an existing fork was kept, they remove what is left.
    if (err == noErr) err = RenameNoReplace(tempStructure, NameOfPath(path));
    if (err == noErr) FaultPoint("structure renamed");
    ::unlink(tempFork.c_str());
    ::unlink(tempStructure.c_str());
    // Syncing the files does not cover their directory entries; this makes the renames themselves
    // durable.
    if (err == noErr) err = TbxSyncFolder(location);
    return err;
}

// Makes the two resources of a table. For an ordinary table outId receives the new table number;
// for a subtable it receives the id of the definition, and nothing is added to the names or
// properties, so visible has no effect there.
OSErr CreateTableResources(int16_t resourceFile, const uint8_t* name, uint8_t subtable,
                           uint8_t visible, int16_t left, int16_t top, int16_t* outId) {
    CurrentFile current(resourceFile);
    Handle properties = GetResourceCurrentFile(kPRQZ, 0);
    if (!properties) return ResourceManagerError() ? ResourceManagerError() : OSErr(kResErrNotFound);
    int16_t count = Word(TbxDeref(properties));
    if (!subtable && count >= kMaxTables) return kErrTooManyTables;
    int16_t tfqzId = UniqueResourceId(kTFQZ);
    OSErr err = ResourceManagerError();
    // The TFQZ resource is made first because the definition's header stores its id.
    if (err == noErr) err = AddNew(kTFQZ, tfqzId, nullptr, 6);
    if (err != noErr) return err;
    uint8_t header[kFieldDescriptorOffset] = {};
    PutWord(header + kDefinitionTFQZId, tfqzId);
    PutWord(header + kDefinitionTableNumber, int16_t(count + 1));
    // The window is 55 high and as wide as the name plus 35. At top 20 and left 30, a name 60 wide
    // gives bottom 75 and right 125.
    Rect window{top, left, int16_t(top + 55), int16_t(left + TbxStringWidth(name) + 35)};
    std::memcpy(header + 14, &window, sizeof window);
    int16_t fiqzId = UniqueResourceId(kFIQZ);
    err = ResourceManagerError();
    if (err == noErr) err = AddNew(kFIQZ, fiqzId, header, sizeof header);
    if (err != noErr) return err;
    if (subtable) {
        *outId = fiqzId;
        return noErr;
    }
    Handle names = GetResourceCurrentFile(kWNQZ, 0);
    if (!names) return ResourceManagerError() ? ResourceManagerError() : OSErr(kResErrNotFound);
    // Both lists are sized from the count, one slot and one entry per table, and the table's
    // position is the same in each.
    int32_t namesSize = kTableNameSlotSize * (count + 1);
    int32_t propertiesSize = kPropertiesHeaderSize + kPropertiesEntrySize * (count + 1);
    TbxSetHandleSize(names, namesSize);
    if (TbxMemError() != noErr) return TbxMemError();
    TbxSetHandleSize(properties, propertiesSize);
    if (TbxMemError() != noErr) return TbxMemError();
    // Pointers into the handles are taken after both resizes, since a resize may move the block
    // and leave an earlier pointer dangling.
    uint8_t* slot = TbxDeref(names) + kTableNameSlotSize * count;
    std::memset(slot, 0, kTableNameSlotSize);
    // The slot is a length byte followed by at most 31 characters; longer names are cut.
    slot[0] = std::min<uint8_t>(name[0], 31);
    std::memcpy(slot + 1, name + 1, slot[0]);
    uint8_t* entry = TbxDeref(properties) + kPropertiesHeaderSize + kPropertiesEntrySize * count;
    std::memset(entry, 0, kPropertiesEntrySize);
    PutWord(entry, fiqzId);
    entry[kPropertiesEntryInvisible] = visible ? 0 : 1;
    // The count is raised last. A failure above leaves the old count in force, so readers do not
    // reach a half-made slot or entry.
    PutWord(TbxDeref(properties), int16_t(count + 1));
    MarkResourceChanged(names);
    MarkResourceChanged(properties);
    *outId = int16_t(count + 1);
    return ResourceManagerError();
}

// Appends a field to a table or, when subtableField is not 0, to the definition behind that
// subtable field. The handle called definition is switched to the subtable's at that point, and
// all that follows works the same for both.
OSErr CreateFieldInStructure(int16_t resourceFile, int16_t table, int16_t subtableField,
                             const uint8_t* name, uint8_t type, int16_t value, uint16_t flags,
                             int16_t* outField) {
    CurrentFile current(resourceFile);
    Handle properties = GetResourceCurrentFile(kPRQZ, 0);
    if (!properties) return ResourceManagerError() ? ResourceManagerError() : OSErr(kResErrNotFound);
    Handle definition = DefinitionOfTable(properties, table);
    if (!definition) return kErrTooManyTables;
    if (subtableField != 0) {
        if (subtableField < 1 || subtableField > FieldCountOf(definition) ||
            FieldDescriptorOf(definition, subtableField)[kFieldType] != kFieldSubtableType)
            return kErrNotSubtableField;
        // In a subtable field the flags word holds no flags: it is the resource id of the
        // subtable's definition. Code that changes flags has to leave such fields out.
        int16_t id = Word(FieldDescriptorOf(definition, subtableField) + kFieldFlags);
        definition = GetResourceCurrentFile(kFIQZ, id);
        if (!definition) return ResourceManagerError() ? ResourceManagerError() : OSErr(kResErrNotFound);
    }
    int16_t count = FieldCountOf(definition);
    if (count > kMaxEditedFields) return kErrBadField;
    int16_t subtableId = 0;
    // The subtable's own resources are made before this definition grows, so a failure there
    // leaves the definition without a new field. Its window starts 260 to the right of its
    // parent's left edge, at the same top.
    if (type == kFieldSubtableType) {
        Rect parent = WindowOf(definition);
        OSErr err = CreateTableResources(resourceFile, name, 1, 1, int16_t(parent.left + 260),
                                         parent.top, &subtableId);
        if (err != noErr) return err;
    }
    TbxSetHandleSize(definition, kFieldDescriptorOffset + kFieldDescriptorSize * (count + 1));
    if (TbxMemError() != noErr) return TbxMemError();
    PutWord(TbxDeref(definition) + kDefinitionFieldCount, int16_t(count + 1));
    // The descriptor is located after the resize, which may have moved the definition.
    uint8_t* d = FieldDescriptorOf(definition, int16_t(count + 1));
    std::memset(d, 0, kFieldDescriptorSize);
    d[0] = std::min<uint8_t>(name[0], 31);
    std::memcpy(d + 1, name + 1, d[0]);
    d[kFieldType] = type;
    PutWord(d + kFieldCreationValue, value);
    if (type == kFieldSubtableType) {
        PutWord(d + kFieldFlags, subtableId);
        TbxDeref(definition)[9] = 1;
    } else {
        std::memcpy(d + kFieldFlags, &flags, 2);
        // Four bytes of -1 say that the field has no index yet.
        PutWord(d + kFieldIndexNumber, -1);
        PutWord(d + kFieldIndexNumber + 2, -1);
        PutWord(d + 60, 0x4000);
        // Two header bytes summarise the fields: byte 8 is set when there is a text or picture
        // field, byte 9 when there is a subtable.
        if (type == kFieldText || type == kFieldPicture) TbxDeref(definition)[8] = 1;
    }
    ++count;
    // The window follows the fields up to the twentieth. Beyond that it keeps its size, though
    // FinishStructureEdits may still move it.
    if (count <= 20) {
        // The window shows every field and the widest name.
        Rect window = WindowOf(definition);
        int16_t widest = 0;
        for (int16_t f = 1; f <= count; ++f)
            widest = std::max(widest, TbxStringWidth(FieldDescriptorOf(definition, f)));
        // With 3 fields the height is three line heights, the title height and 14 more. The width
        // comes from the widest name found above, with two column spacings and 23 added.
        window.bottom = int16_t(kStructureLineHeight * count + window.top + kStructureTitleHeight + 14);
        window.right = int16_t(window.left + widest + 2 * kStructureColumnSpacing + 23);
        SetWindowOf(definition, window);
    }
    // Runs once the new descriptor is complete, since the record layout depends on the types and
    // number of the fields.
    ComputeRecordLayout(definition);
    MarkResourceChanged(definition);
    *outField = count;
    return ResourceManagerError();
}

// Stores the relation in the field it starts from; the related field is checked to exist but is
// not changed. Both tables must be in the properties, so a relation from or to a subtable's field
// cannot be made here.
OSErr CreateRelationInStructure(int16_t resourceFile, int16_t table, int16_t field,
                                int16_t relatedTable, int16_t relatedField) {
    CurrentFile current(resourceFile);
    Handle properties = GetResourceCurrentFile(kPRQZ, 0);
    if (!properties) return ResourceManagerError() ? ResourceManagerError() : OSErr(kResErrNotFound);
    Handle definition = DefinitionOfTable(properties, table);
    Handle related = DefinitionOfTable(properties, relatedTable);
    if (!definition || !related) return kErrTooManyTables;
    if (field < 1 || field > FieldCountOf(definition) || relatedField < 1 ||
        relatedField > FieldCountOf(related))
        return kErrBadField;
    uint8_t* d = FieldDescriptorOf(definition, field);
    if (!CarriesRelation(d[kFieldType])) return kErrBadField;
    uint16_t flags;
    std::memcpy(&flags, d + kFieldFlags, 2);
    // A field that carries a relation needs an index, so it is marked as indexed and its index as
    // due for rebuilding. The other flags are kept.
    flags |= kFieldIndexed | kFieldRebuildIndex;
    std::memcpy(d + kFieldFlags, &flags, 2);
    PutWord(d + kFieldRelatedTable, relatedTable);
    PutWord(d + kFieldRelatedField, relatedField);
    // Zero means that the relation ends in the table itself. RelatedNode reads this word as the
    // number of subtable fields to go down through.
    PutWord(d + kFieldInvisibleSubtable, 0);
    MarkResourceChanged(definition);
    return ResourceManagerError();
}

// --- Arranging the windows ---

namespace {

// One window to be laid out. The links are positions in Arrangement::nodes rather than pointers,
// and left and top are in the layout's own 0 to 2000 grid until FinishStructureEdits shifts them.
struct Node {
    Handle definition;
    int16_t id;
    int16_t width, height;
    std::vector<size_t> links;
    int16_t in = 0, out = 0;
    bool placed = false;
    int32_t left = 0, top = 0;
};

// Lays windows out greedily: each goes to the free spot beside an already placed window that keeps
// its relation lines shortest, and then its neighbours follow. Nothing is moved once placed.
struct Arrangement {
    std::vector<Node> nodes;
    int32_t progress = 0;
    int32_t progressLimit = 0;

    int32_t FindById(int16_t id) const {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].id == id) return int32_t(i);
        return -1;
    }
    // Links are kept on both ends, and a pair is linked once. If A relates to B and B also relates
    // to A, the first call decides which end counts as outgoing. A table related to itself gets no
    // link.
    void Link(size_t from, size_t to) {
        if (from == to) return;
        for (size_t l : nodes[from].links)
            if (l == to) return;
        nodes[from].links.push_back(to);
        nodes[to].links.push_back(from);
        ++nodes[from].out;
        ++nodes[to].in;
    }
    // Windows count 40 pixels larger than their rectangles and keep 20
    // pixels clear of each other.
    bool Free(const Node& n, int32_t left, int32_t top) const {
        for (const Node& o : nodes) {
            if (!o.placed || &o == &n) continue;
            // The 40 and 20 add up to 60. Beside a window at left 1000 and 100 wide, another in
            // the same row is free from 1160 on.
            if (left < o.left + o.width + 40 + 20 && o.left < left + n.width + 40 + 20 &&
                top < o.top + o.height + 40 + 20 && o.top < top + n.height + 40 + 20)
                return false;
        }
        return left >= 0 && top >= 0 && left + n.width <= 2000 && top + n.height <= 2000;
    }
    // The length of the relation lines to the placed neighbours (centre to
    // centre, in the grid's own measure), and the distance from the middle.
    void Measure(const Node& n, int32_t left, int32_t top, int64_t* first, int64_t* second) const {
        *first = 0;
        // Distances are horizontal plus vertical. Neighbours not yet placed add nothing, so a
        // window without placed neighbours scores 0 everywhere and is decided by its distance from
        // the middle alone.
        int32_t cx = left + n.width / 2, cy = top + n.height / 2;
        for (size_t l : n.links) {
            const Node& o = nodes[l];
            if (!o.placed) continue;
            *first += std::abs(cx - (o.left + o.width / 2)) + std::abs(cy - (o.top + o.height / 2));
        }
        *second = std::abs(cx - 1000) + std::abs(cy - 1000);
    }
    // Places one window and then, depth first, every unplaced window linked to it. Setting placed
    // before the recursion is what ends it when relations form a circle.
    void Place(size_t index) {
        Node& n = nodes[index];
        std::vector<std::pair<int32_t, int32_t>> candidates;
        bool any = false;
        for (const Node& o : nodes)
            if (o.placed) {
                any = true;
                // The clear distance is 60; one more keeps a candidate from colliding with the
                // very window it was derived from.
                int32_t gap = 60 + 1;
                candidates.push_back({o.left + o.width + gap, o.top});
                candidates.push_back({o.left - n.width - gap, o.top});
                candidates.push_back({o.left, o.top + o.height + gap});
                candidates.push_back({o.left, o.top - n.height - gap});
                candidates.push_back({o.left + o.width + gap, o.top + o.height + gap});
            }
        if (!any) candidates.push_back({1000, 1000});
        bool found = false;
        int64_t bestFirst = 0, bestSecond = 0;
        int32_t bestLeft = 1000, bestTop = 1000;
        for (auto [left, top] : candidates) {
            // Reporting stops at the limit but the search goes on, so a large structure leaves the
            // bar full and is still laid out completely.
            if (progress < progressLimit) UpdateProgress(++progress);
            if (!Free(n, left, top)) continue;
            int64_t first, second;
            Measure(n, left, top, &first, &second);
            // Shorter relation lines win, then nearness to the middle. On a full tie the earlier
            // candidate stays, which keeps the result the same from run to run.
            if (!found || first < bestFirst || (first == bestFirst && second < bestSecond)) {
                found = true;
                bestFirst = first;
                bestSecond = second;
                bestLeft = left;
                bestTop = top;
            }
        }
        if (!found) {
            // The grid is full around every window: below everything.
            int32_t bottom = 0;
            // This spot is not put to Free, so it may lie beyond the 2000 limit. It cannot
            // overlap, because it starts 61 below the lowest placed window.
            for (const Node& o : nodes)
                if (o.placed) bottom = std::max(bottom, o.top + o.height + 61);
            bestLeft = 1000;
            bestTop = bottom;
        }
        n.left = bestLeft;
        n.top = bestTop;
        n.placed = true;
        // OrderOf returns a sorted copy, so the recursion does not disturb the list being walked.
        // Each neighbour is tested when its turn comes, since a deeper call may have placed it
        // meanwhile.
        for (size_t l : OrderOf(n.links))
            if (!nodes[l].placed) Place(l);
    }
    // Windows with the most outgoing links come first, then those with the most incoming ones,
    // then those with the most fields. The stable sort keeps equal ones in their given order.
    std::vector<size_t> OrderOf(std::vector<size_t> indexes) const {
        std::stable_sort(indexes.begin(), indexes.end(), [&](size_t a, size_t b) {
            const Node &x = nodes[a], &y = nodes[b];
            if (x.out != y.out) return x.out > y.out;
            if (x.in != y.in) return x.in > y.in;
            return FieldCountOf(x.definition) > FieldCountOf(y.definition);
        });
        return indexes;
    }
};

// The definition a related field's path ends at: the related table's, then
// down its subtable fields.
int32_t RelatedNode(const Arrangement& a, Handle properties, const uint8_t* field) {
    int16_t table = Word(field + kFieldRelatedTable);
    int16_t count = Word(TbxDeref(properties));
    if (table < 1 || table > count) return -1;
    int32_t at = kPropertiesHeaderSize + kPropertiesEntrySize * (table - 1);
    if (TbxGetHandleSize(properties) < at + 2) return -1;
    int32_t node = a.FindById(Word(TbxDeref(properties) + at));
    int16_t depth = Word(field + kFieldInvisibleSubtable);
    // The path holds at most four field numbers, stored as words from byte 52 of the descriptor; a
    // larger depth is cut there so that no bytes beyond it are read as steps.
    for (int16_t step = 0; step < depth && step < 4 && node >= 0; ++step) {
        Handle d = a.nodes[size_t(node)].definition;
        int16_t f = Word(field + 52 + 2 * step);
        // A step that does not name a subtable field ends the walk, and the definition reached so
        // far is the answer. A subtable whose definition is not among the nodes gives -1 instead.
        if (f < 1 || f > FieldCountOf(d) || FieldDescriptorOf(d, f)[kFieldType] != kFieldSubtableType)
            break;
        node = a.FindById(Word(FieldDescriptorOf(d, f) + kFieldFlags));
    }
    return node;
}

} // namespace

// Gives every definition of the file, subtables included, a new window position and writes the
// file. Sizes are kept within 0 to 1000 and earlier positions are ignored, so it is enough to run
// it once after all tables, fields and relations exist.
OSErr FinishStructureEdits(int16_t resourceFile) {
    CurrentFile current(resourceFile);
    Handle properties = GetResourceCurrentFile(kPRQZ, 0);
    if (!properties) return ResourceManagerError() ? ResourceManagerError() : OSErr(kResErrNotFound);
    Arrangement a;
    Handle ids = GetResourceIds(kFIQZ);
    int32_t idCount = ids ? TbxGetHandleSize(ids) / 2 : 0;
    for (int32_t i = 0; i < idCount; ++i) {
        int16_t id = Word(TbxDeref(ids) + 2 * i);
        Handle d = GetResourceCurrentFile(kFIQZ, id);
        // Definitions too short for a header are left out, so positions in nodes do not match
        // table numbers and lookups must go through FindById.
        if (!d || TbxGetHandleSize(d) < kFieldDescriptorOffset) continue;
        Rect r = WindowOf(d);
        Node n;
        n.definition = d;
        n.id = id;
        // The clamp lets the starting spot work for any window: at 1000 and up to 1000 wide it
        // still ends within the 2000 limit of Free. It also turns a reversed rectangle into size
        // 0.
        n.width = int16_t(std::clamp<int32_t>(r.right - r.left, 0, 1000));
        n.height = int16_t(std::clamp<int32_t>(r.bottom - r.top, 0, 1000));
        a.nodes.push_back(n);
    }
    if (ids) TbxDisposeHandle(ids);
    // Linking waits for a second pass, because a relation may point to a definition that was not
    // yet collected in the first.
    for (size_t i = 0; i < a.nodes.size(); ++i) {
        Handle d = a.nodes[i].definition;
        int16_t fields = FieldCountOf(d);
        if (TbxGetHandleSize(d) < kFieldDescriptorOffset + kFieldDescriptorSize * fields) continue;
        for (int16_t f = 1; f <= fields; ++f) {
            const uint8_t* field = FieldDescriptorOf(d, f);
            uint8_t type = field[kFieldType];
            int32_t target = -1;
            // A subtable field links to its own subtable, which draws that window close to its
            // parent just as a relation would.
            if (type == kFieldSubtableType) target = a.FindById(Word(field + kFieldFlags));
            else if (type != kFieldText && type != kFieldPicture && type != kFieldBlob &&
                     Word(field + kFieldRelatedTable) != 0)
                target = RelatedNode(a, properties, field);
            if (target >= 0) a.Link(i, size_t(target));
        }
    }
    uint8_t title[256];
    GetIndexedString(title, 680, 7);
    int16_t tables = Word(TbxDeref(properties));
    // The limit is a budget for the bar, not a count of the work. At 254 tables it is 10,160,000,
    // well within 32 bits.
    a.progressLimit = int32_t(tables) * 40000;
    OpenProgress(title, 0, 0x40, 0);
    UpdateProgress(0, a.progressLimit);
    std::vector<size_t> order(a.nodes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Place follows links by itself, so this loop starts one group of connected windows each time
    // it finds a window still unplaced.
    for (size_t i : a.OrderOf(order))
        if (!a.nodes[i].placed) a.Place(i);
    CloseProgress();
    int32_t minLeft = INT32_MAX, minTop = INT32_MAX;
    for (const Node& n : a.nodes) {
        minLeft = std::min(minLeft, n.left);
        minTop = std::min(minTop, n.top);
    }
    for (Node& n : a.nodes) {
        // Shifts the whole layout so that its left and top edges lie at 50. If the leftmost window
        // is at 839, one at 1000 moves to 211.
        int16_t left = int16_t(n.left - minLeft + 50), top = int16_t(n.top - minTop + 50);
        Rect r{top, left, int16_t(top + n.height), int16_t(left + n.width)};
        SetWindowOf(n.definition, r);
        MarkResourceChanged(n.definition);
    }
    UpdateResourceFile(resourceFile);
    return ResourceManagerError();
}

namespace {

// A field's flags lose the bits that tell an index's state (3, 7, 8 and 9)
// when its table is installed: the indexes are built anew.
constexpr uint16_t kInstalledFlagsCleared = 0x0008 | 0x0080 | 0x0100 | 0x0200;

// The default name of a new table: the list's text and the table's number.
void DefaultTableName(int16_t number, uint8_t* name) {
    GetIndexedString(name, 22, 15);
    uint8_t digits[16];
    LongToPString(number, digits);
    // The number is cut so that the name stays within 31 characters: after a text of 30
    // characters, table 12 gets just the "1".
    int32_t room = std::min<int32_t>(digits[0], 31 - name[0]);
    if (room < 0) room = 0;
    std::memcpy(name + 1 + name[0], digits + 1, size_t(room));
    name[0] = uint8_t(name[0] + room);
}

// Gives every live language process a context for the tables after first
// (the running one through its own set-up).
void AddTableContextsEverywhere(int16_t first) {
    // CreateTableContexts is given no process, so the scheduler's globals are pointed at each
    // process in turn. All three have to change together and are put back before the running
    // process gets its own set-up.
    int16_t savedNumber = CurrentProcessNumber;
    ProcessRecord* savedRecord = gScheduler.currentRecord;
    TableContext** savedContexts = CurrentTableContexts;
    for (int16_t r = 1; r <= ProcessRecordCount(); ++r) {
        ProcessRecord* record = ProcessRecordAt(r);
        if (!record || record == savedRecord || record->released || !record->inUse || !record->tableContexts)
            continue;
        CurrentProcessNumber = record->processNumber;
        gScheduler.currentRecord = record;
        CurrentTableContexts = record->tableContexts;
        CreateTableContexts(first);
    }
    CurrentProcessNumber = savedNumber;
    gScheduler.currentRecord = savedRecord;
    CurrentTableContexts = savedContexts;
    if (savedRecord || savedContexts) SetUpTableContexts(first);
}

// Grows a resource handle to size, the new bytes zero.
bool GrowZeroed(Handle h, int32_t size) {
    int32_t old = TbxGetHandleSize(h);
    TbxSetHandleSize(h, size);
    // The size is checked as well as the error, because the clearing below would write past the
    // block if it had not grown.
    if (TbxMemError() != noErr || TbxGetHandleSize(h) < size) return false;
    if (size > old) std::memset(TbxDeref(h) + old, 0, size_t(size - old));
    return true;
}

} // namespace

// Adds an empty table to the database in use. outDefinition may be set even when an error is
// returned: the table then exists in memory but writing or flushing it failed. With an error and a
// null outDefinition, no table was added.
OSErr AddTableToOpenDatabase(Handle* outDefinition, Rect rect) {
    *outDefinition = 0;
    Handle properties = gStructure.properties;
    Handle names = gStructure.tableNames;
    if (!properties || !names || StructureResourceRef <= 0) return paramErr;
    int16_t count = GetTableCount();
    if (count >= kMaxTables) return kErrTooManyTables;
    int16_t savedExclusive = gScheduler.ExclusiveProcess;
    // The current process is made the exclusive one while the shared structure changes. Every
    // return after this point has to put the earlier value back.
    gScheduler.ExclusiveProcess = GetCurrentProcessNumber();
    uint8_t name[256];
    DefaultTableName(int16_t(count + 1), name);
    // An empty rectangle asks for the default window, which is how InstallTableDefinition calls
    // this.
    if (TbxEmptyRect(&rect)) rect = Rect{20, 30, int16_t(9 * kStructureLineHeight + 22), 90};
    OSErr err = noErr;
    Handle definition = 0;
    {
        CurrentFile current(StructureResourceRef);
        int16_t tfqzId = UniqueResourceId(kTFQZ);
        err = ResourceManagerError();
        if (err == noErr) err = AddNew(kTFQZ, tfqzId, nullptr, 6);
        Handle tfqz = err == noErr ? GetResourceCurrentFile(kTFQZ, tfqzId) : 0;
        int16_t fiqzId = err == noErr ? UniqueResourceId(kFIQZ) : 0;
        if (err == noErr) err = ResourceManagerError();
        if (err == noErr) {
            definition = TbxNewHandleClear(kFieldDescriptorOffset);
            if (!definition) err = memFullErr;
        }
        if (err == noErr) {
            uint8_t* header = TbxDeref(definition);
            PutWord(header + kDefinitionTFQZId, tfqzId);
            PutWord(header + kDefinitionTableNumber, int16_t(count + 1));
            // The header keeps the TFQZ handle itself beside its id, in four bytes, for use while
            // the database is open.
            std::memcpy(header + kDefinitionTFQZHandle, &tfqz, 4);
            SetWindowOf(definition, rect);
            AddResource(definition, kFIQZ, fiqzId);
            err = ResourceManagerError();
            if (err != noErr) {
                // On failure the handle is still ours. It is freed and set to 0 so that the
                // clean-up below does not try to remove it as a resource.
                TbxDisposeHandle(definition);
                definition = 0;
            }
        }
        if (err == noErr && (!GrowZeroed(names, kTableNameSlotSize * (count + 1)) ||
                             !GrowZeroed(properties, kPropertiesHeaderSize + kPropertiesEntrySize * (count + 1))))
            err = memFullErr;
        if (err != noErr) {
            // Nothing of the table stays: its resources go with the failure.
            if (definition) RemoveResource(definition);
            if (tfqz) RemoveResource(tfqz);
            gScheduler.ExclusiveProcess = savedExclusive;
            return err;
        }
        uint8_t* slot = TbxDeref(names) + kTableNameSlotSize * count;
        slot[0] = std::min<uint8_t>(name[0], 31);
        std::memcpy(slot + 1, name + 1, slot[0]);
        uint8_t* entry = TbxDeref(properties) + kPropertiesHeaderSize + kPropertiesEntrySize * count;
        PutWord(entry, fiqzId);
        // The group of the user who added the table; without a password
        // system or a logged-in user there is none.
        PutWord(entry + 10, 0);
        // The count and the descriptor list grow together, with no return between them, so the
        // table's position in gStructure.tables stays its number less one.
        PutWord(TbxDeref(properties), int16_t(count + 1));
        TableDescriptor descriptor;
        descriptor.definition = definition;
        gStructure.tables.push_back(descriptor);
        MarkResourceChanged(names);
        MarkResourceChanged(properties);
        MarkResourceChanged(definition);
    }
    // The old count is passed on: it is the last table that already has contexts and lock maps, so
    // the work starts with the new one.
    AddTableContextsEverywhere(count);
    BuildLockMaps(count);
    WriteLogMarkerEntry(0);
    UpdateResourceFile(StructureResourceRef);
    err = ResourceManagerError();
    OSErr flushed = FlushAllVolumes();
    // The resource error comes before the flush error. The steps after this run either way,
    // because the table is already part of the structure in memory.
    if (err == noErr) err = flushed;
    ResizeAllModifiedFieldMasks();
    gScheduler.ExclusiveProcess = savedExclusive;
    *outDefinition = definition;
    return err;
}

// Installs a copy of a complete definition as a new table of the open database. The definition
// passed in is changed on the way, but it is not freed and stays the caller's. An empty table is
// added first and then filled, which reuses its set-up.
OSErr InstallTableDefinition(Handle definition) {
    if (!definition || TbxGetHandleSize(definition) < kFieldDescriptorOffset) return paramErr;
    int16_t fields = FieldCountOf(definition);
    // Computed in 64 bits so that a large field count cannot overflow and slip past the size
    // check.
    if (fields < 0 || TbxGetHandleSize(definition) < kFieldDescriptorOffset + int64_t(kFieldDescriptorSize) * fields)
        return paramErr;
    uint8_t* header = TbxDeref(definition);
    // The two summary bytes are worked out again from the fields below instead of being taken
    // over.
    header[8] = 0;
    header[9] = 0;
    for (int16_t f = 1; f <= fields; ++f) {
        uint8_t* d = FieldDescriptorOf(definition, f);
        uint8_t type = d[kFieldType];
        if (type == kFieldSubtableType) {
            TbxDeref(definition)[9] = 1;
            // A subtable field is left before the flag changes, as its flags word is a resource id
            // that clearing bits would corrupt.
            continue;
        }
        uint16_t flags;
        std::memcpy(&flags, d + kFieldFlags, 2);
        // The cleared bits make up 0x0388, so flags of 0x0398 become 0x0010 and the indexed bit
        // and others outside the mask stay as they were.
        flags = uint16_t(flags & ~kInstalledFlagsCleared);
        std::memcpy(d + kFieldFlags, &flags, 2);
        PutWord(d + kFieldIndexNumber, -1);
        if (type == kFieldText || type == kFieldBlob) TbxDeref(definition)[8] = 1;
        if (type == kFieldPicture || type == kFieldPictureLike) {
            // For picture fields just the top two bits of this word survive: 0x4005 becomes
            // 0x4000. The relation words are zeroed with it.
            PutWord(d + 52, int16_t(Word(d + 52) & 0xC000));
            PutWord(d + kFieldRelatedTable, 0);
            PutWord(d + kFieldRelatedField, 0);
            PutWord(d + kFieldInvisibleSubtable, 0);
            PutWord(d + kFieldIndexNumber + 2, -1);
            TbxDeref(definition)[8] = 1;
        }
    }
    ComputeRecordLayout(definition);
    // The directory is extended before the table is added, so a failure here returns while the
    // structure still has its old tables.
    OSErr err = ExtendTableDirectory(int16_t(GetTableCount() + 1));
    if (err != noErr) return err;
    Handle installed = 0;
    err = AddTableToOpenDatabase(&installed, Rect{0, 0, 0, 0});
    // With a definition in hand the error came from writing, after the table was added. The work
    // goes on so that the table gets its fields, and the error is returned at the end.
    if (err != noErr && !installed) return err;
    int32_t size = TbxGetHandleSize(definition);
    // The TFQZ id and handle of the new table are saved around the copy. The source's values would
    // otherwise replace them and the table would lose its own resource.
    uint8_t kept[6];
    std::memcpy(kept, TbxDeref(installed) + kDefinitionTFQZId, 2);
    std::memcpy(kept + 2, TbxDeref(installed) + kDefinitionTFQZHandle, 4);
    TbxSetHandleSize(installed, size);
    if (TbxMemError() != noErr || TbxGetHandleSize(installed) < size) return memFullErr;
    std::memcpy(TbxDeref(installed), TbxDeref(definition), size_t(size));
    std::memcpy(TbxDeref(installed) + kDefinitionTFQZId, kept, 2);
    std::memcpy(TbxDeref(installed) + kDefinitionTFQZHandle, kept + 2, 4);
    // The copied header carries the number the table had in its source; it is replaced by the
    // number it has here, which is the last one.
    int16_t table = GetTableCount();
    PutWord(TbxDeref(installed) + kDefinitionTableNumber, table);
    // The contexts made for the empty table list its fields now.
    RebuildTableListRecords(installed);
    ResizeAllModifiedFieldMasks();
    MarkResourceChanged(installed);
    UpdateResourceFile(StructureResourceRef);
    // Index jobs are queued last, when the installed definition is complete and has been written,
    // since they work from it.
    for (int16_t f = 1; f <= fields; ++f) {
        const uint8_t* d = FieldDescriptorOf(installed, f);
        uint16_t flags;
        std::memcpy(&flags, d + kFieldFlags, 2);
        if (d[kFieldType] != kFieldSubtableType && (flags & kFieldIndexed)) QueueTableIndexJobs(installed, f, 0, 50, 1);
    }
    return err;
}

namespace {
int16_t ShortAt(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
// Handles are stored in four bytes inside the hot link records, so exactly four are copied.
Handle HandleAt(const uint8_t* p) {
    Handle v;
    std::memcpy(&v, p, 4);
    return v;
}

OSErr WriteBytes(int16_t ref, const void* bytes, int32_t count) {
    int32_t written = count;
    OSErr err = TbxFSWrite(ref, &written, bytes);
    // The call reports through written how much it wrote; a short write without an error is turned
    // into ioErr so that a cut-off file does not pass as complete.
    return err == noErr && written != count ? OSErr(ioErr) : err;
}

// Writes count bytes of a list handle; a list shorter than its count says is
// an error rather than a file a reader would misread.
OSErr WriteList(int16_t ref, Handle list, int32_t count) {
    if (!list || TbxGetHandleSize(list) < count) return nilHandleErr;
    return WriteBytes(ref, TbxDeref(list), count);
}

// Writes the record count, then for each record its fixed part followed by its two lists. The
// lists carry no length of their own: a reader has to take it from the counts in the fixed part.
// Without a list in memory the count is 0.
OSErr WriteHotLinkRecords(int16_t ref) {
    int32_t count = gHotLinks.records ? gHotLinks.count : 0;
    // The whole list is checked against its count before the first write, so the loop can index
    // any record without a further check.
    if (count < 0 || (count && TbxGetHandleSize(gHotLinks.records) < count * kHotLinkRecordBytes)) return paramErr;
    OSErr err = WriteBytes(ref, &count, 4);
    for (int32_t i = 0; i < count && err == noErr; ++i) {
        // The list is re-read for each record: nothing here moves it.
        const uint8_t* record = TbxDeref(gHotLinks.records) + i * kHotLinkRecordBytes;
        uint8_t stored[kHotLinkStoredBytes];
        std::memcpy(stored, record, sizeof stored);
        Handle subscribers = HandleAt(record + 46), entries = HandleAt(record + 52);
        int16_t subscriberCount = ShortAt(record + 50), entryCount = ShortAt(record + 56);
        err = WriteBytes(ref, stored, sizeof stored);
        // A subscriber list takes two bytes each and two more, an entry list 64 bytes each: 3
        // subscribers give 8 bytes, 2 entries give 128. Empty lists write nothing, not even the
        // two extra bytes.
        if (err == noErr && subscribers && subscriberCount > 0)
            err = WriteList(ref, subscribers, subscriberCount * 2 + 2);
        if (err == noErr && entries && entryCount > 0) err = WriteList(ref, entries, entryCount * 64);
    }
    return err;
}
} // namespace

// Writes the hot links beside the structure file, replacing any earlier file. A failed write ends
// with no such file rather than a partial one, so the earlier contents are lost in that case.
OSErr WriteLksFile() {
    if (!StructureFileLocation) return fnfErr;
    FSSpec location = *StructureFileLocation;
    std::string name(reinterpret_cast<const char*>(location.name + 1), location.name[0]);
    // The extension is matched in any letter case, so "Sales.qzb" gives "Sales.lks"; a name
    // without it just gets ".lks" added.
    if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".QZB") == 0) name.resize(name.size() - 4);
    name += ".lks";
    if (name.size() > 255) return bdNamErr;
    location.name[0] = uint8_t(name.size());
    std::memcpy(location.name + 1, name.data(), name.size());
    // The result is ignored because there is often nothing to delete. If an old file could not be
    // removed, the create that follows reports it.
    TbxFSpDelete(&location);
    OSErr err = TbxFSpCreate(&location, EngineCreatorCode, kHotLinkFileType, 0);
    int16_t ref = 0;
    if (err == noErr) err = TbxFSpOpenDF(&location, 3, &ref);
    if (err == noErr) err = WriteHotLinkRecords(ref);
    if (err == noErr) {
        IOParamBlock sync{noErr, ref};
        // The data is synced while the file is still open, as the call needs its reference.
        err = TbxPBVolumeCall(&sync, true);
    }
    // A reference of 0 means that the open was not reached or failed. Otherwise the file is closed
    // even after an error, and before the deletion below.
    if (ref) {
        OSErr closed = TbxFSClose(ref);
        if (err == noErr) err = closed;
    }
    if (err != noErr) TbxFSpDelete(&location);
    TbxSyncFolder(&location);
    return err;
}
