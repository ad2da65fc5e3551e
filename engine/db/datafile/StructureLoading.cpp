// Loading the structure resources the database engine keeps while a database
// is open: the method directory and the menu bar table, with the conversion
// of the older menu bar resource.
#include "engine/db/DatabaseOpen.h"
#include "engine/services/MenuBars.h"
#include "engine/db/Structure.h"
#include "engine/db/StructureLoading.h"

#include "engine/db/DataFile.h"
#include "engine/core/Errors.h"
#include "engine/core/MethodTables.h"
#include "engine/lang/CompiledCode.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceNames.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Swaps.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr FourCharCode kMethodDirectoryType = MakeFourCharCode("TPQZ");
constexpr FourCharCode kMenuBarListType = MakeFourCharCode("LIBA");
constexpr FourCharCode kMenuBarType = MakeFourCharCode("BAQZ");
constexpr FourCharCode kMenuType = MakeFourCharCode("MENQ");
constexpr FourCharCode kOldMenuBarsType = MakeFourCharCode("MEQZ");
constexpr FourCharCode kOldWindowListType = MakeFourCharCode("WLQZ");
// The method count comes from dividing the directory's size by this, so it has to match the stored
// entry exactly.
constexpr int32_t kMethodEntrySize = 44;
constexpr int16_t kMethodContext = 6;
constexpr int16_t kMenuBarContext = 5;
constexpr int32_t kMenuItemSize = 86;
constexpr int32_t kOldMenuItemSize = 70;
constexpr int32_t kOldMenuHeaderSize = 18;
constexpr int32_t kOldTextSize = 30;
constexpr int32_t kNewTextSize = 32;
// Marks a slot whose id is -1, so that it can be told apart from the null handle.
const Handle kNoBar = Handle(-1);

// A lookup can come back null with no error set; the fallback gives callers a nonzero code to
// show.
OSErr MissingError() {
    OSErr err = ResourceManagerError();
    return err ? err : OSErr(kResErrNotFound);
}

// Reads the older menu bar resource in its file's byte order, never past its end.
class OldMenuReader {
public:
    // The reader keeps a raw pointer, so the block behind it must not move or be freed while the
    // reader is in use.
    OldMenuReader(const uint8_t* data, int32_t size, bool swap)
        : data_(data), size_(size), swap_(swap) {}
    bool Bytes(void* out, int32_t n) {
        // Comparing with what is left, instead of adding n to at_, cannot overflow. A refused read
        // moves nothing and writes nothing, and a null out just skips n bytes.
        if (n < 0 || n > size_ - at_) return false;
        if (out) std::memcpy(out, data_ + at_, size_t(n));
        at_ += n;
        return true;
    }
    bool Short(int16_t* v) {
        if (!Bytes(v, 2)) return false;
        if (swap_) *v = int16_t(TbxSwapWord(uint16_t(*v)));
        return true;
    }
    bool Long(int32_t* v) {
        if (!Bytes(v, 4)) return false;
        if (swap_) *v = int32_t(TbxSwapLong(uint32_t(*v)));
        return true;
    }
    // Reads without a bounds check and without advancing, so callers first make sure that Left()
    // is above 1.
    int16_t PeekShort() const {
        int16_t v;
        std::memcpy(&v, data_ + at_, 2);
        return swap_ ? int16_t(TbxSwapWord(uint16_t(v))) : v;
    }
    int32_t Left() const { return size_ - at_; }

private:
    const uint8_t* data_;
    int32_t size_;
    int32_t at_ = 0;
    bool swap_;
};

// Removes a resource and frees its data, which the removal leaves to us.
void RemoveAndDispose(Handle h) {
    RemoveResource(h);
    TbxDisposeHandle(h);
}

// The block starts zeroed, and the converters rely on this for the gaps they never write. The
// toolbox error is set on success too, which clears an earlier one.
Handle NewCleared(int32_t size) {
    Handle h = TbxNewHandleClear(size);
    gUtil.LastToolboxError = h ? OSErr(noErr) : TbxMemError();
    return h;
}

