// The label editor: the engine dialog "Labels_Editor" on the label
// document, run for a table by the label-printing command. Its handlers
// read and show the document through the dialog's variables; the edit
// area and the sheet previews are the engine's area procedures
// (LabelEditArea.cpp).
#include "engine/tools/reports/LabelsInternal.h"

#include "engine/services/Progress.h"
#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Arrays.h"
#include "engine/core/MethodTables.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/services/PictureCaches.h"
#include "engine/services/Printing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int16_t kEditorStrings = 1301;
constexpr int16_t kEditorTitleItem = 1;
constexpr int16_t kEditorTexts = 1300;
constexpr int16_t kNoFormItem = 5;
constexpr int16_t kNoMethodItem = 7;
constexpr int16_t kStandardSheetFirst = 1300;
constexpr int16_t kStandardSheetLast = 1399;
constexpr int16_t kPatternList = 1300;
// The pop-ups' defaults: outline pattern 1, fill pattern 20 (white),
// colour 16, back colour 1 and a 1-point outline.
constexpr int16_t kDefaultFrameItem = 2, kDefaultFillItem = 21, kDefaultColourItem = 16, kDefaultBackItem = 1,
                  kDefaultThicknessItem = 2;
const int16_t kFontSizes[] = {6, 7, 8, 9, 10, 11, 12, 14, 18, 24, 36};

// While the editor runs the process is in the engine's context: its areas
// are drawn and clicked through the engine's own area procedures then.
class InEngineContext {
public:
    // The previous flag is kept and put back by the destructor, so a nested use restores the outer
    // state. Without a current process the object does nothing.
    InEngineContext() : process_(CurrentProcessRecord()) {
        if (!process_) return;
        saved_ = process_->engineContext;
        process_->engineContext = 1;
    }
    ~InEngineContext() {
        if (process_) process_->engineContext = saved_;
    }
    InEngineContext(const InEngineContext&) = delete;
    InEngineContext& operator=(const InEngineContext&) = delete;

private:
    ProcessRecord* process_;
    uint8_t saved_ = 0;
};

bool Is(const uint8_t* name, const char* other) { return NameEquals(name, other); }

// What follows the digits of item 13 of the style menu (" Points"): the
// size box shows a size with it.
std::string SizeSuffix() {
    constexpr int16_t kStyleMenu = 282, kFirstSizeItem = 13;
    std::string suffix = " Points";
    Handle menu = TbxGetResource(MakeFourCharCode("MENU"), kStyleMenu);
    if (!menu) return suffix;
    const uint8_t* p = TbxDeref(menu);
    const int32_t size = TbxGetHandleSize(menu);
    // A MENU resource starts with 14 bytes of fixed fields, then the title as a Pascal string.
    // Each item is a Pascal string followed by 4 bytes (icon, key, mark and style), and an empty
    // string ends the list; hence the steps of 1 + length + 4.
    int32_t at = 14;
    if (at >= size) return suffix;
    at += 1 + p[at]; // the title
    for (int16_t item = 1; at < size && p[at] != 0; ++item) {
        const int32_t length = p[at];
        if (at + 1 + length > size) break;
        if (item == kFirstSizeItem) {
            // Skips the leading digits: "12 Points" gives " Points", with its space.
            int32_t k = 0;
            while (k < length && p[at + 1 + k] >= '0' && p[at + 1 + k] <= '9') ++k;
            return std::string(reinterpret_cast<const char*>(p + at + 1 + k), size_t(length - k));
        }
        at += 1 + length + 4;
    }
    return suffix;
}

// Whether a name matches a list's pattern (its wildcard stands for any run
// of characters; an empty pattern takes every name).
bool Matches(const uint8_t* name, const uint8_t* pattern) {
    return pattern[0] == 0 || (ComparePStringsWildcard(name, pattern) & 0xFF) == 0;
}

void PString(const char* text, uint8_t* out) { CStringToPascal(text, out); }

// A text array of the items given (Pascal strings), with the current item.
void SetTextList(DialogContext* dialog, const char* name, const std::vector<std::vector<uint8_t>>& items,
                 int32_t current) {
    TypedValue array{};
    NewTextArray(&array);
    for (const std::vector<uint8_t>& item : items) AppendTextElement(&array, item.data());
    SetDialogValue(dialog, name, &array, true);
    SetDialogNumber(dialog, name, current);
}
void SetNumberList(DialogContext* dialog, const char* name, const std::vector<int32_t>& numbers) {
    TypedValue array{};
    NewLongArray(&array);
    for (int32_t n : numbers) AppendNumberElement(&array, n);
    SetDialogValue(dialog, name, &array, true);
}
// A combo box's own text is element 0 of its list: the list stays, and
// element 0 becomes the one shown.
void SetComboText(DialogContext* dialog, const char* name, const uint8_t* text) {
    TypedValue list{};
    GetDialogValue(dialog, name, &list);
    if (list.type != kTextArray) {
        SetDialogText(dialog, name, text);
        return;
    }
    SetTextElement(&list, 0, text);
    SetDialogNumber(dialog, name, 0);
}
// Copies the length byte with the characters, so "Left" gives 5 bytes that can be passed on as a
// Pascal string.
std::vector<uint8_t> Item(const uint8_t* text) { return std::vector<uint8_t>(text, text + text[0] + 1); }
std::vector<uint8_t> Item(const char* text) {
    uint8_t p[256];
    PString(text, p);
    return Item(p);
}

// A length shown in the unit: a whole number of points, else two decimals
// at most.
void UnitText(double value, int16_t unit, uint8_t* out) {
    char text[32];
    // Outside points, a tiny amount is added away from zero before rounding: 1.005 is stored
    // slightly below that value and would show as 1.00, but with 1e-9 added it shows as 1.01.
    if (unit == 1) std::snprintf(text, sizeof text, "%d", int(value));
    else std::snprintf(text, sizeof text, "%.2f", value + (value >= 0 ? 1e-9 : -1e-9));
    std::string s = text;
    // The test for a point matters: without it, 100 points would lose its zeros and show as 1.
    // With it, 2.50 becomes 2.5 and 3.00 becomes 3.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    PString(s.c_str(), out);
}

