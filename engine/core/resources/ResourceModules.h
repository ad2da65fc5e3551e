// Resource modules: packaged sets of resources of ten types installed into a
// structure as a unit. Each module is a 'MOD4' resource (its name, texts,
// number, comment and, per type, the ids of its resources with a 16-bit
// state) with a 'MAP4' resource of the same index mapping the ids the
// resources had in the module to their ids in the structure.
//
// States: 0 no module holds the resource; 1 held, available (may be used
// and replaced); 2 held and protected (used only); 3 not usable (components
// refused, project methods hidden). A lookup answers the state of the first
// module, in load order, that lists the id with a non-zero state.
//
// Stream forms (numbers least significant byte first unless the first byte
// is 1): MOD4 = order byte, version (16-bit, 512..767 loads), five streamed
// strings of at most 31 characters (name, second, third, fourth texts in
// that order; the fifth comes after the comment), the number (32-bit), the
// comment (at most 255), the fifth text, then ten lists of a 32-bit count and
// 8-byte entries (id, state, a 32-bit zero). MAP4 = order byte, version,
// 32-bit count, 8-byte entries (type as 4 raw bytes, source id, structure
// id). A streamed string is a string object's stream form (a 32-bit length
// n and, when n > 0, a 32-bit character kind and n + 1 characters of that
// kind); the texts are kept as UTF-16 string objects, so texts of any kind
// survive, and one longer than its field is skipped, the field staying
// empty.
//
// Module states are packaging, not access rights: the reach-all flag lets
// everything through FindModuleEntry while it is set.
//
// The lookup cache answers a second ask for the same (type, id) without
// walking the modules; only RemoveModuleResourceEntry forgets it (the lists
// do not change otherwise once loaded).
#pragma once

#include "engine/util/resources/ArrayValueList.h"
#include "framework/foundation/RootObject.h"
#include "framework/foundation/StringObject.h"

constexpr int kModuleTypeCount = 10;
extern const FourCharCode kModuleTypes[kModuleTypeCount];

class ResourceModule : public RootObject {
public:
    ResourceModule();
    ~ResourceModule() override;

    int16_t version = 0;
    int16_t moduleId = 0;
    UnicodeString31 name;
    UnicodeString31 second;
    UnicodeString31 third;
    UnicodeString31 fourth;
    int32_t number = 0;
    UnicodeString255 comment;
    UnicodeString31 fifth;
    ModuleTypedList* lists[kModuleTypeCount];
    ModuleEntryList* map = nullptr;
};

class ResourceModuleSet : public RootObject {
public:
    ResourceModuleSet();
    ~ResourceModuleSet() override;

    uint8_t reachAll = 0;
    ModuleList modules;
    FourCharCode cachedType;
    int16_t cachedId = 0;
    int16_t cachedState = 0;
    ResourceModule* cachedModule = nullptr;
    // How many modules lookups have asked (tests check the cache with it).
    int32_t modulesAsked = 0;
};

// The id mappings collected for a MAP4 resource.
class ModuleListHolder : public RootObject {
public:
    void AddMapEntry(FourCharCode type, int16_t sourceId, int16_t structureId);
    int16_t FindMapEntry(FourCharCode type, int16_t sourceId);
    ModuleEntryList list;
};

// Walks the entries of a module's lists: 'CCQZ', 'FOQZ', 'FIQZ', 'BAQZ',
// 'MENQ', 'List', 'PICT', 'STQZ', 'Styl' in turn ('#GMO' is not visited).
class ModuleComponentCursor : public RootObject {
public:
    ResourceModule* module = nullptr;
    ModuleTypedList* list = nullptr;
    int32_t position = 0; // entries of the list given so far
    FourCharCode type = 0;
};
ModuleComponentCursor* NewModuleComponentCursor(ResourceModule* module);
// False once every list is exhausted.
bool NextModuleComponent(ModuleComponentCursor* cursor, FourCharCode* type, int16_t* id,
                         int16_t* state);

// The visible-method list: 0-based indices of the project methods the
// modules leave reachable, and their count.
ModuleComponentList* VisibleMethods();
int16_t VisibleMethodCount();

