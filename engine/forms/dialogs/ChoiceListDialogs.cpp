// The two dialogs over a stored choice list: choosing one of its values
// ("GetEnumList") and editing it line by line ("ModifyEnumList").
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/forms/dialogs/Dialogs.h"

#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/ProcessWindows.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <cstring>

namespace {

// Runs two modal forms over one stored choice list: one returns the text of the line picked, the
// other edits the lines and saves them back. Both open through the same helper, which loads the
// list into a HierList on the caller's stack and gives the dialog only a reference to it in
// "MyEnumList". That list has to outlive the open form, so the form is closed first and the list
// disposed after it. The key filter can end either dialog early, and the chooser can hand over to
// the editor once its own form is gone.
constexpr uint8_t kTab = 9;
constexpr int16_t kDoubleClickEvent = 13;
const uint8_t kEmpty[1] = {0};

// The list's name from its table entry (empty when the table lacks it).
void ChoiceListName(int16_t number, uint8_t* name) {
    name[0] = 0;
    if (int16_t position = FindChoiceListIndex(number)) GetChoiceListName(name, position);
}

// A dialog that follows its window's size and never gets smaller than it
// opened.
void FollowWindowSize(DialogContext* dialog) {
    // The flag is set in each case, while the minimum needs both a window and a form record. It is
    // the size at the moment of the call: a port running from 10 to 310 across gives a minimum
    // width of 300.
    dialog->form.followWindowSize = 1;
    WindowPtr window = GetDialogWindow(dialog);
    Handle form = dialog->form.pageContainer;
    if (!window || !form) return;
    auto* record = TbxDerefAs<FormRecord>(form);
    record->minWidth = int16_t(window->portRect.right - window->portRect.left);
    record->minHeight = int16_t(window->portRect.bottom - window->portRect.top);
}

// The text of the list's selected item, at most 80 characters (empty when
// none is selected).
void SelectedText(HierList* list, uint8_t* text) {
    text[0] = 0;
    HierItem item = GetSelectedHierListItem(list);
    if (!item) return;
    const uint8_t* source = HierItemPtr(item)->text;
    text[0] = source[0] > 80 ? 80 : source[0];
    std::memcpy(text + 1, source + 1, text[0]);
}

// A new empty line the user types into.
HierItem NewEmptyItem(HierList* list) {
    // The item is created loose: it belongs to no chain until LinkAfter or LinkAtHead puts it in
    // one. The result is 0 when no item could be made.
    HierItem item = NewHierListItem(list, kEmpty, -1, 0, 0, nullptr, 1, 1, 0);
    if (!item) return 0;
    HierListItem* p = HierItemPtr(item);
    p->enterable = 1;
    p->picture = 0;
    p->reference = 0;
    return item;
}

// Links the item after another one, in that one's chain.
void LinkAfter(HierList* list, HierItem after, HierItem item) {
    HierListItem* a = HierItemPtr(after);
    HierListItem* p = HierItemPtr(item);
    p->next = a->next;
    // Taking depth and parent from the neighbour makes the new item its sibling, even inside a
    // sublist.
    p->depth = a->depth;
    p->parent = a->parent;
    HierItemPtr(after)->next = item;
    // Only the end of the top-level chain is recorded in lastItem, so appending within a sublist
    // leaves it alone.
    if (list->lastItem == after) list->lastItem = item;
    list->changed = 1;
}

// Puts the item first in the top-level chain. In an empty list it also becomes the last item,
// which keeps both ends valid.
void LinkAtHead(HierList* list, HierItem item) {
    HierItemPtr(item)->next = list->firstItem;
    list->firstItem = item;
    if (!list->lastItem) list->lastItem = item;
    list->changed = 1;
}

// Shows the item selected and starts typing into it in place.
void EditNewItem(DialogContext* dialog, HierList* list, HierItem item) {
    RebuildHierListLines(list);
    SelectHierListItem(list, item, false, -1);
    StoreChoiceListInDialog(dialog, list);
    EditDialogHierListItem(dialog, "MyEnumList");
}

// Opens one of the two forms for list number (next window of the registry
// kind) with its name in "mess0" and the list in "MyEnumList"; none when
// the list has no resource or the form cannot open (the dialog does not
// run without a window).
DialogContext* OpenChoiceListDialog(const char* form, int16_t kind, int16_t number, HierList* list) {
    uint8_t name[256] = {0}, notFound = 0;
    int16_t id = number;
    // The name is empty here, so the lookup goes by number. It runs before a context is created,
    // so a missing list leaves nothing to undo.
    if (!GetChoiceListResource(name, &id, &notFound)) return nullptr;
    DialogContext* dialog = NewDialogContext();
    if (!dialog) return nullptr;
    SetNextWindowKind(kind);
    const Rect none{};
    DialogContext* open = OpenDialogForm(form, &none, 1, 0, 0, dialog, 0);
    if (!open) {
        DisposeDialogContext(dialog);
        return nullptr;
    }
    FollowWindowSize(open);
    BeginDialogUpdate(open);
    ChoiceListName(number, name);
    SetDialogText(open, "mess0", name);
    FillChoiceListDialogList(open, list, number);
    EndDialogUpdate(open);
    return open;
}

} // namespace

