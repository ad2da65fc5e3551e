/*
 * Runs the editor's small dialogs: merge selection, preferences, font size, line width, round
 * corners, alignment, hot links, field choice and field format. Each Run function builds a
 * ChartDialog, hands it to RunChartDialog, where a result other than 0 means not accepted, and
 * copies the outcome to its output arguments; the preferences instead store into the area's
 * settings. The form works with the dialog object through Fill, Opened, Used and ReadBack. Preview
 * and event procedures are plain functions without access to that object, so the values they share
 * with it are kept in the chart globals.
 */
#include "engine/chart/editor/EditorDialogs.h"

#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/document/ChartPrinting.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/drawing/Units.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/FixedPoint.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Presentation.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The dialogs' titles in 'STR#' 14507.
constexpr int16_t kMergeSelectionTitle = 29;
constexpr int16_t kPreferencesTitle = 33;
constexpr int16_t kAlignTitle = 16;
constexpr int16_t kFontSizeTitle = 22;
constexpr int16_t kLineWidthTitle = 28;
constexpr int16_t kCornerTitle = 34;
// 'MENU' 14555: the chart types in the order of the preferences' list.
constexpr int16_t kChartTypeMenu = 14555;
constexpr int32_t kUnitsPerPoint = 1024;
constexpr int32_t kSmallestPage = 72 * kUnitsPerPoint;
// 'STR#' 14512 13: the merge dialog's count of records ("^0").
constexpr int16_t kMergeCountMessage = 13;

// A title from the prompt list, kept for the dialog's run.
class DialogTitle {
public:
    explicit DialogTitle(int16_t index) { TbxGetIndString(text_, kChartPromptList, index); }
    const uint8_t* get() const { return text_[0] ? text_ : nullptr; }

private:
    uint8_t text_[256] = {0};
};

// table is the table number picked in the list, 0 for none. Sort and search act on that table at
// once, before the dialog is accepted.
class MergeSelectionDialog : public ChartDialog {
public:
    explicit MergeSelectionDialog(int16_t table) : title_(kMergeSelectionTitle), table(table) {}
    const char* Form() const override { return "ct_MergeSelection"; }
    const uint8_t* Title() const override { return title_.get(); }
    void Fill(void* context) override {
        HostFillDialogArrayWithTables(context, "vList", 0, false);
        HostSetDialogNumber(context, "vList", table);
        SetMessage(context, 0);
    }
    void Opened(void* dialog) override {
        HostLoadDialogVariables(dialog);
        // The three buttons start off; Used turns them on by the table chosen and its count of
        // records.
        for (const char* name : {"vOK", "vSearch", "vSort"}) HostSetDialogVariableState(dialog, name, false);
        HostRedrawDialog(dialog);
    }
    void Used(void* dialog, const char* object) override {
        if (HostDialogNameEquals(object, "vList")) table = int16_t(HostGetDialogNumber(dialog, "vList"));
        else if (HostDialogNameEquals(object, "vSort") && table > 0) HostSortTable(table);
        else if (HostDialogNameEquals(object, "vSearch") && table > 0) HostQueryTable(table);
        // Counted after the sort or search above, because a search can change the selection.
        // Sorting needs at least one record, searching and accepting just a table.
        const int32_t count = table > 0 ? HostRecordsInSelection(table) : 0;
        HostLoadDialogVariables(dialog);
        HostSetDialogVariableState(dialog, "vOK", table > 0);
        HostSetDialogVariableState(dialog, "vSearch", table > 0);
        SetMessage(dialog, count);
        HostSetDialogVariableState(dialog, "vSort", count >= 1);
        HostRedrawDialog(dialog);
    }
    void ReadBack(void* dialog) override { table = int16_t(HostGetDialogNumber(dialog, "vList")); }

    const DialogTitle title_;
    int16_t table;

private:
    // The count replaces the first "^0" of the message, so "^0" with 42 records reads "42". The
    // result is cut to 255 characters to fit the Pascal length byte.
    static void SetMessage(void* dialog, int32_t count) {
        uint8_t text[256] = {0};
        TbxGetIndString(text, kChartMenuTextList, kMergeCountMessage);
        std::string message(reinterpret_cast<const char*>(text + 1), text[0]);
        const size_t at = message.find("^0");
        if (at != std::string::npos) message.replace(at, 2, std::to_string(count));
        text[0] = uint8_t(std::min<size_t>(message.size(), 255));
        std::memcpy(text + 1, message.data(), text[0]);
        HostSetDialogText(dialog, "vMessage", text);
    }
};

} // namespace

bool RunMergeSelectionDialog(ChartArea*, int16_t* table) {
    MergeSelectionDialog dialog(*table);
    if (RunChartDialog(dialog) != 0) return false;
    *table = dialog.table;
    return true;
}

// --- Preferences ---

