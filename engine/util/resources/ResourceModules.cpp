/*
 * Reads and writes module descriptions kept as resource streams and answers, for a type and id,
 * which module lists the resource and with what state. LoadModules fills a ResourceModuleSet from
 * the current file, compares the listed states with the scrambled flags of the resources, then has
 * FinishModuleLoading rebuild the list of reachable methods. Later questions go through
 * LookUpModuleResource, which keeps its last answer in the set. The method list is one global
 * shared between sets: it appears when FinishModuleLoading runs and goes when a set is destroyed.
 */
#include "engine/util/resources/ResourceModules.h"

#include "engine/lang/Placeholders.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceNames.h"
#include "framework/foundation/HandleStream.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The position of a type is both its index in ResourceModule::lists and the place of its list in
// the stream. Reordering or inserting a type would make stored modules read into the wrong lists.
const FourCharCode kModuleTypes[kModuleTypeCount] = {
    MakeFourCharCode("CCQZ"), MakeFourCharCode("FOQZ"), MakeFourCharCode("FIQZ"), MakeFourCharCode("#GMO"),
    MakeFourCharCode("BAQZ"), MakeFourCharCode("MENQ"), MakeFourCharCode("List"), MakeFourCharCode("PICT"),
    MakeFourCharCode("STQZ"), MakeFourCharCode("Styl")};

namespace {

constexpr int32_t kMaxModuleEntries = 32767;
constexpr uint8_t kMsbFirst = 1;

struct ModuleGlobals {
    ModuleComponentList* visible = nullptr;
    int16_t visibleCount = 0;
};
ModuleGlobals gModules;

int TypeIndex(FourCharCode type) {
    for (int i = 0; i < kModuleTypeCount; ++i)
        if (kModuleTypes[i] == type) return i;
    return -1;
}

int32_t Remaining(Stream& s) { return s.GetLength() - s.GetPosition(); }

// Reads the byte-order byte and switches the stream to it.
void ReadOrder(Stream& s) {
    // Order 1 switches the stream; another value, such as the 2 the writers below put first,
    // leaves the order it opened with. This has to run before the first multi-byte read.
    uint8_t order = 0;
    s.ReadByteTo(&order);
    if (order == kMsbFirst) s.SetByteOrder(1, -3);
}

// A streamed string into a length-prefixed field of capacity characters.
void ReadStreamedString(Stream& s, uint8_t* field, int32_t capacity) {
    // A length of zero ends the string at once: no kind and no terminator follow, which matches
    // what WriteStreamedString produces for an empty field.
    int32_t n = 0;
    s.ReadLongTo(&n);
    if (n <= 0 || s.GetError()) {
        field[0] = 0;
        return;
    }
    int32_t kind = 0;
    s.ReadLongTo(&kind);
    int32_t unit = kind == 2 ? 2 : 1;
    // The stored text has a terminator that n does not count, so n = 5 takes 6 bytes, or 12 with
    // two-byte characters. A string too long for the stream or the field is skipped and the field
    // keeps its earlier content.
    int64_t bytes = (int64_t(n) + 1) * unit;
    if (bytes > Remaining(s)) {
        s.Skip(Remaining(s));
        return;
    }
    if (n > capacity) {
        s.Skip(int32_t(bytes));
        return;
    }
    // 512 bytes cover the largest capacity used here: 255 characters and a terminator at two bytes
    // each.
    uint8_t chars[512];
    int32_t count = int32_t(bytes);
    s.Read(chars, &count);
    field[0] = uint8_t(n);
    // One byte is kept of a two-byte character: the first, or the second when the stream needs
    // swapping.
    for (int32_t i = 0; i < n; ++i) field[1 + i] = chars[i * unit + (unit == 2 && s.NeedsSwap() ? 1 : 0)];
}

// A field of three characters becomes 4 + 4 + 3 + 1 = 12 bytes: the length, kind 0 for one-byte
// characters, the text and a terminator.
void WriteStreamedString(Stream& s, const uint8_t* field) {
    s.WriteLong(field[0]);
    if (field[0] == 0) return;
    s.WriteLong(0);
    s.WriteBytes(field + 1, field[0]);
    s.WriteByte(0);
}

// A count that the stream can hold with entries of 8 bytes.
bool ReadCount(Stream& s, int32_t* n) {
    // Both kinds of entry take 8 bytes: id, state and an unused long, or type, id and value. A
    // count of 100 with 792 bytes left is therefore refused before anything is read, since it
    // needs 800.
    s.ReadLongTo(n);
    return !s.GetError() && *n >= 0 && *n <= kMaxModuleEntries && int64_t(*n) * 8 <= Remaining(s);
}

} // namespace

