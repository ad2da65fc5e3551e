/*
 * Reads the modules stored as MOD4 and MAP4 resources, tells which module a resource belongs to
 * and in what state, and writes modules back. LoadModules fills a ResourceModuleSet, checks it
 * against the resources present and has FinishModuleLoading sort the methods into visible ones and
 * flagged ones. Queries by resource go through LookUpModuleResource, which keeps its last answer
 * in the set, so that answer must be dropped when an entry is removed. The visible-method list is
 * not part of a set: it is one list for the whole program, and it goes when a set is destroyed.
 */
#include "engine/db/DatabaseOpen.h"
#include "engine/core/resources/ResourceModules.h"

#include "engine/core/MethodTables.h"

#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceNames.h"
#include "framework/foundation/HandleStream.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstdlib>
#include <cstring>

// The position in this table is the index into a module's lists and also the order of the lists in
// the MOD4 stream, where no type is written. Changing the order would make stored modules read
// wrongly.
const FourCharCode kModuleTypes[kModuleTypeCount] = {
    MakeFourCharCode("CCQZ"), MakeFourCharCode("FOQZ"), MakeFourCharCode("FIQZ"),
    MakeFourCharCode("#GMO"), MakeFourCharCode("BAQZ"), MakeFourCharCode("MENQ"),
    MakeFourCharCode("List"), MakeFourCharCode("PICT"), MakeFourCharCode("STQZ"),
    MakeFourCharCode("Styl")};

namespace {

constexpr int32_t kMaxModuleEntries = 32767;

struct ModuleGlobals {
    ModuleComponentList* visible = nullptr;
    int16_t visibleCount = 0;
};
ModuleGlobals gModules;

// Gives -1 for a type modules do not track; callers treat such a resource as belonging to no
// module.
int TypeIndex(FourCharCode type) {
    for (int i = 0; i < kModuleTypeCount; ++i)
        if (kModuleTypes[i] == type) return i;
    return -1;
}

int32_t Remaining(Stream& s) {
    return s.GetLength() - s.GetPosition();
}

// Reads the byte-order byte and switches the stream to it.
void ReadOrder(Stream& s) {
    uint8_t order = 0;
    s.ReadByteTo(&order);
    // Any other value, including the 0 left by a failed read, keeps the order the stream starts
    // with.
    if (order == kMsbFirst) s.SetByteOrder(kMsbFirst, -3);
}

// A count that the stream can hold with entries of 8 bytes.
bool ReadCount(Stream& s, int32_t* n) {
    s.ReadLongTo(n);
    // Both entry kinds take 8 bytes: id, state and a spare long in MOD4; type, id and value in
    // MAP4. A count of 10 thus needs 80 bytes left, and a damaged count is refused before its loop
    // starts.
    return !s.GetError() && *n >= 0 && *n <= kMaxModuleEntries && int64_t(*n) * 8 <= Remaining(s);
}

} // namespace

// Every type gets its list at once, so lookups need no null test; the map, in contrast, exists
// only when a MAP4 stream was read.
ResourceModule::ResourceModule() {
    for (auto& list : lists)
        list = new ModuleTypedList;
}

ResourceModule::~ResourceModule() {
    delete map;
    for (auto* list : lists)
        delete list;
}

// Four blanks are not a tracked type, so the empty cache does not match a query for one.
ResourceModuleSet::ResourceModuleSet() : cachedType(MakeFourCharCode("    ")) {}

ResourceModuleSet::~ResourceModuleSet() {
    for (int32_t i = 1; i <= modules.GetCount(); ++i)
        delete modules.GetValue(i);
    // After this VisibleMethods returns null until FinishModuleLoading runs again.
    delete gModules.visible;
    gModules = ModuleGlobals();
}

// An id that maps to itself is not stored, because FindModuleMapValue returns the source id when
// it finds no entry. A negative structure id is always stored, as its absolute value: 5 to 5 adds
// nothing, 5 to -7 stores 7.
void ModuleListHolder::AddMapEntry(FourCharCode type, int16_t sourceId, int16_t structureId) {
    if (sourceId == structureId && structureId >= 0) return;
    list.AddValue({type, sourceId, int16_t(std::abs(structureId))});
}