namespace {

// The state is reached through ChartState without a check, so callers need the globals to exist;
// RunPreferencesDialog makes sure of that first.
auto& Prefs() { return ChartState()->preferencesDialog; }

int32_t WholePoints(int32_t units) { return TbxFix2Long(UnitsToFixed(units)); }
int32_t UnitsOfPoints(int32_t points) { return FixedToUnits(TbxLong2Fix(points)); }

// A width or height entered: at least 72 points and at most the largest
// page, corrected in the form at once.
void CorrectPageSide(void* dialog, const char* name, int32_t largest, int32_t* side) {
    const int32_t points = HostGetDialogNumber(dialog, name);
    // The product is taken in 64 bits so that a huge entry can't overflow before it is limited.
    const int64_t wanted = int64_t(points) * kUnitsPerPoint;
    // An entry of 71 points or less is raised to the minimum: 50 gives 51200 units, so the
    // candidate becomes 73728 and the field is set to 72.
    const int32_t candidate = wanted > kSmallestPage - 1024 ? int32_t(std::min<int64_t>(wanted, INT32_MAX)) : kSmallestPage;
    if (candidate > largest) {
        // The limit is rounded down to whole points, so that field and stored side agree: a
        // largest side of 100000 units gives 97 points, kept as 99328. It is tested first, so a
        // largest page under 72 points wins over the minimum.
        HostSetDialogNumber(dialog, name, largest / kUnitsPerPoint);
        *side = (largest / kUnitsPerPoint) * kUnitsPerPoint;
    } else if (candidate == kSmallestPage && wanted < kSmallestPage) {
        HostSetDialogNumber(dialog, name, 72);
        *side = kSmallestPage;
    } else {
        *side = points * kUnitsPerPoint;
    }
}

bool NameIs(const uint8_t* name, const char* wanted) {
    return name && name[0] == std::strlen(wanted) && std::memcmp(name + 1, wanted, name[0]) == 0;
}

void PreferencesEventProc(void* dialog, void*, const uint8_t* object, int16_t event, int16_t) {
    if (event != 20) return;
    auto& p = Prefs();
    if (NameIs(object, "vWidth")) CorrectPageSide(dialog, "vWidth", p.largestWidth, &p.pageWidth);
    else if (NameIs(object, "vHeight")) CorrectPageSide(dialog, "vHeight", p.largestHeight, &p.pageHeight);
    else return;
    HostInvalidateDialogObject(dialog, "us1");
}

// The sheets the page covers, in cells: whole sheets, then the part of the
// last one (at least 2 pixels).
int16_t CoveredPixels(int32_t page, int32_t sheet, int16_t cell) {
    if (sheet <= 0) return 0;
    const int32_t whole = page / sheet;
    int32_t pixels = int32_t(cell) * whole;
    // The low 16 bits of the fixed-point quotient are the part of the last sheet. For 2.5 sheets
    // and a cell of 9 pixels, 18 whole pixels gain half a cell, 4.5 rounded to 5, which makes 23.
    const Fixed fraction = TbxFixDiv(page, sheet) & 0xFFFF;
    if (fraction) pixels += std::max<int32_t>(2, (int32_t(cell) * fraction + 0x8000) >> 16);
    return int16_t(std::min<int32_t>(pixels, 32000));
}

// While the button is down the page follows the mouse in whole sheets; the two fields are written
// once, after it is released. The cell sizes are divisors here, so PreparePageGridPreview has to
// have run.
void TrackPageGridPreview(const Rect* r) {
    auto& p = Prefs();
    Point last{-32000, -32000};
    while (TbxStillDown()) {
        Point where;
        TbxGetMouse(&where);
        if ((where.h == last.h && where.v == last.v) || !TbxPtInRect(where, r)) continue;
        last = where;
        // The cell under the mouse counts as covered: 20 pixels from the left with cells of 9
        // gives 20 / 9 + 1 = 3 sheets across. The 64-bit product is then held to the largest page.
        const int64_t down = (where.v - r->top) / p.cellHeight + 1, across = (where.h - r->left) / p.cellWidth + 1;
        p.pageHeight = int32_t(std::min<int64_t>(int64_t(p.printableHeight) * down, p.largestHeight));
        p.pageWidth = int32_t(std::min<int64_t>(int64_t(p.printableWidth) * across, p.largestWidth));
        DrawPageGridPreview(r);
    }
    if (!p.dialog) return;
    HostLoadDialogVariables(p.dialog);
    HostSetDialogNumber(p.dialog, "vWidth", WholePoints(p.pageWidth));
    HostSetDialogNumber(p.dialog, "vHeight", WholePoints(p.pageHeight));
    HostRedrawDialog(p.dialog);
}

// The page size lives in the shared state while the dialog runs, where the fields, the mouse
// tracking and the preview change or read it; the other settings come straight from the area and
// go back in ReadBack.
class PreferencesDialog : public ChartDialog {
public:
    explicit PreferencesDialog(ChartArea* area) : area_(area), title_(kPreferencesTitle) {}
    const char* Form() const override { return "ct_Preferences"; }
    const uint8_t* Title() const override { return title_.get(); }
    DialogEventCallback Procedure() const override { return &PreferencesEventProc; }
    void Fill(void* context) override {
        auto& p = Prefs();
        p.dialog = context;
        HostSetDialogNumber(context, "vWidth", WholePoints(p.pageWidth));
        HostSetDialogNumber(context, "vHeight", WholePoints(p.pageHeight));
        HostFillDialogArrayFromResource(context, "vList", kChartTypeMenu, MakeFourCharCode("MENU"));
        HostSetDialogNumber(context, "vList", ChartTypeToListItem(area_->Get<int16_t>(kSetNewChartType)));
        HostSetDialogAreaProc(context, "us1", kChartPreferencesPreviewProcedure, &PageGridPreviewProc);
    }
    void Opened(void* dialog) override {
        // Replaces the context kept by Fill, so that tracking in the preview writes its fields to
        // the opened dialog.
        Prefs().dialog = dialog;
        HostLoadDialogVariables(dialog);
        const bool across = area_->settings[kSetPrintAcrossFirst] != 0;
        HostSetDialogNumber(dialog, "vPrintV", !across);
        HostSetDialogNumber(dialog, "vPrintH", across);
        HostSetDialogNumber(dialog, "vAlert", area_->settings[kSetAskTypeChange]);
        HostRedrawDialog(dialog);
    }
    void ReadBack(void* dialog) override {
        area_->settings[kSetPrintAcrossFirst] = HostGetDialogNumber(dialog, "vPrintH") != 0;
        area_->settings[kSetAskTypeChange] = uint8_t(HostGetDialogNumber(dialog, "vAlert"));
        // The page grows or shrinks from its left and bottom edges.
        const int32_t left = area_->Get<int32_t>(kSetPageRect + 4), bottom = area_->Get<int32_t>(kSetPageRect + 8);
        // The page rectangle is four 32-bit values, top, left, bottom and right, at offsets 0, 4,
        // 8 and 12. Upward is positive, so the top is the bottom plus the height.
        area_->Put<int32_t>(kSetPageRect + 12, left + UnitsOfPoints(HostGetDialogNumber(dialog, "vWidth")));
        area_->Put<int32_t>(kSetPageRect, bottom + UnitsOfPoints(HostGetDialogNumber(dialog, "vHeight")));
        area_->Put<int16_t>(kSetNewChartType, ListItemToChartType(int16_t(HostGetDialogNumber(dialog, "vList"))));
    }

private:
    ChartArea* area_;
    const DialogTitle title_;
};

// Item n stands for entry n - 1: item 9 is type 100. The order has to match the menu that fills
// the list.
constexpr int16_t kListTypes[14] = {1, 2, 3, 4, 5, 6, 7, 8, 100, 101, 102, 103, 104, 105};

} // namespace

