// The formula editor: "Calc Editor", in which the user writes a formula
// with lists of fields and routines to insert from, sees its check message
// while typing, and loads and saves its text as a formula document.
#include "engine/tools/editors/FormulaEditor.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/services/Progress.h"
#include "engine/services/EngineResources.h"
#include "engine/services/TextTables.h"
#include "engine/db/DataFile.h"
#include "engine/db/FileLocations.h"
#include "engine/db/Structure.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/core/MethodTables.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/plugins/PluginHost.h"
#include "engine/tools/editors/QueryEditor.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/CommandMenus.h"
#include "engine/forms/text/FieldLists.h"
#include "engine/lang/text/FormulaText.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// The field list choice, kept from one dialog to the next: the constructor starts from it unless
// the kind is 4, and the destructor stores the dialog's choice back.
int32_t FormulaEditorListKind = 2;

namespace {

constexpr int16_t kValueDisplayTexts = 852, kRoutineListByName = 36;
constexpr int16_t kFormulaPrompts = 31;
constexpr int16_t kFormulaUnreadable = 39, kFormulaUnwritable = 40;
constexpr int16_t kThemeMenu = 992;
constexpr FourCharCode kCommandFilterType = MakeFourCharCode("EnCm");
constexpr int16_t kCommandFilterId = 128;
constexpr FourCharCode kPluginThemeNames = MakeFourCharCode("THM#");
constexpr int kLastNameMax = 64;
// The greatest length the signed 16-bit word at the start of a formula document can hold.
constexpr int32_t kLargestFormulaText = 32767;

// What a line of "tRoutines" stands for (the high word of its object
// reference; a group's plug-in in the low word); its number is the theme,
// command, method position, routine or group.
enum : int16_t { kThemeItem = 1, kCommandItem = 2, kMethodItem = 3, kRoutineItem = 4, kGroupItem = 5 };

// Makes a length-prefixed string, cut to 255 bytes; out must have room for 256.
void PText(const std::string& text, uint8_t* out) {
    const size_t n = std::min<size_t>(text.size(), 255);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text.data(), n);
}

// The command filter: one byte a command, 0 refusing it (byte 0: the
// plug-in routines); a command past its end is refused; without it every
// command is allowed.
bool CommandAllowed(int16_t command) {
    Handle filter = TbxGetResource(kCommandFilterType, kCommandFilterId);
    if (!filter) return true;
    return command >= 0 && command < TbxGetHandleSize(filter) && TbxDeref(filter)[command] != 0;
}

HierItem AppendItem(HierList* list, const uint8_t* text, int16_t kind, int16_t number, int32_t plugin) {
    // The kind goes into the high word and the plug-in into the low word: kind 5 with plug-in 3
    // gives 0x50003. RoutineItemKind takes the kind out again.
    HierItem item = AppendHierListItem(list, text, number, 0, kind << 16 | plugin, nullptr, 1, 0, 0,
                                       &list->firstItem, &list->lastItem);
    if (item) HierItemPtr(item)->reference = number;
    return item;
}

// Group n (from 1) of a plug-in: its name in the plug-in's theme names.
void PluginGroupName(const PluginEntry* plugin, int16_t group, uint8_t* out) {
    // Set first, so that each early return below leaves an empty name.
    out[0] = 0;
    const int16_t saved = TbxCurResFile();
    // The plug-in's own resource file is current only for this one lookup; the previous file is
    // back before any return.
    if (plugin->resFile > 0) TbxUseResFile(plugin->resFile);
    Handle names = TbxGetResource(kPluginThemeNames, plugin->bundleId);
    TbxUseResFile(saved);
    if (!names || TbxGetHandleSize(names) < 2) return;
    const uint8_t* p = TbxDeref(names);
    const int32_t size = TbxGetHandleSize(names);
    // The block holds a big-endian count and then length-prefixed names one after another. With
    // the bytes 0, 2, 3, A, B, C, 1, D the second name starts at offset 6 and is D.
    const int16_t count = int16_t(p[0] << 8 | p[1]);
    int32_t at = 2;
    for (int16_t k = 1; k <= count && at < size; ++k) {
        const uint8_t length = p[at];
        // A name that would run past the end of the block ends the search.
        if (at + 1 + length > size) return;
        if (k == group) {
            std::memcpy(out, p + at, size_t(length) + 1);
            return;
        }
        at += 1 + length;
    }
}

