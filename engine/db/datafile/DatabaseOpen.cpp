// The database open: the structure's resource files, its checks, settings
// and users, finding the data file, loading the definitions, bringing the
// data file in line with them and starting what runs on an open database.
#include "engine/forms/looks/Looks.h"
#include "engine/services/Help.h"
#include "engine/services/Alerts.h"
#include "engine/services/EngineGlobals.h"
#include "engine/services/EventLog.h"
#include "engine/util/Drawing.h"
#include "engine/db/DatabaseOpen.h"

#include "engine/services/LanguageProcesses.h"
#include "engine/services/DocumentDialogs.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/FileLocations.h"
#include "engine/db/DataFile.h"
#include "engine/db/FlushState.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/LogFile.h"
#include "engine/db/Indexes.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Structure.h"
#include "engine/db/StructureLoading.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/core/Errors.h"
#include "engine/core/Scheduler.h"
#include "engine/commands/ResourceFiles.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/util/memory/UnalignedAccess.h"
#include "engine/core/EventMethod.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/core/Values.h"
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/plugins/PluginHost.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/reports/Labels.h"
#include "engine/services/Printing.h"
#include "engine/web/WebServer.h"
#include "engine/util/resources/ResourceNames.h"
#include "platform/toolbox/Presentation.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Passwords.h"
#include "engine/tools/admin/StructureCheck.h"
#include "engine/db/Users.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/core/resources/ResourceModules.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

int16_t StructureResourceRef = 0;
uint8_t StructureReadOnly = 0;
FSSpec* StructureFileLocation = nullptr;
ResourceModuleSet* gResourceModules = nullptr;
uint8_t WildcardEndsOnly = 0;
uint8_t LenientIndexFlag = 0;
DatabaseOpenState gDatabase;

namespace {
constexpr FourCharCode kPRQZ = MakeFourCharCode("PRQZ");
constexpr FourCharCode kWNQZ = MakeFourCharCode("WNQZ");
constexpr FourCharCode kFIQZ = MakeFourCharCode("FIQZ");
constexpr FourCharCode kFCMP = MakeFourCharCode("FCMP");
constexpr FourCharCode kLook = MakeFourCharCode("Look");
constexpr FourCharCode kCompatibility = MakeFourCharCode("CPQZ");
constexpr FourCharCode kMethodSettings = MakeFourCharCode("MSQZ");
constexpr FourCharCode kVEQZ = MakeFourCharCode("VEQZ");
constexpr FourCharCode kVART = MakeFourCharCode("VART");
constexpr FourCharCode kMX86 = MakeFourCharCode("MX86");
constexpr FourCharCode kSTR = MakeFourCharCode("STR ");
constexpr OSErr kRefused = 3;
constexpr OSErr kNotThisEngine = 4;
constexpr uint16_t kVersionForStructures = 0x0700;

constexpr int kEscapeKey = 53;
constexpr int32_t kCompiledQuitWaitTicks = 1800;
constexpr int32_t kPropertiesWebServerOffset = 71;

void AlertItem(int16_t list, int16_t item) {
    uint8_t message[256];
    GetIndexedString(message, list, item);
    ShowAlert(message);
}

int16_t WordAt(Handle h, int32_t at) {
    int16_t v = 0;
    if (h && TbxGetHandleSize(h) >= at + 2) std::memcpy(&v, TbxDeref(h) + at, 2);
    return v;
}

// A resource of the structure's toolbox resource file (the ".RSR" fork).
Handle ForkResource(FourCharCode type, int16_t id) {
    int16_t fork = StructureToolboxRef();
    if (fork == -1) return 0;
    int16_t saved = TbxCurResFile();
    TbxUseResFile(fork);
    Handle h = TbxGet1Resource(type, id);
    TbxUseResFile(saved);
    return h;
}

void CloseStructureFiles() {
    if (gDatabase.ownsToolboxFork) {
        CloseStructureResourceFile();
        gDatabase.ownsToolboxFork = 0;
    }
    if (StructureResourceRef > 0) CloseResourceFile(StructureResourceRef);
    StructureResourceRef = 0;
    delete gResourceModules;
    gResourceModules = nullptr;
}

// Step 16: resources an older or damaged structure may lack are made
// whole: 'DBPR' 0 as 16 bytes (padded with 0xFF), 'LEQZ' 0 as 50 bytes
// when missing or shorter than 10.
void RepairStructureResources() {
    constexpr FourCharCode kDBPR = MakeFourCharCode("DBPR");
    constexpr FourCharCode kLEQZ = MakeFourCharCode("LEQZ");
    constexpr int32_t kDbprSize = 16, kLeqzSize = 50, kLeqzMinimum = 10;
    bool changed = false;
    Handle d = GetResource(kDBPR, 0, 0);
    if (!d) {
        Handle h = TbxNewHandle(kDbprSize);
        std::memset(TbxDeref(h), 0xFF, kDbprSize);
        AddResource(h, kDBPR, 0);
        changed = true;
    } else if (int32_t size = TbxGetHandleSize(d); size < kDbprSize) {
        TbxSetHandleSize(d, kDbprSize);
        std::memset(TbxDeref(d) + size, 0xFF, size_t(kDbprSize - size));
        MarkResourceChanged(d);
        changed = true;
    }
    Handle l = GetResource(kLEQZ, 0, 0);
    if (!l || TbxGetHandleSize(l) < kLeqzMinimum) {
        if (l) {
            RemoveResource(l);
            TbxDisposeHandle(l);
        }
        AddResource(TbxNewHandleClear(kLeqzSize), kLEQZ, 0);
        changed = true;
    }
    if (changed) UpdateResourceFile(StructureResourceRef);
    gUtil.LastToolboxError = noErr;
}

// Removes every resource of the type from the structure's engine file.
void RemoveAllOfType(FourCharCode type) {
    std::vector<int16_t> ids;
    for (int16_t i = 1; i <= CountResourcesOfType(type); ++i) {
        int16_t id = 0;
        GetIndexedResourceInfo(type, i, &id);
        ids.push_back(id);
    }
    for (int16_t id : ids) RemoveResourceById(type, id, 0);
}

} // namespace