int16_t ChartTypeToListItem(int16_t type) {
    for (int16_t i = 0; i < 14; ++i)
        if (kListTypes[i] == type) return int16_t(i + 1);
    return 0;
}

int16_t ListItemToChartType(int16_t item) { return item >= 1 && item <= 14 ? kListTypes[item - 1] : int16_t(0); }

void PreparePageGridPreview(ChartArea* area) {
    auto& p = Prefs();
    p.area = area;
    p.printableWidth = area->Get<int32_t>(kSetPageWidth);
    p.printableHeight = area->Get<int32_t>(kSetPageHeight);
    p.pageWidth = area->Get<int32_t>(kSetPageRect + 12) - area->Get<int32_t>(kSetPageRect + 4);
    p.pageHeight = area->Get<int32_t>(kSetPageRect) - area->Get<int32_t>(kSetPageRect + 8);
    GetMaxPageSize(area, &p.largestWidth, &p.largestHeight);
    // The cell shape is chosen once from the page as it stands: 9 by 7 pixels for a wide page, 7
    // by 9 for a tall one, 9 by 9 for a square one. It stays the same while the size is edited.
    const bool wide = p.pageWidth >= p.pageHeight;
    p.cellWidth = wide ? 9 : 7;
    p.cellHeight = wide && p.pageWidth != p.pageHeight ? 7 : 9;
}

