/*
 * Lets the user edit one chart's axes, grid lines, legend, titles, depth, value labels, tips and
 * 3D view in forms. Apart from the About form, a Run function checks the chart record, builds a
 * dialog object from it and hands that to RunChartDialog, which works the form through the
 * object's Fill, Opened, Used and ReadBack. ReadBack leaves the choices in the object's members.
 * On a result of 0 StoreAccepted writes them to the record and redraws the chart; on any other
 * result the record is not written. The depth and 3D view previews share their working numbers
 * with the dialogs through ChartState().
 */
#include "engine/chart/editor/ChartOptionDialogs.h"

#include "engine/chart/charts/ChartDates.h"
#include "engine/chart/charts/ChartLabels.h"
#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/XYChart.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Titles in 'STR#' 14507 by axis, and the legend's.
constexpr int16_t kCategoryAxisTitle = 5;
constexpr int16_t kValueAxisTitle = 6;
constexpr int16_t kSeriesAxisTitle = 8;
constexpr int16_t kXAxisTitle = 40;
constexpr int16_t kLegendTitle = 26;
// 'STR#' 14526: the legend dialog's tabs.
constexpr int16_t kLegendTabs = 14526;

// Types from 100 up are three-dimensional. They keep grids, titles and labels in blocks apart from
// the two-dimensional ones, so this test picks record offsets as well as deciding which dialogs
// may open.
bool IsThreeD(Handle record) { return ChartBytes(record)[kChType] >= 100; }

// Axis 0 is the category axis, 1 the value axis and anything else the series axis. A chart of type
// 8 gets the X title for axis 0. TitlesDialog overrides the answer for the value axis of a 3D
// chart, which has a title string of its own.
int16_t AxisTitle(Handle record, int16_t axis) {
    if (axis == 0) return ChartBytes(record)[kChType] == 8 ? kXAxisTitle : kCategoryAxisTitle;
    return axis == 1 ? kValueAxisTitle : kSeriesAxisTitle;
}

class TitledDialog : public ChartDialog {
public:
    explicit TitledDialog(int16_t title) { TbxGetIndString(title_, kChartPromptList, title); }
    // An empty title, length byte 0, is passed on as null, so the caller sees that there is no
    // title at all.
    const uint8_t* Title() const override { return title_[0] ? title_ : nullptr; }

private:
    // A Pascal string: the length byte, then up to 255 characters, hence 256 bytes.
    uint8_t title_[256] = {0};
};

// What every accepted option dialog does around storing its values.
template <typename Store> void StoreAccepted(ChartArea* area, Handle object, bool boundsOnly, Store store) {
    const Handle record = ChartRecordOf(object);
    // The object is invalidated here with its old extent and again at the end with its new one.
    // With only the last call, a chart that shrinks or loses its legend could leave old drawing on
    // the screen.
    InvalidateObjectIfVisible(area, object);
    MarkChartChanged(area);
    DiscardChartUndo(area);
    SetObjectChangedFlag(object, true);
    // The store step runs before the messages below, which work from the new values in the record.
    // It cannot report failure: a step that gives up halfway still has its chart refreshed.
    store(record);
    // Grid lines and the legend take the short path, where the chart type recomputes its bounds
    // and the object is brought in line with them. The other dialogs need the full refresh.
    if (boundsOnly) {
        SendChartTypeMessage(area, kChartRecomputeBounds, 0, nullptr, record);
        SyncChartObjectBounds(area, object);
    } else {
        RefreshChartObject(area, object);
    }
    // The chart's bounds may have changed with its contents, so the selection's bounds are worked
    // out again before the final redraw is requested.
    RecomputeSelectionBounds(area);
    InvalidateObjectIfVisible(area, object);
}

// --- Grid lines ---

class GridLinesDialog : public TitledDialog {
public:
    GridLinesDialog(Handle record, int16_t axis) : TitledDialog(AxisTitle(record, axis)), record_(record), axis_(axis) {}
    const char* Form() const override { return "ct_GridLines"; }
    void Opened(void* dialog) override {
        const uint8_t* grid = Grid();
        HostLoadDialogVariables(dialog);
        HostSetDialogNumber(dialog, "vMajor", grid[kGridMajorShown]);
        HostSetDialogNumber(dialog, "vMinor", grid[kGridMinorShown]);
        HostRedrawDialog(dialog);
    }
    void ReadBack(void* dialog) override {
        major = HostGetDialogNumber(dialog, "vMajor") != 0;
        minor = HostGetDialogNumber(dialog, "vMinor") != 0;
    }
    // The address is worked out on each call, since the record is a handle and its block can move
    // while the form is up. Axis n lies n * kGridSize bytes into the 2D or 3D table; nothing is
    // checked here, so the axis must be one that RunGridLinesDialog lets through.
    uint8_t* Grid() const {
        return ChartBytes(record_) + (IsThreeD(record_) ? kChGrids3D : kChGrids2D) + axis_ * kGridSize;
    }
    uint8_t major = 0, minor = 0;

private:
    Handle record_;
    int16_t axis_;
};

// --- Legend ---

constexpr uint8_t kLegendPositions[9][2] = {{0, 0}, {2, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}, {3, 4}, {3, 3}, {3, 2}};

// The nine position buttons are separate form variables, and this table lets loops run over them.
// The digit must be 0 to 8, as the index is not checked.
const char* PositionButton(int16_t digit) {
    static const char* const kNames[9] = {"vrb0", "vrb1", "vrb2", "vrb3", "vrb4", "vrb5", "vrb6", "vrb7", "vrb8"};
    return kNames[digit];
}

// Entries count from 1. The name's handle is copied out bytewise because it sits at a byte offset
// that need not be aligned. An entry without a valid handle reads as an empty name, and longer
// text is cut to 255 bytes, the most a Pascal string holds.
std::string EntryName(Handle entries, int16_t n) {
    Handle name = 0;
    std::memcpy(&name, ChartListEntry(entries, kLegendEntrySize, n) + kLegendEntryName, 4);
    if (!name || !TbxIsValidHandle(name)) return {};
    const char* bytes = reinterpret_cast<const char*>(TbxDeref(name));
    return std::string(bytes, size_t(std::min<int32_t>(TbxGetHandleSize(name), 255)));
}

// The buffer must have room for 256 bytes. The length is capped first and then used as the copy
// count, so 300 characters become length 255 and the first 255 characters.
void ToPascal(const std::string& text, uint8_t* out) {
    out[0] = uint8_t(std::min<size_t>(text.size(), 255));
    std::memcpy(out + 1, text.data(), out[0]);
}

class LegendDialog : public TitledDialog {
public:
    explicit LegendDialog(Handle record) : TitledDialog(kLegendTitle), record_(record) {
        // The names are copied into strings, so the form edits copies and the record's entries
        // stay as they are until the dialog is accepted. A record without an entry list gives no
        // names and an empty list in the form.
        const Handle entries = ChartHandleAt(record, kChLegendEntries);
        for (int16_t n = 1; entries && n <= ChartListCount(entries); ++n) names.push_back(EntryName(entries, n));
    }
    const char* Form() const override { return "ct_Legend"; }
    void Fill(void* context) override {
        HostFillDialogArrayFromResource(context, "vTab", kLegendTabs, MakeFourCharCode("STR#"));
        HostSetDialogNumber(context, "vTab", 1);
        HostClearDialogTextArray(context, "vList");
        uint8_t text[256];
        for (size_t i = 0; i < names.size(); ++i) {
            ToPascal(names[i], text);
            HostSetDialogTextArrayElement(context, "vList", int32_t(i + 1), text);
        }
        // No row is chosen at first, which is why the title field starts empty and Opened disables
        // vChange.
        HostSetDialogNumber(context, "vList", 0);
        HostSetDialogText(context, "vTitle", reinterpret_cast<const uint8_t*>("\0"));
    }
    void Opened(void* dialog) override {
        const uint8_t* b = ChartBytes(record_);
        HostLoadDialogVariables(dialog);
        HostSetDialogNumber(dialog, "vDisplay", b[kChLegendShown]);
        HostSetDialogNumber(dialog, "vOrder", b[kChLegendOrder]);
        HostSetDialogNumber(dialog, "vKey", b[kChLegendKeyStyle]);
        // The record holds the legend's position as two bytes, while the form has nine buttons.
        // The pair becomes one button number, and the loop sets that button and clears the other
        // eight. A pair the table lacks sets button 0.
        button = LegendPositionButton(b[kChLegendPosition], b[kChLegendPlace]);
        for (int16_t digit = 0; digit <= 8; ++digit) HostSetDialogNumber(dialog, PositionButton(digit), digit == button);
        HostSetDialogVariableState(dialog, "vChange", false);
        HostRedrawDialog(dialog);
    }
    void Used(void* dialog, const char* object) override {
        const int32_t chosen = HostGetDialogNumber(dialog, "vList");
        uint8_t text[256] = {0};
        // The tab chosen is the page shown: the entries, then the legend's
        // display and place. (A click on the tabs while a text is entered
        // is reported as leaving that text, so every step looks.)
        const int32_t page = HostGetDialogNumber(dialog, "vTab");
        // The page is changed only when it differs from the tab, and the step ends there, so the
        // object that caused it is not handled as well. A tab number below 1 leaves the page
        // alone.
        if (page >= 1 && page != HostGetDialogPage(dialog)) {
            HostShowDialogPage(dialog, int16_t(page));
            return;
        }
        if (HostDialogNameEquals(object, "vList")) {
            // With no row chosen the text stays empty, so the title field is cleared and vChange
            // disabled. Otherwise the row's name goes to the title field for editing.
            if (chosen > 0) HostGetDialogTextArrayElement(dialog, "vList", chosen, text);
            HostLoadDialogVariables(dialog);
            HostSetDialogText(dialog, "vTitle", text);
            HostSetDialogVariableState(dialog, "vChange", chosen > 0);
            HostRedrawDialog(dialog);
        } else if (HostDialogNameEquals(object, "vChange") && chosen > 0) {
            // This changes the row in the form only. The record gets the name after the dialog is
            // accepted, when ReadBack has collected the rows and RenameEntry has compared them.
            HostGetDialogText(dialog, "vTitle", text);
            HostSetDialogTextArrayElement(dialog, "vList", chosen, text);
            HostRedrawDialog(dialog);
        } else {
            for (int16_t digit = 0; digit <= 8; ++digit)
                if (HostDialogNameEquals(object, PositionButton(digit))) {
                    // Clicking a position also sets vDisplay, so choosing a place for a hidden
                    // legend will show it. The user can still clear the box afterwards, because
                    // ReadBack reads it on its own.
                    button = digit;
                    HostSetDialogNumber(dialog, "vDisplay", 1);
                    HostRedrawDialog(dialog);
                }
        }
    }
    void ReadBack(void* dialog) override {
        shown = HostGetDialogNumber(dialog, "vDisplay") != 0;
        order = uint8_t(HostGetDialogNumber(dialog, "vOrder"));
        key = uint8_t(HostGetDialogNumber(dialog, "vKey"));
        // The last button found set wins. If none reads as set, the number from Opened or Used
        // stands, so the legend does not fall back to position 0.
        for (int16_t digit = 0; digit <= 8; ++digit)
            if (HostGetDialogNumber(dialog, PositionButton(digit))) button = digit;
        uint8_t text[256];
        for (size_t i = 0; i < names.size(); ++i) {
            // One buffer serves all rows. Clearing its length first keeps the previous row's name
            // from being taken again should the call leave the buffer untouched.
            text[0] = 0;
            HostGetDialogTextArrayElement(dialog, "vList", int32_t(i + 1), text);
            names[i].assign(reinterpret_cast<const char*>(text + 1), text[0]);
        }
    }
    std::vector<std::string> names;
    int16_t button = 0;
    uint8_t shown = 0, order = 0, key = 0;

private:
    Handle record_;
};