// Returns -1 for no entry, unlike FindModuleMapValue, which falls back to the source id.
int16_t ModuleListHolder::FindMapEntry(FourCharCode type, int16_t sourceId) {
    for (int32_t i = 1; i <= list.GetCount(); ++i) {
        ModuleEntry e = list.GetValue(i);
        if (e.type == type && e.id == sourceId) return e.value;
    }
    return -1;
}

ModuleComponentList* VisibleMethods() {
    return gModules.visible;
}
int16_t VisibleMethodCount() {
    return gModules.visibleCount;
}

// Fields are read in the order WriteModuleStream writes them, so the two must change together.
// False means a count was refused; the lists filled before that stay in the module.
bool ReadModuleStreams(ResourceModule* module, Handle mod4, Handle map4) {
    HandleStream s(&mod4);
    if (s.OpenForReading() != 0) return true;
    ReadOrder(s);
    s.ReadShortTo(&module->version);
    module->name.ReadFromStream(&s, 0);
    module->second.ReadFromStream(&s, 0);
    module->third.ReadFromStream(&s, 0);
    module->fourth.ReadFromStream(&s, 0);
    s.ReadLongTo(&module->number);
    module->comment.ReadFromStream(&s, 0);
    module->fifth.ReadFromStream(&s, 0);
    bool ok = true;
    for (int t = 0; t < kModuleTypeCount && ok; ++t) {
        int32_t n = 0;
        if (!ReadCount(s, &n)) {
            ok = false;
            break;
        }
        for (int32_t i = 0; i < n; ++i) {
            ModuleTypedEntry e{};
            int32_t unused = 0;
            s.ReadShortTo(&e.id);
            s.ReadShortTo(&e.state);
            // Nothing uses this long, but it has to be read to reach the next entry.
            s.ReadLongTo(&unused);
            module->lists[t]->AddValue(e);
        }
    }
    s.Close();
    if (!ok || !map4) return ok;
    HandleStream m(&map4);
    if (m.OpenForReading() != 0) return ok;
    // Made even for an empty map; a null map and an empty one both leave ids unchanged.
    module->map = new ModuleEntryList;
    ReadOrder(m);
    int16_t version = 0;
    m.ReadShortTo(&version);
    int32_t n = 0;
    if (!ReadCount(m, &n)) ok = false;
    for (int32_t i = 0; i < n && ok; ++i) {
        ModuleEntry e{};
        int32_t four = 4;
        // The type is read as four raw bytes, not as a number, so the stream's byte order does not
        // turn it round; WriteModuleMapStream writes it the same way.
        m.Read(&e.type, &four);
        m.ReadShortTo(&e.id);
        m.ReadShortTo(&e.value);
        module->map->AddValue(e);
    }
    m.Close();
    return ok;
}

void WriteModuleStream(ResourceModule* module, Handle* handle) {
    HandleStream s(handle);
    if (s.OpenForWriting() != 0) return;
    s.WriteByte(2);
    // The stored version is fixed at 512, the lowest LoadModules accepts, whatever version the
    // module was read with.
    s.WriteShort(512);
    module->name.WriteToStream(&s, 0);
    module->second.WriteToStream(&s, 0);
    module->third.WriteToStream(&s, 0);
    module->fourth.WriteToStream(&s, 0);
    s.WriteLong(module->number);
    module->comment.WriteToStream(&s, 0);
    module->fifth.WriteToStream(&s, 0);
    // All lists are written, empty ones with a count of 0, because the reader tells the types
    // apart by position alone.
    for (auto* list : module->lists) {
        s.WriteLong(list->GetCount());
        for (int32_t i = 1; i <= list->GetCount(); ++i) {
            ModuleTypedEntry e = list->GetValue(i);
            s.WriteShort(e.id);
            s.WriteShort(e.state);
            s.WriteLong(0);
        }
    }
    s.CloseAfterWriting(true);
}

// Writes the layout that the second half of ReadModuleStreams expects. If the stream does not
// open, the handle is left alone, which SaveModuleMapResource notices as 0.
void WriteModuleMapStream(ModuleListHolder* holder, Handle* handle) {
    HandleStream s(handle);
    if (s.OpenForWriting() != 0) return;
    s.WriteByte(2);
    s.WriteShort(512);
    s.WriteLong(holder->list.GetCount());
    for (int32_t i = 1; i <= holder->list.GetCount(); ++i) {
        ModuleEntry e = holder->list.GetValue(i);
        s.WriteBytes(&e.type, 4);
        s.WriteShort(e.id);
        s.WriteShort(e.value);
    }
    s.CloseAfterWriting(true);
}