// 0 loaded; 1 a version below 512; 2 above 767; 3 a module without 'moQZ',
// one that cannot be read (missing, or a list longer than 32767 entries or
// than its bytes hold), or a resource whose scrambled flag disagrees with its
// state. checkAll covers every resource of the file, else the 'CCQZ' ones.
int16_t LoadModules(ResourceModuleSet* set, uint8_t checkAll);
void FinishModuleLoading(ResourceModuleSet* set);
int16_t LookUpModuleResource(ResourceModuleSet* set, FourCharCode type, int16_t id);
bool FindModuleEntry(ResourceModuleSet* set, FourCharCode type, int16_t id);
bool IsModuleResourceAvailable(ResourceModuleSet* set, FourCharCode type, int16_t id);
bool IsModuleResourceAvailableCopy(ResourceModuleSet* set, FourCharCode type, int16_t id);
bool IsResourceOutsideModules(ResourceModuleSet* set, FourCharCode type, int16_t id);
ResourceModule* FindModuleOfResource(ResourceModuleSet* set, FourCharCode type, int16_t id);
// The first module whose name equals the text (case ignored).
ResourceModule* FindModuleByName(ResourceModuleSet* set, const uint8_t* name);
int16_t FindModuleEntryByData(ResourceModuleSet* set, const uint8_t* moduleName, FourCharCode type,
                              int16_t sourceId);
int16_t FindModuleMapValue(ResourceModule* module, FourCharCode type, int16_t sourceId);
int16_t FindModuleTypeEntry(ResourceModule* module, FourCharCode type, int16_t id);
void GetModuleName(ResourceModule* module, StringObject* name);
// name, space, second text, space, fourth text, space, number in decimal.
void DescribeModuleResource(ResourceModule* module, StringObject* text);
// The module holding the resource described into text; text emptied when none.
void DescribeModuleOfResource(ResourceModuleSet* set, FourCharCode type, int16_t id,
                              StringObject* text);
// The n-th module of the set (from 1): its name (empty) and id (0).
void GetModuleNameByIndex(ResourceModuleSet* set, int32_t n, StringObject* name);
int16_t GetModuleIdByIndex(ResourceModuleSet* set, int32_t n);
void AddModuleTypeEntry(ResourceModule* module, FourCharCode type, int16_t id, int16_t state);
void RemoveModuleTypeEntry(ResourceModule* module, FourCharCode type, int16_t id);
// Removes the entry from the module that answers for it, and forgets the
// lookup cache.
void RemoveModuleResourceEntry(ResourceModuleSet* set, FourCharCode type, int16_t id);

// A picture card of a module: the rectangle moved to the origin, recorded
// with the bold labels of 'STR#' 445 beside its name, fourth text, number
// and third text, and its comment wrapped in the box (120, 55, 400, 200).
// The picture handle (0 when none can be recorded). The other two find the
// module of a resource, or the n-th (from 1); 0 when there is none.
Handle MakeModuleResourcePicture(ResourceModule* module, const Rect* rect);
Handle ModuleResourcePicture(ResourceModuleSet* set, FourCharCode type, int16_t id, const Rect* rect);
Handle ModulePictureByIndex(ResourceModuleSet* set, int32_t n, const Rect* rect);

// Reads a module from its MOD4 handle and optional MAP4 handle; false when a
// stream declares more entries than allowed or than it holds.
bool ReadModuleStreams(ResourceModule* module, Handle mod4, Handle map4);
// Write the two forms (least significant byte first, order byte 2).
void WriteModuleStream(ResourceModule* module, Handle* handle);
void WriteModuleMapStream(ModuleListHolder* holder, Handle* handle);
// Replace the 'MOD4' (add the 'MAP4') resource of that id in the current
// engine resource file with the module's (holder's) stream, then write the
// structure's file.
void SaveModuleResource(ResourceModule* module, int16_t id);
void SaveModuleMapResource(ModuleListHolder* holder, int16_t id);
// Removes every 'MOD4' resource of the current engine resource file.
void RemoveAllModules();
