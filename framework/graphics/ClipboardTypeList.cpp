/*
 * Keeps use-counted clipboard types as heap entries whose pointers are stored in the list as
 * integers. Refresh records which types are present, and GetAvailableType answers from that
 * record, so it is only as fresh as the last Refresh.
 */
#include "framework/graphics/ClipboardTypeList.h"

#include "framework/foundation/Clipboard.h"

void ClipboardTypeList::EntryList::DisposeItem(const void* item) {
    delete reinterpret_cast<ClipboardTypeEntry*>(ItemValue(item));
}

ClipboardTypeList::ClipboardTypeList() {
    Register(kClipboardText);
    Register(kClipboardPicture);
}

// Clears the list while EntryList still exists, so that its DisposeItem frees the entries.
ClipboardTypeList::~ClipboardTypeList() { entries_.RemoveAll(false); }

ClipboardTypeEntry* ClipboardTypeList::EntryAt(int32_t n) {
    return reinterpret_cast<ClipboardTypeEntry*>(ItemValue(entries_.GetAt(n)));
}

int32_t ClipboardTypeList::IndexOf(FourCharCode type) {
    for (int32_t i = 1; i <= entries_.GetCount(); ++i)
        if (EntryAt(i)->type == type) return i;
    return 0;
}

void ClipboardTypeList::Register(FourCharCode type) {
    if (int32_t i = IndexOf(type)) {
        ++EntryAt(i)->useCount;
        return;
    }
    intptr_t item = reinterpret_cast<intptr_t>(new ClipboardTypeEntry{type, 1, 0});
    entries_.AddLast(&item);
}

void ClipboardTypeList::Unregister(FourCharCode type) {
    int32_t i = IndexOf(type);
    // An unknown type has index 0, which stops the test before any entry is touched.
    if (i && --EntryAt(i)->useCount <= 0) entries_.RemoveAt(i, false);
}

int32_t ClipboardTypeList::Refresh() {
    int32_t available = 0;
    for (int32_t i = 1; i <= entries_.GetCount(); ++i) {
        ClipboardTypeEntry* e = EntryAt(i);
        e->available = IsOnClipboard(e->type) ? 1 : 0;
        available += e->available;
    }
    return available;
}

FourCharCode ClipboardTypeList::GetAvailableType(int32_t n) {
    for (int32_t i = 1; i <= entries_.GetCount(); ++i) {
        ClipboardTypeEntry* e = EntryAt(i);
        // n drops only at available entries, so it counts those and not list positions.
        if (e->available && --n == 0) return e->type;
    }
    return 0;
}

// Without the leading "::" the method would call itself.
bool ClipboardTypeList::IsOnClipboard(FourCharCode type) { return ::IsOnClipboard(type); }
