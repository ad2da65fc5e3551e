// The "Select Record" dialog: the records that matched a value typed into a
// related field, one line each, from which the user picks one.
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/ProcessWindows.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/lang/text/NumberFormats.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>

namespace {

constexpr int32_t kMostLines = 1000;
constexpr int16_t kWarningList = 852, kWarningItem = 51;
constexpr int16_t kListFontSize = 9;

// The lookup whose lines the list draws (dialogs of this kind may nest).
const SelectRecordLookup* gDrawnLookup = nullptr;

void DrawLine(HierLineDrawRecord* record) {
    if (!gDrawnLookup || !record || !record->item) return;
    DrawSelectRecordLine(gDrawnLookup, HierItemPtr(record->item)->reference, &record->lineRect,
                         record->textPosition, record->highlighted != 0);
}

// Return typed while the list has the focus accepts its selected line.
void SelectRecordKeys(void* data, void* data2, const uint8_t*, int16_t, int16_t) {
    auto* dialog = static_cast<DialogContext*>(data);
    auto* event = static_cast<ToolboxEvent*>(data2);
    if (!dialog || !event || event->kind != kKeyDown || (event->message & 0xFF) != 13) return;
    if (!IsDialogFocusVariable(dialog, "tRecords")) return;
    dialog->form.endOfEntry = 1;
    dialog->form.cancelled = 0;
}

// How each object follows the window's width, which the columns decide
// rather than the form: the title, the list and the warning stretch, the
// count and the buttons keep to the right edge.
constexpr uint8_t kMovesAcross = 1, kGrowsAcross = 2;
constexpr struct {
    const char* name;
    uint8_t options;
} kWidthFollowers[] = {{"vTitre", kGrowsAcross},   {"vNbRecords", kMovesAcross}, {"tRecords", kGrowsAcross},
                       {"vWarning", kGrowsAcross}, {"bCancel", kMovesAcross},    {"bOK", kMovesAcross}};

// Fits the form's objects to the window's width, now and when the user
// resizes the window.
void FollowWindowWidth(DialogContext* dialog) {
    WindowPtr window = GetDialogWindow(dialog);
    Handle form = dialog->form.pageContainer;
    if (!window || !form || FormObjectOf(form)->type != kFormRecordType) return;
    int16_t width = 0, height = 0;
    GetDialogWindowSize(form, nullptr, &width, &height);
    const int16_t dh = int16_t((window->portRect.right - window->portRect.left) - width);
    const int16_t lastPage = FormObjectAs<FormRecord>(form)->lastPage;
    const Rect content{0, 0, height, width};
    for (int16_t page = 0; page <= lastPage; ++page) {
        Handle chain = FormObjectAs<FormRecord>(form)->pages[page].first;
        for (Handle object = chain; object; object = FormObjectOf(object)->next) {
            if (FormObjectOf(object)->type != kActiveObjectType) continue;
            for (const auto& follower : kWidthFollowers)
                if (NameEquals(FormObjectAs<ActiveObjectRecord>(object)->variableName, follower.name))
                    FormObjectOf(object)->resizingOptions = follower.options;
        }
        if (dh && chain) ResizeFormObjects(chain, dh, 0, &content);
    }
    dialog->form.followWindowSize = 1;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    TbxSetPort(window);
    TbxInvalRect(&window->portRect);
    if (port) TbxSetPort(port);
}

} // namespace

int32_t RunSelectRecordDialog(SelectRecordLookup* lookup) {
    Handle definition = GetTableDefinition(lookup->table);
    if (!definition) return -1;
    GrafPtr port = nullptr;
    TbxGetPort(&port);

    HierList list{};
    InitHierList(&list, 0, 255);
    const int32_t lines = std::min(lookup->count, kMostLines);
    static const uint8_t kEmpty[1] = {0};
    for (int32_t position = 1; position <= lines; ++position) {
        // The position is also the item's object reference, which is what
        // the dialog's list selection answers.
        HierItem item = AppendHierListItem(&list, kEmpty, 0, 0, position, DrawLine, 1, 0, 0, &list.firstItem,
                                           &list.lastItem);
        if (!item) {
            DisposeHierList(&list);
            return -1;
        }
        HierItemPtr(item)->reference = position;
    }

    const int16_t charWidth = SelectRecordCharWidth(kListFontSize);
    lookup->firstWidth = SelectRecordColumnWidth(definition, lookup->relatedField, charWidth);
    int16_t second =
        lookup->shownField == lookup->relatedField ? 0 : SelectRecordColumnWidth(definition, lookup->shownField, charWidth);
    Rect area{}, rect{};
    GetMainWindowBounds(&area, false);
    PlaceSelectRecordWindow(&area, SelectRecordWindowWidth(lookup->firstWidth, second), &rect);

    DialogContext* dialog = NewDialogContext();
    if (!dialog) {
        DisposeHierList(&list);
        return -1;
    }
    uint8_t title[256], warning[256];
    GetTableTitle(definition, title);
    GetIndexedString(warning, kWarningList, kWarningItem);
    NumberText count;
    LongToNumberText(lookup->count, &count);
    dialog->limitNumber = -2;
    SetNextWindowKind(4);

    const SelectRecordLookup* outer = gDrawnLookup;
    gDrawnLookup = lookup;
    int32_t chosen = -1;
    if (DialogContext* open = OpenDialogForm("Select Record", &rect, 1, 0, 0, dialog, 0)) {
        FollowWindowWidth(open);
        // The list has the keyboard from the start, as the user of such a
        // dialog expects: Return accepts its selected line without a click
        // in it first, and Tab comes back to it. The entry moves there when
        // the update below ends.
        static const uint8_t kRecordsName[] = "\010tRecords";
        if (Handle records = FindVariableObjectByName(open->form.pageContainer, kRecordsName)) {
            FormObjectAs<ActiveObjectRecord>(records)->focusFlag2 = 1;
            open->form.pendingGotoObject = records;
        }
        BeginDialogUpdate(open);
        SetDialogText(open, "vTitre", title);
        SetDialogText(open, "vNbRecords", count.text);
        if (lookup->count > kMostLines) SetDialogText(open, "vWarning", warning);
        SetDialogNumber(open, "tRecords", HierListRef(&list));
        EndDialogUpdate(open);
        uint8_t ending[32] = {0}, cancelled = 1;
        int16_t ended = 0;
        for (;;) {
            ended = RunDialogModalWithParam(open, ending, &cancelled, SelectRecordKeys);
            const ProcessRecord* process = CurrentProcessRecord();
            if (ended || (process && process->abort)) break;
        }
        if (ended && !cancelled) {
            int32_t reference = 0;
            if (GetDialogListSelection(open, "tRecords", &reference, nullptr, nullptr) && reference >= 1 &&
                reference <= lines)
                chosen = GetSelectedRecordNumber(reference - 1, lookup->table);
        }
        // A field entry waiting on this lookup is refused when the user
        // declined to choose.
        if (chosen < 0 && gRelatedLookup.pending) gRelatedLookup.cancelled = true;
        CloseDialogForm(open);
    } else {
        DisposeDialogContext(dialog);
    }
    gDrawnLookup = outer;
    DisposeHierList(&list);
    SetCurrentPort(port);
    return chosen;
}
