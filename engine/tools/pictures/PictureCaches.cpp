/*
 * Keeps pictures and colour icons loaded by number with use counts, stores pictures in the library
 * file, and draws icons through counted references. A shared sorted array finds an entry by binary
 * search, and its two subclasses decide how an item is loaded and given back. Library pictures are
 * given back when their last user releases them, while icons stay loaded until a purge or the end
 * of their cache. Drawing code holds a reference for as long as it uses an icon, so a purge passes
 * that icon over. The current icon cache and the library cache are reached through gPictures, the
 * library's index through gUtil.
 */
#include "engine/services/PictureCaches.h"

#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/tools/pictures/PicturesState.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/HandleLock.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceWrappers.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr FourCharCode kPictType = MakeFourCharCode("PICT");
constexpr FourCharCode kIndexType = MakeFourCharCode("PIC#");
constexpr FourCharCode kSettingsType = MakeFourCharCode("PIWZ");
constexpr int16_t kIndexId = 128;
// An index entry is the 32-byte name field followed by a two-byte id, which gives 34.
constexpr int32_t kEntrySize = 34;
constexpr int32_t kEntryNameSize = 32; // the length byte and 31 characters
// Bytes at the end of a stored value that are not picture data; EditPictureLibrary leaves them out
// of the resource when asked to.
constexpr int32_t kTrailerSize = 6;
// What a library picture reports freed: its handle, not its data, which
// the resource manager keeps until it purges.
constexpr int32_t kLibraryItemBytes = 4;

} // namespace

// --- The numbered cache ---

PictureNumberArray::PictureNumberArray(bool releaseAtZeroFlag)
    : HandleArray(int16_t(sizeof(PictureNumberElement)), 5, kHandleArraySorted),
      releaseAtZero(releaseAtZeroFlag ? 1 : 0) {}