// An entry given a name of the user's: kept through later data.
void RenameEntry(Handle entries, int16_t n, const std::string& name) {
    // An unchanged name must leave here, or it would get the mark of a user's name and later data
    // could no longer replace it. EntryName cuts to 255 bytes and so does the form's text, so a
    // longer name left alone compares equal and keeps its full text.
    if (EntryName(entries, n) == name) return;
    // The new text is allocated before the old one is given up, so when memory runs out the entry
    // keeps its old name. The entry's address is taken after the allocation, so no pointer into
    // the list is held across it.
    Handle text = TbxNewHandle(int32_t(name.size()));
    if (!text) return;
    std::memcpy(TbxDeref(text), name.data(), name.size());
    uint8_t* entry = ChartListEntry(entries, kLegendEntrySize, n);
    Handle old = 0;
    std::memcpy(&old, entry + kLegendEntryName, 4);
    DisposeChartHandle(old);
    std::memcpy(entry + kLegendEntryName, &text, 4);
    entry[kLegendEntryUserName] = 1;
}

// --- Axes ---

constexpr int16_t kOrientationItems[6] = {1, 2, 4, 3, 5, 6};
// 'STR#' 14511: the format names; 'STR#' 14512 16: the entry of no format.
constexpr int16_t kFormatNames = 14511;
constexpr int16_t kFormatCount = 29;
constexpr int16_t kNoFormatEntry = 16;
constexpr int16_t kTickMarksMenu = 14543;
constexpr int16_t kOrientationMenu = 14546;
constexpr int16_t kHorizontalPositions = 14556;
constexpr int16_t kVerticalPositions = 14557;

// The format list beside its text: entry 1 no format, then the 29 names; the
// entry shown is the last one whose text is the format's.
void FillFormatList(void* context, const char* list, const char* text, const uint8_t* format) {
    uint8_t current[256] = {0}, entry[256] = {0};
    // The format is turned into text first, because the list is matched by text and not by a
    // stored number.
    NumberFormatText(format, current);
    HostClearDialogTextArray(context, list);
    TbxGetIndString(entry, kChartMenuTextList, kNoFormatEntry);
    HostSetDialogTextArrayElement(context, list, 1, entry);
    // Entry 1 is shown for no format and also for a format that is not among the names. The text
    // field beside the list still shows such a format, and the dialogs read the format back from
    // that field, so accepting keeps it.
    int32_t chosen = 1;
    for (int16_t n = 1; n <= kFormatCount; ++n) {
        TbxGetIndString(entry, kFormatNames, n);
        HostSetDialogTextArrayElement(context, list, n + 1, entry);
        // Length byte first, then the characters. Name n sits in row n + 1 because row 1 is the
        // entry for no format: a format equal to name 3 selects row 4.
        if (current[0] && entry[0] == current[0] && std::memcmp(entry + 1, current + 1, entry[0]) == 0)
            chosen = n + 1;
    }
    HostSetDialogNumber(context, list, chosen);
    HostSetDialogText(context, text, current);
}

// A format entry chosen: its text (none for entry 1) becomes the format's.
void TakeFormatEntry(void* dialog, const char* list, const char* text) {
    const int32_t chosen = HostGetDialogNumber(dialog, list);
    uint8_t entry[256] = {0};
    // A list with nothing chosen, row 0, also leaves the entry empty and so clears the format
    // text.
    if (chosen > 1) HostGetDialogTextArrayElement(dialog, list, chosen, entry);
    HostSetDialogText(dialog, text, entry);
    HostRedrawDialog(dialog);
}

class CategoryAxisDialog : public TitledDialog {
public:
    CategoryAxisDialog(ChartArea* area, Handle record) : TitledDialog(kCategoryAxisTitle), record_(record) {
        // A nonzero answer means the category axis stands upright, which selects the vertical
        // position names in Fill. The 0 set here is what counts if the chart type leaves the
        // answer alone.
        int32_t orientation = 0;
        SendChartTypeMessage(area, kChartOrientation, 0, &orientation, record);
        vertical_ = orientation != 0;
    }
    const char* Form() const override { return "ct_2DAxisCategory"; }
    void Fill(void* context) override {
        const uint8_t* b = ChartBytes(record_);
        const uint8_t* line = b + kChAxisLines2D;
        const uint8_t* labels = b + kChAxisLabels2D;
        HostSetDialogNumber(context, "vFreq", b[kChCategoryFrequency]);
        HostFillDialogArrayFromResource(context, "vMarks", kTickMarksMenu, MakeFourCharCode("MENU"));
        // Stored values count from 0 and menu items from 1, so 1 is added here and taken off in
        // ReadBack: a stored 2 shows as item 3. A list with nothing chosen reads as 0 and becomes
        // -1, which the store step skips. The other lists of these dialogs follow the same rule.
        HostSetDialogNumber(context, "vMarks", line[kAxisLineMajorTicks] + 1);
        HostFillDialogArrayFromResource(context, "vPosition", vertical_ ? kVerticalPositions : kHorizontalPositions,
                                        MakeFourCharCode("MENU"));
        HostSetDialogNumber(context, "vPosition", labels[kAxisLabelPosition] + 1);
        HostFillDialogArrayFromResource(context, "vOrientation", kOrientationMenu, MakeFourCharCode("MENU"));
        HostSetDialogNumber(context, "vOrientation", OrientationItem(labels[kAxisLabelOrientation]));
        FillFormatList(context, "vFormat", "vMessage", labels + kAxisLabelFormat);
        // On value scale 2 the crossing is a day number and is shown as a date. ReadBack tests the
        // same byte, so the field is read in the type it was filled with.
        if (b[kChValueScale] == 2) {
            int16_t date[3];
            DateOfDayNumber(int32_t(ChartReal(record_, kChCategoryCross)), &date[0], &date[1], &date[2]);
            HostSetDialogDate(context, "vCross", date);
        } else {
            HostSetDialogReal(context, "vCross", ChartReal(record_, kChCategoryCross));
        }
    }
    void Opened(void* dialog) override {
        const uint8_t* b = ChartBytes(record_);
        HostLoadDialogVariables(dialog);
        HostSetDialogNumber(dialog, "vReverse", b[kChAxisLines2D + kAxisLineReversed]);
        HostSetDialogNumber(dialog, "vChFreq", b[kChAutoCategoryFrequency]);
        HostRedrawDialog(dialog);
    }
    void Used(void* dialog, const char* object) override {
        if (HostDialogNameEquals(object, "vFormat")) TakeFormatEntry(dialog, "vFormat", "vMessage");
        else if (HostDialogNameEquals(object, "vFreq")) {
            // A typed frequency clears the automatic box. Otherwise the dialog would store the
            // user's number together with a flag that still says automatic.
            HostSetDialogNumber(dialog, "vChFreq", 0);
            HostRedrawDialog(dialog);
        }
    }
    void ReadBack(void* dialog) override {
        if (ChartBytes(record_)[kChValueScale] == 2) {
            int16_t date[3] = {0, 0, 0};
            HostGetDialogDate(dialog, "vCross", date);
            cross = DayNumber(date[0], date[1], date[2]);
        } else {
            cross = HostGetDialogReal(dialog, "vCross");
        }
        frequency = int32_t(HostGetDialogNumber(dialog, "vFreq"));
        autoFrequency = HostGetDialogNumber(dialog, "vChFreq") != 0;
        reversed = HostGetDialogNumber(dialog, "vReverse") != 0;
        marks = int16_t(HostGetDialogNumber(dialog, "vMarks") - 1);
        position = int16_t(HostGetDialogNumber(dialog, "vPosition") - 1);
        orientation = ItemOrientation(int16_t(HostGetDialogNumber(dialog, "vOrientation")));
        HostGetDialogText(dialog, "vMessage", format);
    }
    double cross = 0;
    int32_t frequency = 0;
    bool autoFrequency = false, reversed = false;
    int16_t marks = -1, position = -1, orientation = -1;
    uint8_t format[256] = {0};

private:
    Handle record_;
    bool vertical_ = false;
};

