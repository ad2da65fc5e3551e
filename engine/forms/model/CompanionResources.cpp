// The companion code resource of a form or method ('CCQZ': two 32-bit
// header values, a 16-bit block count whose absolute value counts, then the
// blocks, each a 16-bit size and its bytes), and the string references that
// stored texts carry (':' list id ',' index).

#include "engine/forms/model/EngineForms.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/SharedMethodCode.h"

#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessRecord.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/plugins/PluginHost.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/HandleLock.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

namespace {

constexpr OSErr kResourceMissing = -192;
constexpr OSErr kResourceCutShort = -39;

CompanionResourceHook gCompanionHook = nullptr;

// Reads the blocks of a locked resource into a new list of block handles;
// 0 with the error on a short resource or a failed allocation.
Handle ReadCompanionBlocks(const uint8_t* data, int32_t size, int16_t* count, int32_t header[2], OSErr* error) {
    if (size < 10) {
        *error = kResourceCutShort;
        return 0;
    }
    std::memcpy(header, data, 8);
    std::memcpy(count, data + 8, 2);
    const int32_t blocks = std::abs(int32_t(*count));
    Handle list = TbxNewHandleClear(4 * blocks);
    if (!list) {
        *error = FormAllocationError();
        return 0;
    }
    int32_t at = 10;
    for (int32_t b = 0; b < blocks; ++b) {
        int16_t blockSize = -1;
        if (at + 2 <= size) std::memcpy(&blockSize, data + at, 2);
        if (blockSize < 0 || at + 2 + blockSize > size) {
            *error = kResourceCutShort;
        } else {
            Handle block = TbxNewHandle(blockSize);
            if (block) {
                std::memcpy(TbxDeref(block), data + at + 2, size_t(blockSize));
                std::memcpy(TbxDeref(list) + 4 * b, &block, 4);
                at += 2 + blockSize;
                continue;
            }
            *error = FormAllocationError();
        }
        int16_t held = int16_t(blocks);
        DisposeHandleList(&list, &held);
        return 0;
    }
    *error = noErr;
    return list;
}

// A reference part naming an interprocess variable (after character 215,
// "<>" or the interprocess prefix): its value as a number, else 0.
bool InterprocessNumber(const uint8_t* text, int32_t* number) {
    uint8_t prefix[256];
    GetIndexedString(prefix, 104, 39);
    int skip = 0;
    if (text[0] >= 1 && text[1] == 215) skip = 1;
    else if (text[0] >= 2 && text[1] == '<' && text[2] == '>') skip = 2;
    else if (prefix[0] && text[0] >= prefix[0] && std::memcmp(text + 1, prefix + 1, prefix[0]) == 0) skip = prefix[0];
    if (skip == 0) return false;
    uint8_t name[256];
    name[0] = uint8_t(text[0] - skip);
    std::memcpy(name + 1, text + 1 + skip, name[0]);
    TypedValue value{};
    FetchInterprocessVariable(name, &value);
    *number = 0;
    if (value.type == kRealValue) {
        double real;
        std::memcpy(&real, value.payload, sizeof real);
        if (std::isfinite(real) && std::fabs(real) < 2147483647.0) *number = int32_t(std::lround(real));
    } else if (value.type == kIntegerValue) {
        int16_t v;
        std::memcpy(&v, value.payload, 2);
        *number = v;
    } else if (value.type == kLongValue) {
        std::memcpy(number, value.payload, 4);
    }
    return true;
}

int32_t ReferenceNumber(const uint8_t* text) {
    int32_t number;
    return InterprocessNumber(text, &number) ? number : PStringToLong(text);
}

// Where a get of the resource manager starts its search: the current file,
// and whether it stops there. A change of either is no change of a resource
// and does not move the change count, so the caches below compare it too.
struct SearchStart {
    int16_t file = 0;
    uint8_t currentOnly = 0;
    bool operator==(const SearchStart&) const = default;
};
SearchStart CurrentSearchStart() { return {ChooseCurrentFile(), gResources.currentOnly}; }

// The code resources a get did not find since the resource manager's change
// count last moved, for one place the search starts: a form asks for the
// method of every object at every event, and most objects have none. Only
// "not found" is kept; a failed allocation or read is tried again.
struct MissingCode {
    uint64_t changeCount = 0;
    SearchStart start;
    // One bit per method number, asked for every object of a walk; the
    // numbers set, so that starting again clears only their bits.
    std::array<uint64_t, 65536 / 64> bits{};
    std::vector<int16_t> numbers;
    bool Has(int16_t number) const {
        const uint16_t n = uint16_t(number);
        return (bits[n >> 6] >> (n & 63)) & 1;
    }
    void Flip(int16_t number) {
        const uint16_t n = uint16_t(number);
        bits[n >> 6] ^= uint64_t(1) << (n & 63);
    }
};
MissingCode gMissingCode;
constexpr size_t kMissingCodeLimit = 1024;

bool KnownMissing(int16_t number) {
    const MissingCode& m = gMissingCode;
    return m.Has(number) && m.changeCount == ResourceChangeCount() && m.start == CurrentSearchStart();
}

void NoteMissing(int16_t number) {
    MissingCode& m = gMissingCode;
    if (m.changeCount != ResourceChangeCount() || !(m.start == CurrentSearchStart()) ||
        m.numbers.size() >= kMissingCodeLimit) {
        m.changeCount = ResourceChangeCount();
        m.start = CurrentSearchStart();
        for (int16_t n : m.numbers) m.Flip(n);
        m.numbers.clear();
    }
    if (!m.Has(number)) {
        m.Flip(number);
        m.numbers.push_back(number);
    }
}

} // namespace