// The routines of a plug-in group: their numbers in the routine table.
std::vector<int16_t> GroupRoutines(const PluginEntry* plugin, int16_t group) {
    std::vector<int16_t> routines;
    if (!plugin->themeLists || group < 1 || group > plugin->themeCount) return routines;
    Handle list = 0;
    // themeLists holds one 4-byte handle for each group, groups counting from 1. Each of those
    // lists is a 16-bit count followed by 16-bit routine numbers.
    std::memcpy(&list, TbxDeref(plugin->themeLists) + 4 * (group - 1), 4);
    if (!list || TbxGetHandleSize(list) < 2) return routines;
    int16_t count = 0;
    std::memcpy(&count, TbxDeref(list), 2);
    // Bounded by the block's real size as well as by its count: a list of 6 bytes yields two
    // routines at most, whatever count it declares.
    for (int16_t i = 0; i < count && 2 + 2 * (i + 1) <= TbxGetHandleSize(list); ++i) {
        int16_t routine = 0;
        std::memcpy(&routine, TbxDeref(list) + 2 + 2 * i, 2);
        routines.push_back(routine);
    }
    return routines;
}

// Routine numbers count from 1; a number outside the table gives null. The pointer leads into a
// handle's block, which can move, so use it at once and do not keep it.
const PluginCommandEntry* RoutineEntry(int16_t routine) {
    const PluginRoutineTables& t = GetPluginRoutineTables();
    if (!t.routines || routine < 1 || routine > t.routineCount) return nullptr;
    return reinterpret_cast<const PluginCommandEntry*>(TbxDeref(t.routines)) + (routine - 1);
}

// A pop-up menu of names at the mouse; the chosen item (0 none).
int16_t PopUpNames(const std::vector<std::vector<uint8_t>>& names) {
    static const uint8_t kNoTitle[1] = {0};
    Handle menu = TbxNewMenu(kThemeMenu, kNoTitle);
    if (!menu) return 0;
    for (size_t i = 0; i < names.size(); ++i) {
        // The item is added as a blank and named afterwards, because TbxAppendMenu would take some
        // characters of a name as menu commands instead of showing them.
        TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>("\x01 "));
        TbxSetMenuItemText(menu, int16_t(i + 1), names[i].data());
    }
    TbxInsertMenu(menu, kHierarchicalMenu);
    Point mouse{};
    TbxGetMouse(&mouse);
    // The mouse position comes in the window's coordinates, while the pop-up needs those of the
    // screen.
    TbxLocalToGlobal(&mouse);
    const int32_t choice = TbxPopUpMenuSelect(menu, mouse.v, mouse.h, 1);
    TbxDeleteMenu(kThemeMenu);
    TbxDisposeMenu(menu);
    // The low word of the choice is the item number, the high word the menu.
    return int16_t(choice & 0xFFFF);
}

int16_t RoutineItemKind(HierItem item) { return int16_t(HierItemPtr(item)->objectRef >> 16); }

// Copies the length byte along with the characters, so the vector's data is itself a
// length-prefixed string.
std::vector<uint8_t> Name(const uint8_t* text) { return std::vector<uint8_t>(text, text + text[0] + 1); }

} // namespace

// Rebuilds the list from nothing, in this order: commands, project methods, plug-in groups, and
// plug-in routines that belong to no group. Each line carries the kind and number that
// InsertChosenRoutine needs to find its text.
void FillRoutineList(HierList* list, bool byTheme, int32_t kind) {
    ClearHierList(list);
    const TextTables& tables = GetTextTables();
    uint8_t text[256];
    if (byTheme) {
        for (int32_t category = 1; category <= CommandCategoryCount(); ++category) {
            const int32_t row = CommandCategoryRow(category);
            // A category gets a line only if the filter allows at least one of its commands, so
            // none opens an empty pop-up.
            bool any = false;
            for (int32_t place = 1; !any && place <= CommandRowCount(row); ++place)
                any = CommandAllowed(CommandRowCommand(row, place));
            if (!any) continue;
            GetIndexedString(text, kCategoryNamesList, int16_t(row));
            AppendItem(list, text, kThemeItem, int16_t(category), 0);
        }
    } else if (Handle sorted = SortedCommandList()) {
        const int32_t count = TbxGetHandleSize(sorted) / 2;
        for (int32_t i = 0; i < count; ++i) {
            int16_t command = 0;
            // Dereferenced anew in each pass, because adding lines can allocate memory and move
            // the block.
            std::memcpy(&command, TbxDeref(sorted) + 2 * i, 2);
            if (!CommandAllowed(command)) continue;
            GetIndexedString(text, tables.KeywordStringList, command);
            AppendItem(list, text, kCommandItem, command, 0);
        }
    }
    // The project methods with code, visible ones unless the formula stands
    // alone, by name.
    const int16_t methods = MethodTableCount();
    std::vector<int16_t> order;
    for (int16_t i = 0; i < methods; ++i) {
        const MethodTableEntry* entry = MethodTableAt(i);
        if (!entry || (kind != 4 && (entry->flags & 1))) continue;
        // With loading switched off, TbxGetResource shows whether the code exists without reading
        // it in. Loading must come on again right away, as the setting applies to every later
        // resource call.
        TbxSetResLoad(0);
        Handle code = TbxGetResource(MakeFourCharCode("CCQZ"), entry->resourceId);
        TbxSetResLoad(1);
        if (code) order.push_back(i);
    }
    // Sorts table indices rather than entries, so each line can keep its method's index, which
    // counts from 0.
    std::sort(order.begin(), order.end(), [](int16_t a, int16_t b) {
        const MethodTableEntry* x = MethodTableAt(a);
        const MethodTableEntry* y = MethodTableAt(b);
        return ComparePStringsIntl(x->name, y->name, 0) < 0;
    });
    for (int16_t i : order) AppendItem(list, MethodTableAt(i)->name, kMethodItem, i, 0);
    // Byte 0 of the filter covers everything from plug-ins, so both of the following parts are
    // left out together.
    if (!CommandAllowed(0)) return;
    for (int16_t p = 1; p <= PluginCount(); ++p) {
        const PluginEntry* plugin = GetPluginEntry(p);
        if (!plugin) continue;
        for (int16_t group = 1; group <= plugin->themeCount; ++group) {
            PluginGroupName(plugin, group, text);
            AppendItem(list, text, kGroupItem, group, p);
        }
    }
    const PluginRoutineTables& t = GetPluginRoutineTables();
    for (int16_t i = 0; t.noThemeList && i < t.noThemeCount; ++i) {
        int16_t routine = 0;
        std::memcpy(&routine, TbxDeref(t.noThemeList) + 2 * i, 2);
        const PluginCommandEntry* entry = RoutineEntry(routine);
        if (entry && !entry->unlisted) AppendItem(list, entry->name, kRoutineItem, routine, 0);
    }
}