// Only the number takes part in the order, so the search keys built below can leave every other
// field zero.
int32_t PictureNumberArray::CompareElements(const void* a, const void* b) {
    const int16_t x = static_cast<const PictureNumberElement*>(a)->number;
    const int16_t y = static_cast<const PictureNumberElement*>(b)->number;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Empties the entries but keeps them in the array, so a later Acquire of the same number loads
// into the old slot. Each entry is copied and its handle cleared before DisposeItem runs, so the
// array never holds a handle that has been given back.
void PictureNumberArray::DisposeAll() {
    for (int32_t i = 0; i < count; ++i) {
        PictureNumberElement e = *ElementAt(i);
        if (!e.item) continue;
        ElementAt(i)->item = 0;
        DisposeItem(e.item, e.number);
    }
}

void PictureNumberArray::Clear() {
    DisposeAll();
    HandleArray::Clear();
}

// Copies the entry out and leaves its use count alone. The handle in the copy is therefore not
// held by the caller, and it may be zero for an entry whose item was purged.
bool PictureNumberArray::Find(int16_t number, PictureNumberElement* element) {
    PictureNumberElement key{number, 0, 0, 0};
    int32_t index;
    if (!BinarySearch(&key, &index)) return false;
    if (element) *element = *ElementAt(index);
    return true;
}

// Each successful call adds one use and must be matched by a Release. An entry is in one of three
// states: absent, where the item is loaded and inserted; present with an item, where only the
// count rises; or present but empty after a purge or last release, where the item is loaded again.
// A failed load returns 0 and adds no use.
Handle PictureNumberArray::Acquire(int16_t number, const uint8_t* name) {
    PictureNumberElement key{number, 0, 0, 0};
    int32_t index;
    if (!BinarySearch(&key, &index)) {
        Handle item = LoadItem(number, name);
        if (!item) return 0;
        PictureNumberElement element{number, 1, 0, item};
        // A failed BinarySearch leaves in index the place where the number belongs, so inserting
        // there keeps the array sorted. If the insertion fails nobody would own the item, so it is
        // given back at once.
        if (!InsertAt(&element, index)) {
            DisposeItem(item, number);
            return 0;
        }
        return item;
    }
    PictureNumberElement* e = ElementAt(index);
    if (e->item) {
        ++e->useCount;
        return e->item;
    }
    Lock();
    Handle item = LoadItem(number, name);
    Unlock();
    if (!item) return 0;
    // The element is looked up again after the load instead of reusing the pointer taken before
    // it. The count restarts at 1, whatever it held when the item was given back.
    e = ElementAt(index);
    e->item = item;
    e->useCount = 1;
    return item;
}

// The number decides which entry is released, and the handle serves only as a second way to find
// it when the number is unknown, for example after the owner's number has changed. With neither a
// known number nor a handle the call does nothing.
void PictureNumberArray::Release(int16_t number, Handle item) {
    PictureNumberElement key{number, 0, 0, 0};
    int32_t index;
    if (!BinarySearch(&key, &index)) {
        if (!item) return;
        index = -1;
        for (int32_t i = 0; i < count; ++i)
            if (ElementAt(i)->item == item) {
                index = i;
                break;
            }
        if (index < 0) return;
    }
    PictureNumberElement* e = ElementAt(index);
    // The count stops at zero, so an extra release cannot make it negative and hide the entry from
    // Purge, which looks for exactly zero.
    if (e->useCount > 0) --e->useCount;
    // Without releaseAtZero the item stays loaded with a count of zero, ready for the next Acquire
    // or for Purge.
    if (e->useCount == 0 && releaseAtZero && e->item) {
        const Handle loaded = e->item;
        e->item = 0;
        DisposeItem(loaded, e->number);
    }
}

// Gives back loaded items that have no users, in number order, and returns the bytes they
// reported. A target of zero or less means every unused item. With a target of 10 and items of 4
// bytes, it stops after the third, at 12.
int32_t PictureNumberArray::Purge(int32_t target) {
    int32_t freed = 0;
    for (int32_t i = 0; i < count; ++i) {
        PictureNumberElement* e = ElementAt(i);
        if (e->useCount != 0 || !e->item) continue;
        const Handle item = e->item;
        const int16_t number = e->number;
        e->item = 0;
        freed += DisposeItem(item, number);
        if (target > 0 && freed >= target) break;
    }
    return freed;
}

// --- Library pictures ---

PictureRefArray2::PictureRefArray2() : PictureNumberArray(true) {}

// The loaded pictures belong to the resource managers: each goes back the
// way a purge gives it back (disposing of a resource's handle would leave
// the manager holding a freed block).
PictureRefArray2::~PictureRefArray2() { DisposeAll(); }

// A negative number marks a picture from the Toolbox's own resource calls. It is made unpurgeable
// here, and DisposeItem makes it purgeable again, so the two sign tests must stay in step.
Handle PictureRefArray2::LoadItem(int16_t number, const uint8_t* name) {
    Handle picture = GetLibraryPicture(number, name);
    if (!picture) return 0;
    if (number < 0)
        TbxHNoPurge(picture);
    else
        ClearResourceReleased(picture);
    return picture;
}

int32_t PictureRefArray2::DisposeItem(Handle item, int16_t number) {
    // The engine's own file may have closed (and freed the picture) first.
    if (number < 0) {
        if (TbxIsValidHandle(item)) TbxHPurge(item);
    } else {
        ReleaseResource(item);
        // A picture removed from the library while shown was left to its
        // users: the last one frees it.
        if (ResourceManagerError() == kResErrNotResource && TbxIsValidHandle(item)) TbxDisposeHandle(item);
    }
    return kLibraryItemBytes;
}

namespace {

// One cache for the program, in storage of its own (the object heap may be
// gone when the program ends and the cache gives its pictures back).
PictureRefArray2* LibraryPictures() {
    // Built on the first call. PurgeLibraryPictures tests the pointer set here instead of calling
    // this function, so a purge before any picture was used does not create the cache.
    static PictureRefArray2 cache;
    gPictures.libraryPictures = &cache;
    return &cache;
}

// Entries follow a two-byte count: entry 2 starts at 2 + 2 * 34 = 70 and its id is at 102. The
// result points into the handle's block, so it holds only while that block stays where it is. The
// caller checks that n is in range.
const uint8_t* EntryAt(Handle index, int32_t n) {
    return reinterpret_cast<const uint8_t*>(TbxDeref(index)) + 2 + n * kEntrySize;
}

int16_t EntryId(Handle index, int32_t n) {
    int16_t id;
    std::memcpy(&id, EntryAt(index, n) + kEntryNameSize, 2);
    return id;
}

// The first entry of the id (-1 when none).
int32_t FindEntryOfId(Handle index, int16_t id) {
    for (int32_t i = 0, n = PictureIndexEntries(index); i < n; ++i)
        if (EntryId(index, i) == id) return i;
    return -1;
}

bool IsEmptyName(const uint8_t* name) { return !name || name[0] == 0; }

} // namespace

// The stored count is not relied on alone: it is limited to the whole entries that the block can
// hold. A block of 104 bytes with a count of 5 gives (104 - 2) / 34 = 3, and a negative count
// gives 0.
int32_t PictureIndexEntries(Handle index) {
    if (!index) return 0;
    const int32_t size = TbxGetHandleSize(index);
    if (size < 2) return 0;
    int16_t count;
    std::memcpy(&count, TbxDeref(index), 2);
    return std::clamp<int32_t>(count, 0, (size - 2) / kEntrySize);
}

// The sign of the number selects the source: -200 asks the Toolbox for resource 200, while zero
// and above ask the library. In both cases the id is tried first and the name is the fallback.
// This function counts no use; GetLibraryPictureHandle does that.
Handle GetLibraryPicture(int16_t number, const uint8_t* name) {
    if (number < 0) {
        if (Handle own = TbxGetResource(kPictType, int16_t(-number))) return own;
        return IsEmptyName(name) ? 0 : TbxGetNamedResource(kPictType, name);
    }
    if (Handle picture = GetResource(kPictType, number, 1)) return picture;
    if (IsEmptyName(name)) return 0;
    LoadPictureIndex();
    Handle index = gUtil.PictureIndex;
    if (!index) return 0;
    int16_t found = 0;
    // A flag of its own is needed because 0 could also be an id read from the index.
    bool matched = false;
    {
        // The loop passes pointers into the index block to other routines, so the block is held in
        // place until the search ends. The lock is dropped before the picture is loaded.
        HandleLock lock(index);
        for (int32_t i = 0, n = PictureIndexEntries(index); i < n && !matched; ++i) {
            uint8_t entryName[kEntryNameSize];
            CopyPString(EntryAt(index, i), entryName, kEntryNameSize);
            if (CompareVariableNames(entryName, name) == 0) {
                found = EntryId(index, i);
                matched = true;
            }
        }
    }
    return matched ? GetResource(kPictType, found, 1) : 0;
}

Handle GetLibraryPictureHandle(int16_t number, const uint8_t* name) { return LibraryPictures()->Acquire(number, name); }

void ReleaseLibraryPictureHandle(int16_t number, Handle picture) { LibraryPictures()->Release(number, picture); }

// Takes one use of the picture for a form object, to be paired with DetachLibraryPicture. Objects
// of other types are ignored, so callers need not test the type.
void AttachLibraryPicture(Handle object) {
    if (!object || FormObjectOf(object)->type != kLibraryPictureObjectType) return;
    // The load can allocate memory while the record's name is being read and before the handle is
    // stored in the record, so the object must not move.
    HandleLock lock(object);
    auto* record = FormObjectAs<LibraryPictureObjectRecord>(object);
    record->picture = GetLibraryPictureHandle(record->libraryNumber, record->pictureName);
}

void DetachLibraryPicture(Handle object) {
    if (!object || FormObjectOf(object)->type != kLibraryPictureObjectType) return;
    const auto* record = FormObjectAs<LibraryPictureObjectRecord>(object);
    // The stored handle goes along with the number, so Release can still find the entry if the
    // object's library number no longer matches one.
    ReleaseLibraryPictureHandle(record->libraryNumber, record->picture);
}

int32_t PurgeLibraryPictures(int32_t target) {
    return gPictures.libraryPictures ? gPictures.libraryPictures->Purge(target) : 0;
}

namespace {

// A new resource of the bytes, written at once and released; false (the
// bytes kept by nobody) when it cannot be made.
bool AddWrittenResource(const void* bytes, int32_t size, FourCharCode type, int16_t id) {
    // The handle belongs to this function until AddResource succeeds, and only up to that point
    // may it be disposed of. Afterwards it is a resource, so it is written out first and then
    // released.
    Handle h = NewHandleChecked(size);
    if (!h) return false;
    std::memcpy(TbxDeref(h), bytes, size_t(size));
    AddResource(h, type, id);
    if ((gUtil.LastToolboxError = ResourceManagerError()) != noErr) {
        DisposeHandleChecked(h);
        return false;
    }
    MarkResourceChangedAndUpdate(h, 1);
    ReleaseResource(h);
    return gUtil.LastToolboxError == noErr;
}

// The picture settings of a picture the language stored: no edit, no grid.
bool AddPictureSettings(int16_t id) {
    struct {
        FourCharCode tag;
        int32_t version;
        int16_t edited, columns, rows, grid;
        int32_t reserved;
    } settings{kSettingsType, 1, 0, 0, 0, 0, 0};
    static_assert(sizeof settings == 20);
    return AddWrittenResource(&settings, sizeof settings, kSettingsType, id);
}

} // namespace

// Stores a picture under an id and keeps the index in step. It returns the zero-based position of
// a newly added entry, and -1 in every other case. A successful replacement also gives -1, so
// callers cannot take that value as a failure.
int32_t EditPictureLibrary(Handle picture, int16_t id, const uint8_t* name, bool withTrailer) {
    gUtil.LastToolboxError = noErr;
    LoadPictureIndex();
    Handle index = gUtil.PictureIndex;
    // With the trailer left out, a handle of 1006 bytes stores 1000. A missing picture counts as
    // size 0.
    const int32_t size = picture ? TbxGetHandleSize(picture) - (withTrailer ? kTrailerSize : 0) : 0;
    // An empty picture (a value's trailer alone) stores nothing at all.
    if (size <= 0) return -1;
    uint8_t entryName[kEntryNameSize] = {0};
    CopyPString(name ? name : entryName, entryName, kEntryNameSize);

    const int32_t existing = index ? FindEntryOfId(index, id) : -1;
    if (existing >= 0) {
        // The whole name field is cleared first, so a shorter new name leaves no characters of the
        // old one behind it.
        std::memset(TbxDeref(index) + 2 + existing * kEntrySize, 0, kEntryNameSize);
        std::memcpy(TbxDeref(index) + 2 + existing * kEntrySize, entryName, size_t(entryName[0]) + 1);
        if (Handle stored = GetResource(kPictType, id, 1)) {
            // The bytes are copied and the resource marked only once it has the new size; if the
            // resize fails, the stored picture keeps its old content.
            if (SetHandleSizeChecked(stored, size) == noErr) {
                std::memcpy(TbxDeref(stored), TbxDeref(picture), size_t(size));
                MarkResourceChangedAndUpdate(stored, 0);
            }
            ReleaseResource(stored);
        } else {
            // The entry had lost its picture: it gets this one rather than
            // a name that shows nothing.
            AddWrittenResource(TbxDeref(picture), size, kPictType, id);
        }
        MarkResourceChangedAndUpdate(index, 1);
        return -1;
    }

    // The picture and its settings are written before the index is touched, so an entry is added
    // only for a picture that was stored.
    if (!AddWrittenResource(TbxDeref(picture), size, kPictType, id) || !AddPictureSettings(id)) return -1;
    if (!index) {
        // A new index is just a count of zero. It becomes the shared one in gUtil only after the
        // resource manager has accepted it, because on failure it is disposed of here.
        index = NewHandleChecked(2);
        if (!index) return -1;
        std::memset(TbxDeref(index), 0, 2);
        AddResource(index, kIndexType, kIndexId);
        if ((gUtil.LastToolboxError = ResourceManagerError()) != noErr) {
            DisposeHandleChecked(index);
            return -1;
        }
        gUtil.PictureIndex = index;
    }
    // A damaged index keeps the entries its bytes hold; the new one follows
    // them and the count says so again.
    const int32_t entries = PictureIndexEntries(index);
    // With three entries in place the block grows to 2 + 4 * 34 = 138 bytes and the new entry
    // starts at 104. Its address is taken after the resize, which may move the block.
    if (SetHandleSizeChecked(index, 2 + (entries + 1) * kEntrySize) != noErr) return -1;
    uint8_t* entry = reinterpret_cast<uint8_t*>(TbxDeref(index)) + 2 + entries * kEntrySize;
    std::memset(entry, 0, kEntrySize);
    std::memcpy(entry, entryName, size_t(entryName[0]) + 1);
    std::memcpy(entry + kEntryNameSize, &id, 2);
    const int16_t newCount = int16_t(entries + 1);
    std::memcpy(TbxDeref(index), &newCount, 2);
    MarkResourceChangedAndUpdate(index, 1);
    return gUtil.LastToolboxError == noErr ? entries : -1;
}

// --- Colour icons ---

PictureRefArray::PictureRefArray() : PictureNumberArray(false) {}

// The disposal has to happen in this destructor: by the time the base class is destroyed, this
// class's DisposeItem can no longer be reached.
PictureRefArray::~PictureRefArray() { ReleaseAll(); }

Handle PictureRefArray::LoadItem(int16_t number, const uint8_t*) { return TbxGetCIcon(number); }

// The size must be read before the icon is disposed of. It covers the icon's own handle, not the
// data hanging from it.
int32_t PictureRefArray::DisposeItem(Handle item, int16_t) {
    const int32_t size = TbxGetHandleSize(item);
    TbxDisposeCIcon(item);
    return size;
}

void PictureRefArray::ReleaseAll() { DisposeAll(); }

PictureCache::PictureCache() = default;

// The icon array goes with the cache, freeing every icon.
PictureCache::~PictureCache() {
    // Another cache may have been set as the current one since, and that one must stay registered.
    if (gPictures.iconCache == this) gPictures.iconCache = nullptr;
}

void SetPictureCache(PictureCache* cache) { gPictures.iconCache = cache; }

PictureCache* PictureReferencesCache() { return gPictures.iconCache; }

Handle AcquireCachedPicture(PictureCache* cache, int16_t number) {
    return cache ? cache->icons->Acquire(number, nullptr) : 0;
}

void ReleaseCachedPicture(PictureCache* cache, int16_t number) {
    // No handle is passed, so the release goes by number alone and an unknown number is ignored.
    if (cache) cache->icons->Release(number, 0);
}

// The use held during the drawing keeps a purge from freeing the icon. After the release the icon
// stays loaded, so drawing it again needs no new load. False means that there is no cache or no
// such icon.
bool DrawCachedPicture(PictureCache* cache, const Rect* rect, int16_t number) {
    Handle icon = AcquireCachedPicture(cache, number);
    if (!icon) return false;
    Rect at = *rect;
    PlotColorIcon(&at, icon);
    ReleaseCachedPicture(cache, number);
    return true;
}

// The amount asked for is ignored, and a target of zero frees every icon without users.
int32_t PurgePictureCacheOnShortage(int32_t) {
    return gPictures.iconCache ? gPictures.iconCache->icons->Purge(0) : 0;
}

PictureRef::PictureRef(int16_t iconNumber, bool fallbackFlag)
    : number(iconNumber), fallback(fallbackFlag ? 1 : 0) {
    // With no cache or no such icon, the reference stays empty and the drawing methods use the
    // fallback or draw nothing.
    icon = AcquireCachedPicture(gPictures.iconCache, number);
}

PictureRef::~PictureRef() {
    // The release goes to the cache registered now, so the cache used by the constructor should
    // stay current for the life of the reference.
    if (gPictures.iconCache && icon) ReleaseCachedPicture(gPictures.iconCache, number);
}

void PictureRef::GetSize(int16_t* width, int16_t* height) const {
    *width = *height = 0;
    if (!icon) return;
    const PixMap& map = TbxDerefAs<CIcon>(icon)->iconPMap;
    *width = int16_t(map.bounds.right - map.bounds.left);
    *height = int16_t(map.bounds.bottom - map.bounds.top);
}

// Draws the plain icon of the same number, if the reference was made with the fallback flag.
void PictureRef::DrawFallback(const Rect* rect) {
    if (!fallback) return;
    if (Handle bw = TbxGetIcon(number)) {
        TbxPlotIcon(rect, bw);
        TbxReleaseResource(bw);
    }
}

// Works out where the icon goes. False tells the caller that nothing is left to draw, because the
// fallback has had its turn, and then the output rectangle is not set.
bool PictureRef::Place(const Rect* rect, bool centred, Rect* at) {
    if (!icon) {
        DrawFallback(rect);
        return false;
    }
    *at = *rect;
    if (centred) {
        int16_t width, height;
        GetSize(&width, &height);
        // A 32-wide icon in a space from 10 to 60 starts at 10 + (50 - 32) / 2 = 19. A larger icon
        // overhangs on both sides: in a space from 10 to 30 it starts at 4.
        const int16_t left = int16_t(rect->left + (rect->right - rect->left - width) / 2);
        const int16_t top = int16_t(rect->top + (rect->bottom - rect->top - height) / 2);
        *at = Rect{top, left, int16_t(top + height), int16_t(left + width)};
    }
    return true;
}

void PictureRef::Draw(const Rect* rect, bool disabled, bool centred) {
    Rect at;
    if (!Place(rect, centred, &at)) return;
    if (disabled)
        DrawEngravedColorIcon(&at, icon);
    else
        PlotColorIcon(&at, icon);
}

void PictureRef::DrawShaded(const Rect* rect, bool centred, bool lighter) {
    Rect at;
    if (Place(rect, centred, &at)) PlotShadedColorIcon(&at, icon, lighter);
}

void PictureRef::DrawFramed(const Rect* rect, bool centred) {
    Rect at;
    if (Place(rect, centred, &at)) PlotColorIconRecolored(&at, icon);
}

bool PictureRef::CopyPixels(const Rect* rect, int16_t mode) {
    if (!icon) return false;
    // The lock states of the icon and its pixel data are saved and put back at the end, so a
    // caller that had either of them locked finds it as it was.
    const uint8_t iconState = TbxHGetState(icon);
    const Handle data = TbxDerefAs<CIcon>(icon)->iconData;
    const uint8_t dataState = data ? TbxHGetState(data) : 0;
    if (CIcon* record = TbxLockCIcon(icon)) {
        const PixMap& map = record->iconPMap;
        TbxCopyBits(reinterpret_cast<const BitMap*>(&map), nullptr, &map.bounds, rect, mode, 0);
        TbxUnlockCIcon(icon);
    }
    TbxHSetState(icon, iconState);
    if (data) TbxHSetState(data, dataState);
    return true;
}

// Copies one of the icon's two one-bit bitmaps, not its colour image, stretched to the rectangle.
void PictureRef::DrawMaskOrImage(const Rect* rect, bool useMask) {
    if (!icon) {
        DrawFallback(rect);
        return;
    }
    const uint8_t state = TbxHGetState(icon);
    if (CIcon* record = TbxLockCIcon(icon)) {
        const BitMap& bits = useMask ? record->iconMask : record->iconBMap;
        TbxCopyBits(&bits, nullptr, &bits.bounds, rect, kSrcCopy, 0);
        TbxUnlockCIcon(icon);
    }
    TbxHSetState(icon, state);
}

void DrawIconByNumber(const Rect* rect, int16_t number, bool disabled, bool centred) {
    // The reference lives for the whole call, so the icon keeps a use while it is drawn. It has no
    // fallback, so a missing icon draws nothing.
    PictureRef reference(number, false);
    reference.Draw(rect, disabled, centred);
}

void DrawShadedIconByNumber(const Rect* rect, int16_t number, bool centred, bool lighter) {
    PictureRef reference(number, false);
    reference.DrawShaded(rect, centred, lighter);
}

// --- The palette picture ---

Handle MakeColorPalettePicture(int16_t cellSize, int16_t gap) {
    // A cell size of zero selects the defaults and replaces the gap too: the step is then 10 and
    // the whole picture 160 by 160.
    if (cellSize == 0) {
        cellSize = 8;
        gap = 2;
    }
    const int16_t step = int16_t(cellSize + gap);
    const Rect frame{0, 0, int16_t(16 * step), int16_t(16 * step)};
    RGBColor fore, back;
    TbxGetForeColor(&fore);
    TbxGetBackColor(&back);
    Handle picture = TbxOpenPicture(&frame);
    if (!picture) return 0;
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    // The ground is erased to white, which stays visible in the gaps between the cells.
    TbxRGBBackColor(&white);
    TbxEraseRect(&frame);
    Handle palette = GetEnginePalette();
    // Filling with the solid black pattern paints every pixel in the foreground colour, which is
    // set to the palette entry each time.
    const Pattern black = TbxDrawingGlobals()->black;
    for (int16_t i = 0; i < 256; ++i) {
        RGBColor colour;
        TbxGetEntryColor(palette, i, &colour);
        TbxRGBForeColor(&colour);
        // Half the gap goes before the first cell. With the defaults, entry 37 is in row 2 and
        // column 5, so its top is 1 + 20 = 21 and its left 1 + 50 = 51.
        const int16_t top = int16_t(gap / 2 + (i / 16) * step), left = int16_t(gap / 2 + (i % 16) * step);
        const Rect cell{top, left, int16_t(top + cellSize), int16_t(left + cellSize)};
        TbxFillRect(&cell, &black);
    }
    TbxClosePicture();
    // The port's colours are put back after the picture is closed, so these calls are not recorded
    // in it.
    TbxRGBForeColor(&fore);
    TbxRGBBackColor(&back);
    return picture;
}