// Adds a new resource under a fresh id; 0 and the error when it fails.
int16_t AddWithFreshId(Handle data, FourCharCode type, OSErr* err) {
    // Id 0 doubles as the failure result. On failure the data still belongs to the caller, who
    // must dispose of it; on success it belongs to the resource file.
    int16_t id = UniqueResourceId(type);
    if (id == 0) {
        *err = memFullErr;
        return 0;
    }
    AddResource(data, type, id);
    *err = ResourceManagerError();
    return *err == noErr ? id : 0;
}

// Records what a conversion has made, so that LoadMenuBarDirectory can undo it after a failure.
// The list is kept apart because it becomes a resource only at the very end.
struct ConversionWork {
    std::vector<Handle> added; // every BAQZ and MENQ made so far
    Handle list = 0;
};

// One menu of the older resource into a new 'MENQ'; its id, or 0 on error.
int16_t ConvertMenu(OldMenuReader& in, ConversionWork& work, OSErr* err) {
    int16_t items = 0;
    uint8_t title[16];
    if (!in.Short(&items) || !in.Bytes(title, 16) || items < 0) return *err = eofErr, 0;
    // Items start at 24 and take 86 bytes each, and 110 is 24 + 86, so one zeroed record is left
    // after the last item. Three items give 368 bytes, with the last one ending at 282.
    Handle menu = NewCleared(110 + kMenuItemSize * int32_t(items));
    if (!menu) return *err = memFullErr, 0;
    uint8_t* m = TbxDeref(menu);
    std::memcpy(m, &items, 2);
    std::memcpy(m + 2, title, 16);
    if (items > 0) {
        uint8_t header[kOldMenuHeaderSize];
        if (!in.Bytes(header, kOldMenuHeaderSize)) {
            TbxDisposeHandle(menu);
            return *err = eofErr, 0;
        }
        // An older item is 30 + 30 + 4 + 2 + 2 + 2 = 70 bytes. Both texts move into 32-byte slots,
        // at +0 and +32, whose last two bytes stay zero.
        for (int16_t i = 0; i < items; ++i) {
            uint8_t* item = TbxDeref(menu) + 24 + kMenuItemSize * i;
            int32_t value = 0;
            int16_t words[3] = {};
            bool ok = in.Bytes(item, kOldTextSize) && in.Bytes(item + kNewTextSize, kOldTextSize) &&
                      in.Long(&value) && in.Short(&words[0]) && in.Short(&words[1]) &&
                      in.Short(&words[2]);
            if (!ok) {
                TbxDisposeHandle(menu);
                return *err = eofErr, 0;
            }
            std::memcpy(item + 64, &value, 4);
            std::memcpy(item + 68, words, 6);
            // Each item gets its own copy of the last eight bytes of the shared header, unswapped;
            // the first ten are not carried over.
            std::memcpy(item + 74, header + 10, 8);
            // The word at +64 loses its bit 0; the word at +70 starts at 0.
            uint16_t flags;
            std::memcpy(&flags, item + 64, 2);
            flags &= uint16_t(~1u);
            std::memcpy(item + 64, &flags, 2);
            // This overwrites words[1], copied here just above. It was read only to keep the
            // stream in step; words[0] and words[2] stay at +68 and +72.
            std::memset(item + 70, 0, 2);
        }
        // One more 70-byte record follows the items and has to be skipped, or the next menu would
        // be read from the wrong place. A menu without items has neither this record nor the
        // header.
        if (!in.Bytes(nullptr, kOldMenuItemSize)) {
            TbxDisposeHandle(menu);
            return *err = eofErr, 0;
        }
    }
    int16_t id = AddWithFreshId(menu, kMenuType, err);
    if (!id) {
        TbxDisposeHandle(menu);
        return 0;
    }
    // From here the menu is undone through work.added, and the caller picks up its handle from the
    // back of that vector.
    work.added.push_back(menu);
    return id;
}