// The number a user typed into a text or number variable.
double TypedNumber(DialogContext* dialog, const char* name) {
    TypedValue value{};
    GetDialogValue(dialog, name, &value);
    if (value.type == kTextValue || value.type == kStringValue) {
        uint8_t text[256];
        GetDialogText(dialog, name, text);
        std::string s(reinterpret_cast<const char*>(text + 1), text[0]);
        // A comma is accepted as the decimal sign, so "2,5" gives 2.5. Reading stops at the first
        // character that is no part of a number, and text without a leading number gives 0.
        std::replace(s.begin(), s.end(), ',', '.');
        return std::atof(s.c_str());
    }
    double d = 0;
    GetDialogReal(dialog, name, &d);
    return d;
}

class LabelEditorDialog;
// Set by WillOpen and cleared by the destructor. The area procedures are plain functions and reach
// the dialog through it, by way of LabelEditorContext and the other functions after the class.
LabelEditorDialog* gOpenEditor = nullptr;

// One run of the editor for one table. Events enter through HandleFormEvent, and Dispatch passes
// them by name to the handlers, which read the controls, change the label document and return
// whether the areas need drawing again. The Fill and Show methods go the other way, from the
// document to the controls. The document is shared with the areas and is no member here, so
// methods fetch it through LabelDocumentPtr.
class LabelEditorDialog : public EngineDialog {
public:
    explicit LabelEditorDialog(int16_t table) : EngineDialog("Labels_Editor"), table_(table) {}
    ~LabelEditorDialog() override {
        // The form goes before the list, because its variable hl_FilesFields still holds a
        // reference to fields_.
        CloseOwnForm();
        DisposeHierList(&fields_);
        if (gOpenEditor == this) gOpenEditor = nullptr;
    }

    void WillOpen() override {
        // Set first, since the area procedures registered below find the dialog through this
        // pointer.
        gOpenEditor = this;
        InitHierList(&fields_, 31, 255);
        if (Handle definition = GetTableDefinition(table_))
            BuildTableFieldList(definition, &fields_, false, definition, false, true, true, nullptr);
        if (!context) return;
        SetDialogNumber(context, "hl_FilesFields", HierListRef(&fields_));
        SetDialogPicture(context, "vPict_Pltt", MakeColorPalettePicture(8, 2));
        // The two procedures are registered under their names before the area variables are tied
        // to those names. Both sheet pages share the preview procedure; the document's orientation
        // tells them apart.
        SetEngineAreaProcedure(kLabelAreaProcedure, &LabelEditAreaProcedure);
        SetEngineAreaProcedure(kLabelPreviewAreaProcedure, &LabelPreviewProcedure);
        SetDialogTabControl(context, "ext_EtikArea", kLabelAreaProcedure, nullptr);
        SetDialogTabControl(context, "ext_LabelArea1", kLabelPreviewAreaProcedure, nullptr);
        SetDialogTabControl(context, "ext_LabelArea2", kLabelPreviewAreaProcedure, nullptr);
    }
    void InitValues() override {
        uint8_t pages[3][32];
        PString("Label", pages[0]);
        PString("Sheet", pages[1]);
        PString("Sheet turned", pages[2]);
        SetTextList(context, "tab_Label_Pages", {Item(pages[0]), Item(pages[1]), Item(pages[2])}, 1);
        SetTextList(context, "dd_Unit_Grid",
                    {Item("Points"), Item("Millimetres"), Item("Centimetres"), Item("Inches")}, 1);
        SetTextList(context, "dd_FontJust", {Item("Default"), Item("Left"), Item("Centre"), Item("Right")}, 1);
        // The font list must be filled before Fill, which looks up the template's font in it.
        FillFontLists();
        FillStandardSheets();
        std::vector<std::vector<uint8_t>> perRecord;
        for (int i = 1; i <= 10; ++i) perRecord.push_back(Item(std::to_string(i).c_str()));
        SetTextList(context, "dd_Lab_Recs", perRecord, 1);
        Fill(0, 0, true);
        // Comes last, because the template is read back from the controls that the lines above
        // have set.
        StoreTemplate();
    }
    int32_t HandleEndObject(int16_t, const uint8_t* endingName, uint8_t cancelled, uint8_t* endOfEntry) override {
        if (*endOfEntry) {
            if (Is(endingName, "bb_Debug") && GetDialogNumber(context, "bb_Debug") == 1) TbxSysBeep(1);
            return cancelled ? 0 : 1;
        }
        return 0;
    }
    bool HandleFormEvent(ToolboxEvent* event, const uint8_t* name, int16_t code, int16_t value) override {
        // Recorded before Dispatch, because the handlers take Shift and Option from gLabels and
        // not from the event. The base class gets the event afterwards, whatever the handlers did.
        gLabels.modifiers = event ? int16_t(event->modifiers) : int16_t(TbxCurrentModifiers());
        Dispatch(name, code);
        return EngineDialog::HandleFormEvent(event, name, code, value);
    }

    // --- Showing the document ---

    // Part 0 everything, 1 the label's attributes and form, 2 the sheet.
    void Fill(int16_t element, int16_t part, bool rebuildLists) {
        if (!context || !LabelDocumentPtr()) return;
        if (part == 0 || part == 1) FillLabelPart(element, rebuildLists);
        if (part == 0 || part == 2) FillLayoutPart(rebuildLists);
    }

    void ShowCounts() {
        const LabelDocument* d = LabelDocumentPtr();
        SetDialogNumber(context, "v_Lab_Accross", d->labelsAcross);
        SetDialogNumber(context, "v_Lab_Down", d->labelsDown);
    }
    int16_t Unit() {
        const int32_t unit = GetDialogNumber(context, "dd_Unit_Grid");
        return int16_t(unit >= 1 && unit <= 4 ? unit : 1);
    }
    void ShowLength(const char* name, int16_t points) {
        uint8_t text[32];
        // The document keeps whole points; the unit matters just for showing lengths and for
        // reading typed ones. Changing the unit therefore only calls ShowMargins and alters no
        // length.
        UnitText(PointsToUnit(points, Unit()), Unit(), text);
        SetDialogText(context, name, text);
    }
    void ShowMargins() {
        const LabelDocument* d = LabelDocumentPtr();
        ShowLength("v_Margin_Top", d->topMargin);
        ShowLength("v_Margin_Left", d->leftMargin);
        ShowBottomRight();
        ShowLength("v_Gap_H", d->horizontalGap);
        ShowLength("v_Gap_V", d->verticalGap);
    }
    // Label height and width in label-size mode, the bottom and right
    // margins in page-size mode, with their captions.
    void ShowBottomRight() {
        const LabelDocument* d = LabelDocumentPtr();
        const bool pageMode = d->sizeMode == 1;
        uint8_t caption[256];
        for (int k = 0; k < 2; ++k) {
            // Captions 1 and 2 belong to label-size mode, 3 and 4 to page-size mode; k adds 0 for
            // the bottom box and 1 for the right one. An empty caption is replaced only if the
            // whole string list is missing.
            GetIndexedString(caption, kEditorTexts, int16_t((pageMode ? 3 : 1) + k));
            if (caption[0] == 0 && !TbxGetResource(MakeFourCharCode("STR#"), kEditorTexts)) PString("Not found", caption);
            SetDialogText(context, k == 0 ? "txt_Margin_Bottom" : "txt_Margin_Right", caption);
        }
        ShowLength("v_Margin_Bottom", pageMode ? d->bottomMargin : d->labelHeight);
        ShowLength("v_Margin_Right", pageMode ? d->rightMargin : d->labelWidth);
    }
    void ShowPair(const char* first, const char* second, bool firstOn) {
        SetDialogNumber(context, first, firstOn ? 1 : 0);
        SetDialogNumber(context, second, firstOn ? 0 : 1);
    }

