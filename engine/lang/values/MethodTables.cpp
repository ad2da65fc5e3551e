#include "engine/core/MethodTables.h"

#include "engine/services/EngineSettings.h"
#include "engine/services/InternationalTables.h"
#include "engine/db/Structure.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/plugins/PluginHost.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/UtilState.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The sorted routine index: 16-bit routine positions (from 0) in name
// order, built on first use and kept.
struct RoutineIndex {
    Handle positions = 0;
    int16_t count = 0;
    bool built = false;
};
RoutineIndex gRoutineIndex;

const uint8_t* EntryName(Handle table, int32_t entrySize, int16_t position) {
    return TbxDeref(table) + entrySize * position;
}

// 0 equal, 1 a after b, 2 a before b, b being the pattern.
int16_t CompareNames(const uint8_t* a, const uint8_t* b) {
    uint8_t x[32], y[256];
    CopyPString(a, x, 32);
    CopyPString(b, y, 256);
    return CompareVariableNames(x, y);
}

int16_t IndexAt(Handle index, int16_t i) {
    int16_t v;
    std::memcpy(&v, TbxDeref(index) + 2 * i, 2);
    return v;
}
void SetIndexAt(Handle index, int16_t i, int16_t v) { std::memcpy(TbxDeref(index) + 2 * i, &v, 2); }

void QuickSortNames(Handle table, int32_t entrySize, Handle index, int16_t first, int16_t last) {
    while (first < last) {
        uint8_t pivot[32];
        CopyPString(EntryName(table, entrySize, IndexAt(index, int16_t((first + last) / 2))), pivot, 32);
        int16_t i = first, j = last;
        do {
            while (CompareNames(pivot, EntryName(table, entrySize, IndexAt(index, i))) == 1) ++i;
            while (CompareNames(EntryName(table, entrySize, IndexAt(index, j)), pivot) == 1) --j;
            if (i <= j) {
                int16_t t = IndexAt(index, i);
                SetIndexAt(index, i, IndexAt(index, j));
                SetIndexAt(index, j, t);
                ++i;
                --j;
            }
        } while (i <= j);
        if (first < j) QuickSortNames(table, entrySize, index, first, j);
        first = i;
    }
}

const PluginCommandEntry* Routine(int16_t position) {
    const PluginRoutineTables& t = GetPluginRoutineTables();
    if (!t.routines || position < 0 || position >= t.routineCount) return nullptr;
    return reinterpret_cast<const PluginCommandEntry*>(TbxDeref(t.routines)) + position;
}

// The routine index in name order, by the method index's partition scheme.
void QuickSortRoutineIndex(Handle index, int16_t first, int16_t last) {
    QuickSortNames(GetPluginRoutineTables().routines, sizeof(PluginCommandEntry), index, first, last);
}

void BuildRoutineIndex() {
    gRoutineIndex.built = true;
    const PluginRoutineTables& t = GetPluginRoutineTables();
    Handle index = NewHandleChecked(2 * t.routineCount);
    if (!index) return;
    int16_t n = 0;
    for (int16_t i = 0; i < t.routineCount; ++i) {
        const uint8_t* name = Routine(i)->name;
        if (name[0] == 0 || name[1] == '@') continue;
        SetIndexAt(index, n++, i);
    }
    if (n > 1) QuickSortRoutineIndex(index, 0, int16_t(n - 1));
    gRoutineIndex.positions = index;
    gRoutineIndex.count = n;
}

// The name index of a method directory, so that a call by name does not
// compare the name with every method. Names compare through the collation;
// under the table collation (the usual one) two names without a wildcard
// are equal exactly when they have the same length and each character the
// same rank after mapping, so that sequence of ranks is the key. Under any
// other collation, and for a name holding a wildcard, every entry is
// compared as before. The index is built again when the directory's change
// count has moved (every path that edits, grows, replaces or loads a
// directory, or loads the collation tables, moves it), or when the
// directory handle, its count, its size or the tables in use are others:
// a directory put in place without a word to the count is still seen.
struct MethodNameIndex {
    bool built = false;
    uint32_t changeCount = 0;
    Handle directory = 0;
    int16_t count = 0;
    int32_t size = 0;
    const CollationTables* collation = nullptr;
    std::unordered_map<std::string, int16_t> first; // key: the first position from 1
    // The name sought last through the index (its bytes) and the answer,
    // which stays the answer while the index holds: a call made in a loop
    // finds its method without keying and comparing the name again.
    std::string lastName;
    int16_t lastFound = 0;
};
MethodNameIndex gMethodNameIndex;

constexpr uint8_t kNameWildcard = '@';

// The table collation the index keys by, or null under another one.
const CollationTables* IndexCollation() {
    if (gUtil.VariableRefMode || gUtil.DoubleByteMode) return nullptr;
    int16_t order;
    std::memcpy(&order, CustomSettings() + kSortOrderOffset, 2);
    if (order == 128 || order == 130) return nullptr;
    const InternationalTables& t = GetInternationalTables();
    if (t.hasCustomPair) return &t.customPair;
    return &t.defaultPair;
}