void DrawPageGridPreview(const Rect* r) {
    const auto& p = Prefs();
    RGBColor fore{};
    TbxGetForeColor(&fore);
    const RGBColor grey{32768, 32768, 32768}, white{65535, 65535, 65535}, black{0, 0, 0};
    TbxRGBForeColor(&grey);
    TbxClipRect(r);
    TbxPaintRect(r);
    const int16_t right = int16_t(r->left + CoveredPixels(p.pageWidth, p.printableWidth, p.cellWidth));
    const int16_t bottom = int16_t(r->top + CoveredPixels(p.pageHeight, p.printableHeight, p.cellHeight));
    const Rect sheets{r->top, r->left, bottom, right};
    TbxRGBForeColor(&white);
    TbxPaintRect(&sheets);
    TbxRGBForeColor(&black);
    TbxMoveTo(right, r->top);
    TbxLineTo(right, bottom);
    TbxLineTo(r->left, bottom);
    // Dividing lines stand after whole sheets only. With 2.5 sheets across and cells of 9 they are
    // at 9 and 18, while the white reaches 23; a sheet size of 0 gives no lines.
    const int32_t across = p.printableWidth > 0 ? p.pageWidth / p.printableWidth : 0;
    const int32_t down = p.printableHeight > 0 ? p.pageHeight / p.printableHeight : 0;
    for (int32_t i = 1; i <= across && r->left + p.cellWidth * i <= r->right; ++i) {
        TbxMoveTo(int16_t(r->left + p.cellWidth * i), r->top);
        TbxLineTo(int16_t(r->left + p.cellWidth * i), bottom);
    }
    for (int32_t j = 1; j <= down && r->top + p.cellHeight * j <= r->bottom; ++j) {
        TbxMoveTo(r->left, int16_t(r->top + p.cellHeight * j));
        TbxLineTo(right, int16_t(r->top + p.cellHeight * j));
    }
    TbxRGBForeColor(&fore);
}

void PageGridPreviewProc(const uint8_t*, int32_t*, const uint8_t*, const Rect* rect, int16_t event) {
    switch (event) {
    case 1: TrackPageGridPreview(rect); break;
    case 6: DrawPageGridPreview(rect); break;
    default: CurrentFormEvent.firstValue = 102; break;
    }
}

void RunPreferencesDialog(ChartArea* area) {
    if (!ChartState()) return;
    PreparePageGridPreview(area);
    PreferencesDialog dialog(area);
    RunChartDialog(dialog);
    // The dialog is gone now; clearing the pointers keeps a later preview event from writing into
    // it.
    Prefs().dialog = nullptr;
    Prefs().area = nullptr;
}

// --- Sizes, widths, corners and alignment ---

namespace {

// A dialog of one number: its form, title and variable.
class NumberDialog : public ChartDialog {
public:
    // The form and variable names are kept as pointers and not copied, so they have to outlive the
    // dialog; the callers pass literals.
    NumberDialog(const char* form, int16_t title, const char* variable, int32_t value)
        : form_(form), title_(title), variable_(variable), value(value) {}
    const char* Form() const override { return form_; }
    const uint8_t* Title() const override { return title_.get(); }
    void Fill(void* context) override { HostSetDialogNumber(context, variable_, value); }
    void ReadBack(void* dialog) override { value = HostGetDialogNumber(dialog, variable_); }

private:
    const char* form_;
    const DialogTitle title_;
    const char* variable_;

public:
    int32_t value;
};

void CornerEventProc(void* dialog, void*, const uint8_t* object, int16_t event, int16_t) {
    if (event != 20 || !NameIs(object, "vRound")) return;
    ChartState()->cornerDialogRadius = HostGetDialogNumber(dialog, "vRound");
    HostInvalidateDialogObject(dialog, "us1");
}

class RoundCornersDialog : public NumberDialog {
public:
    explicit RoundCornersDialog(int32_t points) : NumberDialog("ct_RoundCorners", kCornerTitle, "vRound", points) {}
    DialogEventCallback Procedure() const override { return &CornerEventProc; }
    void Fill(void* context) override {
        NumberDialog::Fill(context);
        HostSetDialogAreaProc(context, "us1", kChartRoundCornersPreviewProcedure, &CornerPreviewProc);
    }
};

// The order carries the meaning: index / 3 picks the direction, 0 horizontal or 1 vertical, and
// index % 3 + 1 the choice. "v2" is index 4, so it sets the vertical choice to 2.
const char* const kAlignButtons[6] = {"h1", "h2", "h3", "v1", "v2", "v3"};

void AlignEventProc(void* dialog, void*, const uint8_t*, int16_t event, int16_t) {
    if (event == 4) HostInvalidateDialogObject(dialog, "us1");
}

class AlignObjectsDialog : public ChartDialog {
public:
    AlignObjectsDialog() : title_(kAlignTitle) {}
    const char* Form() const override { return "ct_AlignObjects"; }
    const uint8_t* Title() const override { return title_.get(); }
    DialogEventCallback Procedure() const override { return &AlignEventProc; }
    void Fill(void* context) override {
        // The choices live in the chart globals and outlast a dialog, so those of the last run are
        // cleared before the preview is drawn.
        ChartState()->alignDialogChoices[0] = ChartState()->alignDialogChoices[1] = 0;
        HostSetDialogAreaProc(context, "us1", kChartAlignObjectsPreviewProcedure, &AlignPreviewProc);
    }
    void Opened(void* dialog) override {
        HostLoadDialogVariables(dialog);
        for (const char* name : kAlignButtons) HostSetDialogNumber(dialog, name, 0);
        HostRedrawDialog(dialog);
    }
    void Used(void* dialog, const char* object) override {
        for (int i = 0; i < 6; ++i)
            if (HostDialogNameEquals(object, kAlignButtons[i])) ChartState()->alignDialogChoices[i / 3] = int16_t(i % 3 + 1);
        HostInvalidateDialogObject(dialog, "us1");
    }
    void ReadBack(void* dialog) override {
        // The buttons as they stand decide, whichever way they were set.
        for (int i = 0; i < 6; ++i)
            if (HostGetDialogNumber(dialog, kAlignButtons[i])) ChartState()->alignDialogChoices[i / 3] = int16_t(i % 3 + 1);
    }

private:
    const DialogTitle title_;
};

// The preview's colours kept and given back around its drawing.
class KeptPen {
public:
    // The state is read into members here and given back when the object goes out of scope, so a
    // preview can return from anywhere.
    KeptPen() {
        TbxGetPenState(&pen_);
        TbxGetForeColor(&fore_);
        TbxGetBackColor(&back_);
    }
    ~KeptPen() {
        TbxSetPenState(&pen_);
        TbxRGBForeColor(&fore_);
        TbxRGBBackColor(&back_);
    }

private:
    PenState pen_;
    RGBColor fore_, back_;
};

// One of the eight classic colours (33 black, 69 yellow, 205 red).
void ClassicColor(int16_t color) { TbxForeColor(color); }

} // namespace