// Returns 0 when all is well, 1 for a module version below 512, 2 for one above 767, and 3 for a
// module that cannot be read or a resource whose state does not fit. On failure the modules read
// so far remain in the set, and the visible methods are not rebuilt.
int16_t LoadModules(ResourceModuleSet* set, uint8_t checkAll) {
    const FourCharCode mod4 = MakeFourCharCode("MOD4"), map4 = MakeFourCharCode("MAP4");
    int16_t n = CountResourcesOfType(mod4);
    for (int16_t i = 1; i <= n; ++i) {
        Handle moduleData = GetIndexedResource(mod4, i);
        if (!moduleData) return 3; // a module that cannot be read would drop its protections
        Handle mapData = GetIndexedResource(map4, i);
        int16_t id = 0;
        FourCharCode type = 0;
        GetResourceInfo(moduleData, &id, &type);
        // A module counts only if a moQZ resource with the same id exists; without it the load
        // ends with 3.
        Handle marker = TbxGetResource(MakeFourCharCode("moQZ"), id);
        auto* module = new ResourceModule;
        module->moduleId = id;
        bool ok = marker != 0 && ReadModuleStreams(module, moduleData, mapData);
        // Added before the result is tested, so the set owns the module and frees it even when
        // loading stops here.
        set->modules.AddValue(module);
        // Detached first, so that the resource manager no longer refers to the handle when it is
        // disposed.
        DetachResource(moduleData);
        DisposeHandleChecked(moduleData);
        if (mapData) {
            DetachResource(mapData);
            DisposeHandleChecked(mapData);
        }
        if (!ok) return 3;
        if (module->version < 512) return 1;
        // 512 to 767 is 0x200 to 0x2FF, so every version whose high byte is 2 is accepted.
        if (module->version > 767) return 2;
    }
    // Without checkAll the single pass covers CCQZ alone.
    int16_t types = checkAll ? CountResourceTypes() : 1;
    for (int16_t t = 1; t <= types; ++t) {
        FourCharCode type = checkAll ? GetIndexedResourceType(t) : MakeFourCharCode("CCQZ");
        for (int16_t i = 1; i <= CountResourcesOfType(type); ++i) {
            int16_t id = 0;
            bool scrambled = GetIndexedResourceInfo(type, i, &id);
            int16_t state = LookUpModuleResource(set, type, id);
            // A scrambled resource must have state 2 or more, and a plain one 0 or 1. A scrambled
            // resource listed in no module has state 0 and is refused, as is a plain one listed
            // with state 2.
            if (scrambled ? state < 2 : state > 1) return 3;
        }
    }
    FinishModuleLoading(set);
    return 0;
}

// Can be run again: the list is emptied and refilled with method table indices. Bit 0 set on a
// method that is not visible is not cleared here.
void FinishModuleLoading(ResourceModuleSet* set) {
    if (!gModules.visible) gModules.visible = new ModuleComponentList;
    gModules.visible->RemoveAll(true);
    gModules.visibleCount = 0;
    for (int16_t i = 0; i < MethodTableCount(); ++i) {
        MethodTableEntry* method = MethodTableAt(i);
        if (FindModuleEntry(set, MakeFourCharCode("CCQZ"), method->resourceId)) {
            gModules.visible->AddValue(i);
            ++gModules.visibleCount;
        } else {
            method->flags |= 1;
        }
    }
}

// 0 stands for an untracked type as well as for an id not listed, and LookUpModuleResource goes on
// to the next module on 0.
int16_t FindModuleTypeEntry(ResourceModule* module, FourCharCode type, int16_t id) {
    int t = TypeIndex(type);
    if (t < 0) return 0;
    ModuleTypedList* list = module->lists[t];
    for (int32_t i = 1; i <= list->GetCount(); ++i) {
        ModuleTypedEntry e = list->GetValue(i);
        if (e.id == id) return e.state;
    }
    return 0;
}