// The key of a name as the comparison sees it (a directory name is cut to 31
// characters first); false when, as a sought name, it holds a wildcard.
bool NameKey(const uint8_t* name, int limit, const CollationTables& t, std::string& key) {
    int n = name[0] < limit ? name[0] : limit;
    bool plain = true;
    key.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        uint8_t mapped = t.map[name[1 + i]];
        plain = plain && mapped != kNameWildcard;
        key[size_t(i)] = char(t.order[mapped]);
    }
    return plain;
}

uint32_t gMethodDirectoryChanges = 0;

void RebuildMethodNameIndex(Handle table, int16_t count, const CollationTables& t) {
    MethodNameIndex& index = gMethodNameIndex;
    index.built = true;
    index.changeCount = gMethodDirectoryChanges;
    index.directory = table;
    index.count = count;
    index.size = TbxGetHandleSize(table);
    index.collation = &t;
    index.first.clear();
    index.lastName.clear();
    std::string key;
    // A directory name's '@' is no wildcard: only the sought name's is.
    for (int16_t i = 0; i < count; ++i) {
        NameKey(TbxDeref(table) + 44 * i, 31, t, key);
        index.first.emplace(key, int16_t(i + 1));
    }
}

// size: the table's handle size, as the caller read it.
bool MethodNameIndexHolds(Handle table, int16_t count, const CollationTables& t, int32_t size) {
    const MethodNameIndex& index = gMethodNameIndex;
    return index.built && index.changeCount == gMethodDirectoryChanges && index.directory == table &&
           index.count == count && index.collation == &t && index.size == size;
}

int16_t ReadWord(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

} // namespace

void NoteMethodDirectoryChanged() { ++gMethodDirectoryChanges; }

uint32_t MethodDirectoryChangeCount() { return gMethodDirectoryChanges; }

int16_t MethodTableCount() {
    if (!gStructure.methodDirectory) return 0;
    int32_t count = TbxGetHandleSize(gStructure.methodDirectory) / int32_t(sizeof(MethodTableEntry));
    return int16_t(gStructure.methodCount < count ? gStructure.methodCount : count);
}

MethodTableEntry* MethodTableAt(int16_t index) {
    if (index < 0 || index >= MethodTableCount()) return nullptr;
    // The entry may be written through the pointer handed out.
    NoteMethodDirectoryChanged();
    return reinterpret_cast<MethodTableEntry*>(TbxDeref(gStructure.methodDirectory)) + index;
}

int16_t FindMethodByName(Handle table, int16_t count, const uint8_t* name) {
    if (!table) return 0;
    // The directory's size, read once: nothing below changes it before the
    // index is checked against it.
    const int32_t size = TbxGetHandleSize(table);
    if (count > size / 44) count = int16_t(size / 44);
    MethodNameIndex& index = gMethodNameIndex;
    if (const CollationTables* t = IndexCollation(); t && count > 0) {
        bool holds = MethodNameIndexHolds(table, count, *t, size);
        if (holds && index.lastName.size() == size_t(name[0]) + 1 &&
            std::memcmp(index.lastName.data(), name, index.lastName.size()) == 0)
            return index.lastFound;
        std::string key;
        if (NameKey(name, 255, *t, key)) {
            if (!holds) RebuildMethodNameIndex(table, count, *t);
            index.lastName.assign(reinterpret_cast<const char*>(name), size_t(name[0]) + 1);
            index.lastFound = 0;
            auto found = index.first.find(key);
            if (found == index.first.end()) return 0;
            if (CompareNames(EntryName(table, 44, int16_t(found->second - 1)), name) == 0)
                return index.lastFound = found->second;
            // Not confirmed by the comparison (which the key should never
            // allow): every entry is compared.
            for (int16_t i = 0; i < count; ++i)
                if (CompareNames(EntryName(table, 44, i), name) == 0) return index.lastFound = int16_t(i + 1);
            return 0;
        }
    }
    for (int16_t i = 0; i < count; ++i)
        if (CompareNames(EntryName(table, 44, i), name) == 0) return int16_t(i + 1);
    return 0;
}

int16_t FindMethodByNameNoted(Handle table, int16_t count, const uint8_t* name, MethodNameMemo* memo) {
    if (!table) return 0;
    // Asked at every call of a method: a live table's size from its entry.
    int32_t size;
    if (const tbxmem::Slot* s = tbxmem::LiveSlot(table)) {
        tbxmem::gHot.lastError = noErr;
        size = s->size;
    } else {
        size = TbxGetHandleSize(table);
    }
    const CollationTables* t = IndexCollation();
    // Only an answer the name index gave is noted: the index stands on the
    // same keys, so the memo holds exactly while a search would use it.
    if (t && memo->collation == t && memo->table == table && memo->count == count && memo->size == size &&
        memo->changes == gMethodDirectoryChanges)
        return memo->position;
    const int16_t position = FindMethodByName(table, count, name);
    memo->collation = nullptr;
    if (t && MethodNameIndexHolds(table, count > size / 44 ? int16_t(size / 44) : count, *t, size)) {
        memo->table = table;
        memo->count = count;
        memo->size = size;
        memo->changes = gMethodDirectoryChanges;
        memo->position = position;
        memo->collation = t;
    }
    return position;
}