// An accepted size is held to 1 to 32767, so 0 becomes 1 and 40000 becomes 32767.
bool RunFontSizeDialog(ChartArea*, int16_t* size) {
    NumberDialog dialog("ct_FontSize", kFontSizeTitle, "vSize", *size);
    if (RunChartDialog(dialog) != 0) return false;
    *size = int16_t(std::clamp<int32_t>(dialog.value, 1, 32767));
    return true;
}

// A negative entry counts as 0. 63 points are 64512 units; 64 would be 65536 and are cut to 65535.
bool RunLineWidthDialog(ChartArea*, uint16_t* width) {
    NumberDialog dialog("ct_LineWidth", kLineWidthTitle, "vWidth", WholePoints(*width));
    if (RunChartDialog(dialog) != 0) return false;
    // Widths are kept in 16 bits: just under 64 points at most.
    const int64_t units = int64_t(std::max<int32_t>(dialog.value, 0)) * kUnitsPerPoint;
    *width = uint16_t(std::min<int64_t>(units, 65535));
    return true;
}

bool RunRoundCornersDialog(ChartArea*, int32_t* radius) {
    const int32_t points = WholePoints(*radius);
    // Set before the form opens, so that the first drawing of the preview has the present radius.
    ChartState()->cornerDialogRadius = points;
    RoundCornersDialog dialog(points);
    if (RunChartDialog(dialog) != 0) return false;
    // The value the form holds when accepted, however it was entered.
    *radius = UnitsOfPoints(std::clamp<int32_t>(dialog.value, 0, 32767));
    return true;
}

bool RunAlignObjectsDialog(ChartArea*, int16_t* horizontal, int16_t* vertical) {
    AlignObjectsDialog dialog;
    if (RunChartDialog(dialog) != 0) return false;
    *horizontal = ChartState()->alignDialogChoices[0];
    *vertical = ChartState()->alignDialogChoices[1];
    return true;
}

void CornerPreviewProc(const uint8_t*, int32_t*, const uint8_t*, const Rect* rect, int16_t event) {
    if (event != 6) {
        CurrentFormEvent.firstValue = 102;
        return;
    }
    KeptPen kept;
    const RGBColor white{65535, 65535, 65535}, black{0, 0, 0};
    TbxRGBBackColor(&white);
    TbxPenNormal();
    TbxRGBForeColor(&black);
    TbxEraseRect(rect);
    Rect frame = *rect;
    TbxInsetRect(&frame, 3, 3);
    // Limited to 16000 because twice the radius has to fit in 16 bits; a radius of 12 gives corner
    // ovals 24 by 24. The preview takes one pixel for a point.
    const int32_t radius = std::clamp<int32_t>(ChartState()->cornerDialogRadius, 0, 16000);
    if (radius > 0) TbxFrameRoundRect(&frame, int16_t(2 * radius), int16_t(2 * radius));
    else TbxFrameRect(&frame);
}