// Asks the modules in the order they were added and stops at the first with a state other than 0.
// "In no module" is cached too, with a null module, so asking again about an ordinary resource
// costs no search.
int16_t LookUpModuleResource(ResourceModuleSet* set, FourCharCode type, int16_t id) {
    if (type == set->cachedType && id == set->cachedId) return set->cachedState;
    set->cachedType = type;
    set->cachedId = id;
    set->cachedModule = nullptr;
    int16_t state = 0;
    for (int32_t i = 1; i <= set->modules.GetCount() && state == 0; ++i) {
        ResourceModule* module = set->modules.GetValue(i);
        ++set->modulesAsked;
        state = FindModuleTypeEntry(module, type, id);
        if (state != 0) set->cachedModule = module;
    }
    set->cachedState = state;
    return state;
}

// State 3 alone hides a resource, and reachAll overrides even that. For CCQZ this decides which
// methods FinishModuleLoading lists.
bool FindModuleEntry(ResourceModuleSet* set, FourCharCode type, int16_t id) {
    return set->reachAll || LookUpModuleResource(set, type, id) != 3;
}

// True for state 0, in no module, and for state 1; states 2 and up are refused.
bool IsModuleResourceAvailable(ResourceModuleSet* set, FourCharCode type, int16_t id) {
    return LookUpModuleResource(set, type, id) < 2;
}

bool IsModuleResourceAvailableCopy(ResourceModuleSet* set, FourCharCode type, int16_t id) {
    return IsModuleResourceAvailable(set, type, id);
}

bool IsResourceOutsideModules(ResourceModuleSet* set, FourCharCode type, int16_t id) {
    return LookUpModuleResource(set, type, id) == 0;
}

ResourceModule* FindModuleOfResource(ResourceModuleSet* set, FourCharCode type, int16_t id) {
    // Called for its effect on the cache: it leaves the owning module there, or null.
    LookUpModuleResource(set, type, id);
    return set->cachedModule;
}

// ComparePascal gives 0 for equal names; of two modules with the same name the one added first is
// found.
ResourceModule* FindModuleByName(ResourceModuleSet* set, const uint8_t* name) {
    for (int32_t i = 1; i <= set->modules.GetCount(); ++i) {
        ResourceModule* module = set->modules.GetValue(i);
        if (module->name.ComparePascal(name, kMacKind, 0) == 0) return module;
    }
    return nullptr;
}

// With an entry that maps 5 to 12, 5 gives 12 and 6 stays 6. Without a map every id stays as it
// is.
int16_t FindModuleMapValue(ResourceModule* module, FourCharCode type, int16_t sourceId) {
    if (!module->map) return sourceId;
    for (int32_t i = 1; i <= module->map->GetCount(); ++i) {
        ModuleEntry e = module->map->GetValue(i);
        if (e.type == type && e.id == sourceId) return e.value;
    }
    return sourceId;
}

int16_t FindModuleEntryByData(ResourceModuleSet* set, const uint8_t* moduleName, FourCharCode type,
                              int16_t sourceId) {
    ResourceModule* module = FindModuleByName(set, moduleName);
    return module ? FindModuleMapValue(module, type, sourceId) : sourceId;
}

void GetModuleName(ResourceModule* module, StringObject* name) {
    name->CopyFrom(&module->name);
}

// Builds name, second, fourth and number with single blanks between them; an empty part still
// leaves its blank.
void DescribeModuleResource(ResourceModule* module, StringObject* text) {
    text->Clear();
    text->Append(&module->name);
    text->AppendChar(' ', kAnsiKind);
    text->Append(&module->second);
    text->AppendChar(' ', kAnsiKind);
    text->Append(&module->fourth);
    text->AppendChar(' ', kAnsiKind);
    text->AppendNumber(module->number, 0);
}

void DescribeModuleOfResource(ResourceModuleSet* set, FourCharCode type, int16_t id,
                              StringObject* text) {
    if (ResourceModule* module = FindModuleOfResource(set, type, id))
        DescribeModuleResource(module, text);
    else
        text->Clear();
}

void GetModuleNameByIndex(ResourceModuleSet* set, int32_t n, StringObject* name) {
    if (ResourceModule* module = set->modules.GetValue(n))
        GetModuleName(module, name);
    else
        name->Clear();
}

int16_t GetModuleIdByIndex(ResourceModuleSet* set, int32_t n) {
    ResourceModule* module = set->modules.GetValue(n);
    return module ? module->moduleId : 0;
}