void SortMethodIndex(Handle table, Handle index, int16_t first, int16_t last) {
    if (table && index && first < last) QuickSortNames(table, 44, index, first, last);
}

int16_t FindMethodByNumberInTable(Handle table, int16_t count, int16_t number) {
    if (!table) return 0;
    if (count > TbxGetHandleSize(table) / 44) count = int16_t(TbxGetHandleSize(table) / 44);
    for (int16_t i = 0; i < count; ++i)
        if (ReadWord(TbxDeref(table) + 44 * i + 32) == number) return int16_t(i + 1);
    return 0;
}

int16_t FindPluginByBundleAndFile(int16_t bundleId, int16_t resFile) {
    for (int16_t k = PluginCount(); k >= 1; --k) {
        const PluginEntry* e = GetPluginEntry(k);
        if (e && e->bundleId == bundleId && (resFile == -2 || e->resFile == resFile)) return k;
    }
    return 0;
}

int16_t FindPluginByBundleId(int16_t bundleId) { return FindPluginByBundleAndFile(bundleId, -2); }

int16_t GetRoutineEntryNumber(int16_t n) {
    const PluginRoutineTables& t = GetPluginRoutineTables();
    if (n < 0 || n >= t.cpelCount || !t.cpel || TbxGetHandleSize(t.cpel) < 64 * (n + 1)) return -1;
    return ReadWord(TbxDeref(t.cpel) + 64 * n + 62);
}

int16_t FindPluginRoutine(int16_t plugin, int16_t n) {
    const PluginRoutineTables& t = GetPluginRoutineTables();
    const PluginEntry* entry = GetPluginEntry(plugin);
    if (!entry || n < 1) return 0;
    // The plug-in's routines follow its base in list order.
    for (int16_t i = std::max<int16_t>(entry->routineBase, 0); i < t.routineCount; ++i) {
        const PluginCommandEntry* routine = Routine(i);
        if (routine->plugin != plugin || routine->routine > n) break;
        if (routine->routine == n) return int16_t(i + 1);
    }
    return 0;
}

int16_t FindRoutineByName(const uint8_t* name) {
    const PluginRoutineTables& t = GetPluginRoutineTables();
    if (t.routineCount <= 0 || !t.routines) return 0;
    if ((name[0] == 5 || name[0] == 7) && name[1] == kEncodedNameMark) {
        int16_t bundle = ReadWord(name + 2), index = ReadWord(name + 4);
        int16_t plugin = name[0] == 7 ? FindPluginByBundleAndFile(bundle, GetRoutineEntryNumber(ReadWord(name + 6)))
                                      : FindPluginByBundleId(bundle);
        return plugin ? FindPluginRoutine(plugin, index) : int16_t(0);
    }
    if (!gRoutineIndex.built) BuildRoutineIndex();
    if (!gRoutineIndex.positions) {
        for (int16_t i = 0; i < t.routineCount; ++i)
            if (CompareNames(Routine(i)->name, name) == 0) return int16_t(i + 1);
        return 0;
    }
    int16_t low = 0, high = gRoutineIndex.count;
    while (low < high) {
        int16_t middle = int16_t((low + high) / 2);
        int16_t position = IndexAt(gRoutineIndex.positions, middle);
        int16_t c = CompareNames(Routine(position)->name, name);
        if (c == 0) return int16_t(position + 1);
        if (c == 1) high = middle;
        else low = int16_t(middle + 1);
    }
    return 0;
}

void GetRoutineName(uint8_t* out, int16_t routine) {
    out[0] = 0;
    const PluginCommandEntry* entry = Routine(int16_t(routine - 1));
    if (!entry) return;
    const PluginEntry* plugin = entry->plugin >= 1 ? GetPluginEntry(entry->plugin) : nullptr;
    if (plugin && plugin->bundleId >= 10000 && plugin->bundleId <= 14999) {
        out[0] = 5;
        out[1] = kEncodedNameMark;
        std::memcpy(out + 2, &plugin->bundleId, 2);
        std::memcpy(out + 4, &entry->routine, 2);
        return;
    }
    CopyPString(entry->name, out, 32);
}

void ResetRoutineIndex() {
    if (gRoutineIndex.positions) TbxDisposeHandle(gRoutineIndex.positions);
    gRoutineIndex = RoutineIndex{};
    NoteRoutineTablesChanged();
}