void AlignPreviewProc(const uint8_t*, int32_t*, const uint8_t*, const Rect* rect, int16_t event) {
    if (event != 6) {
        CurrentFormEvent.firstValue = 102;
        return;
    }
    KeptPen kept;
    const int16_t w = int16_t(rect->right - rect->left), h = int16_t(rect->bottom - rect->top);
    const RGBColor white{65535, 65535, 65535};
    TbxRGBBackColor(&white);
    TbxPenNormal();
    TbxEraseRect(rect);
    // Bar a is a quarter of the width by half the height, bar b half the width by a quarter of the
    // height. Both start at the top left corner and are moved by the offsets worked out below.
    Rect a{rect->top, rect->left, int16_t(rect->top + h / 2), int16_t(rect->left + w / 4)};
    Rect b{rect->top, rect->left, int16_t(rect->top + h / 4), int16_t(rect->left + w / 2)};
    const int16_t* choice = ChartState()->alignDialogChoices;
    // Without a choice the bars stand in opposite corners, a at the top left and b at the bottom
    // right, 6 pixels in.
    int16_t ah = 6, bh = int16_t(w - w / 2 - 6), av = 6, bv = int16_t(h - h / 4 - 6);
    switch (choice[0]) {
    case 1: ah = bh = 6; break;
    // Half the width less half the bar puts both middles on one line: for w of 100, a starts at 38
    // and is 25 wide, b starts at 25 and is 50 wide.
    case 2: ah = int16_t(w / 2 - w / 8), bh = int16_t(w / 2 - w / 4); break;
    case 3: ah = int16_t(w - w / 4 - 6), bh = int16_t(w - w / 2 - 6); break;
    default: break;
    }
    // The same arithmetic downwards: for h of 80, choice 2 puts a at 20 and b at 30, with heights
    // of 40 and 20, so both middles are at 40.
    switch (choice[1]) {
    case 1: av = bv = 6; break;
    case 2: av = int16_t(h / 2 - h / 4), bv = int16_t(h / 2 - h / 8); break;
    case 3: av = int16_t(h - h / 2 - 6), bv = int16_t(h - h / 4 - 6); break;
    default: break;
    }
    TbxOffsetRect(&a, ah, av);
    TbxOffsetRect(&b, bh, bv);
    ClassicColor(205);
    TbxPaintRect(&a);
    ClassicColor(33);
    TbxFrameRect(&a);
    ClassicColor(69);
    TbxPaintRect(&b);
    ClassicColor(33);
    TbxFrameRect(&b);
}

// --- Hot links ---

namespace {

constexpr int16_t kPublishTitle = 25;

// Takes the code's four bytes from the highest down, so the characters come out in written order:
// the code of PICT gives "PICT".
std::string KindText(FourCharCode kind) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) text.push_back(char(kind >> shift));
    return text;
}

class PublishDialog : public ChartDialog {
public:
    PublishDialog() : title_(kPublishTitle) {}
    const char* Form() const override { return "ct_HLPublish"; }
    const uint8_t* Title() const override { return title_.get(); }
    void ReadBack(void* dialog) override { HostGetDialogText(dialog, "vName", name); }
    uint8_t name[256] = {0};

private:
    const DialogTitle title_;
};

// names_ and kinds_ run in parallel, and row n of both lists is element n - 1. chosen is that row
// number, 0 for none.
class ChooseDialog : public ChartDialog {
public:
    ChooseDialog(int16_t title, std::vector<std::string> names, std::vector<FourCharCode> kinds)
        : title_(title), names_(std::move(names)), kinds_(std::move(kinds)) {}
    const char* Form() const override { return "ct_HLChoose"; }
    const uint8_t* Title() const override { return title_.get(); }
    void Fill(void* context) override {
        HostSetDialogText(context, "vTitle", title_.get() ? title_.get() : reinterpret_cast<const uint8_t*>(""));
        HostClearDialogTextArray(context, "vList");
        HostClearDialogTextArray(context, "vTyp");
        uint8_t text[256];
        for (size_t i = 0; i < names_.size(); ++i) {
            // Names are cut to 31 characters, the same limit that RunHotLinkChooseDialog puts on
            // the name it returns.
            text[0] = uint8_t(std::min<size_t>(names_[i].size(), 31));
            std::memcpy(text + 1, names_[i].data(), text[0]);
            HostSetDialogTextArrayElement(context, "vList", int32_t(i + 1), text);
            const std::string kind = KindText(kinds_[i]);
            text[0] = 4;
            std::memcpy(text + 1, kind.data(), 4);
            HostSetDialogTextArrayElement(context, "vTyp", int32_t(i + 1), text);
        }
        HostSetDialogNumber(context, "vList", 0);
    }
    void Opened(void* dialog) override {
        HostLoadDialogVariables(dialog);
        HostSetDialogVariableState(dialog, "vOK", false);
        HostRedrawDialog(dialog);
    }
    void Used(void* dialog, const char* object) override {
        if (!HostDialogNameEquals(object, "vList")) return;
        HostLoadDialogVariables(dialog);
        HostSetDialogVariableState(dialog, "vOK", HostGetDialogNumber(dialog, "vList") > 0);
        HostRedrawDialog(dialog);
    }
    void ReadBack(void* dialog) override { chosen = HostGetDialogNumber(dialog, "vList"); }
    int32_t chosen = 0;
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<FourCharCode>& kinds() const { return kinds_; }

private:
    const DialogTitle title_;
    std::vector<std::string> names_;
    std::vector<FourCharCode> kinds_;
};