    void FillLayoutPart(bool rebuildLists) {
        const LabelDocument* d = LabelDocumentPtr();
        ShowCounts();
        // The unit goes back to points before ShowMargins, which converts with whatever this
        // control shows.
        SetDialogNumber(context, "dd_Unit_Grid", 1);
        ShowMargins();
        ShowPair("jrb_LabSize", "jrb_PageSize", d->sizeMode == 0);
        ShowPair("drb_Vertical", "drb_Horizontal", d->orientation == 0);
        ShowPair("frb_FillH", "frb_FillV", d->fillOrder == 0);
        ShowPair("crb_RunRecord", "crb_RunLab", d->methodTiming == 0);
        // The label page is left as it is; a sheet page is changed for the one that fits the
        // orientation, page 3 for 1 and page 2 otherwise.
        if (GetDialogCurrentPage(context) != 1) GotoDialogPage(context, d->orientation == 1 ? 3 : 2);
        SetDialogNumber(context, "dd_Lab_Recs", std::clamp<int32_t>(d->labelsPerRecord, 1, 10));
        if (rebuildLists) FillMethodList();
    }

    void FillLabelPart(int16_t element, bool rebuildLists) {
        const LabelDocument* d = LabelDocumentPtr();
        SetDialogNumber(context, "bg_Tool", d->tool);
        ShowElementAttributes(element, true);
        if (rebuildLists) FillFormList();
        // ShowElementAttributes leaves the pop-ups alone for element 0, so their starting items
        // are set here. They go to the defaults even when another element was asked for.
        ResetPopUps();
    }

    void ResetPopUps() {
        SetDialogNumber(context, "pp_PicPop_Frame", kDefaultFrameItem);
        SetDialogNumber(context, "pp_PicPop_Fill", kDefaultFillItem);
        SetDialogNumber(context, "pp_PicPop_ForeCol", kDefaultColourItem);
        SetDialogNumber(context, "pp_PicPop_BackCol", kDefaultBackItem);
        SetDialogNumber(context, "pp_PicPop_Thick", kDefaultThicknessItem);
    }

    void FillFontLists() {
        std::vector<std::vector<uint8_t>> names;
        for (int16_t number : {1, 2, 3, 4, 20, 21, 22}) {
            uint8_t name[256] = {};
            TbxGetFontName(number, name);
            if (name[0]) names.push_back(Item(name));
        }
        SetTextList(context, "dd_FontName", names, 0);
        std::vector<std::vector<uint8_t>> sizes;
        const std::string suffix = SizeSuffix();
        for (int16_t size : kFontSizes) sizes.push_back(Item((std::to_string(size) + suffix).c_str()));
        SetTextList(context, "dd_FontSize", sizes, 0);
        SetTextList(context, "dd_FormatStr", {Item("")}, 0);
    }

    void FillStandardSheets() {
        std::vector<std::vector<uint8_t>> names = {Item("")};
        // names and ids run in parallel: the item chosen in one gives the id at the same place in
        // the other. Both start with a blank item, whose id 0 means that no sheet is chosen.
        std::vector<int32_t> ids = {0};
        for (int16_t id = kStandardSheetFirst; id <= kStandardSheetLast; ++id) {
            Handle sheet = TbxGetResource(MakeFourCharCode("Eti4"), id);
            if (!sheet) continue;
            const uint8_t* p = TbxDeref(sheet);
            const int32_t size = TbxGetHandleSize(sheet);
            // A sheet is 16 bytes of measures and then its name as a Pascal string. The length
            // byte at 16 must exist and the name must fit: a name of 10 needs 27 bytes. Sheets
            // that fail this are left out of both lists.
            if (size > 16 && 17 + p[16] <= size) {
                names.push_back(Item(p + 16));
                ids.push_back(id);
            }
        }
        SetTextList(context, "dd_StandardCode", names, 1);
        SetNumberList(context, "dd_StandardCodeNum", ids);
    }

    void FillFormList() {
        uint8_t text[256];
        GetIndexedString(text, kEditorTexts, kNoFormItem);
        std::vector<std::vector<uint8_t>> names = {Item(text)};
        // -1 is the number of the "no form" item and pairs with the first name; ButtonHandler
        // later looks up the chosen form's number at the same place.
        std::vector<int32_t> numbers = {-1};
        uint8_t pattern[256];
        GetIndexedString(pattern, kEditorStrings, 3);
        if (Handle definition = GetTableDefinition(table_)) {
            Handle list = TableFormList(definition);
            const int16_t count = FormListCount(list);
            for (int16_t i = 1; i <= count; ++i) {
                uint8_t name[256];
                FormListEntryName(list, i, name);
                if (!Matches(name, pattern)) continue;
                names.push_back(Item(name));
                numbers.push_back(FormListEntryId(list, i));
            }
        }
        const LabelDocument* d = LabelDocumentPtr();
        int32_t current = 1;
        // i counts from 0 and items from 1, so a match at i = 2 makes item 3 current. The search
        // starts after the "no form" item, which stays current when the document's form is not in
        // the list. Names are compared with their length byte.
        for (size_t i = 1; i < names.size(); ++i)
            if (d->formNumber >= 0 && std::memcmp(names[i].data(), d->formName, size_t(d->formName[0]) + 1) == 0)
                current = int32_t(i + 1);
        SetTextList(context, "dd_LayoutLab", names, current);
        SetNumberList(context, "dd_LayoutLabNum", numbers);
    }