// --- The dialog ---

namespace {

class FormulaEditorDialog : public EngineDialog {
public:
    FormulaEditorDialog(Handle tableDefinition, Handle formula, int32_t kind, uint8_t tokenizerFlag,
                        uint8_t loadingAllowed, FourCharCode fileType)
        : EngineDialog("Calc Editor"), definition_(tableDefinition), formula_(formula), tokenizerFlag_(tokenizerFlag),
          loadingAllowed_(loadingAllowed), kind_(kind), listKind_(kind == 4 ? 3 : FormulaEditorListKind),
          fileType_(fileType) {
        // The dialog edits a copy, and the caller's formula stays as it is until DialogEnded. With
        // no formula, or when copying fails, the copy is a cleared block the size of a code
        // header.
        copy_ = formula;
        if (!copy_ || TbxHandToHand(&copy_) != noErr) copy_ = TbxNewHandleClear(kCodeHeaderSize);
        InitHierList(&fields_, 0, 255);
        InitHierList(&routines_, 0, 255);
        lastName_[0] = 0;
    }
    ~FormulaEditorDialog() override {
        // The form goes first, since its variables refer to the two lists disposed next.
        CloseOwnForm();
        DisposeHierList(&fields_);
        DisposeHierList(&routines_);
        if (copy_) TbxDisposeHandle(copy_);
        FormulaEditorListKind = listKind_;
    }