constexpr int16_t kDateUnitsMenu = 14545;

// The limits and units with their automatic flags, in record order.
struct Limit {
    // Names of form variables. The index into kLimits is also the index into AxisFields::values
    // and the flag bytes, so the three orders must agree. Entries 0 and 1 are the limits and 2 and
    // 3 the units, which the tests for i < 2 rely on.
    const char* value;
    const char* automatic;
};
constexpr Limit kLimits[4] = {
    {"vEdMin", "vChMin"}, {"vEdMax", "vChMax"}, {"vEdMinor", "vChMinor"}, {"vEdMajor", "vChMajor"}};

// Where a value axis keeps its scale kind, its four automatic flags (one
// byte each), its limits and units, and the kinds of its units: the common
// record's value axis, or the horizontal axis an XY chart keeps itself.
struct AxisFields {
    // These are byte offsets into the chart record. Flag i is read at automatic + i, so the four
    // flag bytes must lie side by side in the order of kLimits.
    int32_t scale;
    int32_t automatic;
    int32_t values[4];
    int32_t minorKind, majorKind;
};
constexpr AxisFields kValueAxisFields = {kChValueScale, kChAutoMinimum,
                                         {kChAxisMinimum, kChAxisMaximum, kChMinorUnit, kChMajorUnit},
                                         kChMinorKind, kChMajorKind};
constexpr AxisFields kXAxisFields = {kXYScaleKind, kXYAutoFlags,
                                     {kXYAxisMinimum, kXYAxisMaximum, kXYMinorUnit, kXYMajorUnit},
                                     kXYMinorKind, kXYMajorKind};

// Editing a limit or a unit turns its automatic flag off.
void ValueAxisEventProc(void* dialog, void*, const uint8_t* object, int16_t event, int16_t) {
    // The object's name is a Pascal string and may be null. Both value axis forms share this
    // procedure, so each must name its limit and unit fields as kLimits does; a field of another
    // name is ignored.
    if (event != 20 || !object) return;
    const std::string name(reinterpret_cast<const char*>(object + 1), object[0]);
    for (const Limit& limit : kLimits)
        if (name == limit.value) {
            HostSetDialogNumber(dialog, limit.automatic, 0);
            HostRedrawDialog(dialog);
        }
}

// A value axis's limits and units with their automatic flags and its
// logarithmic box, as both value axis dialogs show and store them: the
// limits as dates on a date scale and as powers of ten on a logarithmic one.
struct AxisLimits {
    double values[4] = {0, 0, 0, 0};
    bool automatic[4] = {true, true, true, true};
    bool logarithmic = false;

    static void Fill(void* context, Handle record, const AxisFields& f = kValueAxisFields) {
        const uint8_t scale = ChartBytes(record)[f.scale];
        for (int i = 0; i < 4; ++i) {
            const double stored = ChartReal(record, f.values[i]);
            // Only the two limits follow the scale; the units are shown as stored. A stored
            // maximum of 2 on a logarithmic axis appears as 100, while on a date scale the stored
            // day number is split into the three parts of a date.
            if (i < 2 && scale == 2) {
                int16_t date[3];
                DateOfDayNumber(int32_t(stored), &date[0], &date[1], &date[2]);
                HostSetDialogDate(context, kLimits[i].value, date);
            } else {
                HostSetDialogReal(context, kLimits[i].value, i < 2 && scale == 1 ? std::pow(10.0, stored) : stored);
            }
        }
    }
    static void Open(void* dialog, Handle record, const AxisFields& f = kValueAxisFields) {
        const uint8_t* b = ChartBytes(record);
        HostSetDialogNumber(dialog, "vLog", b[f.scale] == 1);
        // The logarithmic box is locked on a date scale, in step with Store, which never replaces
        // scale 2.
        HostSetDialogObjectEnterable(dialog, "vLog", b[f.scale] != 2);
        for (int i = 0; i < 4; ++i) HostSetDialogNumber(dialog, kLimits[i].automatic, b[f.automatic + i]);
    }
    void Read(void* dialog, Handle record, const AxisFields& f = kValueAxisFields) {
        // The scale still in the record decides how the limit fields are read, not the vLog box,
        // because Fill set the fields up by that scale. The values here are plain numbers or day
        // numbers; taking logarithms is left to Store.
        const uint8_t scale = ChartBytes(record)[f.scale];
        for (int i = 0; i < 4; ++i) {
            automatic[i] = HostGetDialogNumber(dialog, kLimits[i].automatic) != 0;
            if (i < 2 && scale == 2) {
                int16_t date[3] = {0, 0, 0};
                HostGetDialogDate(dialog, kLimits[i].value, date);
                values[i] = DayNumber(date[0], date[1], date[2]);
            } else {
                values[i] = HostGetDialogReal(dialog, kLimits[i].value);
            }
        }
        logarithmic = HostGetDialogNumber(dialog, "vLog") != 0;
    }
    // A limit is stored only when it is not automatic; a logarithmic axis
    // keeps the logarithm of its limits.
    void Store(Handle record, const AxisFields& f = kValueAxisFields) const {
        uint8_t* b = ChartBytes(record);
        // The scale is settled before the limits because the loop tests the new kind. With vLog
        // set, a maximum of 1000 is stored as 3; with it cleared, 1000 is stored as it is. A date
        // scale stays one.
        if (b[f.scale] != 2) b[f.scale] = logarithmic ? 1 : 0;
        for (int i = 0; i < 4; ++i) {
            b[f.automatic + i] = automatic[i];
            if (automatic[i]) continue;
            double value = values[i];
            if (i < 2 && b[f.scale] == 1) {
                // Zero and negative numbers have no logarithm, so the limit already in the record
                // is left.
                if (value <= 0) continue;
                value = std::log10(value);
            }
            SetChartReal(record, f.values[i], value);
        }
    }
};

class ValueAxisDialog : public TitledDialog {
public:
    // The x axis of an XY chart keeps its scale in the XY data; its line and
    // label blocks are the common record's first (category) ones.
    ValueAxisDialog(ChartArea* area, Handle record, bool xyChart, bool xAxis)
        : TitledDialog(xAxis ? kXAxisTitle : kValueAxisTitle), record_(record), xyChart_(xyChart),
          fields_(xAxis ? kXAxisFields : kValueAxisFields), axis_(xAxis ? 0 : 1) {
        int32_t orientation = 0;
        SendChartTypeMessage(area, kChartOrientation, 0, &orientation, record);
        // With orientation 0 the value axis stands upright and the x axis lies flat, giving true
        // and false here; any other orientation swaps them. The result selects the vertical or
        // horizontal position names.
        verticalValues_ = (orientation == 0) != xAxis;
    }
    const char* Form() const override { return "ct_2DAxisValues"; }
    DialogEventCallback Procedure() const override { return &ValueAxisEventProc; }
    void Fill(void* context) override {
        const uint8_t* b = ChartBytes(record_);
        const uint8_t* line = b + kChAxisLines2D + axis_ * kAxisLineSize;
        const uint8_t* labels = b + kChAxisLabels2D + axis_ * kAxisLabelSize;
        const uint32_t menu = MakeFourCharCode("MENU");
        HostFillDialogArrayFromResource(context, "vLiMajor", kTickMarksMenu, menu);
        HostSetDialogNumber(context, "vLiMajor", line[kAxisLineMajorTicks] + 1);
        HostFillDialogArrayFromResource(context, "vLiMinor", kTickMarksMenu, menu);
        HostSetDialogNumber(context, "vLiMinor", line[kAxisLineMinorTicks] + 1);
        HostFillDialogArrayFromResource(context, "vLiPos", verticalValues_ ? kVerticalPositions : kHorizontalPositions,
                                        menu);
        HostSetDialogNumber(context, "vLiPos", labels[kAxisLabelPosition] + 1);
        HostFillDialogArrayFromResource(context, "vLiOrient", kOrientationMenu, menu);
        HostSetDialogNumber(context, "vLiOrient", OrientationItem(labels[kAxisLabelOrientation]));
        FillFormatList(context, "vLiFormat", "vMessage", labels + kAxisLabelFormat);
        HostSetDialogReal(context, "vCross", ChartGet<int16_t>(record_, kChValueCross));
        AxisLimits::Fill(context, record_, fields_);
        HostFillDialogArrayFromResource(context, "vLiMinU", kDateUnitsMenu, menu);
        // Unit kinds 2 to 5 are shown as items 1 to 4, hence the 1 taken off here and added in
        // ReadBack. Nothing chosen reads as 0, becomes kind 1 and falls outside the range that is
        // stored.
        HostSetDialogNumber(context, "vLiMinU", ChartGet<int16_t>(record_, fields_.minorKind) - 1);
        HostFillDialogArrayFromResource(context, "vLiMajU", kDateUnitsMenu, menu);
        HostSetDialogNumber(context, "vLiMajU", ChartGet<int16_t>(record_, fields_.majorKind) - 1);
    }
    void Opened(void* dialog) override {
        const uint8_t* b = ChartBytes(record_);
        HostLoadDialogVariables(dialog);
        HostSetDialogNumber(dialog, "vReverse", b[kChAxisLines2D + axis_ * kAxisLineSize + kAxisLineReversed]);
        // Both axes of an XY chart are value axes: neither crosses at a
        // category.
        if (xyChart_) {
            HostSetDialogObjectsVisible(dialog, "vCross", false);
            HostSetDialogNamedObjectsVisible(dialog, "tCross", false);
        }
        AxisLimits::Open(dialog, record_, fields_);
        HostRedrawDialog(dialog);
    }
    void Used(void* dialog, const char* object) override {
        if (HostDialogNameEquals(object, "vLiFormat")) TakeFormatEntry(dialog, "vLiFormat", "vMessage");
    }
    void ReadBack(void* dialog) override {
        limits.Read(dialog, record_, fields_);
        reversed = HostGetDialogNumber(dialog, "vReverse") != 0;
        cross = HostGetDialogReal(dialog, "vCross");
        major = int16_t(HostGetDialogNumber(dialog, "vLiMajor") - 1);
        minor = int16_t(HostGetDialogNumber(dialog, "vLiMinor") - 1);
        position = int16_t(HostGetDialogNumber(dialog, "vLiPos") - 1);
        orientation = ItemOrientation(int16_t(HostGetDialogNumber(dialog, "vLiOrient")));
        minorKind = int16_t(HostGetDialogNumber(dialog, "vLiMinU") + 1);
        majorKind = int16_t(HostGetDialogNumber(dialog, "vLiMajU") + 1);
        HostGetDialogText(dialog, "vMessage", format);
    }
    AxisLimits limits;
    bool reversed = false;
    double cross = 0;
    int16_t major = -1, minor = -1, position = -1, orientation = -1, minorKind = 0, majorKind = 0;
    uint8_t format[256] = {0};

private:
    Handle record_;
    bool xyChart_;

public:
    // Public because RunValueAxisDialog must store to the same places Fill read from. The
    // reference names one of two constants with static lifetime, so it cannot dangle.
    const AxisFields& fields_;
    const int16_t axis_;

private:
    bool verticalValues_ = true;
};

} // namespace