uint8_t OldNamedFlagRule = 0;
uint8_t SharedVariableCompatibility[2] = {0, 0};
int16_t ExitMethodResourceSetting = 0;

int16_t ExitMethodResource() { return ExitMethodResourceSetting; }

void LoadStructureSettings() {
    uint8_t compatibility[3] = {0, 0, 0};
    if (Handle h = GetResource(kCompatibility, 0, 0)) {
        const int32_t n = std::min<int32_t>(TbxGetHandleSize(h), 3);
        std::memcpy(compatibility, TbxDeref(h), size_t(n));
    }
    OldNamedFlagRule = compatibility[0] ? 1 : 0;
    SharedVariableCompatibility[0] = compatibility[1] ? 1 : 0;
    SharedVariableCompatibility[1] = compatibility[2] ? 1 : 0;
    ExitMethodResourceSetting = 0;
    if (Handle h = GetResource(kMethodSettings, 0, 0); h && TbxGetHandleSize(h) >= 6) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(TbxDeref(h));
        ExitMethodResourceSetting = int16_t((p[4] << 8) | p[5]);
    }
}

namespace {

// Step 19: the structure's settings the running engine reads. 'CUST' 0 is
// grown or cut to its 92 bytes (new bytes 0); 'Look' 128 is made with 255
// when missing and selected; the scheduler and font settings are read, and
// written from the current values when missing.
void LoadRunningSettings() {
    LoadStructureSettings();
    constexpr FourCharCode kCUST = MakeFourCharCode("CUST");
    constexpr int32_t kCustomSize = 92;
    bool changed = false;
    Handle custom = GetResource(kCUST, 0, 0);
    if (!custom) {
        AddResource(TbxNewHandleClear(kCustomSize), kCUST, 0);
        changed = true;
    } else if (int32_t size = TbxGetHandleSize(custom); size != kCustomSize) {
        TbxSetHandleSize(custom, kCustomSize);
        if (size < kCustomSize) std::memset(TbxDeref(custom) + size, 0, size_t(kCustomSize - size));
        MarkResourceChanged(custom);
        changed = true;
    }
    Handle look = GetResource(kLook, 128, 0);
    if (!look) {
        look = TbxNewHandle(1);
        TbxDeref(look)[0] = 255;
        AddResource(look, kLook, 128);
        changed = true;
    }
    if (changed) UpdateResourceFile(StructureResourceRef);
    SelectLook(TbxGetHandleSize(look) >= 1 ? TbxDeref(look)[0] : 255);

    int16_t ticks, minTime, maxTime;
    int16_t stored[13];
    int16_t found = ReadResourceData(MakeFourCharCode("schd"), 1, stored, int32_t(sizeof stored), 0);
    if (found == -2 || found == -3) {
        GetDefaultSchedulerSettings(1, &ticks, &minTime, &maxTime);
        SaveSchedulerSettings(-1, ticks, minTime, maxTime);
    }
    ReadSchedulerSettings(-1, &ticks, &minTime, &maxTime);
    uint8_t fonts[30];
    if (ReadResourceData(MakeFourCharCode("xfon"), 0, fonts, int32_t(sizeof fonts), 1) != 0)
        StoreFontSettings();
    else
        LoadFontSettings();
    gUtil.LastToolboxError = noErr;
}

// Step 22: the variables imports and exports read for their delimiters.
void SetDefaultImportDelimiters() {
    const struct {
        const uint8_t* name;
        int32_t value;
    } kDefaults[] = {
        {reinterpret_cast<const uint8_t*>("\x02OK"), 0},
        {reinterpret_cast<const uint8_t*>("\x04OKGS"), 0},
        {reinterpret_cast<const uint8_t*>("\x0AFLDdelimit"), 9},
        {reinterpret_cast<const uint8_t*>("\x0ARECdelimit"), 13},
    };
    for (const auto& d : kDefaults) {
        TypedValue v{};
        v.type = kLongValue;
        unaligned::Write<int32_t>(&v, kValuePayload, d.value);
        StoreVariableByName(d.name, &v);
    }
}

// Step 25: while index builds are pending, the start-up process lets the
// flush process (which starts the index builder) run, in rounds of 120
// ticks, until the builds are done or Escape is pressed. Only a language
// process can wait; and when a round passes with no builder running, nothing
// would ever take the jobs, so the open goes on. Within a round the jobs are
// looked at every tick, so the open goes on as soon as the last build ends
// (building the indexes of an empty table takes no time at all).
void WaitForIndexBuilds() {
    if (!gDatabase.headerChanged && !IndexJobsWaiting()) return;
    int16_t flush = gScheduler.EngineProcessNumbers[0];
    int16_t self = GetCurrentProcessNumber();
    if (!flush || !self || !CurrentProcessRecord()) return;
    ResumeProcess(flush);
    constexpr uint32_t kRoundTicks = 120;
    while (IndexJobsWaiting() && !KeyMapKeyDown(kEscapeKey)) {
        uint32_t start = TbxTickCount();
        do {
            DelayProcess(self, 1);
            YieldProcess();
        } while (IndexJobsWaiting() && !KeyMapKeyDown(kEscapeKey) && TbxTickCount() - start < kRoundTicks);
        if (IndexJobsWaiting() && !IndexBuildProcessRunning()) break;
    }
}

// Step 27: with 'tmpm' set, 'tmpf' (a length-prefixed folder path) names the
// folder for temporary files when it is longer than one character.
void UseTemporaryFolderSetting() {
    if (!gDatabase.temporaryMode) return;
    Handle h = GetResource(MakeFourCharCode("tmpf"), 0, 0);
    if (!h || TbxGetHandleSize(h) < 1) return;
    size_t length = std::min<size_t>(TbxDeref(h)[0], size_t(TbxGetHandleSize(h) - 1));
    if (length <= 1) return;
    std::string folder(reinterpret_cast<const char*>(TbxDeref(h) + 1), length);
    FSSpec onDisk{};
    OSErr err = FileSpecFromPath((folder + "a").c_str(), &onDisk);
    if (err == noErr || err == fnfErr) gDatabase.temporaryFolder = onDisk;
    gUtil.LastToolboxError = noErr;
}

int16_t GiveUp(int16_t code) {
    CloseStructureFiles();
    gDatabase.databaseOpened = 0;
    return code ? code : 1;
}

// The structure's properties, names and format checks (step 9); 0 to go on.
int16_t CheckStructureFormat() {
    gStructure.tableNames = GetResource(kWNQZ, 0, 0);
    gStructure.properties = GetResource(kPRQZ, 0, 0);
    Handle p = gStructure.properties;
    if (!p || TbxGetHandleSize(p) < kPropertiesHeaderSize) {
        if (ResourceManagerError() != kNotThisEngine) AlertItem(400, 1);
        return kRefused;
    }
    uint8_t format = TbxDeref(p)[4];
    if (format == 9 && !IsResourceFileNative(StructureResourceRef)) {
        ShowErrorText(1, 5);
        return 5;
    }
    if (format != 12) {
        RunOpenPasswordStep();
        gDatabase.loginAsked = 1;
        // Only users 0 to 2 (no user, the designer, the administrator) may
        // convert the structure.
        const int16_t level = CurrentUser;
        if (level < 0 || level > 2 || LoginWasCancelled()) {
            if (level != 0) AlertItem(1012, 23);
            return kRefused;
        }
        if (!UpgradeStructureFormat(p, StructureReadOnly ? 0 : 1)) return kRefused;
    }
    uint16_t flags = uint16_t(WordAt(p, kPropertiesFlagsOffset));
    if (flags & 0x10) {
        uint8_t question[256];
        GetIndexedString(question, 400, 9);
        if (!ShowConfirmAlert(question)) return kRefused;
        flags &= uint16_t(~0x10u);
        std::memcpy(TbxDeref(p) + kPropertiesFlagsOffset, &flags, 2);
        MarkResourceChanged(p);
        if (Handle compiled = GetResource(kFCMP, 0, 0)) RemoveResource(compiled);
        UpdateResourceFile(StructureResourceRef);
    }
    gDatabase.hasCompiledCode = GetResource(kFCMP, 0, 0) != 0;
    gDatabase.formRuntimeByte = TbxDeref(p)[9];
    if (!GetResource(kLook, 0x80, 0)) {
        Handle look = TbxNewHandle(1);
        TbxDeref(look)[0] = 2;
        AddResource(look, kLook, 128);
        UpdateResourceFile(StructureResourceRef);
    }
    if (!gDatabase.loginAsked) {
        RunOpenPasswordStep();
        gDatabase.loginAsked = 1;
    }
    if (LoginWasCancelled()) return kRefused;
    if (WordAt(p, kPropertiesCheckOffset) != kPropertiesCheckValue) {
        ShowErrorText(1, kErrUntrustedStructure);
        return kErrUntrustedStructure;
    }
    LenientIndexFlag = !(flags & 0x100);
    gDatabase.formRuntimeFlag = (flags & 0x1000) != 0;
    return 0;
}

// The stored data file path ('STR ' 13000 of the structure's fork) as a file
// location: a leading ':' means a path below the structure's folder.
bool StoredDataFileLocation(FSSpec* out) {
    Handle h = ForkResource(kSTR, kStructurePathString);
    if (!h || TbxGetHandleSize(h) < 1 || TbxDeref(h)[0] == 0) return false;
    std::string path(reinterpret_cast<const char*>(TbxDeref(h) + 1),
                     std::min<size_t>(TbxDeref(h)[0], size_t(TbxGetHandleSize(h) - 1)));
    if (path[0] == ':') {
        std::string folder = TbxFSpPath(&gDatabase.structure);
        folder.resize(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
        for (char& c : path)
            if (c == ':') c = '/';
        path = folder + path;
    }
    return FileSpecFromPath(path.c_str(), out) == noErr || out->name[0] != 0;
}

void DefaultDataFileLocation(const uint8_t* defaultName, FSSpec* out) {
    TbxFSMakeFSSpec(gDatabase.structure.vRefNum, gDatabase.structure.parID, defaultName, out);
}

void CreateTableDescriptorsAndLoad() {
    Handle p = gStructure.properties;
    int16_t count = WordAt(p, 0);
    gStructure.tables.assign(size_t(std::max<int16_t>(count, 0)), TableDescriptor());
    for (int16_t t = 1; t <= count && !gStructure.OpenFailed; ++t) {
        int16_t id = WordAt(p, kPropertiesHeaderSize + kPropertiesEntrySize * (t - 1));
        Handle definition = 0;
        if (!LoadTableDefinitionTree(&definition, id)) break;
        std::memcpy(TbxDeref(definition) + kDefinitionTableNumber, &t, 2);
        gStructure.tables[size_t(t - 1)].definition = definition;
    }
}

void FlagIndexedFieldsForRebuild(Handle definition) {
    if (!definition) return;
    int16_t count = FieldCountOf(definition);
    for (int16_t f = 1; f <= count; ++f) {
        uint8_t* d = FieldDescriptorOf(definition, f);
        uint16_t flags;
        std::memcpy(&flags, d + kFieldFlags, 2);
        if (d[kFieldType] == kFieldSubtableType) {
            Handle sub;
            std::memcpy(&sub, d + kFieldSubtable, sizeof sub);
            FlagIndexedFieldsForRebuild(sub);
            continue;
        }
        int16_t index;
        std::memcpy(&index, d + kFieldIndexNumber, 2);
        if ((flags & kFieldIndexed) && !(flags & kFieldRebuildIndex) && index != 0) {
            index = -1;
            flags |= kFieldRebuildIndex;
            std::memcpy(d + kFieldIndexNumber, &index, 2);
            std::memcpy(d + kFieldFlags, &flags, 2);
        }
    }
}

// The definition that holds a descriptor's field: the table's, then down its
// subtable path; 0 when the path leads nowhere.
Handle DefinitionOfPath(const IndexDescriptor& d) {
    Handle definition = GetTableDefinition(d.table);
    for (int16_t level = 0; definition && level < d.depth && level < 5; ++level) {
        int16_t field = d.path[level];
        if (field < 1 || field > FieldCountOf(definition)) return 0;
        uint8_t* f = FieldDescriptorOf(definition, field);
        if (f[kFieldType] != kFieldSubtableType) return 0;
        std::memcpy(&definition, f + kFieldSubtable, sizeof definition);
    }
    return definition;
}

void ReadIndexStatesFromDataFile(std::vector<uint8_t>& seen, uint8_t force) {
    int32_t count = gDataFile.indexDescriptors ? TbxGetHandleSize(gDataFile.indexDescriptors) / 44 : 0;
    for (int16_t i = 1; i <= count; ++i) {
        const IndexDescriptor* d = GetIndexDescriptor(i);
        if (!d) continue;
        if (d->keyType == 5) {
            seen[size_t(i)] = 1;
            continue;
        }
        Handle definition = DefinitionOfPath(*d);
        if (!definition || d->field < 1 || d->field > FieldCountOf(definition)) continue;
        uint8_t* f = FieldDescriptorOf(definition, d->field);
        uint16_t flags;
        std::memcpy(&flags, f + kFieldFlags, 2);
        // An index of 8-byte values built without ordering by value is rebuilt.
        bool unordered = d->keyType == kFieldEightByte && !(d->flags & 0x04);
        if (f[kFieldType] == d->keyType && (flags & kFieldIndexed) && !force && !unordered) {
            std::memcpy(f + kFieldIndexNumber, &i, 2);
            flags &= uint16_t(~kFieldRebuildIndex);
            std::memcpy(f + kFieldFlags, &flags, 2);
            seen[size_t(i)] = 1;
        }
    }
}
} // namespace

void MarkIndexForRebuilding(int16_t index) {
    const IndexDescriptor* d = GetIndexDescriptor(index);
    if (!d || d->keyType == 5) return;
    IndexDescriptor descriptor = *d;
    Handle definition = DefinitionOfPath(descriptor);
    if (!definition || descriptor.field < 1 || descriptor.field > FieldCountOf(definition)) return;
    uint8_t* f = FieldDescriptorOf(definition, descriptor.field);
    int16_t none = -1;
    uint16_t flags;
    std::memcpy(&flags, f + kFieldFlags, 2);
    flags |= kFieldRebuildIndex;
    std::memcpy(f + kFieldIndexNumber, &none, 2);
    std::memcpy(f + kFieldFlags, &flags, 2);
    QueueIndexDiscard(index);
    QueueTableIndexJobs(definition, descriptor.field, 0, 50, 1);
}

void GetIndexDisplayName(int16_t index, uint8_t* name) {
    const IndexDescriptor* d = GetIndexDescriptor(index);
    Handle definition = d && d->keyType != 5 ? GetTableDefinition(d->table) : 0;
    if (!definition || d->depth < 0 || d->depth > 5) {
        LongToPString(index, name);
        return;
    }
    uint8_t table[256];
    GetTableName(d->table, table);
    std::string text = "[" + std::string(reinterpret_cast<const char*>(table + 1), table[0]) + "]";
    // Each level's field name, down the subtable path to the field.
    for (int16_t level = 0; definition && level <= d->depth; ++level) {
        int16_t field = level < d->depth ? d->path[level] : d->field;
        if (field < 1 || field > FieldCountOf(definition)) {
            LongToPString(index, name);
            return;
        }
        const uint8_t* f = FieldDescriptorOf(definition, field);
        if (level > 0) text += "'";
        text.append(reinterpret_cast<const char*>(f + kFieldName + 1), std::min<size_t>(f[kFieldName], 31));
        if (level < d->depth) std::memcpy(&definition, f + kFieldSubtable, sizeof definition);
    }
    size_t n = std::min<size_t>(text.size(), 255);
    name[0] = uint8_t(n);
    std::memcpy(name + 1, text.data(), n);
}

void QueueFlaggedIndexRebuilds(uint8_t queueUnmatched, uint8_t force) {
    int32_t count = gDataFile.indexDescriptors ? TbxGetHandleSize(gDataFile.indexDescriptors) / 44 : 0;
    std::vector<uint8_t> seen(size_t(count) + 1, 0);
    for (int16_t t = 1; t <= GetTableCount(); ++t) FlagIndexedFieldsForRebuild(GetTableDefinition(t));
    ReadIndexStatesFromDataFile(seen, force);
    if (queueUnmatched)
        for (int16_t i = 1; i <= count; ++i)
            if (!seen[size_t(i)]) QueueIndexDiscard(i);
    for (int16_t t = 1; t <= GetTableCount(); ++t) QueueIndexJobsRecursive(GetTableDefinition(t), nullptr);
}

OSErr SyncDataFileWithStructure(uint8_t headerChanged) {
    OSErr err = noErr;
    TableDirectoryHeader* head = TableDirectoryHead();
    bool changed = false;
    while (head && head->tableCount < GetTableCount() && err == noErr) {
        err = ExtendTableDirectory();
        head = TableDirectoryHead();
        changed = true;
    }
    QueueFlaggedIndexRebuilds(1, headerChanged);
    if (head && head->sortOrder != CurrentSortIdentifier()) {
        head->sortOrder = CurrentSortIdentifier();
        changed = true;
    }
    // The directory is written only when it changed: an unchanged data file
    // is not touched by the open (nor journaled), and a read-only one opens.
    OSErr written = changed ? WriteTableDirectory(gDataFile.header.directoryAddress) : OSErr(noErr);
    // The new tables' page lists and the directory's new place were taken
    // from the allocation bitmaps in memory. A flush writes those and the
    // segment table too before it ends the journal session: ended after the
    // directory alone, the session would leave a file whose directory points
    // into space that its bitmaps call free, and the next run would hand
    // that space out again. It runs here, in the opening process: the
    // flush process would start index builds before the open is done.
    if (changed && written == noErr) {
        gFlush.changedBlocks = 1;
        written = FlushCache();
    }
    return err != noErr ? err : written;
}

OSErr CheckEngineVersionRange() {
    Handle range = ForkResource(kVEQZ, 128);
    if (range && TbxGetHandleSize(range) >= 4) {
        uint16_t low, high;
        std::memcpy(&low, TbxDeref(range), 2);
        std::memcpy(&high, TbxDeref(range) + 2, 2);
        if (kVersionForStructures < low || kVersionForStructures > high) {
            AlertItem(400, 10);
            return KeepToolboxError(kNotThisEngine);
        }
    }
    return noErr;
}

int16_t CheckCompiledCodePresence() {
    return GetResource(kVART, 0, 0) && !GetResource(kMX86, 0, 0) ? 4 : 0;
}

int16_t AskForDataFile(FSSpec* chosen) {
    uint8_t name[256] = {0};
    DocumentReply reply{};
    int16_t result = OpenDocumentDialog(name, 0, 0, &reply, nullptr);
    // New answers 1 without a file; a chosen file answers its type's index.
    if (result == 1 && !reply.good) return 3;
    if (!reply.good) return 1;
    *chosen = reply.location;
    return 2;
}

OSErr ChooseOrCreateDataFile(uint8_t* headerChanged, int32_t* indexToRebuild, const uint8_t* defaultName) {
    FSSpec stored{};
    if (!StoredDataFileLocation(&stored)) DefaultDataFileLocation(defaultName, &stored);
    OSErr err = kRefused;
    bool opened = false;
    if (gPendingDataFile.present && gPendingDataFile.create) {
        // A method asked for a new data file: the creation's file dialog is
        // answered with its location.
        CreateDataFile(0);
        err = gUtil.LastToolboxError;
        if (err == noErr) UpdateDataResourceFile();
        opened = err == noErr;
    } else if (gPendingDataFile.present) {
        err = OpenDataFile(&gPendingDataFile.location, 0, headerChanged, indexToRebuild);
        opened = err == noErr;
    } else if (!OptionKeyDown()) {
        err = OpenDataFile(&stored, 0, headerChanged, indexToRebuild);
        if (err != noErr && err != kRefused) {
            FSSpec fallback{};
            DefaultDataFileLocation(defaultName, &fallback);
            err = OpenDataFile(&fallback, 0, headerChanged, indexToRebuild);
        }
        opened = err == noErr;
    }
    if (!opened && (OptionKeyDown() || (err != kRefused && !gPendingDataFile.present))) {
        FSSpec chosen{};
        switch (AskForDataFile(&chosen)) {
        case 3:
            CreateDataFile(0);
            err = gUtil.LastToolboxError;
            if (err == noErr) UpdateDataResourceFile();
            break;
        case 2: err = OpenDataFile(&chosen, 0, headerChanged, indexToRebuild); break;
        default: err = 1; break;
        }
        opened = err == noErr;
    }
    if (opened) StoreDataFilePathInStructure(&gDataFile.segment1Location);
    return err;
}

void RefreshLayoutResources() {
    constexpr FourCharCode kLAYC = MakeFourCharCode("LAYC"), kENQZ = MakeFourCharCode("ENQZ"),
                           kPICT = MakeFourCharCode("PICT"), kMEPI = MakeFourCharCode("MEPI");
    RemoveAllOfType(kLAYC);
    int16_t fork = StructureToolboxRef();
    if (fork != -1) {
        int16_t saved = TbxCurResFile();
        TbxUseResFile(fork);
        // The fork's older lists become choice lists.
        while (Handle list = TbxGet1IndResource(kENQZ, 1)) {
            int16_t id = 0;
            ResType type = 0;
            uint8_t name[256] = {0};
            TbxGetResInfo(list, &id, &type, name);
            TbxRmveResource(list);
            if (TbxResError() != noErr) break;
            int16_t number = 0, position = 0;
            // The structure's resources take the data; it stays the loop's only on failure.
            if (AddChoiceListFromLayout(list, name, &number, &position) != noErr) TbxDisposeHandle(list);
        }
        // The menu bars' pictures move into the structure.
        int16_t last = int16_t(500 + std::min<size_t>(70, gStructure.menuBars.size()));
        for (int16_t id = 501; id <= last; ++id) {
            Handle picture = TbxGet1Resource(kPICT, id);
            if (!picture) continue;
            TbxRmveResource(picture);
            if (Handle old = GetResourceCurrentFile(kMEPI, id)) {
                RemoveResource(old);
                TbxDisposeHandle(old);
            }
            AddResource(picture, kMEPI, id);
        }
        TbxUpdateResFile(fork);
        TbxUseResFile(saved);
    }
    UpdateResourceFile(StructureResourceRef);
    gUtil.LastToolboxError = noErr;
}

void ConvertOldChoiceLists() {
    constexpr FourCharCode kENQZ = MakeFourCharCode("ENQZ"), kLEQZ = MakeFourCharCode("LEQZ");
    constexpr int32_t kEntriesAt = 6, kEntrySize = 34, kItemSize = 34;
    if (CountResourcesOfType(kENQZ) == 0) return;
    Handle lists = GetResource(kLEQZ, 0, 0);
    if (!lists || TbxGetHandleSize(lists) < kEntriesAt) return;
    int16_t count = WordAt(lists, 0);
    std::vector<std::pair<std::vector<uint8_t>, int16_t>> entries;
    for (int16_t e = 0; e < count && kEntriesAt + kEntrySize * (e + 1) <= TbxGetHandleSize(lists); ++e) {
        const uint8_t* entry = TbxDeref(lists) + kEntriesAt + kEntrySize * e;
        int16_t id;
        std::memcpy(&id, entry + 32, 2);
        entries.push_back({std::vector<uint8_t>(entry, entry + 32), id});
    }
    bool changed = false;
    for (const auto& [name, id] : entries) {
        Handle old = GetResource(kENQZ, id, 0);
        if (!old) continue;
        HierList list{};
        InitHierList(&list, 0, 255);
        int32_t items = TbxGetHandleSize(old) / kItemSize;
        for (int32_t i = 0; i < items; ++i) {
            uint8_t text[kItemSize + 1];
            const uint8_t* item = TbxDeref(old) + kItemSize * i;
            text[0] = std::min<uint8_t>(item[0], kItemSize - 1);
            std::memcpy(text + 1, item + 1, text[0]);
            AppendHierListItem(&list, text, int16_t(i + 1), 0, 0, nullptr, 0, 0, 0, &list.firstItem, &list.lastItem);
        }
        SaveChoiceList(id, &list);
        DisposeHierList(&list);
        RemoveResource(old);
        TbxDisposeHandle(old);
        changed = true;
    }
    if (changed) UpdateResourceFile(StructureResourceRef);
    gUtil.LastToolboxError = noErr;
}

void CloseDatabaseFiles() {
    // The hot links live as long as the database is open.
    DisposeHotLinks();
    CloseAllSegments();
    CloseStructureFiles();
    // The structure's resources went with its file: none of their handles
    // may be found by the next open in this process. The table descriptions
    // are the quit's to free (only when another database follows).
    std::vector<TableDescriptor> tables = std::move(gStructure.tables);
    ResetStructureState();
    gStructure.tables = std::move(tables);
}

namespace {
int16_t OpenDatabaseSteps(const FSSpec* location) {
    // 1. A fresh start.
    gDatabase.databaseOpened = 0;
    gDatabase.headerChanged = 0;
    gDatabase.indexToRebuild = 0;
    gDatabase.loginAsked = 0;
    gDatabase.structureUnreadable = 0;
    gStructure.OpenFailed = 0;
    CloseStartupWindow();
    gDatabase.structure = *location;
    StructureFileLocation = &gDatabase.structure;
    gDatabase.temporaryFolder = *location;
    uint8_t nameLength = std::min<uint8_t>(location->name[0], 81);
    gDatabase.structureName[0] = nameLength;
    std::memcpy(gDatabase.structureName + 1, location->name + 1, nameLength);

    // 2. The structure and its toolbox resource file.
    int16_t ref = OpenResourceFile(location);
    if (ref == -1 || ref == 0) {
        OSErr err = ResourceManagerError();
        if (err == noErr) err = gUtil.LastToolboxError;
        FInfo info{};
        gDatabase.structureUnreadable = err != fnfErr && TbxFSpGetFInfo(location, &info) == noErr;
        if (err != kNotThisEngine) ShowErrorText(1, err ? err : -1);
        StructureFileLocation = nullptr;
        return err ? err : -1;
    }
    StructureResourceRef = ref;
    StructureReadOnly = IsResourceFileWritable(ref) ? 0 : 1;
    SetDefaultResourceFile(ref);
    gDatabase.ownsToolboxFork = OpenStructureResourceFile() ? 1 : 0;
    if (!gDatabase.ownsToolboxFork) CloseStructureResourceFile();
    if (CheckEngineVersionRange() != noErr) return GiveUp(kNotThisEngine);

    // 3. The password module.
    if (int16_t err = LoadPasswordModule(0)) {
        ShowErrorText(1, err);
        return GiveUp(err);
    }

    // 4. The table descriptors; the structure check when asked for.
    gStructure.tables.clear();
    if (KeyMapKeyDown(55)) {
        int16_t result = CheckStructureResources(OpenStructureCheckRequest());
        if (result != 0 && result != -128) return GiveUp(result);
    }

    // 5. The resource modules, with the structure's toolbox file current.
    delete gResourceModules;
    gResourceModules = new ResourceModuleSet;
    int16_t saved = TbxCurResFile();
    if (StructureToolboxRef() != -1) TbxUseResFile(StructureToolboxRef());
    int16_t modules = LoadModules(gResourceModules, 0);
    TbxUseResFile(saved);
    if (modules != 0) {
        static const int16_t kItems[4] = {0, 4, 5, 3};
        AlertItem(444, kItems[modules & 3]);
        return GiveUp(modules);
    }
    // Nothing is written before every resource the open reads is known sound.
    if (OSErr damaged = ValidateStructureResources()) {
        ShowErrorText(1, damaged);
        return GiveUp(damaged);
    }

    // 6. Plug-in folders and users.
    LoadPluginFolderNames();
    LoadUsersAndGroupsFromStructure(1);

    // 7. Settings.
    gDatabase.startupSetting = int16_t(ReadLongResource(MakeFourCharCode("XXQZ"), 256, 0));
    gDatabase.sortIdentifierStored = ReadLongResource(MakeFourCharCode("cmps"), -1, 0);
    gDatabase.sortIdentifierCurrent = ReadLongResource(MakeFourCharCode("cmps"), -2, 0);
    gDatabase.sortIdentifiersDiffer = gDatabase.sortIdentifierStored != gDatabase.sortIdentifierCurrent;
    CompiledCallbackPointer = nullptr;

    // 8. Compiled variables need compiled code.
    if (CheckCompiledCodePresence() == 4) {
        AlertItem(164, 7);
        gStructure.OpenFailed = 1;
        return GiveUp(4);
    }

    // 9. Format, confirmation, login and check value.
    if (int16_t err = CheckStructureFormat()) return GiveUp(err);

    // 10. The default data file name.
    uint8_t defaultName[256];
    std::memcpy(defaultName, gDatabase.structureName, size_t(gDatabase.structureName[0]) + 1);
    ReplaceFileExtension(defaultName, "QZD");
    if (defaultName[0] > 79) defaultName[0] = 79;

    // 11. Finding the data file.
    OSErr err = noErr;
    bool attempted = false, toDialog = false;
    FSSpec stored{};
    if (!OptionKeyDown() && !gPendingDataFile.present && !StoredDataFileLocation(&stored)) {
        FSSpec file{};
        DefaultDataFileLocation(defaultName, &file);
        attempted = true;
        err = OpenDataFile(&file, 1, &gDatabase.headerChanged, &gDatabase.indexToRebuild);
        if (err == -43 || err == -50) {
            toDialog = true;
        } else if (err != noErr && err != kRefused) {
            ShowFileErrorWithName(1, err, file.name);
            toDialog = OptionKeyDown();
        }
    }
    if (!attempted || toDialog)
        err = ChooseOrCreateDataFile(&gDatabase.headerChanged, &gDatabase.indexToRebuild, defaultName);

    // 12. The pending request is spent; the data file must be the structure's.
    gPendingDataFile.present = gPendingDataFile.create = 0;
    if (err == noErr) err = CheckDataFileMatchesStructure();
    if (err != noErr) {
        if (err != 1 && err != kRefused && toDialog)
            ShowFileErrorWithName(1, err, gDataFile.segment1Location.name);
        CloseAllSegments();
        return GiveUp(err);
    }

    // 13. Table descriptors and definitions.
    CreateTableDescriptorsAndLoad();
    if (gStructure.OpenFailed) {
        CloseDatabaseFiles();
        return GiveUp(kRefused);
    }

    // 14. The data file in line with the structure.
    MarkRelatedFields();
    gDatabase.sortIdentifierStored = gDatabase.sortIdentifierCurrent;
    err = SyncDataFileWithStructure(gDatabase.headerChanged);
    if (err != noErr) {
        ShowErrorText(1, err);
        gStructure.OpenFailed = 1;
        CloseDatabaseFiles();
        return GiveUp(err);
    }
    // Stored only when it changed: an unchanged application's structure file
    // stays byte for byte as it was (under version control, or read-only).
    if (ReadLongResource(MakeFourCharCode("cmps"), -1, ~gDatabase.sortIdentifierStored) != gDatabase.sortIdentifierStored)
        WriteLongResource(MakeFourCharCode("cmps"), -1, gDatabase.sortIdentifierStored);

    // 15. Methods, modules and menu bars.
    LoadMethodDirectory();
    if (!gStructure.OpenFailed) FinishModuleLoading(gResourceModules);
    if (!gStructure.OpenFailed) LoadMenuBarDirectory();
    if (gStructure.OpenFailed) {
        CloseDatabaseFiles();
        return GiveUp(kRefused);
    }

    // 16. Resources a structure may lack.
    RepairStructureResources();

    // 17. Older layout and list resources become choice lists and pictures.
    RefreshLayoutResources();
    ConvertOldChoiceLists();

    // 18. Table contexts, lock maps, an interrupted index operation.
    SetUpTableContexts(0);
    BuildLockMaps(0);
    if (gDatabase.indexToRebuild > 0) {
        MarkIndexForRebuilding(int16_t(gDatabase.indexToRebuild));
    }

    // 19. Settings of the running engine.
    LoadRunningSettings();

    // 20 and 21. Open; the frame's title. A structure with compiled
    // variables runs on its methods' tokenized code: its native code cannot
    // run here, so without that code it cannot be opened at all.
    if (CheckCompiledStructureRuns() != 0) {
        AlertItem(164, 7);
        gStructure.OpenFailed = 1;
        CloseDatabaseFiles();
        return GiveUp(4);
    }
    gDatabase.databaseOpened = 1;
    LogSystemEvent(kEventDatabaseOpened, {gDatabase.structureName});
    LoadStructureBBox();
    Handle title = GetResource(kSTR, 13010, 0);
    uint8_t titleText[256];
    if (title && TbxGetHandleSize(title) > 0 && TbxDeref(title)[0]) {
        std::memcpy(titleText, TbxDeref(title), std::min<size_t>(size_t(TbxDeref(title)[0]) + 1, 256));
    } else {
        std::memcpy(titleText, gDatabase.structureName, size_t(gDatabase.structureName[0]) + 1);
        for (int i = titleText[0]; i >= 1; --i)
            if (titleText[i] == '.') {
                titleText[0] = uint8_t(i - 1);
                break;
            }
    }
    SetFrameTitle(titleText);

    // 22. Compiled code's start: its image, then the opening process's
    // block, which the capturing processes share.
    if (CompiledModeWord) {
        CompiledCall().selector = kCompiledLoad;
        CompiledCodeManager();
        CompiledCall().selector = kCompiledProcessStart;
        CompiledCodeManager();
        SetDefaultImportDelimiters();
        gDatabase.quitWaitTicks = kCompiledQuitWaitTicks;
    }

    // 23. The rest of the engine learns of the open.
    UpdateEventFilterFlag();
    PrintSetupAtOpen();
    DropLabelDocument();
    RefreshHostApplicationInfo();
    StructureHelpTips();
    ResizeAllModifiedFieldMasks();
    LoadCpelTable();
    LoadPlugins();
    // The plug-ins' and the structure's 'ExtW' join the extension table.
    RefreshExtensionTable();
    LoadConstantLists();
    CheckDuplicatePlugins();
    BuildHelpMenu();
    DebuggerOpenDatabase();
    NewResourceFileStack();
    BroadcastPluginSelector(kPluginInitialise, 0);
    ReadLksFile();
    UpdateEventFilterFlag();
    SetOffscreenMode(ReadLongResource(MakeFourCharCode("offs"), 0, -4));

    // 24. The log file; space allocated by the open goes to the disk.
    OpenLogFileAtStartup();
    if (gDataFile.allocationChanged) FlushCacheNow();

    // 25 and 26. Pending index builds; the arrow cursor.
    WaitForIndexBuilds();
    TbxSetCursor(Handle(0));

    // 27. Settings for the session.
    if (gDatabase.databaseOpened) {
        gDatabase.webCompiledCallback = CompiledCallbackPointer;
        gDatabase.webCompiledMode = CompiledModeWord;
        gDatabase.temporaryMode = ReadLongResource(MakeFourCharCode("tmpm"), 0, 0);
        UseTemporaryFolderSetting();
        LoadWebServerSettings();
        SetSslFilePaths();
        if (TbxGetHandleSize(gStructure.properties) > kPropertiesWebServerOffset &&
            TbxDeref(gStructure.properties)[kPropertiesWebServerOffset])
            StartWebServer(1);
    } else {
        gDatabase.webCompiledCallback = nullptr;
        gDatabase.webCompiledMode = 0;
    }
    return 0;
}
} // namespace

int16_t OpenDatabase(const FSSpec* location) {
    int16_t result = OpenDatabaseSteps(location);
    // 28. Whatever happened, the cache flush process runs from now on, where
    // there is a scheduler to run it (a tool that opens a database only to
    // read it has started none).
    if (!gScheduler.EngineProcessNumbers[0] && gScheduler.engineResourceFile) StartCacheFlushProcess();
    gDatabase.flushProcess = gScheduler.EngineProcessNumbers[0];
    return result;
}

int16_t OpenDatabaseAtStartup() {
    ++gDatabase.startCount;
    if (Handle signature = TbxGetResource(MakeFourCharCode("SIG#"), 308);
        signature && TbxGetHandleSize(signature) >= 4)
        std::memcpy(&EngineCreatorCode, TbxDeref(signature), 4);
    FSSpec structure{};
    FindStructureBesideEngine(&structure);
    OpenDatabase(&structure);
    if (!gDatabase.databaseOpened) return 0;
    return !LoginWasCancelled();
}

void StoreDataFilePathInStructure(const FSSpec* dataFile) {
    std::string data = TbxFSpPath(dataFile);
    std::string folder = TbxFSpPath(&gDatabase.structure);
    folder.resize(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/') + 1);
    std::string stored = data;
    if (!folder.empty() && data.compare(0, folder.size(), folder) == 0) {
        stored = ":" + data.substr(folder.size());
        for (char& c : stored)
            if (c == '/') c = ':';
    }
    if (stored.size() > 255) stored.resize(255);
    uint8_t image[256] = {uint8_t(stored.size())};
    std::memcpy(image + 1, stored.data(), stored.size());
    if (!OpenStructureResourceFile()) {
        CloseStructureResourceFile();
        gUtil.LastToolboxError = noErr;
        return;
    }
    int16_t fork = StructureToolboxRef();
    int16_t saved = TbxCurResFile();
    TbxUseResFile(fork);
    Handle h = TbxGet1Resource(kSTR, kStructurePathString);
    if (!(h && TbxGetHandleSize(h) == 256 && std::memcmp(TbxDeref(h), image, 256) == 0)) {
        if (h) {
            std::memcpy(TbxDeref(h), image, 256);
            TbxChangedResource(h);
        } else {
            Handle added = TbxNewHandle(256);
            std::memcpy(TbxDeref(added), image, 256);
            TbxAddResource(added, kSTR, kStructurePathString, reinterpret_cast<const uint8_t*>(""));
        }
        TbxUpdateResFile(fork);
        FlushAllVolumes();
    }
    TbxUseResFile(saved);
    CloseStructureResourceFile();
    gUtil.LastToolboxError = noErr;
}

void UpdateDataResourceFile() {
    int16_t file = OpenDataResourceFile(&gDataFile.segment1Location, 0);
    if (file == -1) {
        gUtil.LastToolboxError = noErr;
        return;
    }
    std::string path = TbxFSpPath(&gDatabase.structure);
    if (path.size() > 255) path.resize(255);
    uint8_t image[256] = {uint8_t(path.size())};
    std::memcpy(image + 1, path.data(), path.size());
    int16_t saved = TbxCurResFile();
    TbxUseResFile(file);
    Handle h = TbxGet1Resource(kSTR, kStructurePathString);
    if (!(h && TbxGetHandleSize(h) == 256 && std::memcmp(TbxDeref(h), image, 256) == 0)) {
        if (h) {
            std::memcpy(TbxDeref(h), image, 256);
            TbxChangedResource(h);
        } else {
            Handle added = TbxNewHandle(256);
            std::memcpy(TbxDeref(added), image, 256);
            TbxAddResource(added, kSTR, kStructurePathString, reinterpret_cast<const uint8_t*>(""));
        }
        TbxUpdateResFile(file);
        FlushAllVolumes();
    }
    TbxUseResFile(saved);
    TbxCloseResFile(file);
    gUtil.LastToolboxError = noErr;
}

void ResetDatabaseOpen() {
    ResetLogFile();
    CloseDatabaseFiles();
    StructureFileLocation = nullptr;
    gDatabase = DatabaseOpenState();
    StructureReadOnly = 0;
    CurrentPassword[0] = 0;
}

void ResetDatabaseState() {
    // The plug-ins the open initialised are shut down, the last first, and
    // their tables freed.
    ShutDownPlugins();
    RemovePluginsMenu();
    DisposeHotLinks();
    ResetDatabaseOpen();
    ResetRollbackJournal();
    ResetFlushState();
    ResetDataFileState();
    ResetStructureState();
    ResetIndexJobs();
    ResetIndexBuilding();
    ResetRecordLocks();
    ResetStructureResources();
    gPendingDataFile.present = 0;
}