    // "No method", then the project methods whose names match the pattern
    // and that are not hidden; the document's method chosen.
    void FillMethodList() {
        uint8_t text[256];
        GetIndexedString(text, kEditorTexts, kNoMethodItem);
        std::vector<std::vector<uint8_t>> names = {Item(text)};
        uint8_t pattern[256];
        GetIndexedString(pattern, kEditorStrings, 4);
        const LabelDocument* d = LabelDocumentPtr();
        int32_t current = 1;
        const int16_t count = MethodTableCount();
        for (int16_t i = 0; i < count; ++i) {
            const MethodTableEntry* entry = MethodTableAt(i);
            if (!entry || (entry->flags & 1)) continue;
            uint8_t name[32];
            name[0] = std::min<uint8_t>(entry->name[0], 31);
            std::memcpy(name + 1, entry->name + 1, name[0]);
            if (!Matches(name, pattern)) continue;
            names.push_back(Item(name));
            // The name was just added, so the list's size is its item number: the first method
            // listed is item 2, after "No method".
            if (d->methodName[0] && CompareVariableNames(d->methodName, name) == 0) current = int32_t(names.size());
        }
        SetTextList(context, "dd_Proc2Run", names, current);
    }

    // The style boxes, font, size, format and justification of a text or
    // field list (or the template), and the five pop-ups of an element.
    void ShowElementAttributes(int16_t element, bool always) {
        const LabelDocument* d = LabelDocumentPtr();
        if (!d || element < 0 || element > d->elementCount) return;
        const LabelElement e = LabelElementsPtr()[element];
        // Unless told otherwise, an element's attributes are shown only when exactly one element
        // is selected; with several, the controls keep what they show. Element 0 needs no
        // selection.
        if (!always && element > 0) {
            int16_t selected = 0;
            for (int16_t i = 1; i <= d->elementCount; ++i) selected = int16_t(selected + LabelElementsPtr()[i].selected);
            if (selected != 1) return;
        }
        if (element == 0 || e.kind == kLabelText || e.kind == kLabelFieldList) {
            SetDialogNumber(context, "chk_Plain", e.style == 0);
            const char* boxes[] = {"chk_Bold", "chk_Italic", "chk_Underline", "chk_Outline", "chk_Shadow"};
            // Bit k of the style belongs to box k: style 5 has bits 0 and 2, so Bold and Underline
            // are on.
            for (int k = 0; k < 5; ++k) SetDialogNumber(context, boxes[k], (e.style >> k) & 1);
            SetDialogNumber(context, "dd_FontName", FontItem(e.fontNumber));
            uint8_t size[64];
            PString((std::to_string(e.fontSize) + SizeSuffix()).c_str(), size);
            SetComboText(context, "dd_FontSize", size);
            // 0 shows as Left, 1 as Centre, -1 as Right and any other value as Default. In the
            // other direction, ReadControls turns both Default and Left into 0.
            SetDialogNumber(context, "dd_FontJust", e.justification == 0 ? 2 : e.justification == 1 ? 3
                                                     : e.justification == -1                   ? 4
                                                                                               : 1);
        }
        if (element == 0) return;
        // A negative back colour marks "none", which is item 1. Otherwise items start at 2:
        // pattern 20 has index 19 and gives item 21. ReadPattern reverses this with item - 1.
        SetDialogNumber(context, "pp_PicPop_Frame", e.frameBackColor < 0 ? 1 : 2 + PatternIndex(e.framePattern));
        SetDialogNumber(context, "pp_PicPop_Fill", e.fillBackColor < 0 ? 1 : 2 + PatternIndex(e.fillPattern));
        // Colour numbers start at 256 for item 1, so 271 is item 16. The back colour loses its
        // sign first, as the sign only says whether there is a fill.
        SetDialogNumber(context, "pp_PicPop_ForeCol", e.fillColor - 255);
        SetDialogNumber(context, "pp_PicPop_BackCol", std::abs(e.fillBackColor) - 255);
        SetDialogNumber(context, "pp_PicPop_Thick",
                        e.kind == kLabelFieldList && e.thickness == 0 ? 2 : e.thickness + 1);
    }
    int32_t FontItem(int16_t font) {
        TypedValue list{};
        GetDialogValue(context, "dd_FontName", &list);
        const int32_t n = ArraySize(&list);
        for (int32_t i = 1; i <= n; ++i) {
            uint8_t name[256];
            GetTextElementAsPString(&list, i, name, 255);
            int16_t number = -1;
            // Names are turned into font numbers, since the caller has just the number. If no name
            // in the list has this number the result is 0, so that no item is chosen.
            TbxGetFNum(name, &number);
            if (number == font) return i;
        }
        return 0;
    }
    static int32_t PatternIndex(const uint8_t* pattern) {
        // The list's patterns are compared in turn, all 8 bytes of each. A pattern that is not
        // among them gives 0, the same result as the first pattern.
        for (int16_t i = 1; i <= 33; ++i) {
            uint8_t p[8];
            if (ReadListPattern(i, p) && std::memcmp(p, pattern, 8) == 0) return i - 1;
        }
        return 0;
    }

    // --- The controls read ---