// The older 'MEQZ' 0 into 'LIBA' 0, 'BAQZ' bars and 'MENQ' menus.
OSErr ConvertOldMenuBars(Handle old, ConversionWork& work) {
    if (Handle windows = GetResource(kOldWindowListType, 0, 0)) RemoveAndDispose(windows);
    // The reader points straight into this block while new handles are allocated, which could
    // otherwise move it. Error returns leave it locked, and LoadMenuBarDirectory unlocks it.
    TbxLockHandle(old);
    OldMenuReader in(reinterpret_cast<const uint8_t*>(TbxDeref(old)), TbxGetHandleSize(old),
                     StructureResourceRef && !IsResourceFileNative(StructureResourceRef));
    int16_t bars = 1;
    // A negative first word carries the number of bars: -1003 gives 3, -1000 gives none and -5 is
    // refused. Otherwise there is one bar, and the word is left unread because it is that bar's
    // menu count.
    if (in.Left() > 1 && in.PeekShort() < 0) {
        int16_t v = 0;
        in.Short(&v);
        bars = int16_t(std::abs(int32_t(v)) - 1000);
        if (bars < 0) return eofErr;
    }
    work.list = NewCleared(2 + 2 * int32_t(bars));
    if (!work.list) return memFullErr;
    std::memcpy(TbxDeref(work.list), &bars, 2);
    gStructure.menuBars.clear();
    OSErr err = noErr;
    for (int16_t b = 0; b < bars; ++b) {
        int16_t menus = 0;
        int32_t longs[2] = {};
        if (!in.Short(&menus) || !in.Long(&longs[0]) || !in.Long(&longs[1]) || menus < 0)
            return eofErr;
        // The count is at 0, the two longs are at 4 to 11, and 6-byte entries follow from 12. Two
        // menus make 30 bytes, of which the last six stay zero.
        Handle bar = NewCleared(18 + 6 * int32_t(menus));
        if (!bar) return memFullErr;
        std::memcpy(TbxDeref(bar), &menus, 2);
        std::memcpy(TbxDeref(bar) + 4, longs, 8);
        int16_t barId = AddWithFreshId(bar, kMenuBarType, &err);
        // The bar did not become a resource and is not in work.added, so it must be freed here.
        if (!barId) {
            TbxDisposeHandle(bar);
            return err;
        }
        work.added.push_back(bar);
        std::memcpy(TbxDeref(work.list) + 2 + 2 * b, &barId, 2);
        gStructure.menuBars.push_back({barId, bar});
        // Counting from 1 puts the first menu's id at 12 and its four-byte handle at 14.
        for (int16_t i = 1; i <= menus; ++i) {
            int16_t menuId = ConvertMenu(in, work, &err);
            if (!menuId) return err;
            Handle menu = work.added.back();
            std::memcpy(TbxDeref(bar) + 6 + 6 * i, &menuId, 2);
            std::memcpy(TbxDeref(bar) + 8 + 6 * i, &menu, 4);
        }
        // The menu entries were written after the bar had been added, so it is marked again for
        // the file to receive them.
        MarkResourceChanged(bar);
    }
    TbxUnlockHandle(old);
    // The older resource goes only once each bar and menu has been converted, so a failure before
    // this point leaves it in the file.
    RemoveAndDispose(old);
    AddResource(work.list, kMenuBarListType, 0);
    if ((err = ResourceManagerError()) != noErr) return err;
    MarkResourceChanged(work.list);
    // Written out at once, so that the next open finds the new list and does not convert again.
    UpdateResourceFile(CurrentResourceFile());
    FlushAllVolumes();
    return noErr;
}

// Walks the older menu bar resource as its conversion reads it, without
// making anything: false when a count leads past its data.
bool OldMenuStreamIsSound(OldMenuReader& in) {
    // The count rule and the sizes skipped below must stay in step with ConvertOldMenuBars and
    // ConvertMenu, or this check would judge a different layout from the one converted.
    int16_t bars = 1;
    if (in.Left() > 1 && in.PeekShort() < 0) {
        int16_t v = 0;
        in.Short(&v);
        bars = int16_t(std::abs(int32_t(v)) - 1000);
        if (bars < 0) return false;
    }
    for (int16_t b = 0; b < bars; ++b) {
        int16_t menus = 0;
        if (!in.Short(&menus) || menus < 0 || !in.Bytes(nullptr, 8)) return false;
        for (int16_t m = 0; m < menus; ++m) {
            int16_t items = 0;
            if (!in.Short(&items) || items < 0 || !in.Bytes(nullptr, 16)) return false;
            // Covers the header, the items and the extra record in one step: two items take 18 +
            // 70 * 3 = 228 bytes.
            if (items > 0 && !in.Bytes(nullptr, kOldMenuHeaderSize + kOldMenuItemSize * (int32_t(items) + 1)))
                return false;
        }
    }
    return true;
}
} // namespace