void RunValueAxisDialog(ChartArea* area, Handle chartObject, bool xAxis) {
    const Handle record = ChartRecordOf(chartObject);
    if (!record || IsThreeD(record)) return;
    const bool xyChart = ChartBytes(record)[kChType] == kXYChartType;
    // The x axis dialog exists only for an XY chart; on other charts axis 0 is a category axis and
    // belongs to RunCategoryAxisDialog.
    if (xAxis && !xyChart) return;
    ValueAxisDialog dialog(area, record, xyChart, xAxis);
    // RunChartDialog returns 0 when the form was accepted. Any other result ends here with the
    // record as it was.
    if (RunChartDialog(dialog) != 0) return;
    const AxisFields& f = dialog.fields_;
    StoreAccepted(area, chartObject, false, [&](Handle r) {
        uint8_t* b = ChartBytes(r);
        dialog.limits.Store(r, f);
        // The crossing is a 16-bit number in the record, so a typed 40000 is stored as 32767. On
        // an XY chart the field is hidden, and whatever the record holds there is kept.
        if (!xyChart) ChartPut<int16_t>(r, kChValueCross, int16_t(std::clamp(dialog.cross, -32768.0, 32767.0)));
        uint8_t* line = b + kChAxisLines2D + dialog.axis_ * kAxisLineSize;
        line[kAxisLineReversed] = dialog.reversed;
        line[kAxisLineCrossingSet] = 5;
        if (dialog.major >= 0 && dialog.major <= 3) line[kAxisLineMajorTicks] = uint8_t(dialog.major);
        if (dialog.minor >= 0 && dialog.minor <= 3) line[kAxisLineMinorTicks] = uint8_t(dialog.minor);
        uint8_t* labels = b + kChAxisLabels2D + dialog.axis_ * kAxisLabelSize;
        if (dialog.position >= 0 && dialog.position <= 2) labels[kAxisLabelPosition] = uint8_t(dialog.position);
        if (dialog.orientation >= 0) labels[kAxisLabelOrientation] = uint8_t(dialog.orientation);
        // Store has already run, but it never switches to or from scale 2, so this test agrees
        // with the scale the form was filled by. On other scales the unit kinds picked in the form
        // are dropped.
        if (b[f.scale] == 2) {
            if (dialog.minorKind >= 2 && dialog.minorKind <= 5) ChartPut<int16_t>(r, f.minorKind, dialog.minorKind);
            if (dialog.majorKind >= 2 && dialog.majorKind <= 5) ChartPut<int16_t>(r, f.majorKind, dialog.majorKind);
        }
        NumberFormatFromText(area, dialog.format, labels + kAxisLabelFormat);
    });
}

// The menu does not follow the stored order throughout: orientation 2 is item 4 and orientation 3
// is item 3. A value outside 0 to 5 gives 0, which chooses no item.
int16_t OrientationItem(int16_t orientation) {
    return orientation >= 0 && orientation <= 5 ? kOrientationItems[orientation] : int16_t(0);
}

// The way back from OrientationItem: item 4 gives orientation 2. Item 0 and items the table lacks
// give -1, which tells the store steps to keep the orientation in the record.
int16_t ItemOrientation(int16_t item) {
    for (int16_t o = 0; o < 6; ++o)
        if (kOrientationItems[o] == item) return o;
    return -1;
}

void RunCategoryAxisDialog(ChartArea* area, Handle chartObject) {
    const Handle record = ChartRecordOf(chartObject);
    if (!record || IsThreeD(record)) return;
    CategoryAxisDialog dialog(area, record);
    if (RunChartDialog(dialog) != 0) return;
    StoreAccepted(area, chartObject, false, [&](Handle r) {
        uint8_t* b = ChartBytes(r);
        SetChartReal(r, kChCategoryCross, dialog.cross);
        // The frequency is a single byte in the record. Without the clamp 300 would wrap to 44;
        // with it 300 is stored as 255 and a negative number as 0.
        b[kChCategoryFrequency] = uint8_t(std::clamp<int32_t>(dialog.frequency, 0, 255));
        b[kChAutoCategoryFrequency] = dialog.autoFrequency;
        uint8_t* line = b + kChAxisLines2D;
        line[kAxisLineReversed] = dialog.reversed;
        line[kAxisLineCrossingSet] = 5;
        // Each list stores only the items it knows.
        if (dialog.marks >= 0 && dialog.marks <= 3) line[kAxisLineMajorTicks] = uint8_t(dialog.marks);
        uint8_t* labels = b + kChAxisLabels2D;
        if (dialog.position >= 0 && dialog.position <= 2) labels[kAxisLabelPosition] = uint8_t(dialog.position);
        if (dialog.orientation >= 0) labels[kAxisLabelOrientation] = uint8_t(dialog.orientation);
        NumberFormatFromText(area, dialog.format, labels + kAxisLabelFormat);
    });
}

// Button 5 gives code 2 and place 5. A number outside 0 to 8 is treated as button 0, which gives
// the pair 0, 0 and keeps the index inside the table.
void LegendButtonPosition(int16_t button, uint8_t* code, uint8_t* place) {
    if (button < 0 || button > 8) button = 0;
    *code = kLegendPositions[button][0];
    *place = kLegendPositions[button][1];
}

// The search starts at 1 because 0 is also the fallback: the pair 0, 0 and a pair the table lacks
// both give 0. The pairs are all different, so a button number put through LegendButtonPosition
// comes back unchanged.
int16_t LegendPositionButton(uint8_t code, uint8_t place) {
    for (int16_t digit = 1; digit <= 8; ++digit)
        if (kLegendPositions[digit][0] == code && kLegendPositions[digit][1] == place) return digit;
    return 0;
}

void RunGridLinesDialog(ChartArea* area, Handle chartObject, int16_t axis) {
    const Handle record = ChartRecordOf(chartObject);
    // Two-dimensional charts have axes 0 and 1, three-dimensional ones also axis 2. The test must
    // come before the dialog is built, as Grid computes an offset from the axis without a check.
    if (!record || axis < 0 || axis > (IsThreeD(record) ? 2 : 1)) return;
    GridLinesDialog dialog(record, axis);
    if (RunChartDialog(dialog) != 0) return;
    StoreAccepted(area, chartObject, true, [&](Handle) {
        uint8_t* grid = dialog.Grid();
        grid[kGridMajorShown] = dialog.major;
        grid[kGridMinorShown] = dialog.minor;
    });
}

void RunLegendDialog(ChartArea* area, Handle chartObject) {
    const Handle record = ChartRecordOf(chartObject);
    if (!record) return;
    LegendDialog dialog(record);
    if (RunChartDialog(dialog) != 0) return;
    StoreAccepted(area, chartObject, true, [&](Handle r) {
        uint8_t* b = ChartBytes(r);
        b[kChLegendShown] = dialog.shown;
        b[kChLegendOrder] = dialog.order;
        b[kChLegendKeyStyle] = dialog.key;
        uint8_t code = 0, place = 0;
        // Button 5 ends up as code 2, place 5 and column byte 0; button 2 as code 1, place 2 and
        // column byte 1. Code 2 belongs to buttons 1 and 5 only.
        LegendButtonPosition(dialog.button, &code, &place);
        b[kChLegendPosition] = code;
        b[kChLegendPlace] = place;
        // A legend below or above the plot puts its entries side by side.
        b[kChLegendColumn] = code == 2 ? 0 : 1;
        // The entry list is fetched again from the record, and the loop stops at the shorter of
        // the list and the names, so neither is overrun if their lengths differ.
        const Handle entries = ChartHandleAt(r, kChLegendEntries);
        for (int16_t n = 1; entries && n <= ChartListCount(entries) && size_t(n) <= dialog.names.size(); ++n)
            RenameEntry(entries, n, dialog.names[size_t(n - 1)]);
    });
}

// --- About, titles and depth ---