// Walks the objects and, by calling itself, the members of groups, and lists each link name once.
// A group's own name is not looked at.
void CollectLinks(Handle list, std::vector<std::string>* names, std::vector<FourCharCode>* kinds) {
    for (int16_t i = 0, n = ObjectListCount(list); i < n; ++i) {
        const Handle object = ObjectListAt(list, i);
        if (!object) continue;
        if (ObjectKind(object) == kObjectGroup) {
            CollectLinks(Handle(ObjectGet<int32_t>(object, kGroupMembers)), names, kinds);
            continue;
        }
        uint8_t name[256];
        GetObjectName(object, name);
        if (!name[0]) continue;
        bool listed = false;
        for (const std::string& known : *names) {
            // The listed names go back into Pascal form for TbxEqualString, which here ignores
            // case and accents. The first object with a name is the one listed, with its kind.
            uint8_t other[256] = {uint8_t(known.size())};
            std::memcpy(other + 1, known.data(), known.size());
            if (TbxEqualString(other, name, false, false)) listed = true;
        }
        if (listed) continue;
        names->emplace_back(reinterpret_cast<const char*>(name + 1), name[0]);
        // The link's data follow the object's own record, whose size depends on the object's kind,
        // so the link's kind is read at that size plus kLinkDataKind.
        kinds->push_back(ObjectGet<FourCharCode>(object, GetObjectRecordSize(ObjectKind(object)) + kLinkDataKind));
    }
}

} // namespace

bool RunHotLinkPublishDialog(ChartArea*, uint8_t* name) {
    PublishDialog dialog;
    if (RunChartDialog(dialog) != 0 || dialog.name[0] == 0) return false;
    // The copy takes the length byte and at most 31 characters, so the caller's buffer needs 32
    // bytes. For a name of 40 the copied length byte is still 40, which the next line corrects to
    // 31.
    std::memcpy(name, dialog.name, size_t(std::min<uint8_t>(dialog.name[0], 31)) + 1);
    name[0] = std::min<uint8_t>(dialog.name[0], 31);
    return true;
}

bool RunHotLinkChooseDialog(ChartArea* area, int16_t title, HotLinkListBuilder builder, HotLinkReference* link) {
    std::vector<std::string> names;
    std::vector<FourCharCode> kinds;
    builder(area, &names, &kinds);
    ChooseDialog dialog(title, names, kinds);
    // The row is checked against the names as built, so 0 or a row past the end returns false and
    // leaves link alone.
    if (RunChartDialog(dialog) != 0 || dialog.chosen < 1 || size_t(dialog.chosen) > names.size()) return false;
    const std::string& name = names[size_t(dialog.chosen - 1)];
    link->kind = kinds[size_t(dialog.chosen - 1)];
    link->name[0] = uint8_t(std::min<size_t>(name.size(), 31));
    std::memcpy(link->name + 1, name.data(), link->name[0]);
    return true;
}

void CollectObjectHotLinks(ChartArea* area, std::vector<std::string>* names, std::vector<FourCharCode>* kinds) {
    CollectLinks(area->objectList, names, kinds);
}

// Nodes are listed as they stand in the list; unlike the objects' names, repeated ones are kept.
void CollectAreaHotLinks(ChartArea* area, std::vector<std::string>* names, std::vector<FourCharCode>* kinds) {
    for (Handle node = area->hotLinkList; node; node = HotLinkNext(node)) {
        const uint8_t* name = HotLinkName(node);
        names->emplace_back(reinterpret_cast<const char*>(name + 1), name[0]);
        kinds->push_back(HotLinkKind(node));
    }
}

bool ChooseObjectHotLink(ChartArea* area, int16_t title, HotLinkReference* link) {
    return RunHotLinkChooseDialog(area, title, &CollectObjectHotLinks, link);
}

bool ChooseAreaHotLink(ChartArea* area, int16_t title, HotLinkReference* link) {
    return RunHotLinkChooseDialog(area, title, &CollectAreaHotLinks, link);
}

// --- Field formats ---

namespace {

constexpr int16_t kFieldFormatTitle = 21;
constexpr int16_t kFormatNameList = 14511;

// Picking a row copies its text into "vFormat", and that field is what is returned as the format;
// chosen keeps the last row picked, for the date and time numbers.
class FieldFormatDialog : public ChartDialog {
public:
    FieldFormatDialog() : title_(kFieldFormatTitle) {}
    const char* Form() const override { return "ct_FieldFormat"; }
    const uint8_t* Title() const override { return title_.get(); }
    void Fill(void* context) override {
        HostFillDialogArrayFromResource(context, "vList", kFormatNameList, MakeFourCharCode("STR#"));
        HostSetDialogNumber(context, "vList", 0);
        HostSetDialogText(context, "vFormat", reinterpret_cast<const uint8_t*>(""));
    }
    void Used(void* dialog, const char* object) override {
        if (!HostDialogNameEquals(object, "vList")) return;
        chosen = HostGetDialogNumber(dialog, "vList");
        uint8_t text[256] = {0};
        if (chosen >= 1) HostGetDialogTextArrayElement(dialog, "vList", chosen, text);
        HostSetDialogText(dialog, "vFormat", text);
        HostRedrawDialog(dialog);
    }
    void ReadBack(void* dialog) override { HostGetDialogText(dialog, "vFormat", format); }
    int32_t chosen = 0;
    uint8_t format[256] = {0};

private:
    const DialogTitle title_;
};

} // namespace