ResourceModule::ResourceModule() {
    for (auto& list : lists) list = new ModuleTypedList;
}

ResourceModule::~ResourceModule() {
    delete map;
    for (auto* list : lists) delete list;
}

// Four blanks are not in kModuleTypes, so a lookup of a listed type cannot match the still empty
// cache.
ResourceModuleSet::ResourceModuleSet() : cachedType(MakeFourCharCode("    ")) {}

ResourceModuleSet::~ResourceModuleSet() {
    // The set owns its modules. A list obtained earlier from VisibleMethods is gone after this,
    // and that function answers null until FinishModuleLoading runs again.
    for (int32_t i = 1; i <= modules.GetCount(); ++i) delete modules.GetValue(i);
    delete gModules.visible;
    gModules = ModuleGlobals();
}

void ModuleListHolder::AddMapEntry(FourCharCode type, int16_t sourceId, int16_t structureId) {
    // An id that maps to itself needs no entry, so 5 to 5 is dropped, while 5 to -5 is stored as 5
    // to 5. FindMapEntry consequently answers -1 for a dropped pair as well as for an unknown one.
    if (sourceId == structureId && structureId >= 0) return;
    list.AddValue({type, sourceId, int16_t(std::abs(structureId))});
}

int16_t ModuleListHolder::FindMapEntry(FourCharCode type, int16_t sourceId) {
    for (int32_t i = 1; i <= list.GetCount(); ++i) {
        ModuleEntry e = list.GetValue(i);
        if (e.type == type && e.id == sourceId) return e.value;
    }
    return -1;
}

ModuleComponentList* VisibleMethods() { return gModules.visible; }
int16_t VisibleMethodCount() { return gModules.visibleCount; }