void FillChoiceListDialogList(DialogContext* dialog, HierList* list, int16_t number) {
    list->firstItem = 0;
    InitHierList(list, 0, 255);
    list->keepSublistLists = 1;
    list->inEngineDialog = 0;
    LoadChoiceList(number, list, true);
    SetDialogNumber(dialog, "MyEnumList", HierListRef(list));
}

void StoreChoiceListInDialog(DialogContext* dialog, HierList* list) {
    BeginDialogUpdate(dialog);
    SetDialogNumber(dialog, "MyEnumList", HierListRef(list));
    MarkDialogVariableChanged(dialog, "MyEnumList");
    EndDialogUpdate(dialog);
}

// Both endings set endOfEntry and differ in cancelled: Tab sets it, a double-click on "MyEnumList"
// clears it so that the selection is accepted. The event record may be null; the Tab test is
// skipped then.
void ChoiceListDialogKeyFilter(void* data, void* data2, const uint8_t* objectName, int16_t event, int16_t) {
    auto* dialog = static_cast<DialogContext*>(data);
    auto* record = static_cast<ToolboxEvent*>(data2);
    if (!dialog) return;
    if (record && record->kind == kKeyDown && (record->message & 0xFF) == kTab) {
        dialog->form.endOfEntry = 1;
        dialog->form.cancelled = 1;
    } else if (event == kDoubleClickEvent && objectName && NameEquals(objectName, "MyEnumList")) {
        dialog->form.endOfEntry = 1;
        dialog->form.cancelled = 0;
    }
}

// Returns true when the dialog was accepted, with the selected text in chosen. After "bModify" on
// an editable list the result is that of ModifyChoiceList instead, which empties chosen and fills
// it again.
bool ChooseFromChoiceList(int16_t, int16_t number, uint8_t* chosen) {
    chosen[0] = 0;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    HierList list{};
    DialogContext* open = OpenChoiceListDialog("GetEnumList", 8, number, &list);
    if (!open) {
        // A null result comes before FillChoiceListDialogList has initialised the list, so it is
        // disposed only if it proves live.
        if (IsLiveHierList(&list)) DisposeHierList(&list);
        SetCurrentPort(port);
        return false;
    }
    // Copied out because it is needed again after the list has been disposed.
    const bool editable = list.editable != 0;
    BeginDialogUpdate(open);
    SetDialogVariableEnabled(open, "GetEnumList", 0);
    if (!editable) SetDialogVariableEnabled(open, "bModify", 0);
    EndDialogUpdate(open);

    uint8_t ending[32] = {0}, cancelled = 1;
    // A run may return without ending the dialog, so it is run again until it is really over,
    // "bModify" was used or the process is aborted.
    for (;;) {
        int16_t ended = RunDialogModalWithParam(open, ending, &cancelled, ChoiceListDialogKeyFilter);
        const ProcessRecord* process = CurrentProcessRecord();
        if (ended || NameEquals(ending, "bModify") || (process && process->abort)) break;
    }
    const bool modify = NameEquals(ending, "bModify") && !cancelled;
    bool result = false;
    if (!cancelled) {
        GetDialogListSelection(open, "MyEnumList", nullptr, nullptr, chosen);
        result = true;
    }
    CloseDialogForm(open);
    DisposeHierList(&list);
    SetCurrentPort(port);
    if (modify && editable) {
        // The editor sets its number to -1 when the list is missing, so it gets a copy.
        int16_t edited = number;
        return ModifyChoiceList(&edited, chosen, 0, 0);
    }
    return result;
}