    static bool ReadListPattern(int16_t index, uint8_t* pattern) {
        Handle list = TbxGetResource(MakeFourCharCode("PAT#"), kPatternList);
        // A PAT# resource begins with a 2-byte count, and each pattern takes 8 bytes: pattern 20
        // starts at 2 + 8 * 19 = 154. An index outside the list gives eight zero bytes and false.
        const int32_t at = 2 + 8 * (index - 1);
        if (!list || index < 1 || at + 8 > TbxGetHandleSize(list)) {
            std::memset(pattern, 0, 8);
            return false;
        }
        std::memcpy(pattern, TbxDeref(list) + at, 8);
        return true;
    }
    // The pattern an item chose (item i >= 2: pattern i - 1), or pattern 20
    // and false for "none".
    static bool ReadPattern(int32_t item, uint8_t* pattern) {
        if (item <= 1) {
            ReadListPattern(20, pattern);
            return false;
        }
        ReadListPattern(int16_t(item - 1), pattern);
        return true;
    }
    LabelControls ReadControls() {
        LabelControls c;
        const int32_t fore = GetDialogNumber(context, "pp_PicPop_ForeCol");
        const int32_t back = GetDialogNumber(context, "pp_PicPop_BackCol");
        // Reverses ShowElementAttributes: item 16 gives 271. With no item chosen the fore colour
        // is 271 as well, and the back colour 255.
        c.foreColour = int16_t(fore > 0 ? fore + 255 : 271);
        c.backColour = int16_t(back > 0 ? back + 255 : 255);
        const int32_t thick = GetDialogNumber(context, "pp_PicPop_Thick");
        c.thickness = int16_t(thick >= 2 ? thick - 1 : 0);
        c.frameChosen = ReadPattern(GetDialogNumber(context, "pp_PicPop_Frame"), c.framePattern);
        c.fillChosen = ReadPattern(GetDialogNumber(context, "pp_PicPop_Fill"), c.fillPattern);
        uint8_t name[256];
        GetDialogText(context, "dd_FontName", name);
        c.fontNumber = 1;
        if (name[0]) TbxGetFNum(name, &c.fontNumber);
        const size_t n = std::min<size_t>(name[0], 41);
        c.fontName[0] = uint8_t(n);
        std::memcpy(c.fontName + 1, name + 1, n);
        uint8_t size[256];
        GetDialogText(context, "dd_FontSize", size);
        int32_t digits = 0, value = 0;
        // Only the leading digits count, so "12 Points" gives 12; text that starts with none gives
        // size 9.
        while (digits < size[0] && size[1 + digits] >= '0' && size[1 + digits] <= '9')
            value = value * 10 + (size[1 + digits++] - '0');
        c.fontSize = int16_t(digits == 0 ? 9 : std::min<int32_t>(value, 32767));
        const int32_t just = GetDialogNumber(context, "dd_FontJust");
        c.justification = int16_t(just == 3 ? 1 : just == 4 ? -1 : 0);
        // Plain wins over the five boxes, so handlers must switch it off before they apply another
        // style.
        if (GetDialogNumber(context, "chk_Plain") == 1) {
            c.style = 0;
        } else {
            const char* boxes[] = {"chk_Bold", "chk_Italic", "chk_Underline", "chk_Outline", "chk_Shadow"};
            for (int k = 0; k < 5; ++k)
                if (GetDialogNumber(context, boxes[k]) == 1) c.style = int16_t(c.style | (1 << k));
        }
        uint8_t format[256];
        GetDialogText(context, "dd_FormatStr", format);
        c.format[0] = uint8_t(std::min<int>(format[0], 41));
        std::memcpy(c.format + 1, format + 1, c.format[0]);
        return c;
    }
    void Apply(int16_t attribute) {
        // The attribute numbers are 1 fore colour, 2 back colour, 3 thickness, 4 frame, 5 fill, 6
        // size, 7 font, 8 justification, 9 style and 10 format. The selection is changed first,
        // then the template, so that new elements start from the last choice.
        ApplyAttributeToSelection(attribute, ReadControls(), gLabels.modifiers);
        StoreTemplate();
    }
    // New elements start from element 0: it takes what the controls show.
    void StoreTemplate() {
        const LabelControls c = ReadControls();
        LabelElement* t = LabelElementsPtr();
        if (!t) return;
        t->frameColor = t->fillColor = c.foreColour;
        // The sign carries whether there is a frame or a fill: 256 with "none" chosen is stored as
        // -256, which keeps the colour itself. ShowElementAttributes reads it back that way.
        t->frameBackColor = int16_t(c.frameChosen ? c.backColour : -c.backColour);
        t->fillBackColor = int16_t(c.fillChosen ? c.backColour : -c.backColour);
        std::memcpy(t->framePattern, c.framePattern, 8);
        std::memcpy(t->fillPattern, c.fillPattern, 8);
        t->thickness = c.thickness;
        t->fontNumber = c.fontNumber;
        std::memcpy(t->fontName, c.fontName, size_t(c.fontName[0]) + 1);
        t->fontSize = c.fontSize;
        t->justification = c.justification;
        t->style = uint8_t(c.style);
    }

    // --- The handlers ---

    void Dispatch(const uint8_t* name, int16_t code) {
        if (!LabelDocumentPtr() || !context) return;
        if (code == 19) code = 4;
        bool changed = false;
        // Handlers set dialog variables, which may lead back here. Only the outermost call opens
        // and closes the update, so begin and end stay paired.
        const bool bracket = !insideUpdate_;
        if (bracket) {
            BeginDialogUpdate(context);
            insideUpdate_ = true;
        }
        if (code == 4) {
            // The first handler that returns true ends the search; one that returns false lets the
            // next handler see the same name.
            changed = ButtonHandler(name) || TextAttributeHandler(name) || LayoutHandler(name);
        } else if (code == 13) {
            changed = Is(name, "hl_FilesFields") || Is(name, "bg_Tool");
        } else if (code == 20) {
            changed = SizeEntryHandler(name);
            // LayoutEntryHandler stands on the left so that it runs even when the size handler has
            // already reported a change.
            changed = LayoutEntryHandler(name) || changed;
        }
        if (bracket) {
            EndDialogUpdate(context);
            insideUpdate_ = false;
        }
        // Fetched again, as a handler such as the one that loads a file may have put another
        // document in place.
        LabelDocument* d = LabelDocumentPtr();
        if (!d) return;
        if (d->layoutChanged) d->editArea = Rect{};
        if (code == 4 || code == 13 || code == 20) {
            const Rect whole{};
            // An area is redrawn if a handler reported a change, or if code further down has
            // merely cleared its drawn flag; that is how a handler that returns false can still
            // get a redraw.
            if (!d->editAreaDrawn || changed) {
                d->editAreaDrawn = 0;
                InvalidateDialogVariableObject(context, "ext_EtikArea", &whole);
            }
            if (!d->previewDrawn || changed) {
                d->previewDrawn = 0;
                InvalidateDialogVariableObject(context, "ext_LabelArea1", &whole);
                InvalidateDialogVariableObject(context, "ext_LabelArea2", &whole);
            }
        }
    }