void LoadMethodDirectory() {
    Handle directory = GetResource(kMethodDirectoryType, 0, 0);
    if (!directory) {
        ShowErrorText(kMethodContext, MissingError());
        gStructure.OpenFailed = 1;
        return;
    }
    gStructure.methodDirectory = directory;
    // The division rounds down, so a trailing partial entry is not counted: 100 bytes give 2
    // methods.
    gStructure.methodCount = TbxGetHandleSize(directory) / kMethodEntrySize;
    NoteMethodDirectoryChanged();
}

// The older resource takes precedence: if it exists it is converted and the new list is not looked
// up. Either way menuBars ends up with id and handle pairs in list order, or empty with OpenFailed
// set.
void LoadMenuBarDirectory() {
    gStructure.menuBars.clear();
    if (Handle old = GetResource(kOldMenuBarsType, 0, 0)) {
        BeginStructureRead(old);
        ConversionWork work;
        OSErr err = ConvertOldMenuBars(old, work);
        if (err != noErr) {
            // The conversion may already have removed and freed the older resource, so it is
            // unlocked only if the resource map still knows it.
            if (FindEntryByHandle(old)) TbxUnlockHandle(old);
            ShowErrorText(kMenuBarContext, err);
            gStructure.OpenFailed = 1;
            for (Handle added : work.added)
                RemoveAndDispose(added);
            // A list that never became a resource is plain memory and is freed directly.
            if (work.list && !FindEntryByHandle(work.list)) TbxDisposeHandle(work.list);
            gStructure.menuBars.clear();
            gStructure.menuBarList = 0;
        } else {
            gStructure.menuBarList = work.list;
        }
        EndStructureRead();
        return;
    }
    Handle list = GetResource(kMenuBarListType, 0, 0);
    if (!list) {
        ShowErrorText(kMenuBarContext, MissingError());
        gStructure.OpenFailed = 1;
        return;
    }
    gStructure.menuBarList = list;
    int16_t count = 0;
    if (TbxGetHandleSize(list) >= 2) std::memcpy(&count, TbxDeref(list), 2);
    // Stops at the stored count or at the end of the data, whichever comes first: a 6-byte list
    // yields two ids even if its count says 5. Each slot read adds an entry, so positions in
    // menuBars match the list.
    for (int16_t i = 0; i < count && 2 + 2 * (i + 1) <= TbxGetHandleSize(list); ++i) {
        int16_t id;
        std::memcpy(&id, TbxDeref(list) + 2 + 2 * i, 2);
        // An empty slot is looked up nowhere.
        gStructure.menuBars.push_back({id, id == -1 ? kNoBar : GetResource(kMenuBarType, id, 0)});
    }
}

// Changes nothing, so it can be asked before LoadMenuBarDirectory converts and removes the
// resource. Having no older resource counts as sound.
bool OldMenuBarsAreSound() {
    Handle old = GetResource(kOldMenuBarsType, 0, 0);
    if (!old) return true;
    // The block is not locked here; the walk allocates nothing that could move it.
    OldMenuReader in(reinterpret_cast<const uint8_t*>(TbxDeref(old)), TbxGetHandleSize(old),
                     StructureResourceRef && !IsResourceFileNative(StructureResourceRef));
    return OldMenuStreamIsSound(in);
}

bool IsDatabaseCompiled() {
    return CompiledCallbackPointer != nullptr || GetResource(MakeFourCharCode("MX86"), -1, 0) != 0;
}

uint8_t StructureBBox[kBBoxSize] = {};

void LoadStructureBBox() {
    // Cleared first, so a missing or short resource leaves zeros and not the box of a structure
    // opened earlier.
    std::memset(StructureBBox, 0, sizeof StructureBBox);
    Handle h = StructureResourceRef > 0 ? GetResource(MakeFourCharCode("BBOX"), 0, 0) : 0;
    if (h && TbxGetHandleSize(h) >= kBBoxSize) std::memcpy(StructureBBox, TbxDeref(h), kBBoxSize);
    // The resource is optional, so a failed lookup must not linger as an error.
    gUtil.LastToolboxError = noErr;
}