// Does not look for an entry with the same id. If one is there, it keeps answering, since
// FindModuleTypeEntry takes the first match.
void AddModuleTypeEntry(ResourceModule* module, FourCharCode type, int16_t id, int16_t state) {
    int t = TypeIndex(type);
    if (t >= 0) module->lists[t]->AddValue({id, state});
}

void RemoveModuleTypeEntry(ResourceModule* module, FourCharCode type, int16_t id) {
    int t = TypeIndex(type);
    if (t < 0) return;
    // Removes the first match and stops, as the entries behind it move down by one.
    for (int32_t i = 1; i <= module->lists[t]->GetCount(); ++i)
        if (module->lists[t]->GetValue(i).id == id) {
            module->lists[t]->RemoveAt(i, true);
            return;
        }
}

void RemoveModuleResourceEntry(ResourceModuleSet* set, FourCharCode type, int16_t id) {
    if (ResourceModule* module = FindModuleOfResource(set, type, id))
        RemoveModuleTypeEntry(module, type, id);
    // The cached answer may be the removed entry's.
    set->cachedType = MakeFourCharCode("    ");
    set->cachedId = 0;
    set->cachedState = 0;
    set->cachedModule = nullptr;
}

namespace {
// The order the component cursor visits the lists in (indices of kModuleTypes).
constexpr int kComponentOrder[] = {0, 1, 2, 4, 5, 6, 7, 8, 9};
// Index 3, the #GMO list, is left out of the order, so the cursor passes over those entries.
constexpr int kComponentSteps = int(sizeof kComponentOrder / sizeof kComponentOrder[0]);
} // namespace

// The caller owns the cursor. It points into the module's lists, so the module has to outlive it.
ModuleComponentCursor* NewModuleComponentCursor(ResourceModule* module) {
    auto* cursor = new ModuleComponentCursor;
    cursor->module = module;
    cursor->list = module->lists[kComponentOrder[0]];
    cursor->type = kModuleTypes[kComponentOrder[0]];
    return cursor;
}

// The position counts the entries already given from the current list. With two entries, two calls
// return them and the third moves on to the next list that is not empty.
bool NextModuleComponent(ModuleComponentCursor* cursor, FourCharCode* type, int16_t* id,
                         int16_t* state) {
    while (cursor->position >= cursor->list->GetCount()) {
        int step = 0;
        while (step < kComponentSteps && kModuleTypes[kComponentOrder[step]] != cursor->type)
            ++step;
        // On the last list the cursor is left unchanged, so further calls keep returning false.
        if (step + 1 >= kComponentSteps) return false;
        cursor->type = kModuleTypes[kComponentOrder[step + 1]];
        cursor->list = cursor->module->lists[kComponentOrder[step + 1]];
        cursor->position = 0;
    }
    ModuleTypedEntry e = cursor->list->GetValue(++cursor->position);
    *type = cursor->type;
    *id = e.id;
    *state = e.state;
    return true;
}

void SaveModuleResource(ResourceModule* module, int16_t id) {
    Handle data = 0;
    WriteModuleStream(module, &data);
    // The handle stays 0 if the stream could not be opened, and then the stored module is not
    // touched.
    if (!data) return;
    AddResource(data, MakeFourCharCode("MOD4"), id); // replaces the one of that id
    UpdateResourceFile(StructureResourceRef);
}

void SaveModuleMapResource(ModuleListHolder* holder, int16_t id) {
    Handle data = 0;
    WriteModuleMapStream(holder, &data);
    if (!data) return;
    AddResource(data, MakeFourCharCode("MAP4"), id);
    UpdateResourceFile(StructureResourceRef);
}

void RemoveAllModules() {
    const FourCharCode mod4 = MakeFourCharCode("MOD4");
    int16_t id = 0;
    // Takes index 1 each time, because each removal shifts the remaining resources down.
    while (CountResourcesOfType(mod4) > 0) {
        GetIndexedResourceInfo(mod4, 1, &id);
        ResourceEntry* e = FindResourceEntry(ChooseCurrentFile(), mod4, id, true);
        // Fetched before the removal, after which the entry can no longer be asked for its data.
        Handle data = e ? e->data : 0;
        RemoveResourceById(mod4, id, 1);
        // Without this exit a removal that fails would leave the count unchanged and the loop
        // would not end.
        if (ResourceManagerError() != noErr) return;
        // A removed resource's data is the caller's, and nobody else holds it.
        if (data) TbxDisposeHandle(data);
    }
}