namespace {

constexpr int16_t kDepthTitle = 20;
constexpr int16_t kTitleOrientationMenu = 14549;
constexpr int16_t k3DPositionMenus[3] = {14558, 14559, 14560}; // by axis: category, value, series
// The menu item for each title orientation 0 to 3. As with the axis labels, the last two are
// crossed over: orientation 2 is item 4 and orientation 3 is item 3.
constexpr int16_t kTitleOrientationItems[4] = {1, 2, 4, 3};

class AboutDialog : public ChartDialog {
public:
    const char* Form() const override { return "ct_About"; }
};

class TitlesDialog : public TitledDialog {
public:
    TitlesDialog(ChartArea* area, Handle record, int16_t axis)
        : TitledDialog(IsThreeD(record) && axis == 1 ? int16_t(7) : AxisTitle(record, axis)), record_(record),
          axis_(axis) {
        int32_t orientation = 0;
        // A 3D chart is not asked, since its position menu depends on the axis alone. For other
        // charts an orientation of 0 makes vertical_ false for axis 0 and true for axis 1, and a
        // nonzero one the reverse.
        if (!IsThreeD(record)) SendChartTypeMessage(area, kChartOrientation, 0, &orientation, record);
        // The category axis stands upright when the bars lie.
        vertical_ = (axis == 0) == (orientation != 0);
    }
    const char* Form() const override { return "ct_Titles"; }
    // A title block is read with the position and orientation offsets of a label block, plus a
    // text handle of its own, so a change to one layout must respect the other. The address is
    // computed on each call because the record's block can move.
    uint8_t* Block() const {
        return ChartBytes(record_) + (IsThreeD(record_) ? kChAxisTitles3D : kChAxisTitles2D) + axis_ * kAxisTitleSize;
    }
    void Fill(void* context) override {
        const uint8_t* block = Block();
        const uint32_t menu = MakeFourCharCode("MENU");
        const int16_t positions = IsThreeD(record_) ? k3DPositionMenus[axis_]
                                                    : (vertical_ ? kVerticalPositions : kHorizontalPositions);
        HostFillDialogArrayFromResource(context, "vPos", positions, menu);
        HostSetDialogNumber(context, "vPos", block[kAxisLabelPosition] + 1);
        HostFillDialogArrayFromResource(context, "vOrient", kTitleOrientationMenu, menu);
        const uint8_t o = block[kAxisLabelOrientation];
        HostSetDialogNumber(context, "vOrient", o <= 3 ? kTitleOrientationItems[o] : 0);
        Handle text = 0;
        std::memcpy(&text, block + kAxisTitleText, 4);
        uint8_t title[256] = {0};
        // A title without a valid text handle shows as empty. Longer text is cut to 255 characters
        // to fit the length byte.
        if (text && TbxIsValidHandle(text)) {
            title[0] = uint8_t(std::min<int32_t>(TbxGetHandleSize(text), 255));
            std::memcpy(title + 1, TbxDeref(text), title[0]);
        }
        HostSetDialogText(context, "vName", title);
    }
    void ReadBack(void* dialog) override {
        position = int16_t(HostGetDialogNumber(dialog, "vPos") - 1);
        const int16_t item = int16_t(HostGetDialogNumber(dialog, "vOrient"));
        // An item the table lacks leaves the orientation at -1, and the store step then keeps the
        // one in the record.
        for (int16_t o = 0; o < 4; ++o)
            if (kTitleOrientationItems[o] == item) orientation = o;
        HostGetDialogText(dialog, "vName", name);
    }
    int16_t position = -1, orientation = -1;
    uint8_t name[256] = {0};

private:
    Handle record_;
    int16_t axis_;
    bool vertical_ = false;
};

void DepthEventProc(void* dialog, void*, const uint8_t* object, int16_t event, int16_t) {
    if (event != 20 || !object) return;
    const std::string name(reinterpret_cast<const char*>(object + 1), object[0]);
    if (name != "vHoriz" && name != "vVert") return;
    // The preview is drawn by a free function that has no access to the DepthDialog object, so the
    // offsets travel through ChartState(). A change to either field copies both and then
    // invalidates us1, which makes DepthPreviewProc draw with the new numbers.
    ChartGlobals* chart = ChartState();
    chart->depthDialogOffsets[0] = int16_t(HostGetDialogNumber(dialog, "vHoriz"));
    chart->depthDialogOffsets[1] = int16_t(HostGetDialogNumber(dialog, "vVert"));
    HostInvalidateDialogObject(dialog, "us1");
}

class DepthDialog : public TitledDialog {
public:
    explicit DepthDialog(Handle record) : TitledDialog(kDepthTitle), record_(record) {}
    const char* Form() const override { return "ct_Depth"; }
    DialogEventCallback Procedure() const override { return &DepthEventProc; }
    void Fill(void* context) override {
        ChartGlobals* chart = ChartState();
        // The shared offsets are set before the preview procedure is attached, so its first
        // drawing shows this record's depth and not what an earlier dialog left behind.
        chart->depthDialogOffsets[0] = ChartGet<int16_t>(record_, kChDepthH);
        chart->depthDialogOffsets[1] = ChartGet<int16_t>(record_, kChDepthV);
        HostSetDialogNumber(context, "vHoriz", chart->depthDialogOffsets[0]);
        HostSetDialogNumber(context, "vVert", chart->depthDialogOffsets[1]);
        HostSetDialogAreaProc(context, "us1", kChartDepthPreviewProcedure, &DepthPreviewProc);
    }
    void ReadBack(void* dialog) override {
        // These limits apply to what is stored. The preview has narrower ones of its own: a typed
        // 150 is stored as 100 but drawn as 20.
        horizontal = int16_t(std::clamp<int32_t>(HostGetDialogNumber(dialog, "vHoriz"), -100, 100));
        vertical = int16_t(std::clamp<int32_t>(HostGetDialogNumber(dialog, "vVert"), -100, 100));
    }
    int16_t horizontal = 0, vertical = 0;

private:
    Handle record_;
};

// A bar with its depth: the face the offsets point to on its side and top.
void DepthBar(const Rect& front, int16_t dh, int16_t dv, int16_t color) {
    // A positive dh shows the right side and a positive dv the top, since dv is subtracted and so
    // points upwards. For a front of 20 to 40 across and 50 to 80 down with both offsets 10, the
    // side face runs from (50, 40) to (40, 50), (70, 50) and (80, 40), vertical coordinate first.
    // Negative offsets use the left side and the bottom.
    const int16_t side = dh >= 0 ? front.right : front.left;
    const int16_t lid = dv >= 0 ? front.top : front.bottom;
    const Point sideFace[4] = {{front.top, side}, {int16_t(front.top - dv), int16_t(side + dh)},
                               {int16_t(front.bottom - dv), int16_t(side + dh)}, {front.bottom, side}};
    const Point lidFace[4] = {{lid, front.left}, {int16_t(lid - dv), int16_t(front.left + dh)},
                              {int16_t(lid - dv), int16_t(front.right + dh)}, {lid, front.right}};
    // The colour is set again for each face because framing the one before changed it. The front
    // is painted after both faces, so that its frame lies on top of the edges they share.
    for (const Point* face : {sideFace, lidFace}) {
        TbxForeColor(color);
        TbxPaintPoly(face, 4);
        TbxForeColor(33);
        TbxFramePoly(face, 4);
    }
    TbxForeColor(color);
    TbxPaintRect(&front);
    TbxForeColor(33);
    TbxFrameRect(&front);
}

} // namespace

void RunAboutDialog(ChartArea*) {
    // Nothing is stored from this form, so its result is not looked at.
    AboutDialog dialog;
    RunChartDialog(dialog);
}

void RunTitlesDialog(ChartArea* area, Handle chartObject, int16_t axis) {
    const Handle record = ChartRecordOf(chartObject);
    // The axis also indexes the title blocks and the table of 3D position menus, so it has to be
    // checked before the dialog object exists.
    if (!record || axis < 0 || axis > (IsThreeD(record) ? 2 : 1)) return;
    TitlesDialog dialog(area, record, axis);
    if (RunChartDialog(dialog) != 0) return;
    StoreAccepted(area, chartObject, false, [&](Handle) {
        uint8_t* block = dialog.Block();
        if (dialog.position >= 0 && dialog.position <= 2) block[kAxisLabelPosition] = uint8_t(dialog.position);
        if (dialog.orientation >= 0) block[kAxisLabelOrientation] = uint8_t(dialog.orientation);
        Handle text = 0;
        std::memcpy(&text, block + kAxisTitleText, 4);
        if (!text) {
            // A chart that never had this title gets an empty handle first. Making one can move
            // the record's block, so the block's address is fetched again before the handle is
            // written into it. If no handle can be made the text is given up, with position and
            // orientation already stored.
            text = NewChartHandle(0);
            if (!text) return;
            block = dialog.Block();
            std::memcpy(block + kAxisTitleText, &text, 4);
        }
        // The text is copied only if the resize worked, because after a failed growth the handle
        // is too small for it. An empty name sets the size to 0 and keeps the handle in the
        // record.
        TbxSetHandleSize(text, dialog.name[0]);
        if (TbxMemError() == noErr) std::memcpy(TbxDeref(text), dialog.name + 1, dialog.name[0]);
    });
}

void RunDepthDialog(ChartArea* area, Handle chartObject) {
    const Handle record = ChartRecordOf(chartObject);
    if (!record || IsThreeD(record)) return;
    DepthDialog dialog(record);
    if (RunChartDialog(dialog) != 0) return;
    StoreAccepted(area, chartObject, false, [&](Handle r) {
        ChartPut<int16_t>(r, kChDepthH, dialog.horizontal);
        ChartPut<int16_t>(r, kChDepthV, dialog.vertical);
    });
}