bool ReadModuleStreams(ResourceModule* module, Handle mod4, Handle map4) {
    HandleStream s(&mod4);
    if (s.OpenForReading() != 0) return true;
    ReadOrder(s);
    // Nothing in the stream names its fields, so these reads must keep the order and widths used
    // by WriteModuleStream.
    s.ReadShortTo(&module->version);
    ReadStreamedString(s, module->name, 31);
    ReadStreamedString(s, module->second, 31);
    ReadStreamedString(s, module->third, 31);
    ReadStreamedString(s, module->fourth, 31);
    s.ReadLongTo(&module->number);
    ReadStreamedString(s, module->comment, 255);
    ReadStreamedString(s, module->fifth, 31);
    bool ok = true;
    // A refused count ends the reading, because the lists after it can no longer be located.
    // Entries read so far stay in the module.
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
            s.ReadLongTo(&unused);
            module->lists[t]->AddValue(e);
        }
    }
    s.Close();
    // The map is optional. Without one no map list is made, and FindModuleMapValue then answers
    // each id unchanged.
    if (!ok || !map4) return ok;
    HandleStream m(&map4);
    if (m.OpenForReading() != 0) return ok;
    module->map = new ModuleEntryList;
    ReadOrder(m);
    int16_t version = 0;
    m.ReadShortTo(&version);
    int32_t n = 0;
    if (!ReadCount(m, &n)) ok = false;
    for (int32_t i = 0; i < n && ok; ++i) {
        ModuleEntry e{};
        int32_t four = 4;
        // The type travels as four raw bytes here and in WriteModuleMapStream, so the byte order
        // of the stream does not touch it, unlike the two shorts.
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
    // The version written is 512 whatever module->version holds. LoadModules accepts 512 to 767.
    s.WriteShort(512);
    WriteStreamedString(s, module->name);
    WriteStreamedString(s, module->second);
    WriteStreamedString(s, module->third);
    WriteStreamedString(s, module->fourth);
    s.WriteLong(module->number);
    WriteStreamedString(s, module->comment);
    WriteStreamedString(s, module->fifth);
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

// Answers 0 on success, 1 for a version below 512, 2 for one above 767, and 3 when a module cannot
// be read or a state disagrees with a scrambled flag. After a result other than 0 the method list
// has not been rebuilt.
int16_t LoadModules(ResourceModuleSet* set, uint8_t checkAll) {
    const FourCharCode mod4 = MakeFourCharCode("MOD4"), map4 = MakeFourCharCode("MAP4");
    int16_t n = CountResourcesOfType(mod4);
    for (int16_t i = 1; i <= n; ++i) {
        Handle moduleData = GetIndexedResource(mod4, i);
        if (!moduleData) return 3; // a module that cannot be read would drop its protections
        // A map belongs to the module with the same index, not the same id, so the order of both
        // types in the file matters.
        Handle mapData = GetIndexedResource(map4, i);
        int16_t id = 0;
        FourCharCode type = 0;
        // The id is found through the handle, so it must be asked for before the handle is
        // detached. The moQZ marker is then looked up under that id, and without it the streams
        // are not read.
        GetResourceInfo(moduleData, &id, &type);
        Handle marker = TbxGetResource(MakeFourCharCode("moQZ"), id);
        auto* module = new ResourceModule;
        module->moduleId = id;
        bool ok = marker != 0 && ReadModuleStreams(module, moduleData, mapData);
        // The set takes the module even when reading failed, so that the set's destructor frees it
        // on the error returns below.
        set->modules.AddValue(module);
        // Detaching first takes the handle away from its resource entry; disposing of it while
        // attached would leave the entry pointing at freed memory.
        DetachResource(moduleData);
        DisposeHandleChecked(moduleData);
        if (mapData) {
            DetachResource(mapData);
            DisposeHandleChecked(mapData);
        }
        if (!ok) return 3;
        if (module->version < 512) return 1;
        if (module->version > 767) return 2;
    }
    int16_t types = checkAll ? CountResourceTypes() : 1;
    for (int16_t t = 1; t <= types; ++t) {
        FourCharCode type = checkAll ? GetIndexedResourceType(t) : MakeFourCharCode("CCQZ");
        for (int16_t i = 1; i <= CountResourcesOfType(type); ++i) {
            int16_t id = 0;
            bool scrambled = GetIndexedResourceInfo(type, i, &id);
            int16_t state = LookUpModuleResource(set, type, id);
            // States of 2 and more belong to scrambled resources, 0 (not listed) and 1 to plain
            // ones. A scrambled resource that no module lists therefore fails the load, as does a
            // plain one listed with state 2.
            if (scrambled ? state < 2 : state > 1) return 3;
        }
    }
    FinishModuleLoading(set);
    return 0;
}

void FinishModuleLoading(ResourceModuleSet* set) {
    if (!gModules.visible) gModules.visible = new ModuleComponentList;
    // Emptying the list first keeps a second call from adding the same method index twice. The
    // values are indices into the method table, counted from 0.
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

int16_t FindModuleTypeEntry(ResourceModule* module, FourCharCode type, int16_t id) {
    int t = TypeIndex(type);
    if (t < 0) return 0;
    ModuleTypedList* list = module->lists[t];
    for (int32_t i = 1; i <= list->GetCount(); ++i) {
        ModuleTypedEntry e = list->GetValue(i);
        // The first entry with the id decides. A stored state of 0 cannot be told from an absent
        // entry or from a type outside kModuleTypes.
        if (e.id == id) return e.state;
    }
    return 0;
}

int16_t LookUpModuleResource(ResourceModuleSet* set, FourCharCode type, int16_t id) {
    if (type == set->cachedType && id == set->cachedId) return set->cachedState;
    set->cachedType = type;
    set->cachedId = id;
    set->cachedModule = nullptr;
    int16_t state = 0;
    // The search stops at the first module with a state other than 0, so the loading order decides
    // between two modules listing the same resource. A miss is cached too, with a null module.
    for (int32_t i = 1; i <= set->modules.GetCount() && state == 0; ++i) {
        ResourceModule* module = set->modules.GetValue(i);
        ++set->modulesAsked;
        state = FindModuleTypeEntry(module, type, id);
        if (state != 0) set->cachedModule = module;
    }
    set->cachedState = state;
    return state;
}

bool FindModuleEntry(ResourceModuleSet* set, FourCharCode type, int16_t id) {
    // Refuses state 3 alone, whereas IsModuleResourceAvailable refuses 2 as well: a resource in
    // state 2 is found but not available. With reachAll set no lookup happens and the cached
    // answer stays as it was.
    return set->reachAll || LookUpModuleResource(set, type, id) != 3;
}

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
    // Called for its side effect: it leaves cachedModule matching this type and id, whether the
    // answer was cached or searched.
    LookUpModuleResource(set, type, id);
    return set->cachedModule;
}

ResourceModule* FindModuleByName(ResourceModuleSet* set, const uint8_t* name) {
    for (int32_t i = 1; i <= set->modules.GetCount(); ++i) {
        ResourceModule* module = set->modules.GetValue(i);
        // Lengths are compared first, then the exact bytes, so case matters.
        if (module->name[0] == name[0] && std::memcmp(module->name + 1, name + 1, name[0]) == 0) return module;
    }
    return nullptr;
}

int16_t FindModuleMapValue(ResourceModule* module, FourCharCode type, int16_t sourceId) {
    if (!module->map) return sourceId;
    for (int32_t i = 1; i <= module->map->GetCount(); ++i) {
        ModuleEntry e = module->map->GetValue(i);
        if (e.type == type && e.id == sourceId) return e.value;
    }
    // An id without an entry maps to itself, the counterpart of the pairs AddMapEntry drops.
    return sourceId;
}

int16_t FindModuleEntryByData(ResourceModuleSet* set, const uint8_t* moduleName, FourCharCode type,
                              int16_t sourceId) {
    ResourceModule* module = FindModuleByName(set, moduleName);
    return module ? FindModuleMapValue(module, type, sourceId) : sourceId;
}

// The caller's buffer needs 32 bytes: a length byte and up to 31 characters.
void GetModuleName(ResourceModule* module, uint8_t* name) { std::memcpy(name, module->name, 32); }

void DescribeModuleResource(ResourceModule* module, uint8_t* text) {
    text[0] = 0;
    auto append = [&](const uint8_t* p, int n) {
        // Byte 0 is the running length and stops at 255, so text needs 256 bytes. Name "Ab",
        // second "1", fourth "X" and number 7 give "Ab 1 X 7" with length 8.
        for (int i = 0; i < n && text[0] < 255; ++i) text[1 + text[0]++] = p[i];
    };
    char number[16];
    int digits = std::snprintf(number, sizeof number, "%d", int(module->number));
    append(module->name + 1, module->name[0]);
    append(reinterpret_cast<const uint8_t*>(" "), 1);
    append(module->second + 1, module->second[0]);
    append(reinterpret_cast<const uint8_t*>(" "), 1);
    append(module->fourth + 1, module->fourth[0]);
    append(reinterpret_cast<const uint8_t*>(" "), 1);
    append(reinterpret_cast<const uint8_t*>(number), digits);
}

void AddModuleTypeEntry(ResourceModule* module, FourCharCode type, int16_t id, int16_t state) {
    int t = TypeIndex(type);
    // Types outside kModuleTypes are ignored without notice, as there is no list to hold them.
    if (t >= 0) module->lists[t]->AddValue({id, state});
}

void RemoveModuleTypeEntry(ResourceModule* module, FourCharCode type, int16_t id) {
    int t = TypeIndex(type);
    if (t < 0) return;
    for (int32_t i = 1; i <= module->lists[t]->GetCount(); ++i)
        if (module->lists[t]->GetValue(i).id == id) {
            // Removal shifts the later entries down, so the loop ends here. A duplicate of the id
            // would stay and decide the next search.
            module->lists[t]->RemoveAt(i, true);
            return;
        }
}
