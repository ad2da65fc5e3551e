/*
 * Keeps page bytes in one doubly linked list held by gCache, whose byte total and count are kept
 * in step by StorePageCache and Free. A lookup counts the hit, may move the entry forward and
 * hands out a copy, so callers never hold memory that an eviction could free. A store first drops
 * the file's old entry, then frees entries from the end until the new one fits. Until
 * InitPageCache sets a positive limit, lookups and stores do nothing.
 */
#include "engine/web/PageFiles.h"

#include <cctype>
#include <cstring>

#include "engine/web/WebServer.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Kernel.h"

namespace {

// One cached page: a fixed block holding this header and then the bytes.
struct PageCacheEntry {
    PageCacheEntry* next;
    PageCacheEntry* previous;
    PageFileIdentity identity;
    uint32_t lastHit;  // toolbox seconds
    int32_t hits;
    int32_t size;
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

constexpr int32_t kEntryOverhead = 290;
constexpr int32_t kHitCeiling = 1073741822;

struct PageCacheState {
    int32_t limit = 0;
    int32_t inUse = 0;
    int32_t count = 0;
    PageCacheEntry* first = nullptr;
    PageCacheEntry* last = nullptr;
};
PageCacheState gCache;

uint32_t Now() {
    uint32_t seconds = 0;
    TbxGetDateTime(&seconds);
    return seconds;
}

// The date is not compared, so a file changed on disk still matches its old entry and the caller
// has to judge its age.
bool SameFile(const PageFileIdentity& a, const PageFileIdentity& b) {
    if (a.volume != b.volume || a.directory != b.directory || a.name[0] != b.name[0]) return false;
    for (int i = 1; i <= a.name[0]; ++i)
        if (std::tolower(a.name[i]) != std::tolower(b.name[i])) return false;
    return true;
}

PageCacheEntry* Find(const PageFileIdentity& identity) {
    for (PageCacheEntry* e = gCache.first; e; e = e->next)
        if (SameFile(e->identity, identity)) return e;
    return nullptr;
}

void Unlink(PageCacheEntry* e) {
    (e->previous ? e->previous->next : gCache.first) = e->next;
    (e->next ? e->next->previous : gCache.last) = e->previous;
    e->next = e->previous = nullptr;
}

// Puts e right behind `before` (at the front when null).
void LinkAfter(PageCacheEntry* e, PageCacheEntry* before) {
    e->previous = before;
    e->next = before ? before->next : gCache.first;
    (e->next ? e->next->previous : gCache.last) = e;
    (before ? before->next : gCache.first) = e;
}

void Free(PageCacheEntry* e) {
    Unlink(e);
    // Has to subtract exactly what StorePageCache added, so both work it out from the same size.
    gCache.inUse -= PageCacheEntryCost(e->size);
    --gCache.count;
    win32::GlobalFree(e);
}

}  // namespace

// Adding 3 and clearing the two low bits rounds up: 100 data bytes make 390 and count as 392; an
// empty page counts as 292.
int32_t PageCacheEntryCost(int32_t size) { return int32_t((int64_t(size) + kEntryOverhead + 3) & ~int64_t(3)); }

void InitPageCache(int32_t limit) {
    ClearPageCache();
    gCache.limit = limit > 0 ? limit : 0;
}

int32_t ClearPageCache() {
    ClearKeptExpressions();
    // Read first, because each Free below lowers it.
    const int32_t freed = gCache.inUse;
    while (gCache.first) Free(gCache.first);
    gCache = PageCacheState{};
    return freed;
}

void ResetPageCache() {
    ClearPageCache();
    InitPageCache(GetWebServerSettings().pageCacheLimit);
}

Handle LookupPageCache(PageFileIdentity* identity) {
    if (!gCache.limit || !identity) return 0;
    PageCacheEntry* e = Find(*identity);
    if (!e) return 0;
    *identity = e->identity;
    e->lastHit = Now();
    if (e->hits < 0x7FFFFFFF) ++e->hits;
    // Towards the front: behind the nearest earlier entry asked for at least
    // as often, so older entries stay first among equals.
    PageCacheEntry* before = e->previous;
    while (before && before->hits < e->hits) before = before->previous;
    // With hits 5, 3, 3, 3 and the last entry asked for, it now has 4 and goes right behind the 5.
    if (before != e->previous) {
        Unlink(e);
        LinkAfter(e, before);
    }
    // Halving every count leaves room to go on counting and cannot turn the order of two entries
    // round.
    if (gCache.first->hits > kHitCeiling)
        for (PageCacheEntry* p = gCache.first; p; p = p->next) p->hits /= 2;
    Handle copy = TbxNewHandle(e->size);
    if (copy && e->size) std::memcpy(TbxDeref(copy), e->Data(), size_t(e->size));
    return copy;
}

void StorePageCache(const PageFileIdentity& identity, const void* data, int32_t size) {
    if (!gCache.limit || !identity.name[0] || size < 0) return;
    int32_t hits = 1;
    if (PageCacheEntry* old = Find(identity)) {
        // The old copy goes before the size checks, so a new version that does not fit leaves the
        // file uncached instead of outdated.
        hits = old->hits;
        Free(old);
    }
    const int32_t cost = PageCacheEntryCost(size);
    // The 64-bit test catches sizes whose cost would not fit an int32_t. A cost within the limit
    // also means that the eviction below ends with enough room.
    if (int64_t(size) + kEntryOverhead > gCache.limit || cost > gCache.limit) return;
    while (gCache.last && gCache.limit - gCache.inUse < cost) Free(gCache.last);
    // Our header is wider than the counted overhead on 64-bit machines; the
    // limit keeps counting the fixed cost.
    void* block = win32::GlobalAlloc(0, sizeof(PageCacheEntry) + size_t(size));
    if (!block) return;
    auto* e = static_cast<PageCacheEntry*>(block);
    e->identity = identity;
    e->lastHit = Now();
    e->hits = hits;
    e->size = size;
    if (size) std::memcpy(e->Data(), data, size_t(size));
    LinkAfter(e, gCache.last);
    gCache.inUse += cost;
    ++gCache.count;
}

void RemovePageCacheEntry(const PageFileIdentity& identity) {
    if (PageCacheEntry* e = Find(identity)) Free(e);
}

void RefreshPageCacheEntry(const PageFileIdentity& identity) {
    if (PageCacheEntry* e = Find(identity)) e->identity = identity;
}

void GetPageCacheUsage(int32_t* entries, int32_t* percent) {
    *entries = *percent = 0;
    if (!gCache.limit) return;
    *entries = gCache.count;
    // Both sides are cut to whole kilobytes first: 2500 bytes of a 10240 limit give 2 * 100 / 10,
    // so 20. A limit under 1024 would divide by zero and reports 0 percent.
    if (gCache.limit >= 1024) *percent = int32_t(int64_t(gCache.inUse / 1024) * 100 / (gCache.limit / 1024));
}

bool GetPageCacheEntryInfo(int32_t n, uint8_t* name, int32_t* hits) {
    PageCacheEntry* e = gCache.first;
    for (int32_t i = 1; e && i < n; ++i) e = e->next;
    if (n < 1 || !e) return false;
    std::memcpy(name, e->identity.name, size_t(e->identity.name[0]) + 1);
    *hits = e->hits;
    return true;
}

int32_t PageCacheLimit() { return gCache.limit; }
int32_t PageCacheBytesInUse() { return gCache.inUse; }

// Changes the count only; the entry keeps its place in the list.
void SetPageCacheEntryHits(int32_t n, int32_t hits) {
    PageCacheEntry* e = gCache.first;
    for (int32_t i = 1; e && i < n; ++i) e = e->next;
    if (e) e->hits = hits;
}