void DepthPreviewProc(const uint8_t*, int32_t*, const uint8_t*, const Rect* rect, int16_t event) {
    // Drawing happens on event 6 alone. Other events are only answered through CurrentFormEvent
    // and leave the drawing state untouched.
    if (event != 6) {
        CurrentFormEvent.firstValue = 102;
        return;
    }
    PenState pen;
    // The pen and both colours are shared with whatever else draws in this port, so they are saved
    // before the first change and put back at the end.
    TbxGetPenState(&pen);
    RGBColor fore, back;
    TbxGetForeColor(&fore);
    TbxGetBackColor(&back);
    const RGBColor white{65535, 65535, 65535};
    TbxRGBBackColor(&white);
    TbxPenNormal();
    TbxEraseRect(rect);
    const int16_t* offsets = ChartState()->depthDialogOffsets;
    // The clamp is for the drawing only and keeps a large depth from pushing the faces far outside
    // the small area. The shared offsets themselves are not changed.
    const int16_t dh = int16_t(std::clamp<int16_t>(offsets[0], -20, 20));
    const int16_t dv = int16_t(std::clamp<int16_t>(offsets[1], -20, 20));
    const int16_t w = int16_t(rect->right - rect->left), h = int16_t(rect->bottom - rect->top);
    // In an area 100 wide and 100 high with its corner at 0, 0 the bars are 20 wide and stand on
    // 80. The first spans 20 to 40 across and 50 to 80 down, the second 60 to 80 across and 33 to
    // 80 down.
    const int16_t barWidth = int16_t(w / 5), base = int16_t(rect->bottom - h / 5);
    const Rect first{int16_t(rect->top + h / 2), int16_t(rect->left + w / 5), base, int16_t(rect->left + w / 5 + barWidth)};
    const Rect second{int16_t(rect->top + h / 3), int16_t(rect->left + 3 * w / 5), base,
                      int16_t(rect->left + 3 * w / 5 + barWidth)};
    DepthBar(first, dh, dv, 69);   // yellow
    DepthBar(second, dh, dv, 273); // cyan
    TbxSetPenState(&pen);
    TbxRGBForeColor(&fore);
    TbxRGBBackColor(&back);
}

// --- Value labels and tips ---

namespace {

constexpr int16_t kValuesTitle = 35;
constexpr int16_t kTipsTitle = 42;

// A list's items and the values they stand for.
struct ItemMap {
    int16_t menu;
    std::vector<int16_t> values;
    // The place in the list is the item, counted from 1. On the pie's list value 4 is item 2 and
    // value 1 is item 4; a value the list lacks gives 0, which chooses nothing.
    int16_t ItemOf(int16_t value) const {
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] == value) return int16_t(i + 1);
        return 0;
    }
    // -1 for an item the list does not know.
    int16_t ValueOf(int32_t item) const {
        // The item is tested against 1 first, so the cast to an unsigned size never sees a
        // negative number.
        return item >= 1 && size_t(item) <= values.size() ? values[size_t(item - 1)] : int16_t(-1);
    }
};

const ItemMap kPiePositions{14553, {0, 4, 7, 1}};
const ItemMap kXYPositions{14563, {0, 1, 4, 10, 9, 8}};
const ItemMap kOtherPositions{14552, {0, 1, 2, 3, 4, 5, 6}};
const ItemMap kXYContents{14564, {0, 2}};
const ItemMap kOtherContents{14551, {0, 1, 2, 3, 4}};
const ItemMap kValueOrientations{14549, {0, 1, 3, 2}};

class ValuesDialog : public TitledDialog {
public:
    ValuesDialog(ChartArea* area, Handle record) : TitledDialog(kValuesTitle), area_(area), record_(record) {
        const uint8_t type = ChartBytes(record)[kChType];
        // The type decides which positions and contents are offered. Fill and ReadBack go through
        // the same chosen maps, so an item is turned back by the table that produced it; using
        // another map would store a different position.
        positions_ = type == 6 ? &kPiePositions : type == 8 ? &kXYPositions : &kOtherPositions;
        contents_ = type == 8 ? &kXYContents : &kOtherContents;
        // The chart type answers into this message. The three values are copied out of it
        // afterwards, while the format text goes straight into the member buffer through the
        // pointer. Whatever is not filled in stays zero or empty.
        ValueLabelMessage m{{0, 0, 0}, format};
        SendChartTypeMessage(area, kChartGetValueLabels, intptr_t(&m), nullptr, record);
        std::memcpy(values, m.values, sizeof values);
    }
    const char* Form() const override { return "ct_Values"; }
    void Fill(void* context) override {
        const uint32_t menu = MakeFourCharCode("MENU");
        HostFillDialogArrayFromResource(context, "vPosition", positions_->menu, menu);
        HostSetDialogNumber(context, "vPosition", positions_->ItemOf(values[0]));
        HostFillDialogArrayFromResource(context, "vDisplay", contents_->menu, menu);
        // The message counts contents one higher than the menu's table. A 3 looks up 2, which is
        // item 2 on a chart of type 8 and item 3 on others; a 0 looks up -1 and chooses nothing.
        HostSetDialogNumber(context, "vDisplay", contents_->ItemOf(int16_t(values[1] - 1)));
        HostFillDialogArrayFromResource(context, "vOrient", kValueOrientations.menu, menu);
        HostSetDialogNumber(context, "vOrient", kValueOrientations.ItemOf(values[2]));
        // FillFormatList wants a format block, but the message delivered text, so the text is
        // parsed into a temporary block. That block can hold a text handle of its own, which
        // nobody else owns and which is disposed once the list is filled.
        uint8_t current[kNumberFormatSize] = {};
        NumberFormatFromText(area_, format, current);
        FillFormatList(context, "vFormat", "vName", current);
        DisposeChartHandle(HandleAt(current, kNumberFormatText));
    }
    void Used(void* dialog, const char* object) override {
        if (HostDialogNameEquals(object, "vFormat")) TakeFormatEntry(dialog, "vFormat", "vName");
    }
    void ReadBack(void* dialog) override {
        values[0] = positions_->ValueOf(HostGetDialogNumber(dialog, "vPosition"));
        const int16_t content = contents_->ValueOf(HostGetDialogNumber(dialog, "vDisplay"));
        // An unknown item must stay -1. Adding 1 to it as to the others would turn it into 0, and
        // the chart type could not tell it from a content number.
        values[1] = content >= 0 ? int16_t(content + 1) : int16_t(-1);
        values[2] = kValueOrientations.ValueOf(HostGetDialogNumber(dialog, "vOrient"));
        HostGetDialogText(dialog, "vName", format);
    }
    int16_t values[3] = {0, 0, 0};
    uint8_t format[256] = {0};

private:
    static Handle HandleAt(const uint8_t* bytes, int32_t offset) {
        Handle h = 0;
        std::memcpy(&h, bytes + offset, 4);
        return h;
    }
    ChartArea* area_;
    Handle record_;
    const ItemMap* positions_;
    const ItemMap* contents_;
};

const char* const kPartBoxes[3] = {"vCat", "vSer", "vVal"};

class TipsDialog : public TitledDialog {
public:
    TipsDialog(ChartArea* area, Handle record) : TitledDialog(kTipsTitle), area_(area), record_(record) {
        const uint8_t type = ChartBytes(record)[kChType];
        xy_ = type == 7 || type == 8;
        // These types get the other display menu, and ReadBack takes only its first item. Types 7
        // and 8 also use a form with a second format, for the x values.
        fixedDisplay_ = xy_ || type >= 100;
        // The message points at this object's own buffers, so the chart type fills them directly
        // and the texts ReadBack stores are in the message without further copying. For the same
        // reason the object must not be copied: the copy's message would still point into the
        // first object.
        m_ = TipsMessage{0, 0, 0, 0, valueFormat, xFormat, method};
        SendChartTypeMessage(area, kChartGetTips, intptr_t(&m_), nullptr, record);
    }
    const char* Form() const override { return xy_ ? "ct_TipsXY" : "ct_Tips"; }
    void Fill(void* context) override {
        const uint32_t menu = MakeFourCharCode("MENU");
        HostFillDialogArrayFromResource(context, "vDisplay", fixedDisplay_ ? 14567 : 14566, menu);
        HostSetDialogNumber(context, "vDisplay", m_.display + 1);
        HostFillDialogArrayFromResource(context, "vMode", 14565, menu);
        HostSetDialogNumber(context, "vMode", m_.mode + 1);
        FillFormat(context, "vFormat", "vName", valueFormat);
        if (xy_) FillFormat(context, "vXFormat", "vXName", xFormat);
    }
    void Opened(void* dialog) override {
        HostLoadDialogVariables(dialog);
        HostSetDialogNumber(dialog, "vInTB", m_.inToolBox);
        // Each box is one bit, in the order of kPartBoxes: parts 5 sets vCat and vVal and clears
        // vSer. The bit of vVal, 4, then decides whether the value settings start enabled.
        for (int bit = 0; bit < 3; ++bit) HostSetDialogNumber(dialog, kPartBoxes[bit], m_.parts >> bit & 1);
        FollowValues(dialog, (m_.parts & 4) != 0);
        HostRedrawDialog(dialog);
    }
    void Used(void* dialog, const char* object) override {
        if (HostDialogNameEquals(object, "vFormat")) TakeFormatEntry(dialog, "vFormat", "vName");
        else if (HostDialogNameEquals(object, "vXFormat")) TakeFormatEntry(dialog, "vXFormat", "vXName");
        else if (HostDialogNameEquals(object, "vVal")) {
            HostLoadDialogVariables(dialog);
            FollowValues(dialog, HostGetDialogNumber(dialog, "vVal") != 0);
            HostRedrawDialog(dialog);
        }
    }
    void ReadBack(void* dialog) override {
        uint8_t parts = 0;
        for (int bit = 0; bit < 3; ++bit)
            if (HostGetDialogNumber(dialog, kPartBoxes[bit])) parts = uint8_t(parts | 1 << bit);
        m_.parts = parts;
        m_.inToolBox = HostGetDialogNumber(dialog, "vInTB") != 0;
        const int32_t mode = HostGetDialogNumber(dialog, "vMode");
        // A choice outside the three items leaves the mode the chart type reported, so an empty
        // list does not change it. The display below is treated the same way.
        if (mode >= 1 && mode <= 3) m_.mode = uint8_t(mode - 1);
        const int32_t display = HostGetDialogNumber(dialog, "vDisplay");
        // Where one display only is offered, only its item is taken.
        if (fixedDisplay_ ? display == 1 : display >= 1 && display <= 3) m_.display = uint8_t(display - 1);
        HostGetDialogText(dialog, "vName", valueFormat);
        if (xy_) HostGetDialogText(dialog, "vXName", xFormat);
    }
    TipsMessage& message() { return m_; }

private:
    void FillFormat(void* context, const char* list, const char* text, const uint8_t* formatText) {
        uint8_t current[kNumberFormatSize] = {};
        NumberFormatFromText(area_, formatText, current);
        FillFormatList(context, list, text, current);
        Handle h = 0;
        std::memcpy(&h, current + kNumberFormatText, 4);
        DisposeChartHandle(h);
    }
    // The value's own settings are offered only while values are shown.
    void FollowValues(void* dialog, bool on) {
        for (const char* name : {"vDisplay", "vFormat", "vXFormat"}) HostSetDialogVariableState(dialog, name, on);
        for (const char* name : {"vName", "vXName"}) HostSetDialogObjectEnterable(dialog, name, on);
    }
    ChartArea* area_;
    Handle record_;
    bool xy_ = false, fixedDisplay_ = false;
    uint8_t valueFormat[256] = {0}, xFormat[256] = {0}, method[16] = {0};
    TipsMessage m_{};
};

} // namespace