    // SetUpVariables.
    void WillOpen() override {
        // Kind 4 has a fixed field list: the pop-up offers that single choice, while other kinds
        // get all of them with the last one used selected.
        if (kind_ == 4) {
            TypedValue one{};
            NewTextArray(&one);
            uint8_t item[256];
            GetIndexedString(item, kThreeChoicesList, int16_t(listKind_));
            AppendTextElement(&one, item);
            SetDialogValue(context, "tListKind", &one, true);
            SetDialogNumber(context, "tListKind", 1);
        } else {
            FillThreeChoicePopup(context, "tListKind", int16_t(listKind_));
        }
        FillQueryFieldList(definition_, int16_t(listKind_), kind_ == 4 ? kExpandAll : kExpandAll | kCustomTitles,
                           &fields_);
        // The dialog variable holds only a reference; the list itself is a member and must outlive
        // the form.
        SetDialogNumber(context, "tFields", HierListRef(&fields_));
        TypedValue kinds{};
        NewTextArray(&kinds);
        uint8_t item[256];
        for (int16_t n = kRoutineListByName; n <= kRoutineListByName + 1; ++n) {
            GetIndexedString(item, kValueDisplayTexts, n);
            AppendTextElement(&kinds, item);
        }
        SetDialogValue(context, "bRoutines", &kinds, true);
        // Choice 1 is the list by name and choice 2 the one by theme, in the order in which the
        // two strings were added above.
        SetDialogNumber(context, "bRoutines", byTheme_ ? 2 : 1);
        FillRoutineList(&routines_, byTheme_, kind_);
        SetDialogNumber(context, "tRoutines", HierListRef(&routines_));
        // The text shown is always made from the tokens, so the user sees the formula in the form
        // the engine gives it.
        SetFormulaText(DetokenizedCopy());
        const uint8_t none[1] = {0};
        SetDialogText(context, "vMessage", none);
        uint8_t title[256];
        PText(kind_ == 0 ? "Query formula" : kind_ == 1 ? "Formula applied to records" : "Formula", title);
        SetDialogText(context, "TitleQuery", title);
        SetDialogText(context, "TitleApply", title);
        SetDialogText(context, kFormulaTitleGeneric, title);
    }
    // AfterOpen.
    void InitValues() override {
        // These are the event codes HandleFormEvent answers for the two objects; a new case there
        // needs its code here too.
        HearObjectEvents(context, "vFormula", {16, 17});
        HearObjectEvents(context, "tFields", {13});
        if (!loadingAllowed_) {
            SetVariableEnabled("bLoad", 0);
            SetVariableEnabled("bSave", 0);
        }
        // All three titles hold the same text and one of them stays visible: the first for kind 0,
        // the second for kind 1, the third for any other kind.
        SetObjectHidden("TitleQuery", 0, kind_ != 0);
        SetObjectHidden("TitleApply", 0, kind_ != 1);
        SetObjectHidden(kFormulaTitleGeneric, 0, kind_ == 0 || kind_ == 1);
    }
    bool HandleFormEvent(ToolboxEvent* event, const uint8_t* objectName, int16_t code, int16_t value) override;
    int32_t HandleEndObject(int16_t, const uint8_t* endingName, uint8_t cancelled, uint8_t* endOfEntry) override {
        if (cancelled) return 0;
        // A finished object is acted on by its name. At the end of entry only the check runs, so
        // that copy_ holds the tokens of the last text typed.
        if (!*endOfEntry) HandleEndingObject(endingName);
        else CheckFormula(true);
        return 1;
    }
    // CopyFormulaBack.
    void DialogEnded(uint8_t cancelled) override {
        if (cancelled || !formula_ || !copy_) return;
        const int32_t size = TbxGetHandleSize(copy_);
        const int32_t old = TbxGetHandleSize(formula_);
        // The formula is replaced inside the caller's own handle, so the caller's reference stays
        // valid.
        TbxSetHandleSize(formula_, size);
        if (TbxMemError() != noErr) {
            // The error is saved before the old size is set again, since that call sets
            // TbxMemError anew. The formula keeps its old content.
            gUtil.LastToolboxError = TbxMemError();
            TbxSetHandleSize(formula_, old);
            return;
        }
        std::memcpy(TbxDeref(formula_), TbxDeref(copy_), size_t(size));
    }

    void InsertFormulaText(const uint8_t* text);

private:
    Handle DetokenizedCopy() {
        Handle text = 0;
        int32_t length = 0;
        // A copy without code gives no handle, which SetFormulaText turns into an empty text.
        if (copy_ && CodeByteCount(copy_) > 0) FormulaTokensToText(definition_, copy_, &text, &length);
        return text;
    }
    void SetFormulaText(Handle text) {
        if (!text) text = TbxNewHandle(0);
        SetDialogTextFromHandle(context, "vFormula", text);
    }
    // The text of "vFormula", as its entry holds it while being edited (a
    // new handle).
    Handle FormulaText() {
        if (TEHandle te = EntryOfFormula()) {
            // While the formula is being edited, the newest text is in the edit record. That
            // handle belongs to the record, so a duplicate is returned, which callers may dispose
            // of.
            Handle chars = TbxTEGetText(te);
            Handle copy = chars;
            if (chars && TbxHandToHand(&copy) == noErr) return copy;
            return TbxNewHandle(0);
        }
        Handle text = GetDialogTextAsHandle(context, "vFormula");
        return text ? text : TbxNewHandle(0);
    }
    // The edit record counts only while "vFormula" has the focus; with another object in entry the
    // result is 0, and the dialog variable is used instead.
    TEHandle EntryOfFormula() {
        if (!context || !context->form.entryText || !context->form.entryObject) return 0;
        return IsDialogFocusVariable(context, "vFormula") ? context->form.entryText : 0;
    }
    void Tokenize(Handle text) {
        const int32_t length = text ? TbxGetHandleSize(text) : 0;
        // Both ways end with the tokens in copy_: TokenizeFormula is given it directly, while
        // TokenizeFormulaText makes a new handle whose content is copied over.
        if (tokenizerFlag_) {
            TokenizeFormula(definition_, copy_, text, length, 1);
            return;
        }
        Handle tokens = 0;
        // Locked because the tokenizer gets a bare pointer into the block and may allocate memory
        // while it reads.
        TbxLockHandle(text);
        TokenizeFormulaText(definition_, text ? TbxDeref(text) : nullptr, length, &tokens);
        TbxUnlockHandle(text);
        // Without tokens the copy keeps its previous ones.
        if (!tokens) return;
        const int32_t size = TbxGetHandleSize(tokens);
        TbxSetHandleSize(copy_, size);
        if (TbxMemError() == noErr) std::memcpy(TbxDeref(copy_), TbxDeref(tokens), size_t(size));
        TbxDisposeHandle(tokens);
    }
    void ShowMessage() {
        uint8_t message[256];
        // Works on the tokens in copy_, so Tokenize must have run on the text first.
        CheckFormulaBrackets(copy_, kind_ == 0, message);
        SetDialogText(context, "vMessage", message);
        // Remembered for CheckFormula, which follows the typing only while a message is showing.
        messageShown_ = message[0] != 0;
    }
    void CheckFormula(bool refresh, const ToolboxEvent* typed = nullptr);
    void HandleEndingObject(const uint8_t* name);
    void InsertChosenRoutine();
    void InsertChosenField(int16_t line);
    void SaveFormulaFile();
    void LoadFormulaFile();

