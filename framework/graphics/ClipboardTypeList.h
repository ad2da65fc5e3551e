// ClipboardTypeList: the process-wide list of the clipboard types the
// application can paste, each with a use count, in the order of their first
// registration ('TEXT' and 'PICT' from the start). Refresh notes which of them
// the clipboard holds now, so a view can enable its paste command and pick
// the first type it understands.
#pragma once

#include "framework/foundation/LinkedList.h"
#include "framework/foundation/RootObject.h"

// One registered type.
struct ClipboardTypeEntry {
    FourCharCode type;
    int16_t useCount;
    uint8_t available; // the clipboard held the type at the last Refresh
};

class ClipboardTypeList : public RootObject {
public:
    ClipboardTypeList();
    ~ClipboardTypeList() override;

    virtual void Register(FourCharCode type);
    // At a use count of 0 the entry goes; an unknown type is ignored.
    virtual void Unregister(FourCharCode type);
    // The number of entries whose type the clipboard holds now.
    virtual int32_t Refresh();
    // The type of the n-th available entry (1-based), 0 when none.
    virtual FourCharCode GetAvailableType(int32_t n);
    virtual bool IsOnClipboard(FourCharCode type);

private:
    // The entries, owned: removing one with keep false frees it.
    class EntryList final : public LinkedList {
    public:
        EntryList() : LinkedList(-1) {}
        bool CompareItems(const void* a, const void* b) override { return ItemValue(a) == ItemValue(b); }
        void DisposeItem(const void* item) override;
    };

    ClipboardTypeEntry* EntryAt(int32_t n);
    int32_t IndexOf(FourCharCode type);

    EntryList entries_;
};