void RunValuesDialog(ChartArea* area, Handle chartObject) {
    const Handle record = ChartRecordOf(chartObject);
    if (!record || IsThreeD(record)) return;
    ValuesDialog dialog(area, record);
    if (RunChartDialog(dialog) != 0) return;
    StoreAccepted(area, chartObject, false, [&](Handle r) {
        // The message carries a pointer into the dialog object, which is still alive here because
        // StoreAccepted runs the step before it returns.
        ValueLabelMessage m{{dialog.values[0], dialog.values[1], dialog.values[2]}, dialog.format};
        SendChartTypeMessage(area, kChartSetValueLabels, intptr_t(&m), nullptr, r);
    });
}

void RunTipsDialog(ChartArea* area, Handle chartObject) {
    const Handle record = ChartRecordOf(chartObject);
    // Tips are offered for 3D charts too, unlike value labels, so only a missing record ends here.
    if (!record) return;
    TipsDialog dialog(area, record);
    if (RunChartDialog(dialog) != 0) return;
    StoreAccepted(area, chartObject, false, [&](Handle r) {
        // The message that fetched the settings is the one sent back. What the form does not show,
        // such as the method buffer, therefore returns as the chart type gave it.
        SendChartTypeMessage(area, kChartSetTips, intptr_t(&dialog.message()), nullptr, r);
    });
}

// --- The 3D view ---

namespace {

constexpr int16_t kViewTitle = 15;

// A ruler moved, or an angle typed: the other one of the pair follows.
void SyncViewPair(void* dialog, const std::string& name) {
    auto& v = ChartState()->viewDialog;
    const char* const pairs[2][2] = {{"vHoriz", "rulh"}, {"vVert", "rulv"}};
    for (int i = 0; i < 2; ++i) {
        const bool ruler = name.size() == 4 && name.compare(0, 3, "rul") == 0 && name == pairs[i][1];
        if (name != pairs[i][0] && !ruler) continue;
        // The object named is the source and its partner the target. Moving rulh to 30 puts 30
        // into angles[0] and vHoriz; typing 30 into vHoriz moves rulh. The shared angle is set
        // before us1 is invalidated, so the redrawn preview uses it.
        v.angles[i] = HostGetDialogNumber(dialog, name.c_str());
        HostSetDialogNumber(dialog, ruler ? pairs[i][0] : pairs[i][1], v.angles[i]);
        HostInvalidateDialogObject(dialog, "us1");
    }
}

void ViewEventProc(void* dialog, void*, const uint8_t* object, int16_t event, int16_t) {
    if (event != 20 || !object) return;
    SyncViewPair(dialog, std::string(reinterpret_cast<const char*>(object + 1), object[0]));
}

class ViewDialog : public TitledDialog {
public:
    explicit ViewDialog(Handle record) : TitledDialog(kViewTitle), record_(record) {}
    const char* Form() const override { return "ct_3DView"; }
    DialogEventCallback Procedure() const override { return &ViewEventProc; }
    void Fill(void* context) override {
        auto& v = ChartState()->viewDialog;
        // The record keeps its angles as Fixed numbers with 16 bits of fraction, while the form
        // uses whole ones: 30 in the form is 30 * 65536 in the record. A fraction in the record is
        // lost when the dialog is accepted.
        v.angles[0] = TbxFix2Long(ChartGet<Fixed>(record_, kChViewAngle1));
        v.angles[1] = TbxFix2Long(ChartGet<Fixed>(record_, kChViewAngle2));
        HostSetDialogNumber(context, "vHoriz", v.angles[0]);
        HostSetDialogNumber(context, "vVert", v.angles[1]);
        HostSetDialogAreaProc(context, "us1", kChart3DViewPreviewProcedure, &ViewPreviewProc);
    }
    // Opening a form puts its rulers back to 0: they take the angles once
    // the form is up.
    void Opened(void* dialog) override {
        const auto& v = ChartState()->viewDialog;
        HostLoadDialogVariables(dialog);
        HostSetDialogNumber(dialog, "rulh", v.angles[0]);
        HostSetDialogNumber(dialog, "rulv", v.angles[1]);
        HostRedrawDialog(dialog);
    }
    // A ruler's drag changes its value without a change event: the step
    // that used it brings the angle along.
    void Used(void* dialog, const char* object) override {
        // Only the rulers are handled here. A typed angle has its own change event and reaches
        // SyncViewPair through ViewEventProc.
        if (!object || std::strncmp(object, "rul", 3) != 0) return;
        HostLoadDialogVariables(dialog);
        SyncViewPair(dialog, object);
        HostRedrawDialog(dialog);
    }
    void ReadBack(void* dialog) override {
        angles[0] = HostGetDialogNumber(dialog, "vHoriz");
        angles[1] = HostGetDialogNumber(dialog, "vVert");
    }
    int32_t angles[2] = {0, 0};

private:
    Handle record_;
};

} // namespace

void Run3DViewDialog(ChartArea* area, Handle chartObject) {
    const Handle record = ChartRecordOf(chartObject);
    if (!record || !IsThreeD(record)) return;
    auto& v = ChartState()->viewDialog;
    // The preview finds the area and record in this shared state, so they must be set before the
    // form opens. They are cleared after either outcome and before anything is stored, which keeps
    // a later preview call from using a record that may be gone.
    v.area = area;
    v.record = record;
    ViewDialog dialog(record);
    const bool accepted = RunChartDialog(dialog) == 0;
    v.area = nullptr;
    v.record = 0;
    if (!accepted) return;
    StoreAccepted(area, chartObject, false, [&](Handle r) {
        ChartPut<Fixed>(r, kChViewAngle1, TbxLong2Fix(dialog.angles[0]));
        ChartPut<Fixed>(r, kChViewAngle2, TbxLong2Fix(dialog.angles[1]));
    });
}

void ViewPreviewProc(const uint8_t*, int32_t*, const uint8_t*, const Rect* rect, int16_t event) {
    const auto& v = ChartState()->viewDialog;
    if (event == 1) {
        TbxSysBeep(1);
        return;
    }
    if (event != 6) {
        CurrentFormEvent.firstValue = 102;
        return;
    }
    RGBColor fore, back;
    TbxGetForeColor(&fore);
    TbxGetBackColor(&back);
    const RGBColor white{65535, 65535, 65535};
    TbxRGBBackColor(&white);
    TbxEraseRect(rect);
    if (!v.area || !v.record) return;
    Rect frame = *rect;
    TbxInsetRect(&frame, 10, 10);
    // The preview draws a sample chart of the same type with the angles being tried, so the user's
    // record stays untouched until the dialog is accepted. The sample belongs to this procedure
    // and is disposed after drawing.
    Handle sample = 0;
    if (NewDefaultChartRecord(v.area, ChartBytes(v.record)[kChType], &frame, &sample) != noErr) return;
    ChartPut<Fixed>(sample, kChViewAngle1, TbxLong2Fix(v.angles[0]));
    ChartPut<Fixed>(sample, kChViewAngle2, TbxLong2Fix(v.angles[1]));
    // The answer is a handle carried in a 32-bit number, with 0 for none. It is passed on so the
    // sample has the options of the real chart, and disposed here afterwards. Without options the
    // sample is told to lay itself out again, because its angles were changed after it was made.
    int32_t options = 0;
    if (SendChartTypeMessage(v.area, kChartGetOptions, 0, &options, v.record) == noErr && options) {
        SendChartTypeMessage(v.area, kChartSetOptions, options, nullptr, sample);
        DisposeChartHandle(Handle(uint32_t(options)));
    } else {
        SendChartTypeMessage(v.area, kChartRelayout, 0, nullptr, sample);
    }
    // The sample's bounds brought to the inset area's corner, and kept
    // inside the area.
    const Rect bounds = ChartGet<Rect>(sample, kChBounds);
    // The old clip is kept in a region of its own and put back after drawing. Without the narrower
    // clip, a chart wider than the area could draw over the rest of the form.
    Handle clip = TbxNewRgn();
    TbxGetClip(clip);
    TbxClipRect(rect);
    // The offset is the distance from the sample's corner to the corner of the inset frame: with
    // bounds starting at 4 and the frame at 15, the chart moves right by 11.
    DrawChartOffset(v.area, 0, int16_t(frame.left - bounds.left), int16_t(frame.top - bounds.top), sample);
    TbxSetClip(clip);
    TbxDisposeRgn(clip);
    DisposeChartRecord(v.area, &sample);
    TbxRGBForeColor(&fore);
    TbxRGBBackColor(&back);
}