    Handle definition_;
    Handle formula_;
    Handle copy_ = 0;
    uint8_t tokenizerFlag_;
    uint8_t loadingAllowed_;
    uint8_t byTheme_ = 1;
    uint8_t messageShown_ = 0;
    int32_t kind_;
    int32_t listKind_;
    FourCharCode fileType_;
    HierList fields_{};
    HierList routines_{};
    uint8_t lastName_[kLastNameMax + 1];
};

// During entry the text replaces the selection; otherwise it is added at the end.
void FormulaEditorDialog::InsertFormulaText(const uint8_t* text) {
    if (TEHandle te = EntryOfFormula()) {
        TbxTEDelete(te);
        TbxTEInsert(text + 1, text[0], te);
        Handle whole = TbxTEGetText(te);
        Handle copy = whole;
        // The dialog variable gets the same text as the edit record, as a separate handle, so the
        // two do not drift apart.
        if (whole && TbxHandToHand(&copy) == noErr) SetDialogTextFromHandle(context, "vFormula", copy);
        return;
    }
    Handle current = FormulaText();
    const int32_t size = TbxGetHandleSize(current);
    TbxSetHandleSize(current, size + text[0]);
    // When the handle cannot grow, the text goes back without the addition.
    if (TbxMemError() == noErr) std::memcpy(TbxDeref(current) + size, text + 1, text[0]);
    SetDialogTextFromHandle(context, "vFormula", current);
}

// With refresh the whole text is tokenized, written back in its normal form and checked. Without
// it only the message is renewed and the entry's text is not rewritten, so the user's typing and
// selection stay undisturbed.
void FormulaEditorDialog::CheckFormula(bool refresh, const ToolboxEvent* typed) {
    if (refresh) {
        Handle text = FormulaText();
        Tokenize(text);
        if (text) TbxDisposeHandle(text);
        SetFormulaText(DetokenizedCopy());
        ShowMessage();
        return;
    }
    // A new message is never raised in the middle of typing; one already showing is kept up to
    // date until the formula no longer calls for it.
    if (!messageShown_) return;
    const ToolboxEvent none{};
    const ToolboxEvent* event = typed ? typed : &none;
    TEHandle te = EntryOfFormula();
    if (!te) return;
    // The key being typed, applied to a copy of the entry's text.
    Handle chars = TbxTEGetText(te);
    std::string text(chars ? reinterpret_cast<const char*>(TbxDeref(chars)) : "", chars ? size_t(TbxGetHandleSize(chars)) : 0);
    const TERec* record = TbxDerefAs<TERec>(te);
    // Both ends of the selection are forced into the text, with the end not before the start, so
    // the string operations below stay in range.
    size_t start = size_t(std::clamp<int32_t>(record->selStart, 0, int32_t(text.size())));
    size_t end = size_t(std::clamp<int32_t>(record->selEnd, int32_t(start), int32_t(text.size())));
    // The character being typed: queued characters come in the same pass
    // as the event's first one, each as the form's keystroke.
    const char c = char((context->form.keystroke ? context->form.keystroke : event->message) & 0xFF);
    if (event->kind == kKeyDown || event->kind == kAutoKey) {
        if (c == 8) {
            // Backspace without a selection takes the character before the cursor: in abc with the
            // cursor at 2, start becomes 1 and ac remains. With a selection it removes just that.
            if (start == end && start > 0) --start;
            text.erase(start, end - start);
        } else if (uint8_t(c) >= 32 || c == 13) {
            text.replace(start, end - start, 1, c);
        }
    }
    Handle edited = TbxNewHandle(int32_t(text.size()));
    if (!edited) return;
    std::memcpy(TbxDeref(edited), text.data(), text.size());
    Tokenize(edited);
    TbxDisposeHandle(edited);
    // The update calls enclose the change of the message alone.
    BeginDialogUpdate(context);
    ShowMessage();
    EndDialogUpdate(context);
}

bool FormulaEditorDialog::HandleFormEvent(ToolboxEvent* event, const uint8_t* objectName, int16_t code,
                                          int16_t value) {
    EngineDialog::HandleFormEvent(event, objectName, code, value);
    // Takes the line selected in the field list; the 0 stands for no particular line.
    if (code == 13 && NameEquals(objectName, "tFields")) {
        InsertChosenField(0);
    } else if (code == 16 && NameEquals(objectName, "vFormula")) {
        int32_t element = 0, value1 = 0, value2 = 0, value3 = 0;
        uint8_t first[81], second[81];
        GetDialogEventInfo(context, first, &value1, &value2, &value3, second, &element);
        if (TEHandle te = EntryOfFormula()) {
            const int32_t length = TbxGetHandleSize(TbxTEGetText(te));
            // value1 is the insertion point in the text. A negative one, or one past the end,
            // becomes the end: -1 in a text of 20 bytes gives 20.
            const int32_t at = value1 < 0 || value1 > length ? length : value1;
            TbxTESetSelect(at, at, te);
        }
        // value2 is the line of the field list to insert. It goes in at the cursor just set, so
        // the selection has to be placed first.
        if (NameEquals(first, "tFields") || NameEquals(second, "tFields")) InsertChosenField(int16_t(value2));
    } else if (code == 17 && NameEquals(objectName, "vFormula")) {
        CheckFormula(false, event);
    }
    return false;
}

void FormulaEditorDialog::HandleEndingObject(const uint8_t* name) {
    // Objects named a or d plus a number insert a single token: a12 stands for token kind 12, d5
    // for kind 0 with operator code 5. If anything but digits follows the letter, nothing is
    // inserted.
    if (name[0] >= 2 && (name[1] == 'a' || name[1] == 'd')) {
        int32_t n = 0;
        bool digits = true;
        for (int i = 2; i <= name[0]; ++i) {
            if (name[i] < '0' || name[i] > '9') digits = false;
            else n = n * 10 + (name[i] - '0');
        }
        if (digits) {
            CodeToken token{};
            token.kind = name[1] == 'a' ? uint8_t(n) : 0;
            if (name[1] == 'd') token.op.code = uint8_t(n);
            uint8_t text[256];
            // The text comes from the same routine that turns a chosen field into text, so it is
            // spelled as the engine spells that token.
            TokenToText(definition_, &token, text, 255, nullptr, nullptr);
            InsertFormulaText(text);
        }
    } else if (NameEquals(name, "bGuillemet")) {
        InsertFormulaText(ShortString(104, 5));
    } else if (NameEquals(name, "tListKind")) {
        // For kind 4 the pop-up's value is ignored, as its single entry would read as choice 1
        // instead of the fixed list 3.
        if (kind_ != 4) listKind_ = GetDialogNumber(context, "tListKind");
        FillQueryFieldList(definition_, int16_t(listKind_), kind_ == 4 ? kExpandAll : kExpandAll | kCustomTitles,
                           &fields_);
        RedrawHierListLines(&fields_);
    } else if (NameEquals(name, "bRoutines")) {
        // A value of 0 or less counts as the first choice, the list by name.
        const uint8_t byTheme = std::max<int32_t>(GetDialogNumber(context, "bRoutines"), 1) != 1;
        if (byTheme != byTheme_) {
            byTheme_ = byTheme;
            FillRoutineList(&routines_, byTheme_, kind_);
            RedrawHierListLines(&routines_);
        }
    } else if (NameEquals(name, "tRoutines")) {
        InsertChosenRoutine();
    } else if (NameEquals(name, "bLoad")) {
        LoadFormulaFile();
    } else if (NameEquals(name, "bSave")) {
        SaveFormulaFile();
    }
    // Runs after every object, so inserted or loaded text is tokenized, written back and checked
    // in one place.
    CheckFormula(true);
}

// A command, method or routine line gives its name directly. A theme or group line stands for
// several names and opens a pop-up of them.
void FormulaEditorDialog::InsertChosenRoutine() {
    HierItem item = GetSelectedHierListItem(&routines_);
    if (!item) return;
    const int16_t kind = RoutineItemKind(item), number = HierItemPtr(item)->number;
    uint8_t text[256] = {0};
    switch (kind) {
    case kThemeItem: {
        // The pop-up follows a held mouse button; if the button is already up, the line is merely
        // selected and nothing is inserted.
        if (!TbxStillDown()) return;
        const int32_t row = CommandCategoryRow(number);
        std::vector<int16_t> commands;
        std::vector<std::vector<uint8_t>> names;
        for (int32_t place = 1; place <= CommandRowCount(row); ++place) {
            const int16_t command = CommandRowCommand(row, place);
            if (!CommandAllowed(command)) continue;
            GetIndexedString(text, GetTextTables().KeywordStringList, command);
            commands.push_back(command);
            names.push_back(Name(text));
        }
        const int16_t chosen = PopUpNames(names);
        // Position 0 means that nothing was chosen.
        if (chosen < 1 || chosen > int16_t(names.size())) return;
        std::memcpy(text, names[size_t(chosen - 1)].data(), names[size_t(chosen - 1)].size());
        break;
    }
    case kCommandItem: GetIndexedString(text, GetTextTables().KeywordStringList, number); break;
    case kMethodItem:
        if (const MethodTableEntry* entry = MethodTableAt(number)) std::memcpy(text, entry->name, size_t(entry->name[0]) + 1);
        break;
    case kRoutineItem:
        if (const PluginCommandEntry* entry = RoutineEntry(number)) std::memcpy(text, entry->name, size_t(entry->name[0]) + 1);
        break;
    case kGroupItem: {
        if (!TbxStillDown()) return;
        const PluginEntry* plugin = GetPluginEntry(int16_t(HierItemPtr(item)->objectRef & 0xFFFF));
        if (!plugin) return;
        std::vector<std::vector<uint8_t>> names;
        // Routines missing from the table are left out, so the chosen position is valid for names
        // and not for the group's own list.
        for (int16_t routine : GroupRoutines(plugin, number))
            if (const PluginCommandEntry* entry = RoutineEntry(routine)) names.push_back(Name(entry->name));
        const int16_t chosen = PopUpNames(names);
        if (chosen < 1 || chosen > int16_t(names.size())) return;
        std::memcpy(text, names[size_t(chosen - 1)].data(), names[size_t(chosen - 1)].size());
        break;
    }
    default: return;
    }
    if (text[0]) InsertFormulaText(text);
}

void FormulaEditorDialog::InsertChosenField(int16_t line) {
    HierItem item = line > 0 ? GetHierListLineItem(&fields_, line) : GetSelectedHierListItem(&fields_);
    CodeToken token{};
    // A line that yields no field token inserts nothing.
    if (!FieldTokenOfListItem(item, &token)) return;
    // A field of the formula's own table gets table number 0, so TokenToText does not treat it as
    // a field of another table.
    if (definition_ && token.field.table == TableNumberOf(definition_)) token.field.table = 0;
    uint8_t text[256];
    TokenToText(definition_, &token, text, 255, nullptr, nullptr);
    InsertFormulaText(text);
}

void FormulaEditorDialog::SaveFormulaFile() {
    Handle text = FormulaText();
    // Text beyond 32767 bytes is cut off, since the length word cannot express more. An empty
    // formula is not saved and no dialog appears.
    const int32_t length = text ? std::min(TbxGetHandleSize(text), kLargestFormulaText) : 0;
    if (length == 0) {
        if (text) TbxDisposeHandle(text);
        return;
    }
    uint8_t prompt[256], name[256];
    GetIndexedString(prompt, kFormulaPrompts, 1);
    // The dialog proposes the name last used for saving or loading in this editor.
    std::memcpy(name, lastName_, size_t(lastName_[0]) + 1);
    SetSaveDialogFileType(fileType_);
    DocumentReply reply{};
    SaveDocumentDialog(name, prompt, 1, fileType_, 0, &reply, 0);
    if (!reply.good) {
        TbxDisposeHandle(text);
        return;
    }
    lastName_[0] = uint8_t(std::min<int>(reply.location.name[0], kLastNameMax));
    std::memcpy(lastName_ + 1, reply.location.name + 1, lastName_[0]);
    std::vector<uint8_t> document(size_t(2 + length));
    // The length goes first, high byte before low byte: 300 bytes of text give 1 and 44.
    // ParseFormulaDocument reads it in the same order.
    document[0] = uint8_t(length >> 8);
    document[1] = uint8_t(length);
    std::memcpy(document.data() + 2, TbxDeref(text), size_t(length));
    TbxDisposeHandle(text);
    const OSErr written = WriteFormulaDocument(&reply.location, fileType_, document.data(), int32_t(document.size()));
    // A file that could not be created passes without a message; any other failure is shown with
    // the file's name.
    if (written != noErr && written != kFormulaNotCreated)
        ShowErrorWithName(kFormulaUnwritable, written, reply.location.name);
}

void FormulaEditorDialog::LoadFormulaFile() {
    DocumentReply reply{};
    uint8_t name[256] = {0};
    OpenDocumentDialog(name, fileType_, 0, &reply, nullptr);
    if (!reply.good) return;
    lastName_[0] = uint8_t(std::min<int>(reply.location.name[0], kLastNameMax));
    std::memcpy(lastName_ + 1, reply.location.name + 1, lastName_[0]);
    Handle text = 0;
    const OSErr err = ReadFormulaDocument(&reply.location, &text);
    // A file that cannot be opened ends the command silently, while one with bad content is
    // reported below. In both cases the formula stays as it was.
    if (err == kFormulaNotOpened) return;
    if (err != noErr) {
        ShowErrorWithName(kFormulaUnreadable, err, reply.location.name);
        return;
    }
    SetDialogTextFromHandle(context, "vFormula", text);
}

} // namespace