// Returns true only when the list was saved. The name receives the selected text on cancelling
// too. The number turns to -1 only if the list has no resource, not if the form fails to open.
bool ModifyChoiceList(int16_t* number, uint8_t* name, int32_t, int32_t) {
    SetCursorShape(nullptr, nullptr);
    name[0] = 0;
    uint8_t empty[256] = {0}, notFound = 0;
    int16_t id = *number;
    if (!GetChoiceListResource(empty, &id, &notFound)) {
        *number = -1;
        return false;
    }
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    HierList list{};
    DialogContext* open = OpenChoiceListDialog("ModifyEnumList", 4, *number, &list);
    if (!open) {
        if (IsLiveHierList(&list)) DisposeHierList(&list);
        SetCurrentPort(port);
        return false;
    }
    if (!list.firstItem) {
        if (HierItem item = NewHierListItem(&list, kEmpty, 0, 0, 0, nullptr, 1, 1, 0)) {
            LinkAtHead(&list, item);
            RebuildHierListLines(&list);
            SelectHierListItem(&list, item, false, -1);
            StoreChoiceListInDialog(open, &list);
        }
    }

    uint8_t ending[32] = {0}, cancelled = 1, text[256];
    int16_t ended = 0;
    bool refresh = false;
    while (!ended) {
        ended = RunDialogModalWithParam(open, ending, &cancelled, ChoiceListDialogKeyFilter);
        const ProcessRecord* process = CurrentProcessRecord();
        if (process && process->abort) ended = 1;
        SetDialogVariableEnabled(open, "bAppend", 1);
        if (NameEquals(ending, "bInsert")) {
            ReleaseDialogListReference(open, &list);
            HierItem item = NewEmptyItem(&list);
            if (!item) continue;
            RebuildHierListLines(&list);
            int16_t line = list.selectedLine;
            if (line < 2 || line > list.lineCount) {
                LinkAtHead(&list, item);
            } else {
                LinkAfter(&list, GetHierListLineItem(&list, int16_t(line - 1)), item);
            }
            EditNewItem(open, &list, item);
        } else if (NameEquals(ending, "bSort")) {
            BeginDialogUpdate(open);
            SortHierList(&list, true);
            StoreChoiceListInDialog(open, &list);
            EndDialogUpdate(open);
            refresh = true;
        } else if (NameEquals(ending, "bDelete")) {
            ReleaseDialogListReference(open, &list);
            if (HierItem item = GetSelectedHierListItem(&list)) DeleteHierListItem(&list, item, true);
            RebuildHierListLines(&list);
            StoreChoiceListInDialog(open, &list);
            refresh = true;
        } else if (NameEquals(ending, "bAppend")) {
            ReleaseDialogListReference(open, &list);
            HierItem item = NewEmptyItem(&list);
            if (!item) continue;
            RebuildHierListLines(&list);
            // The last shown line may lie in an open sublist, and the new item then joins that
            // sublist.
            HierItem last = list.lineCount > 0 ? GetHierListLineItem(&list, list.lineCount) : 0;
            if (last)
                LinkAfter(&list, last, item);
            else
                LinkAtHead(&list, item);
            EditNewItem(open, &list, item);
        }
        // Sorting and deleting can change which text is selected, so "EnumList" is refreshed after
        // them as well.
        if (NameEquals(ending, "EnumList") || refresh) {
            SelectedText(&list, text);
            SetDialogText(open, "EnumList", text);
            refresh = false;
        }
    }
    // A line still being typed into keeps what was typed.
    ReleaseDialogListReference(open, &list);
    SelectedText(&list, name);
    bool saved = false;
    if (!cancelled) saved = SaveChoiceList(*number, &list) == noErr;
    CloseDialogForm(open);
    DisposeHierList(&list);
    SetCurrentPort(port);
    CompactMemory();
    return saved;
}