    bool ButtonHandler(const uint8_t* name) {
        LabelDocument* d = LabelDocumentPtr();
        // True means that the name was handled and the areas must be drawn again. Printing and
        // changing the page alter nothing here and return true for the redraw alone.
        if (Is(name, "b_LabelsPrint") || Is(name, "b_LabelsPrint2") || Is(name, "tab_Label_Pages")) return true;
        if (Is(name, "b_LabelsLoad")) {
            TakeLabelUndoSnapshot();
            Handle loaded = 0;
            int32_t length = 0;
            OldLabelRecord old{};
            const int32_t status = OpenLabelDocumentFile(&loaded, &length, &old);
            // A status of -100 or less leaves the document as it is. -1 means a document in the
            // old form, which is converted from old; any other status goes to the normal loader.
            if (status > -100) {
                if (status == -1) ConvertOldLabelDocument(&old);
                else if (LoadLabelDocumentFromHandle(loaded) == -1) TbxSysBeep(1);
                if (loaded) TbxDisposeHandle(loaded);
                Fill(0, 0, false);
            }
            return true;
        }
        if (Is(name, "b_LabelsSave")) {
            SaveLabelDocumentAs();
            return false;
        }
        if (Is(name, "b_CopyText")) {
            TakeLabelUndoSnapshot();
            DeselectAllElements();
            uint8_t text[256];
            GetDialogText(context, "v_Static_Text", text);
            AddTextElement(text + 1, text[0], nullptr);
            return true;
        }
        if (Is(name, "b_DefaultLook")) {
            TakeLabelUndoSnapshot();
            // The pop-ups must be reset first, since Apply takes its values from the controls.
            ResetPopUps();
            for (int16_t attribute : {1, 2, 3, 5, 4}) Apply(attribute);
            return true;
        }
        if (Is(name, "dd_LayoutLab")) {
            const int32_t item = GetDialogNumber(context, "dd_LayoutLab");
            if (item <= 1) {
                d->formNumber = -1;
                d->formName[0] = 0;
                if (d->formPicture) TbxDisposeHandle(d->formPicture);
                LabelDocumentPtr()->formPicture = 0;
            } else {
                uint8_t text[256];
                GetDialogText(context, "dd_LayoutLab", text);
                TypedValue numbers{};
                GetDialogValue(context, "dd_LayoutLabNum", &numbers);
                d = LabelDocumentPtr();
                d->formName[0] = uint8_t(std::min<int>(text[0], 41));
                std::memcpy(d->formName + 1, text + 1, d->formName[0]);
                d->formNumber = int16_t(GetNumberElementAsLong(&numbers, item));
            }
            return true;
        }
        if (Is(name, "bg_Tool")) {
            const int32_t tool = GetDialogNumber(context, "bg_Tool");
            // Nothing to do if the number is already the document's. This also ends the matter if
            // the write to bg_Tool below comes back as an event.
            if (tool == d->tool) return false;
            // Tools 2 to 5 stay chosen for drawing. 6 to 16 are commands: they run once, with an
            // undo copy taken before, and the arrow, tool 1, returns. Any other number is the
            // arrow too.
            if (tool >= 2 && tool <= 5) {
                d->tool = int16_t(tool);
            } else if (tool >= 6 && tool <= 16) {
                TakeLabelUndoSnapshot();
                RunToolCommand(int16_t(tool));
                LabelDocumentPtr()->tool = 1;
            } else {
                d->tool = 1;
            }
            SetDialogNumber(context, "bg_Tool", LabelDocumentPtr()->tool);
            return true;
        }
        const struct {
            const char* name;
            int16_t attribute;
        } popUps[] = {{"pp_PicPop_Fill", 5},
                      {"pp_PicPop_Frame", 4},
                      {"pp_PicPop_Thick", 3},
                      {"pp_PicPop_ForeCol", 1},
                      {"pp_PicPop_BackCol", 2}};
        for (const auto& p : popUps)
            if (Is(name, p.name)) {
                Apply(p.attribute);
                return true;
            }
        return false;
    }

    void RunToolCommand(int16_t tool) {
        const bool shift = (gLabels.modifiers & kShiftKey) != 0;
        // 6 to 9 align edges, 10 and 11 align centres, 12 and 13 distribute, 14 and 15 change the
        // stacking order and 16 duplicates. With Shift, 14 and 15 call MoveForward and
        // MoveBackward instead.
        if (tool <= 9) AlignEdges(tool);
        else if (tool <= 11) AlignCentres(tool);
        else if (tool <= 13) DistributeElements(tool, gLabels.modifiers);
        else if (tool == 14) shift ? MoveForward() : BringToFront();
        else if (tool == 15) shift ? MoveBackward() : SendToBack();
        else DuplicateElements();
        LabelDocumentPtr()->editAreaDrawn = 0;
    }

    bool TextAttributeHandler(const uint8_t* name) {
        LabelDocument* d = LabelDocumentPtr();
        if (Is(name, "ext_EtikArea")) {
            if (!d->editAreaActive) {
                d->editAreaActive = 1;
                d->editAreaDrawn = 0;
            }
            // After a click in the area the controls follow the element clicked.
            // ShowElementAttributes does nothing if several are selected, and -1 and -2 fail this
            // test. The number is then cleared so that a later event does not show the element
            // again.
            if (d->lastClicked > 0 && d->lastClicked <= d->elementCount) ShowElementAttributes(d->lastClicked, false);
            LabelDocumentPtr()->lastClicked = 0;
            return false;
        }
        const char* boxes[] = {"chk_Bold", "chk_Italic", "chk_Underline", "chk_Outline", "chk_Shadow"};
        if (Is(name, "chk_Plain")) {
            if (GetDialogNumber(context, "chk_Plain") == 1) {
                for (const char* box : boxes) SetDialogNumber(context, box, 0);
                Apply(9);
            } else {
                // Plain cannot be switched off by itself, as having no style is just what it
                // stands for; it goes off when another box is used.
                SetDialogNumber(context, "chk_Plain", 1);
            }
            return true;
        }
        for (const char* box : boxes)
            if (Is(name, box)) {
                // Must come before Apply, because ReadControls ignores the boxes while Plain is
                // on. If this click switched the last box off, Plain is set again below.
                SetDialogNumber(context, "chk_Plain", 0);
                Apply(9);
                bool any = false;
                for (const char* other : boxes) any = any || GetDialogNumber(context, other) == 1;
                if (!any) SetDialogNumber(context, "chk_Plain", 1);
                return true;
            }
        const struct {
            const char* name;
            int16_t attribute;
        } lists[] = {{"dd_FontName", 7}, {"dd_FontSize", 6}, {"dd_FormatStr", 10}, {"dd_FontJust", 8}};
        for (const auto& l : lists)
            if (Is(name, l.name)) {
                Apply(l.attribute);
                return true;
            }
        return false;
    }