void ResolveStringReference(uint8_t* text) {
    if (text[0] < 2 || text[1] != ':') return;
    int comma = 2;
    while (comma <= text[0] && text[comma] != ',') ++comma;
    if (comma > text[0] || comma <= 2) return;
    uint8_t id[256], item[256];
    id[0] = uint8_t(comma - 2);
    std::memcpy(id + 1, text + 2, id[0]);
    item[0] = uint8_t(text[0] - comma);
    std::memcpy(item + 1, text + comma + 1, item[0]);
    int32_t list = ReferenceNumber(id), index = ReferenceNumber(item);
    if (list == 0 || index == 0) return;
    GetIndexedString(text, int16_t(list), int16_t(index));
}

void SetCompanionResourceHook(CompanionResourceHook hook) { gCompanionHook = hook; }

void LoadFormCompanionResource(int16_t number) {
    gForms.companionList = 0;
    gForms.companionCount = 0;
    gForms.companionHeader[0] = gForms.companionHeader[1] = 0;
    gForms.companionTokensChecked = false;
    if (gCompanionHook) {
        gCompanionHook(number, &gForms.companionList, &gForms.companionCount);
        gUtil.LastToolboxError = gForms.companionList ? OSErr(noErr) : kResourceMissing;
        if (!gForms.companionList) gForms.companionCount = 0;
        return;
    }
    UseStructureResourceFile();
    const bool engineContext = LoadingEngineForms();
    if (CompiledCodeInstalled() && !engineContext) {
        // Compiled code carries its own methods: nothing to read.
        gForms.companionCount = 1;
        gUtil.LastToolboxError = noErr;
        return;
    }
    const FourCharCode type = MakeFourCharCode("CCQZ");
    Handle resource = 0;
    OSErr error = kResourceMissing;
    if (engineContext) {
        resource = TbxGetResource(type, number);
        error = TbxResError();
    } else if (number != 0 && KnownMissing(number)) {
        gResources.ResourceManagerError = error = kResErrNotFound;
    } else if (number != 0) {
        resource = GetResource(type, number, 1);
        error = ResourceManagerError();
        if (!resource && error == kResErrNotFound) NoteMissing(number);
    }
    Handle list = 0;
    int16_t count = 0;
    int32_t header[2] = {};
    if (resource) {
        {
            HandleLock lock(resource);
            list = ReadCompanionBlocks(TbxDeref(resource), TbxGetHandleSize(resource), &count, header, &error);
        }
        // Damaged lines are refused whole, with their fault as the error:
        // run, a line whose tokens lie could loop or act without end.
        if (list && !engineContext) {
            const int32_t lines = std::min<int32_t>(std::abs(int32_t(count)), TbxGetHandleSize(list) / 4);
            for (int32_t i = 0; i < lines && error == noErr; ++i) {
                Handle line;
                std::memcpy(&line, TbxDeref(list) + 4 * i, 4);
                if (const int16_t fault = line ? ValidateTokens(0, line) : kCodeResourceMissing) error = fault;
            }
            if (error != noErr) {
                int16_t held = int16_t(std::abs(int32_t(count)));
                DisposeHandleList(&list, &held);
                list = 0;
            } else {
                gForms.companionTokensChecked = lines == std::abs(int32_t(count));
            }
        }
        if (engineContext) TbxReleaseResource(resource);
        else ReleaseResource(resource);
    } else if (error == noErr) {
        error = kResourceMissing;
    }
    gUtil.LastToolboxError = error;
    if (!engineContext && error == noErr) DebuggerNoteFormResourceLoaded(number, list, int16_t(list ? count : 0));
    gForms.companionList = list;
    gForms.companionCount = list ? count : 0;
    gForms.companionHeader[0] = header[0];
    gForms.companionHeader[1] = header[1];
}

bool CompanionCodeKnownMissing(int16_t number) {
    if (gCompanionHook || number == 0) return false;
    UseStructureResourceFile();
    if (LoadingEngineForms() || CompiledCodeInstalled() || !KnownMissing(number)) return false;
    gForms.companionList = 0;
    gForms.companionCount = 0;
    gForms.companionHeader[0] = gForms.companionHeader[1] = 0;
    gResources.ResourceManagerError = kResErrNotFound;
    gUtil.LastToolboxError = kResErrNotFound;
    return true;
}