// --- The axes of three-dimensional charts ---

namespace {

constexpr int16_t k3DValueAxisTitle = 7;

// Points straight into the record's block, so it is fetched for each use and not kept. Axis 1 is
// the value axis, 0 the categories and 2 the series.
uint8_t* Labels3D(Handle record, int16_t axis) { return ChartBytes(record) + kChAxisLabels3D + axis * kAxisLabelSize; }

class CatSeriesDialog : public TitledDialog {
public:
    CatSeriesDialog(Handle record, int16_t axis)
        : TitledDialog(axis == 0 ? kCategoryAxisTitle : kSeriesAxisTitle), record_(record), axis_(axis) {}
    const char* Form() const override { return "ct_3DAxisCatSeries"; }
    void Fill(void* context) override {
        const uint8_t* b = ChartBytes(record_);
        const uint8_t* labels = Labels3D(record_, axis_);
        const uint32_t menu = MakeFourCharCode("MENU");
        // One form serves the category and series axes. The axis selects the frequency byte here
        // and its automatic flag in Opened, and the run function must write back to the same pair.
        HostSetDialogNumber(context, "vFreq", b[axis_ == 0 ? kChCategoryFrequency : kChSeriesFrequency]);
        HostFillDialogArrayFromResource(context, "vPosition", k3DPositionMenus[axis_], menu);
        HostSetDialogNumber(context, "vPosition", labels[kAxisLabelPosition] + 1);
        HostFillDialogArrayFromResource(context, "vOrient", kOrientationMenu, menu);
        HostSetDialogNumber(context, "vOrient", OrientationItem(labels[kAxisLabelOrientation]));
        FillFormatList(context, "vFormat", "vName", labels + kAxisLabelFormat);
    }
    void Opened(void* dialog) override {
        HostLoadDialogVariables(dialog);
        HostSetDialogNumber(dialog, "vChFreq",
                            ChartBytes(record_)[axis_ == 0 ? kChAutoCategoryFrequency : kChAutoSeriesFrequency]);
        HostRedrawDialog(dialog);
    }
    void Used(void* dialog, const char* object) override {
        if (HostDialogNameEquals(object, "vFormat")) TakeFormatEntry(dialog, "vFormat", "vName");
        else if (HostDialogNameEquals(object, "vFreq")) {
            HostSetDialogNumber(dialog, "vChFreq", 0);
            HostRedrawDialog(dialog);
        }
    }
    void ReadBack(void* dialog) override {
        frequency = HostGetDialogNumber(dialog, "vFreq");
        automatic = HostGetDialogNumber(dialog, "vChFreq") != 0;
        position = int16_t(HostGetDialogNumber(dialog, "vPosition") - 1);
        orientation = ItemOrientation(int16_t(HostGetDialogNumber(dialog, "vOrient")));
        HostGetDialogText(dialog, "vName", format);
    }
    int32_t frequency = 0;
    bool automatic = false;
    int16_t position = -1, orientation = -1;
    uint8_t format[256] = {0};

private:
    Handle record_;
    int16_t axis_;
};

class Values3DDialog : public TitledDialog {
public:
    Values3DDialog(ChartArea* area, Handle record) : TitledDialog(k3DValueAxisTitle), record_(record) {
        int32_t orientation = 0;
        SendChartTypeMessage(area, kChartOrientation, 0, &orientation, record);
        horizontal_ = orientation != 0;
    }
    const char* Form() const override { return "ct_3DAxisValues"; }
    DialogEventCallback Procedure() const override { return &ValueAxisEventProc; }
    void Fill(void* context) override {
        const uint8_t* labels = Labels3D(record_, 1);
        const uint32_t menu = MakeFourCharCode("MENU");
        HostFillDialogArrayFromResource(context, "vLiPos", horizontal_ ? kVerticalPositions : kHorizontalPositions, menu);
        HostSetDialogNumber(context, "vLiPos", labels[kAxisLabelPosition] + 1);
        HostFillDialogArrayFromResource(context, "vLiOrient", kOrientationMenu, menu);
        HostSetDialogNumber(context, "vLiOrient", OrientationItem(labels[kAxisLabelOrientation]));
        FillFormatList(context, "vLiFormat", "vEdLabels", labels + kAxisLabelFormat);
        // Called without offsets, AxisLimits works on the common record's value axis. Only the x
        // axis of an XY chart needs the other set.
        AxisLimits::Fill(context, record_);
        // In this form vLiMinor and vLiMajor are the lists of date units. The two-dimensional form
        // uses the same names for its tick marks and has vLiMinU and vLiMajU for the units, so
        // lines cannot be carried from one dialog to the other unchanged.
        HostFillDialogArrayFromResource(context, "vLiMinor", kDateUnitsMenu, menu);
        HostSetDialogNumber(context, "vLiMinor", ChartGet<int16_t>(record_, kChMinorKind) - 1);
        HostFillDialogArrayFromResource(context, "vLiMajor", kDateUnitsMenu, menu);
        HostSetDialogNumber(context, "vLiMajor", ChartGet<int16_t>(record_, kChMajorKind) - 1);
    }
    void Opened(void* dialog) override {
        HostLoadDialogVariables(dialog);
        AxisLimits::Open(dialog, record_);
        HostRedrawDialog(dialog);
    }
    void Used(void* dialog, const char* object) override {
        if (HostDialogNameEquals(object, "vLiFormat")) TakeFormatEntry(dialog, "vLiFormat", "vEdLabels");
    }
    void ReadBack(void* dialog) override {
        limits.Read(dialog, record_);
        position = int16_t(HostGetDialogNumber(dialog, "vLiPos") - 1);
        orientation = ItemOrientation(int16_t(HostGetDialogNumber(dialog, "vLiOrient")));
        minorKind = int16_t(HostGetDialogNumber(dialog, "vLiMinor") + 1);
        majorKind = int16_t(HostGetDialogNumber(dialog, "vLiMajor") + 1);
        HostGetDialogText(dialog, "vEdLabels", format);
    }
    AxisLimits limits;
    int16_t position = -1, orientation = -1, minorKind = 0, majorKind = 0;
    uint8_t format[256] = {0};

private:
    Handle record_;
    bool horizontal_ = false;
};

} // namespace

void Run3DAxisCatSeriesDialog(ChartArea* area, Handle chartObject, int16_t axis) {
    const Handle record = ChartRecordOf(chartObject);
    // The value axis, 1, is turned away because it has limits and units that this form lacks;
    // Run3DAxisValuesDialog handles it.
    if (!record || !IsThreeD(record) || (axis != 0 && axis != 2)) return;
    CatSeriesDialog dialog(record, axis);
    if (RunChartDialog(dialog) != 0) return;
    StoreAccepted(area, chartObject, false, [&](Handle r) {
        uint8_t* b = ChartBytes(r);
        b[axis == 0 ? kChCategoryFrequency : kChSeriesFrequency] = uint8_t(std::clamp<int32_t>(dialog.frequency, 0, 255));
        b[axis == 0 ? kChAutoCategoryFrequency : kChAutoSeriesFrequency] = dialog.automatic;
        uint8_t* labels = Labels3D(r, axis);
        // These axes take positions 0 and 1 only, where the value axis takes 0 to 2. Anything
        // else, including the -1 of an empty list, keeps the position in the record.
        if (dialog.position == 0 || dialog.position == 1) labels[kAxisLabelPosition] = uint8_t(dialog.position);
        if (dialog.orientation >= 0) labels[kAxisLabelOrientation] = uint8_t(dialog.orientation);
        NumberFormatFromText(area, dialog.format, labels + kAxisLabelFormat);
    });
}

void Run3DAxisValuesDialog(ChartArea* area, Handle chartObject) {
    const Handle record = ChartRecordOf(chartObject);
    if (!record || !IsThreeD(record)) return;
    Values3DDialog dialog(area, record);
    if (RunChartDialog(dialog) != 0) return;
    StoreAccepted(area, chartObject, false, [&](Handle r) {
        uint8_t* b = ChartBytes(r);
        // The limits go in first, and Store leaves a date scale as it is, so the test that follows
        // still tells whether the unit lists meant anything.
        dialog.limits.Store(r);
        if (b[kChValueScale] == 2) {
            if (dialog.minorKind >= 2 && dialog.minorKind <= 5) ChartPut<int16_t>(r, kChMinorKind, dialog.minorKind);
            if (dialog.majorKind >= 2 && dialog.majorKind <= 5) ChartPut<int16_t>(r, kChMajorKind, dialog.majorKind);
        }
        uint8_t* labels = Labels3D(r, 1);
        if (dialog.position >= 0 && dialog.position <= 2) labels[kAxisLabelPosition] = uint8_t(dialog.position);
        if (dialog.orientation >= 0) labels[kAxisLabelOrientation] = uint8_t(dialog.orientation);
        // The text field and not the list supplies the format. TakeFormatEntry has already copied
        // a chosen entry into that field, so a chosen and a typed format arrive here in the same
        // way.
        NumberFormatFromText(area, dialog.format, labels + kAxisLabelFormat);
    });
}