    bool SizeEntryHandler(const uint8_t* name) {
        if (Is(name, "dd_FontSize")) {
            uint8_t text[256];
            GetDialogText(context, "dd_FontSize", text);
            // One to three characters are taken as a bare size and get the suffix, so "14" becomes
            // "14 Points". Longer text is left as typed.
            if (text[0] <= 3 && text[0] > 0) {
                const char* points = " Points";
                const size_t n = std::min<size_t>(std::strlen(points), size_t(255 - text[0]));
                std::memcpy(text + 1 + text[0], points, n);
                text[0] = uint8_t(text[0] + n);
                SetComboText(context, "dd_FontSize", text);
            }
            Apply(6);
            return true;
        }
        if (Is(name, "dd_FormatStr")) {
            Apply(10);
            return true;
        }
        return false;
    }

    // Radio pairs: the one used is on unless its partner still is.
    bool PairChoice(const char* used, const char* partner, uint8_t valueWhenUsed, uint8_t* target) {
        // If the partner is still on, its value is the other one of 0 and 1. With drb_Horizontal
        // used (value 1) and drb_Vertical still on, the orientation becomes 0.
        const bool partnerOn = GetDialogNumber(context, partner) == 1;
        const uint8_t value = partnerOn ? uint8_t(1 - valueWhenUsed) : valueWhenUsed;
        const bool changed = *target != value;
        *target = value;
        ShowPair(used, partner, !partnerOn);
        return changed;
    }

    bool LayoutHandler(const uint8_t* name) {
        LabelDocument* d = LabelDocumentPtr();
        bool sheetChanged = false;
        bool handled = true;
        if (Is(name, "dd_Unit_Grid")) {
            ShowMargins();
        } else if (Is(name, "dd_Lab_Recs")) {
            d->labelsPerRecord = int16_t(std::max<int32_t>(1, GetDialogNumber(context, "dd_Lab_Recs")));
        } else if (Is(name, "dd_Proc2Run")) {
            const int32_t item = GetDialogNumber(context, "dd_Proc2Run");
            uint8_t text[256] = {};
            if (item > 1) GetDialogText(context, "dd_Proc2Run", text);
            d = LabelDocumentPtr();
            d->methodName[0] = uint8_t(std::min<int>(text[0], 40));
            std::memcpy(d->methodName + 1, text + 1, d->methodName[0]);
        } else if (Is(name, "crb_RunRecord")) {
            d->methodTiming = 0;
            ShowPair("crb_RunRecord", "crb_RunLab", true);
        } else if (Is(name, "crb_RunLab")) {
            d->methodTiming = 1;
            ShowPair("crb_RunRecord", "crb_RunLab", false);
        } else if (Is(name, "b_Accross_Up") || Is(name, "b_Down_Up") || Is(name, "b_Accross_Down") ||
                   Is(name, "b_Down_Down")) {
            const bool across = Is(name, "b_Accross_Up") || Is(name, "b_Accross_Down");
            const bool up = Is(name, "b_Accross_Up") || Is(name, "b_Down_Up");
            sheetChanged = StepLabelCount(across, up ? 1 : -1);
            ShowCounts();
        } else if (Is(name, "b_AutoResize")) {
            sheetChanged = GetDialogNumber(context, "b_AutoResize") == 1;
        } else if (Is(name, "dd_StandardCode")) {
            ApplyStandardSheet();
        } else if (Is(name, "drb_Horizontal")) {
            sheetChanged = PairChoice("drb_Horizontal", "drb_Vertical", 1, &d->orientation);
            LabelDocumentPtr()->previewDrawn = 0;
            sheetChanged = true;
        } else if (Is(name, "drb_Vertical")) {
            sheetChanged = PairChoice("drb_Vertical", "drb_Horizontal", 0, &d->orientation);
            LabelDocumentPtr()->previewDrawn = 0;
            sheetChanged = true;
        } else if (Is(name, "frb_FillH")) {
            PairChoice("frb_FillH", "frb_FillV", 0, &d->fillOrder);
            LabelDocumentPtr()->previewDrawn = 0;
        } else if (Is(name, "frb_FillV")) {
            PairChoice("frb_FillV", "frb_FillH", 1, &d->fillOrder);
            LabelDocumentPtr()->previewDrawn = 0;
        } else if (Is(name, "jrb_PageSize") || Is(name, "jrb_LabSize")) {
            if (Is(name, "jrb_PageSize")) PairChoice("jrb_PageSize", "jrb_LabSize", 1, &d->sizeMode);
            else PairChoice("jrb_LabSize", "jrb_PageSize", 0, &d->sizeMode);
            ShowBottomRight();
            // The chosen standard sheet no longer describes the label, so its box is cleared;
            // other changes to the measures do the same.
            SetDialogNumber(context, "dd_StandardCode", 0);
            LabelDocumentPtr()->layoutChanged = 1;
        } else if (Is(name, "b_PageSetup")) {
            PageSetup();
        } else {
            handled = false;
        }
        if (sheetChanged) {
            // The size is worked out again with true when automatic resizing is on or Shift is
            // held, and with false otherwise. ShowBottomRight comes after it so that it shows the
            // result.
            RecomputeLabelSize(GetDialogNumber(context, "b_AutoResize") == 1 || (gLabels.modifiers & kShiftKey));
            ShowBottomRight();
            SetDialogNumber(context, "dd_StandardCode", 0);
            LabelDocumentPtr()->previewDrawn = 0;
        }
        return handled;
    }

    void ApplyStandardSheet() {
        const int32_t item = GetDialogNumber(context, "dd_StandardCode");
        TypedValue ids{};
        GetDialogValue(context, "dd_StandardCodeNum", &ids);
        const int32_t id = item >= 1 ? GetNumberElementAsLong(&ids, item) : 0;
        if (id == 0) return;
        Handle sheet = TbxGetResource(MakeFourCharCode("Eti4"), int16_t(id));
        if (!sheet || TbxGetHandleSize(sheet) < 16) return;
        TakeLabelUndoSnapshot();
        int16_t v[8];
        // The eight numbers are labels down, labels across, width, height, left margin, top
        // margin, and the horizontal and vertical gaps. The counts are clamped from 1 to
        // kMostLabelsAcrossOrDown; the measures are taken as they are.
        std::memcpy(v, TbxDeref(sheet), 16);
        LabelDocument* d = LabelDocumentPtr();
        d->labelsDown = std::clamp<int16_t>(v[0], 1, kMostLabelsAcrossOrDown);
        d->labelsAcross = std::clamp<int16_t>(v[1], 1, kMostLabelsAcrossOrDown);
        d->labelWidth = v[2];
        d->labelHeight = v[3];
        d->leftMargin = v[4];
        d->topMargin = v[5];
        d->horizontalGap = v[6];
        d->verticalGap = v[7];
        // A first label kept from the former sheet might lie beyond the end of this one.
        d->firstLabel = 1;
        d->previewDrawn = 0;
        d->layoutChanged = 1;
        ShowCounts();
        ShowMargins();
    }