SharedMethodCode::~SharedMethodCode() { DisposeHandleList(&lines, &count); }

namespace {

// A method read from the structure, kept so that the next call runs the same
// lines instead of reading and copying the resource again. It holds while
// the get would search from the same file and find the same bytes: the
// resource manager's change count unmoved says so at once; once it has
// moved, the loaded resource is compared byte for byte (a resource that is
// no longer loaded is read again).
struct CachedMethod {
    int16_t number = 0;
    SearchStart start;
    uint64_t changeCount = 0;
    std::vector<uint8_t> bytes;
    int32_t header[2] = {};
    std::shared_ptr<SharedMethodCode> code;
};
constexpr size_t kCachedMethods = 512;

// The cached methods by number, and their numbers in the order they were
// cached (the first is let go when the cache is full). A call in a loop
// asks for one method again and again: it is found without a search.
struct MethodCacheTable {
    std::unordered_map<int16_t, CachedMethod> byNumber;
    std::deque<int16_t> order;
    // The entry found last (a map's entries stay where they are until
    // erased): a call in a loop finds its method without hashing.
    CachedMethod* last = nullptr;
    CachedMethod* find(int16_t number) {
        if (last && last->number == number) return last;
        auto entry = byNumber.find(number);
        return entry == byNumber.end() ? nullptr : (last = &entry->second);
    }
    void erase(int16_t number) {
        last = nullptr;
        byNumber.erase(number);
        order.erase(std::find(order.begin(), order.end(), number));
    }
    void clear() {
        last = nullptr;
        byNumber.clear();
        order.clear();
    }
};

// Never destroyed: the lines are handles, which must not outlive the heap
// that the end of the program takes down. The resource manager empties it
// whenever a file closes.
MethodCacheTable& MethodCache() {
    static auto* cache = new MethodCacheTable;
    return *cache;
}
void DropMethodCache() { MethodCache().clear(); }

bool SameBytes(Handle data, const std::vector<uint8_t>& bytes) {
    return data && size_t(TbxGetHandleSize(data)) == bytes.size() &&
           std::memcmp(TbxDeref(data), bytes.data(), bytes.size()) == 0;
}

std::shared_ptr<SharedMethodCode> TakeCompanionList() {
    auto code = std::make_shared<SharedMethodCode>();
    code->lines = gForms.companionList;
    code->count = gForms.companionCount;
    gForms.companionList = 0;
    gForms.companionCount = 0;
    return code;
}

} // namespace

std::shared_ptr<const SharedMethodCode> LoadSharedMethodCode(int16_t number) {
    // Code from a hook, compiled code and the engine's own forms are not the
    // structure's resources: the change count says nothing about them.
    if (gCompanionHook || number == 0 || LoadingEngineForms() || CompiledCodeInstalled() ||
        !gResources.load) {
        LoadFormCompanionResource(number);
        return TakeCompanionList();
    }
    // The droppers are only ever added to: once is enough.
    static const bool dropperAdded = (AddResourceCacheDropper(DropMethodCache), true);
    (void)dropperAdded;
    UseStructureResourceFile();
    const SearchStart start = CurrentSearchStart();
    const FourCharCode type = MakeFourCharCode("CCQZ");
    MethodCacheTable& cache = MethodCache();
    CachedMethod* entry = cache.find(number);
    if (entry && entry->start == start) {
        CachedMethod& cached = *entry;
        const uint64_t now = ResourceChangeCount();
        bool good = cached.changeCount == now || SameBytes(LoadedResourceData(type, number, 1), cached.bytes);
        if (good) {
            cached.changeCount = now;
            gForms.companionList = 0;
            gForms.companionCount = 0;
            gForms.companionHeader[0] = cached.header[0];
            gForms.companionHeader[1] = cached.header[1];
            gUtil.LastToolboxError = noErr;
            DebuggerNoteFormResourceLoaded(number, cached.code->lines, cached.code->count);
            return cached.code;
        }
    }
    if (entry) cache.erase(number);
    LoadFormCompanionResource(number);
    const int32_t header[2] = {gForms.companionHeader[0], gForms.companionHeader[1]};
    std::shared_ptr<SharedMethodCode> code = TakeCompanionList();
    Handle data = gUtil.LastToolboxError == noErr && code->lines ? LoadedResourceData(type, number, 1) : 0;
    if (!data) return code;
    if (cache.order.size() >= kCachedMethods) cache.erase(cache.order.front());
    CachedMethod made;
    made.number = number;
    made.start = start;
    made.changeCount = ResourceChangeCount();
    made.bytes.assign(TbxDeref(data), TbxDeref(data) + TbxGetHandleSize(data));
    made.header[0] = header[0];
    made.header[1] = header[1];
    made.code = code;
    cache.byNumber.emplace(number, std::move(made));
    cache.order.push_back(number);
    return code;
}