// --- Formula documents ---

bool ParseFormulaDocument(const uint8_t* data, int32_t size, int32_t* textLength) {
    if (!data || size < 2) return false;
    // Read as a signed number, so a first byte of 128 or more gives a negative length and is
    // refused.
    const int32_t length = int16_t(data[0] << 8 | data[1]);
    // Bytes after the text are allowed, missing ones are not: with 10 bytes in all, a length of 8
    // fits and 9 is refused.
    if (length < 0 || 2 + length > size) return false;
    *textLength = length;
    return true;
}

OSErr WriteFormulaDocument(const FSSpec* file, FourCharCode type, const uint8_t* bytes, int32_t size) {
    OSErr err = TbxFSpCreate(file, EngineCreatorCode, type, 0);
    // A file of that name is deleted and created anew, so that it gets the right type and creator
    // as well as new content.
    if (err == dupFNErr) {
        TbxFSpDelete(file);
        err = TbxFSpCreate(file, EngineCreatorCode, type, 0);
    }
    if (err != noErr) return kFormulaNotCreated;
    int16_t ref = 0;
    err = TbxFSpOpenDF(file, 3, &ref);
    if (err == noErr) {
        int32_t count = size;
        err = TbxSetEOF(ref, 0);
        if (err == noErr) err = TbxFSWrite(ref, &count, bytes);
        // Closed whether or not the writing succeeded; err keeps the earlier result for the
        // caller.
        TbxFSClose(ref);
    }
    FlushAllVolumes();
    return err;
}