    void PageSetup() {
        OpenPrintManager();
        const uint16_t modifiers = uint16_t(gLabels.modifiers);
        Handle& settings = GlobalPrintRecord();
        if (settings) {
            // With Option the print record goes back to its defaults; with Shift alone it is used
            // as it stands; otherwise it is validated before the dialog shows it.
            if (modifiers & kOptionKey) TbxPrintDefault(settings);
            else if (!(modifiers & kShiftKey)) TbxPrValidate(settings);
        }
        const bool accepted = settings && RunPageSetupDialog(settings);
        ClosePrintManager();
        if (!accepted || !GlobalPrintRecord()) return;
        LabelDocument* d = nullptr;
        TakeEngineSettings(CurrentLabelDocument(), true);
        ComputeLabelMargins(LabelDocumentPtr());
        d = LabelDocumentPtr();
        // An existing label size is kept unless Shift or automatic resizing asks for a new one; a
        // height of 0 also has it worked out.
        if (d->labelHeight == 0 || (modifiers & kShiftKey) || GetDialogNumber(context, "b_AutoResize") == 1)
            RecomputeLabelSize(true);
        ShowMargins();
        SetDialogNumber(context, "dd_StandardCode", 0);
        LabelDocumentPtr()->previewDrawn = 0;
    }

    bool LayoutEntryHandler(const uint8_t* name) {
        const struct {
            const char* name;
            int which;
        } entries[] = {{"v_Margin_Top", 0}, {"v_Margin_Left", 1}, {"v_Margin_Bottom", 2}, {"v_Margin_Right", 3},
                       {"v_Gap_H", 4},      {"v_Gap_V", 5},       {"v_Lab_Accross", 6},   {"v_Lab_Down", 7},
                       {"dd_Lab_Recs", 8}};
        int which = -1;
        for (const auto& e : entries)
            if (Is(name, e.name)) which = e.which;
        if (which < 0) return false;
        // Taken once the name is known to be one of these, so other entries leave the undo copy
        // alone.
        TakeLabelUndoSnapshot();
        LabelDocument* d = LabelDocumentPtr();
        const double typed = TypedNumber(context, entries[which].name);
        const int16_t points = UnitToPoints(typed, Unit());
        switch (which) {
        case 0: d->topMargin = points; break;
        case 1: d->leftMargin = points; break;
        // The box means label height or bottom margin depending on sizeMode, matching what
        // ShowBottomRight put in it; the next box does the same for label width and right margin.
        case 2: (d->sizeMode == 1 ? d->bottomMargin : d->labelHeight) = points; break;
        case 3: (d->sizeMode == 1 ? d->rightMargin : d->labelWidth) = points; break;
        case 4: d->horizontalGap = points; break;
        case 5: d->verticalGap = points; break;
        case 6:
        case 7:
            // Counts use the typed number itself, cut to a whole one, not the length converted
            // from it: 3.7 gives 3.
            SetTypedLabelCount(which == 6, int32_t(std::trunc(typed)));
            ShowCounts();
            break;
        case 8: d->labelsPerRecord = int16_t(std::clamp(int32_t(typed), 1, 32767)); break;
        }
        d = LabelDocumentPtr();
        d->previewDrawn = 0;
        d->layoutChanged = 1;
        RecomputeLabelSize(GetDialogNumber(context, "b_AutoResize") == 1);
        ShowBottomRight();
        SetDialogNumber(context, "dd_StandardCode", 0);
        return true;
    }

    int16_t table_;
    // The dialog holds a reference to this list, so it must outlive the open form.
    HierList fields_{};
    bool insideUpdate_ = false;
};

} // namespace

bool LabelEditorIsOpen() { return gOpenEditor != nullptr; }

bool ReadLabelEditorControls(LabelControls* controls) {
    if (!gOpenEditor || !gOpenEditor->context) return false;
    *controls = gOpenEditor->ReadControls();
    return true;
}

void SetLabelEditorTool(int16_t tool) {
    if (!gOpenEditor || !gOpenEditor->context) return;
    SetDialogNumber(gOpenEditor->context, "bg_Tool", tool);
}

DialogContext* LabelEditorContext() { return gOpenEditor ? gOpenEditor->context : nullptr; }

bool OpenLabelEditor(int16_t table, int32_t, Handle* document) {
    if (!CurrentLabelDocument()) NewLabelDocument(true);
    // *document is filled at once only if the caller has none; on acceptance it is set again
    // below, as loading may have changed the current document.
    if (document && !*document) *document = CurrentLabelDocument();
    // Declared outside the inner block, so the dialog is destroyed while the engine context is
    // still on.
    InEngineContext context;
    bool accepted = false;
    {
        LabelEditorDialog dialog(table);
        if (dialog.OpenOwnForm("Labels_Editor") && dialog.context) {
            uint8_t title[256], name[256];
            GetIndexedString(title, kEditorStrings, kEditorTitleItem);
            GetTableName(table, name);
            // At most 80 bytes of the table name are added, and no more than fit in the 255 of a
            // Pascal string: a title of 20 with a name of 31 gives 51.
            const int n = std::min<int>(name[0], std::min(80, 255 - title[0]));
            std::memcpy(title + 1 + title[0], name + 1, size_t(n));
            title[0] = uint8_t(title[0] + n);
            if (WindowPtr window = GetDialogWindow(dialog.context)) TbxSetWTitle(window, title);
            accepted = dialog.RunModal() != 0;
        }
    }
    // The printing loops read the flag as "cancelled".
    InterruptedFlag = accepted ? 0 : 1;
    if (accepted && document) *document = CurrentLabelDocument();
    return accepted;
}
