// The "SuscribHotLink" dialog: a plug-in that subscribes without naming a
// hot link lets the user choose one. Each line shows the link's name at the
// left and its publisher's key as four characters at the right.
#include "engine/forms/runtime/HotLinks.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Presentation.h"

#include <cstring>

namespace {

// Offers the published links in a modal list and returns the number of the one chosen, or 0.
// ChooseHotLinkInDialog walks the links, keeps those whose key passes IsAllowed, and stores each
// link's number as its item's reference. DrawLinkLine gets to the link again through that
// reference whenever a line is drawn, and draws nothing if it no longer names one. The list is
// built before the dialog opens and disposed of after it closes.
void DrawLinkLine(HierLineDrawRecord* record) {
    if (!record || !record->item) return;
    const HotLinkRecord* link = HotLinkAt(HierItemPtr(record->item)->reference);
    if (!link) return;
    uint8_t name[32];
    std::memcpy(name, link->name, sizeof name);
    TbxMoveTo(record->textPosition.h, record->textPosition.v);
    TbxDrawString(name);
    uint8_t key[5] = {4};
    // The highest byte comes first whatever the machine's byte order: key 0x41424344 is drawn as
    // ABCD.
    for (int i = 0; i < 4; ++i) key[1 + i] = uint8_t(uint32_t(link->key) >> (24 - 8 * i));
    TbxMoveTo(int16_t(record->lineRect.right - TbxStringWidth(key) - 4), record->textPosition.v);
    TbxDrawString(key);
    if (record->highlighted) HighlightRect(&record->lineRect, true, false);
}

// A null or empty list of keys means no restriction, not that nothing matches.
bool IsAllowed(int32_t key, const int32_t* allowed, int32_t count) {
    if (!allowed || count <= 0) return true;
    for (int32_t i = 0; i < count; ++i)
        if (allowed[i] == key) return true;
    return false;
}

} // namespace

int32_t ChooseHotLinkInDialog(const int32_t* allowedKeys, int32_t allowedCount) {
    HierList list{};
    InitHierList(&list, 0, 255);
    int32_t lines = 0;
    for (int32_t n = 1; n <= gHotLinks.count; ++n) {
        const HotLinkRecord* link = HotLinkAt(n);
        if (!IsAllowed(link->key, allowedKeys, allowedCount)) continue;
        uint8_t name[32];
        std::memcpy(name, link->name, sizeof name);
        HierItem item = AppendHierListItem(&list, name, 0, 0, n, DrawLinkLine, 1, 0, 0, &list.firstItem,
                                           &list.lastItem);
        if (!item) {
            DisposeHierList(&list);
            return 0;
        }
        HierItemPtr(item)->reference = n;
        ++lines;
    }
    int32_t chosen = 0;
    if (DialogContext* dialog = OpenDialogForm("SuscribHotLink", nullptr, 1, 0, 0, nullptr, 0)) {
        SetDialogNumber(dialog, "ListLink", HierListRef(&list));
        if (lines == 0) SetDialogVariableEnabled(dialog, "bOk", 0);
        // Cancelled starts at 1, so a process abort that ends the loop before the dialog has
        // stored an answer counts as no choice.
        uint8_t ending[32] = {0}, cancelled = 1;
        for (;;) {
            const int16_t ended = RunDialogModal(dialog, ending, &cancelled);
            const ProcessRecord* process = CurrentProcessRecord();
            if (ended || (process && process->abort)) break;
        }
        int32_t reference = 0;
        // The reference is the link number stored with the item; it is looked up again because the
        // list may have shrunk while the dialog ran.
        if (!cancelled && GetDialogListSelection(dialog, "ListLink", &reference, nullptr, nullptr) &&
            HotLinkAt(reference))
            chosen = reference;
        CloseDialogForm(dialog);
    }
    DisposeHierList(&list);
    return chosen;
}
