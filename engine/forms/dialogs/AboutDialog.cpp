// The application menu and its About command: the application's own About
// method when it named one, else the engine's "About" dialog listing every
// table with its record count and the current user's access to it.
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/services/Help.h"

#include "engine/services/EngineMenus.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/Forms.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/MethodTables.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/services/Printing.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/lang/text/NumberFormats.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/FrameMessages.h"
#include "platform/toolbox/Presentation.h"

#include <cstring>

namespace {

constexpr int16_t kHelpMenu = -16490;
constexpr int16_t kSmallIcons = 256;
// The small icons of the access columns: the first three groups (load,
// save, create) when the user belongs to them, the fourth (delete), and
// the icon of a group the user is not in.
constexpr int16_t kGroupIcons[3] = {33, 34, 35};
constexpr int16_t kFourthGroupIcon = 36, kNotInGroupIcon = 37;
constexpr int kAccessGroups[4] = {kLoadAccessGroup, kSaveAccessGroup, kCreateAccessGroup, kDeleteAccessGroup};

uint8_t gAboutRunning = 0;

// Runs the application's About method in the process, as a menu method.
void RunAboutMethod(int16_t position) {
    const uint8_t* entry = TbxDeref(gStructure.methodDirectory) + kMethodEntrySize * (position - 1);
    int16_t resource = 0;
    std::memcpy(&resource, entry + kMethodResourceOffset, 2);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    ProcessRecord* process = CurrentProcessRecord();
    if (process) process->aboutMethodRunning = 1;
    LoadFormCompanionResource(resource);
    Handle lines = gForms.companionList;
    int16_t count = gForms.companionCount;
    gForms.companionList = 0;
    gForms.companionCount = 0;
    PushMethodCall(position, 0);
    CallMethod(lines, count, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, resource);
    PopCallChain();
    DisposeHandleList(&lines, &count);
    if ((process = CurrentProcessRecord())) process->aboutMethodRunning = 0;
    EndPrintJobIfOwner();
    CloseProcessWindowsToLevel(1);
    UnloadAllCurrentRecords();
    SetCurrentPort(port);
}

void ShowAboutDialog() {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    DialogContext* dialog = NewDialogContext();
    if (!dialog) return;
    HierList list{};
    const Rect standard{};
    if (DialogContext* open = OpenDialogForm("About", &standard, 1, 5, 0, dialog, 0)) {
        BeginDialogUpdate(open);
        FillAboutTableList(open, &list);
        EndDialogUpdate(open);
        uint8_t ending[32] = {0}, cancelled = 0;
        while (!RunDialogModal(open, ending, &cancelled)) {
            const ProcessRecord* process = CurrentProcessRecord();
            if (process && process->abort) break;
        }
        DisposeHierList(&list);
        CloseDialogForm(open);
    } else {
        DisposeDialogContext(dialog);
    }
    SetCurrentPort(port);
}

} // namespace

bool IsAboutRunning() { return gAboutRunning != 0; }

void AboutTableLineProc(HierLineDrawRecord* record) {
    if (!record || !record->list || !record->item) return;
    const int16_t table = HierItemPtr(record->item)->number;
    const int16_t h = record->textPosition.h, v = record->textPosition.v;
    const int16_t width = int16_t(record->list->contentRect.right - record->list->contentRect.left);
    uint8_t text[256];
    GetTableName(table, text);
    TbxMoveTo(h, v);
    DrawPStringTruncated(text, int16_t(width - 114));
    NumberText count;
    LongToNumberText(CountRecordsInTable(table), &count);
    TbxMoveTo(int16_t(h + width - 77 - TbxStringWidth(count.text)), v);
    TbxDrawString(count.text);
    for (int k = 0; k < 4; ++k) {
        const bool member = IsCurrentUserInGroup(TableAccessGroup(table, kAccessGroups[k]));
        const int16_t icon = !member ? kNotInGroupIcon : k < 3 ? kGroupIcons[k] : kFourthGroupIcon;
        PlotSmallIcon(kSmallIcons, icon, Point{int16_t(v - 16), int16_t(h + width - 64 + 16 * k)}, 1);
    }
    if (record->highlighted) HighlightRect(&record->lineRect, true, false);
}

void FillAboutTableList(DialogContext* dialog, HierList* list) {
    InitHierList(list, 0, 31);
    list->inEngineDialog = 0;
    for (int16_t table = 1; table <= GetTableCount(); ++table) {
        uint8_t name[256];
        GetTableName(table, name);
        AppendHierListItem(list, name, table, 0, 0, AboutTableLineProc, 1, 1, 0, &list->firstItem, &list->lastItem);
    }
    list->minLineHeight = 16;
    SetDialogNumber(dialog, "List1", HierListRef(list));
}

void DoAbout() {
    ProcessRecord* process = CurrentProcessRecord();
    ShowPendingDebugWindow(process ? process->currentLanguageWindow : nullptr);
    if (gAboutRunning || (process && process->inDialog)) return;
    gAboutRunning = 1;
    if (!process || !process->aboutMethodRunning) {
        const uint8_t* name = gEngineMenus.aboutMethodName;
        int16_t position = name[0] ? FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), name)
                                   : int16_t(0);
        if (position > 0)
            RunAboutMethod(position);
        else if (GetTableCount() > 0)
            ShowAboutDialog();
    }
    gAboutRunning = 0;
}

bool HandleApplicationMenuChoice(int32_t menuChoice) {
    const int16_t menu = int16_t(menuChoice >> 16), item = int16_t(menuChoice & 0xFFFF);
    if (menu == 1) {
        // The other items would open desk accessories, which do not exist.
        if (item == 1) DoAbout();
        return true;
    }
    if (menu == kHelpMenu) {
        HandleHelpMenuChoice(menuChoice);
        return true;
    }
    if (menu == kEngineFileMenuId) {
        // Quit goes the way of the window's close box: the request to quit
        // that the user process acts on, whatever form is in front.
        if (item == 1) TbxPostMenuCommand(kQuitMenuCommand);
        TbxHiliteMenu(0);
        return true;
    }
    return false;
}