OSErr ReadFormulaDocument(const FSSpec* file, Handle* text) {
    *text = 0;
    int16_t ref = 0;
    if (TbxFSpOpenDF(file, 1, &ref) != noErr) return kFormulaNotOpened;
    int32_t size = 0;
    OSErr err = TbxGetEOF(ref, &size);
    std::vector<uint8_t> bytes;
    // The size is limited to between 2 and 32769 bytes before anything is allocated, so a huge
    // file is refused without being read.
    if (err == noErr && (size < 2 || size > 2 + kLargestFormulaText)) err = eofErr;
    if (err == noErr) {
        bytes.resize(size_t(size));
        int32_t read = size;
        err = TbxFSRead(ref, &read, bytes.data());
        if (err == noErr && read != size) err = eofErr;
    }
    TbxFSClose(ref);
    int32_t length = 0;
    // Parsing waits for a complete read, as the vector is empty or partly filled otherwise.
    if (err == noErr && !ParseFormulaDocument(bytes.data(), size, &length)) err = eofErr;
    if (err != noErr) return err;
    *text = TbxNewHandle(length);
    if (!*text) return memFullErr;
    // The caller owns the new handle, which holds the text without its length word. On every
    // failure the result stays 0.
    std::memcpy(TbxDeref(*text), bytes.data() + 2, size_t(length));
    return noErr;
}