namespace {

// Fills a text array with names (at most 255 characters each).
void FillNames(void* dialog, const char* list, const std::vector<std::string>& names) {
    HostClearDialogTextArray(dialog, list);
    uint8_t text[256];
    for (size_t i = 0; i < names.size(); ++i) {
        text[0] = uint8_t(std::min<size_t>(names[i].size(), 255));
        std::memcpy(text + 1, names[i].data(), text[0]);
        HostSetDialogTextArrayElement(dialog, list, int32_t(i + 1), text);
    }
}

// The lists are filled from the same walks that turn a position back into a
// number, so that the element chosen is always the table or field shown.
class ChooseFieldDialog : public ChartDialog {
public:
    // excluded_ is a list of field types ended by 0: 30 and 0 when pictures may be chosen, 30, 3
    // and 0 when not, which fills its three bytes.
    explicit ChooseFieldDialog(bool pictures) {
        uint8_t* at = excluded_;
        *at++ = 30; // BLOB
        if (!pictures) *at++ = 3;
        *at = 0;
    }
    const char* Form() const override { return "ct_ChooseField"; }
    void Fill(void* context) override {
        FillNames(context, "vListTables", HostReadableTableNames());
        HostSetDialogNumber(context, "vListTables", 1);
        // Position 1 is turned into the number of the first table listed, whose fields are shown
        // to begin with.
        FillNames(context, "vListFields", HostFieldNamesOfTypes(CountHostTables(1), excluded_));
        HostSetDialogNumber(context, "vListFields", 0);
    }
    void Opened(void* dialog) override {
        HostLoadDialogVariables(dialog);
        HostSetDialogVariableState(dialog, "vOK", false);
        HostRedrawDialog(dialog);
    }
    void Used(void* dialog, const char* object) override {
        HostLoadDialogVariables(dialog);
        if (HostDialogNameEquals(object, "vListTables")) {
            // A new table brings new fields, so the field is dropped and accepting is off again
            // until one is picked.
            table = CountHostTables(int16_t(HostGetDialogNumber(dialog, "vListTables")));
            FillNames(dialog, "vListFields", HostFieldNamesOfTypes(table, excluded_));
            HostSetDialogNumber(dialog, "vListFields", 0);
            field = 0;
        } else if (HostDialogNameEquals(object, "vListFields")) {
            // Needs the same exclusions as the list: with field 2 left out, row 2 stands for field
            // 3.
            field = CountHostFieldsOfTypes(table, int16_t(HostGetDialogNumber(dialog, "vListFields")), excluded_);
        }
        HostSetDialogVariableState(dialog, "vOK", field > 0);
        HostRedrawDialog(dialog);
    }

    int16_t table = 1;
    int16_t field = 0;

private:
    uint8_t excluded_[3];
};

} // namespace

bool RunChooseFieldDialog(ChartArea*, bool pictures, int16_t* table, int16_t* field) {
    ChooseFieldDialog dialog(pictures);
    // Fill shows the first table without recording it in table, so table has to start as that
    // table's number; a user may pick a field without touching the table list.
    dialog.table = CountHostTables(1);
    if (RunChartDialog(dialog) != 0 || dialog.field < 1) return false;
    *table = dialog.table;
    *field = dialog.field;
    return true;
}

bool RunFieldFormatDialog(ChartArea*, int16_t* dateFormat, int16_t* timeFormat, uint8_t* format) {
    FieldFormatDialog dialog;
    // Both numbers are cleared on a refusal as well; format is then left alone.
    const bool accepted = RunChartDialog(dialog) == 0;
    *dateFormat = *timeFormat = 0;
    if (!accepted) return false;
    // Rows 19 to 24 are the date formats 1 to 6 and rows 25 to 29 the time formats 1 to 5: row 21
    // gives date 3, row 27 time 3. For other rows both stay 0.
    if (dialog.chosen >= 19 && dialog.chosen <= 24) *dateFormat = int16_t(dialog.chosen - 18);
    else if (dialog.chosen >= 25 && dialog.chosen <= 29) *timeFormat = int16_t(dialog.chosen - 24);
    std::memcpy(format, dialog.format, size_t(dialog.format[0]) + 1);
    return true;
}