// --- Openers ---

bool RunFormulaEditorDialog(Handle tableDefinition, Handle formula, int32_t kind, int16_t tokenizerFlag,
                            int16_t loadingAllowed, FourCharCode fileType) {
    FormulaEditorDialog* dialog = new FormulaEditorDialog(tableDefinition, formula, kind, uint8_t(tokenizerFlag),
                                                          uint8_t(loadingAllowed), fileType);
    // An accepted formula is written into the handle passed in; a cancelled one leaves that handle
    // unchanged.
    const bool accepted = dialog->OpenAndRun() != 0;
    // Tells the calling code how the dialog ended: 0 when accepted, 1 when not.
    InterruptedFlag = accepted ? 0 : 1;
    delete dialog;
    return accepted;
}

// Lets a formula kept as plain text go through the editor: text to tokens, the dialog, then tokens
// to text. The result is true only when the new text was written into the handle, so cancelling
// gives false.
bool EditFormulaText(int16_t table, int32_t kind, Handle text) {
    if (!text) return false;
    Handle tokens = 0;
    TbxLockHandle(text);
    // A table number of 0 or less means that no table definition goes with the formula. The text
    // is locked because a bare pointer to it is passed.
    TokenizeFormulaText(table > 0 ? GetTableDefinition(table) : 0, TbxDeref(text), TbxGetHandleSize(text), &tokens);
    TbxUnlockHandle(text);
    if (!tokens) return false;
    bool written = false;
    // The tokens go in by address, so the handle may have changed when the call returns;
    // everything below uses the current one.
    if (EditFormula(table, &tokens, kind)) {
        Handle edited = 0;
        int32_t length = 0;
        FormulaTokensToText(table > 0 ? GetTableDefinition(table) : 0, tokens, &edited, &length);
        if (edited) {
            // The caller's own handle is resized and filled, and its content is replaced only if
            // the resizing worked.
            TbxSetHandleSize(text, length);
            if (TbxMemError() == noErr) {
                std::memcpy(TbxDeref(text), TbxDeref(edited), size_t(length));
                written = true;
            }
            TbxDisposeHandle(edited);
        }
    }
    if (tokens) TbxDisposeHandle(tokens);
    return written;
}
