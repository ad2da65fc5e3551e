/*
 * Runs the form in which the user picks a chart type, a style and the data to draw, then turns the
 * accepted answers into series lists and data blocks for the caller. The form's events reach one
 * dialog object by two ways, its own Used method and a callback that finds the object through a
 * global pointer. Both normally end by showing the chosen elements again and recomputing whether
 * they suffice, which decides if OK is enabled. Data come from a table or from the clipboard's
 * text, and changing the source, the table or the kind of data empties what was chosen.
 */
#include "engine/chart/editor/GraphCreationDialog.h"

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/document/ChartTableData.h"
#include "engine/chart/document/ChartTextData.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Environment.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int16_t kDialogTitle = 24;     // 'STR#' 14507
constexpr int16_t kFieldsTitle = 17;     // 'STR#' 14512
// This and the next are messages from the same string list as kFieldsTitle, shown while the chosen
// data do not yet suffice.
constexpr int16_t kSomethingMissing = 19;
constexpr int16_t kXYPairsMissing = 21;
constexpr int16_t kPageNames = 14525;
constexpr int16_t kStyleNames = 14527;
constexpr int16_t kClick = 4;
constexpr int16_t kDoubleClick = 13;
constexpr int16_t kDrop = 16;

// The values are also offsets to the form's pages: DataPageOf adds 2, so kind 1 is page 3 and kind
// 4 is page 6. Renumbering them would show the wrong page.
enum DataKind : int16_t { kSeriesPage = 1, kPiePage = 2, kXYPage = 3, kThreeFieldPage = 4 };
// Only the first two tabs are form pages of the same number; the third tab stands for whichever
// data page the type needs.
enum Page : int16_t { kTypePage = 1, kStylePage = 2 };
// The form's pages: the type, the style, then one data page per kind.
int16_t DataPageOf(int16_t kind) { return int16_t(2 + kind); }

// keptStyle is the highest style number that survives a change to this type; ChooseType sets a
// higher one back to 1.
struct TypeButton {
    int16_t type, keptStyle;
};
// Indexed by button number less 1, in the order of the form's buttons "typeA" to "typeL": "typeE"
// is button 5 and gives type 8.
constexpr TypeButton kButtons[12] = {{2, 8},   {4, 3},   {6, 1},   {1, 1},   {8, 2},   {3, 1},
                                     {100, 2}, {101, 1}, {102, 1}, {103, 2}, {104, 2}, {105, 2}};

// The styles of each type, and where their names begin in the list of
// style names.
struct TypeStyles {
    // firstName counts from 1, as the string list does.
    int16_t type, count, firstName;
};
// The name ranges follow each other without gaps: type 2 has names 7 to 14, so type 3 begins at
// 15. Adding a style shifts each later firstName and the numbers StylePicture works out.
constexpr TypeStyles kStyles[] = {{1, 6, 1},   {2, 8, 7},   {3, 1, 15},  {4, 3, 16},  {6, 1, 19},
                                  {8, 2, 20},  {100, 2, 22}, {101, 1, 24}, {102, 1, 25}, {103, 2, 26},
                                  {104, 2, 28}, {105, 2, 30}};

// The picture of a style, by the number of its name: the pictures follow
// the names except for the XY chart's two, whose markers picture comes last.
int16_t StylePicture(int16_t name) {
    // Name 20 takes the last picture, 14930, and name 21 takes the one it leaves free. From there
    // the numbers run one lower: 19 gives 14918, 22 gives 14920 and 31 gives 14929.
    if (name == 20) return 14930;
    if (name == 21) return 14919;
    return int16_t(name < 20 ? 14899 + name : 14898 + name);
}

const TypeStyles* StylesOf(int16_t type) {
    for (const TypeStyles& s : kStyles)
        if (s.type == type) return &s;
    // A type with no entry, such as 5 or 7, gives null, which the callers test for.
    return nullptr;
}

// Fields a list offers: no picture, boolean or BLOB (subtable fields never).
constexpr uint8_t kHiddenTypes[] = {kFieldPicture, kFieldBoolean, kFieldBlob, 0};

// The engine's strings hold their length in the first byte, with the characters after it.
std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
void PutText(const std::string& s, uint8_t* p) {
    // Longer text is cut to what the length byte can count, so the buffer needs 256 bytes at most.
    p[0] = uint8_t(std::min<size_t>(s.size(), 255));
    std::memcpy(p + 1, s.data(), p[0]);
}

void FillList(void* dialog, const char* name, const std::vector<std::string>& lines) {
    // Clearing first keeps old lines from remaining when the new list is shorter. Elements are
    // numbered from 1.
    HostClearDialogTextArray(dialog, name);
    for (size_t i = 0; i < lines.size(); ++i) {
        uint8_t text[256];
        PutText(lines[i], text);
        HostSetDialogTextArrayElement(dialog, name, int32_t(i + 1), text);
    }
}

// One element of a list of fields or formulas: what it shows and its
// field number (-1 for a formula, whose text is what it shows).
struct Element {
    std::string name;
    // 0 marks an empty place. Above 0 it is a field number of the dialog's table, or a column
    // number counted from 1 when the data come from the clipboard.
    int16_t field = 0;
    bool Set() const { return field != 0; }
};

class GraphCreationDialog;
// The dialog whose form is running, or null. The callback is a plain function and reaches the
// object only through this.
GraphCreationDialog* gOpen = nullptr;

void GraphCreationEventProc(void* dialog, void*, const uint8_t* object, int16_t event, int16_t);

// Holds the user's choice while the form runs and afterwards, until the caller has copied it out.
// It owns the clipboard text, so a handle from ClipboardSource is good only while this object
// lives.
class GraphCreationDialog : public ChartDialog {
public:
    explicit GraphCreationDialog(int16_t table) : table_(table) {
        TbxGetIndString(title_, kChartPromptList, kDialogTitle);
        ReadClipboard();
    }
    ~GraphCreationDialog() override {
        if (clip_) TbxDisposeHandle(clip_);
    }
    // A copy would dispose of the same clipboard handle a second time.
    GraphCreationDialog(const GraphCreationDialog&) = delete;
    GraphCreationDialog& operator=(const GraphCreationDialog&) = delete;
    const char* Form() const override { return "ct_GraphCreation"; }
    const uint8_t* Title() const override { return title_[0] ? title_ : nullptr; }
    DialogEventCallback Procedure() const override { return &GraphCreationEventProc; }

    void Fill(void* context) override {
        const std::vector<std::string> tables = HostReadableTableNames();
        // The table given is chosen when it is shown, else the first.
        int16_t position = 0;
        // The list is indexed by position while table_ is a table number, so each position is
        // converted before comparing.
        for (int16_t p = 1; p <= int16_t(tables.size()); ++p)
            if (CountHostTables(p) == table_) position = p;
        if (position == 0) {
            position = tables.empty() ? int16_t(0) : int16_t(1);
            table_ = CountHostTables(position);
        }
        FillList(context, "vListT", tables);
        HostSetDialogNumber(context, "vListT", position);
        FillFields(context);
        uint8_t heading[256] = {0};
        TbxGetIndString(heading, kChartMenuTextList, kFieldsTitle);
        HostSetDialogText(context, "vListTitle", heading);
        HostFillDialogArrayFromResource(context, "vTab", kPageNames, MakeFourCharCode("STR#"));
        HostSetDialogNumber(context, "vTab", kTypePage);
        ShowAxes(context);
    }
    // The values set here have to agree with the members' starting values, button 1, style 1 and
    // both groupings on, since the members are not read back from the form at this point.
    void Opened(void* dialog) override {
        HostLoadDialogVariables(dialog);
        // The clipboard's text is offered when it is a table.
        HostSetDialogVariableState(dialog, "vClip", clip_ != 0);
        HostSetDialogNumber(dialog, "vClip", 0);
        HostSetDialogNumber(dialog, "typeA", 1);
        HostSetDialogNumber(dialog, "stylA", 1);
        HostSetDialogNumber(dialog, "vGCat", 1);
        HostSetDialogNumber(dialog, "vGSer", 1);
        UpdateState(dialog);
    }
    void Used(void* dialog, const char* object) override {
        HostLoadDialogVariables(dialog);
        const std::string name(object);
        // An element chosen in a list of series only changes what may be
        // deleted.
        if (name == "vListYAxis" || name == "vXAxisLst" || name == "vYAxisLst") {
            // Returning here skips ShowAxes, which would clear and refill the very list in which
            // the user has just chosen an element.
            UpdateState(dialog);
            return;
        }
        if (name == "vTab") {
            ShowPage(dialog, int16_t(HostGetDialogNumber(dialog, "vTab")));
        } else if (name.size() == 5 && name.rfind("type", 0) == 0 && name[4] >= 'A' && name[4] <= 'L') {
            // The letter test keeps the number within 1 to 12, which Type relies on when it
            // indexes kButtons.
            ChooseType(dialog, int16_t(name[4] - 'A' + 1));
        } else if (name.size() == 5 && name.rfind("styl", 0) == 0 && name[4] >= 'A' && name[4] <= 'H') {
            // Letters A to H give 1 to 8, the number of style buttons ShowStyles handles.
            style = int16_t(name[4] - 'A' + 1);
        } else if (name == "vListT") {
            const int16_t table = CountHostTables(int16_t(HostGetDialogNumber(dialog, "vListT")));
            // Choosing the same table again, or none, leaves the chosen elements alone. Another
            // table empties them, as their field numbers belong to the old one.
            if (table > 0 && table != table_) {
                table_ = table;
                ClearAxes();
                FillFields(dialog);
            }
        }
        ShowAxes(dialog);
        UpdateState(dialog);
    }
    // Only the two grouping boxes are read here; type, style, table and elements were already
    // followed event by event.
    void ReadBack(void* dialog) override {
        groupCategories = HostGetDialogNumber(dialog, "vGCat") != 0;
        groupSeries = HostGetDialogNumber(dialog, "vGSer") != 0;
    }

    // A double click in the fields list puts the chosen field in the next
    // free place, a field dropped on a place goes there; the formula and
    // delete buttons act on their click, and the clipboard box switches the
    // source.
    void Event(void* dialog, const std::string& object, int16_t event) {
        // For a drop, the object is the place that received the field, so a drop back on the
        // fields list is ignored. A double click passes an empty place and lets PlaceChosenField
        // pick one.
        if (event == kClick && object == "vClip") SwitchSource(dialog);
        else if (event == kDoubleClick && object == "vListF") PlaceChosenField(dialog, "");
        else if (event == kDrop && object != "vListF") PlaceChosenField(dialog, object);
        else if (event == kClick && (object == "vFormula" || object == "vFormulaX" || object == "vFormulaY"))
            AddFormula(object);
        else if (event == kClick && (object == "vDelList" || object == "vDelListX" || object == "vDelListY"))
            DeleteChosen(dialog, object);
        else return;
        // Only a handled event comes this far; the others return without a redraw.
        ShowAxes(dialog);
        UpdateState(dialog);
    }

    int16_t Type() const { return kButtons[button_ - 1].type; }
    int16_t Kind() const { return GraphDataKind(Type()); }
    // Whether the chosen elements suffice for the type. Categories are needed for each kind. An XY
    // chart also needs at least one pair and lists of equal length: three X and two Y elements are
    // not complete.
    bool Complete() const {
        if (!x_.Set()) return false;
        switch (Kind()) {
        case kPiePage: return y_.Set();
        case kXYPage: return !xList_.empty() && xList_.size() == yList_.size();
        case kThreeFieldPage: return y_.Set() && z_.Set();
        default: return !series_.empty();
        }
    }
    // The table and the fields in the engine's real numbers.
    int16_t RealTable() const { return visibleNumbers_ ? HostGetRealTableNumber(table_) : table_; }
    // Only numbers above 0 are converted. An empty place (0) and a formula (-1) pass through
    // unchanged.
    int16_t RealField(int16_t field) const {
        return field > 0 && visibleNumbers_ ? HostGetRealFieldNumber(table_, field) : field;
    }
    // The series in reading order: an XY chart's X and Y lists alternate.
    std::vector<Element> Series() const {
        if (Kind() == kPiePage) return {y_};
        if (Kind() != kXYPage) return series_;
        // X elements a, b with Y elements c, d come out as a, c, b, d. An element without its
        // partner is left out.
        std::vector<Element> out;
        for (size_t i = 0; i < xList_.size() && i < yList_.size(); ++i) {
            out.push_back(xList_[i]);
            out.push_back(yList_[i]);
        }
        return out;
    }

    // The clipboard's text when the data come from it, else 0.
    Handle ClipboardSource() const { return fromClip_ ? clip_ : Handle(0); }

    int16_t style = 1;
    bool groupCategories = true, groupSeries = true;
    // x_ holds the categories in each kind. y_ is a pie's value or a 3D chart's second field, and
    // z_ is a 3D chart's values.
    Element x_, y_, z_;

private:
    void FillFields(void* dialog) {
        // PlaceChosenField turns a position in this list back into a field with the same
        // kHiddenTypes filter. If the two filters differed, it would take another field than the
        // one shown.
        FillList(dialog, "vListF", fromClip_ ? TextColumnHeadings(clip_) : HostFieldNamesOfTypes(table_, kHiddenTypes));
        // Nothing stays chosen, since a position from the old list would mean another field in the
        // new one.
        HostSetDialogNumber(dialog, "vListF", 0);
    }
    // The clipboard's text, its trailing line ends dropped, kept when it is
    // a table of 1 to 32766 columns and 2 to 32766 rows.
    void ReadClipboard() {
        Handle text = TbxNewHandle(0);
        int32_t offset = 0;
        if (!text) return;
        const int32_t length = TbxGetScrap(text, MakeFourCharCode("TEXT"), &offset);
        // A negative length, when no text could be had, counts as empty.
        int32_t kept = std::max<int32_t>(length, 0);
        while (kept > 0 && (TbxDeref(text)[kept - 1] == '\r' || TbxDeref(text)[kept - 1] == '\n')) --kept;
        int32_t columns = 0, rows = 0;
        // The handle is shrunk because ColumnType later takes its size as the length of the text:
        // 40 bytes ending in a carriage return and a line feed become 38.
        if (kept > 0) TbxSetHandleSize(text, kept);
        if (kept > 0 && CheckTextGrid(reinterpret_cast<const uint8_t*>(TbxDeref(text)), kept, &columns, &rows) &&
            columns >= 1 && columns <= 32766 && rows >= 2 && rows <= 32766) {
            // From here the destructor disposes of the handle; text that is not kept is disposed
            // of below.
            clip_ = text;
            return;
        }
        TbxDisposeHandle(text);
    }
    void SwitchSource(void* dialog) {
        const bool clip = clip_ && HostGetDialogNumber(dialog, "vClip") != 0;
        // The box already agrees with the source, so the chosen elements are kept.
        if (clip == fromClip_) return;
        fromClip_ = clip;
        // This also removes formulas, and their buttons go off below. ReadClipboardColumns depends
        // on that: it looks up headings by field number, which a formula's -1 would break.
        ClearAxes();
        FillFields(dialog);
        HostSetDialogVariableState(dialog, "vListT", !fromClip_);
        for (const char* button : {"vFormula", "vFormulaX", "vFormulaY"}) HostSetDialogVariableState(dialog, button, !fromClip_);
    }
    void ClearAxes() {
        x_ = y_ = z_ = Element{};
        series_.clear();
        xList_.clear();
        yList_.clear();
    }
    static void ShowList(void* dialog, const char* name, const std::vector<Element>& list) {
        std::vector<std::string> names;
        for (const Element& e : list) names.push_back(e.name);
        FillList(dialog, name, names);
    }
    // Writes the places of all kinds, whichever page is showing, so those on hidden pages are up
    // to date when their page appears.
    void ShowAxes(void* dialog) {
        uint8_t text[256];
        PutText(x_.name, text);
        HostSetDialogText(dialog, "vXAxis", text);
        PutText(y_.name, text);
        HostSetDialogText(dialog, "vYAxis", text);
        PutText(z_.name, text);
        HostSetDialogText(dialog, "vZAxis", text);
        ShowList(dialog, "vListYAxis", series_);
        ShowList(dialog, "vXAxisLst", xList_);
        ShowList(dialog, "vYAxisLst", yList_);
    }
    void UpdateState(void* dialog) {
        uint8_t message[256] = {0};
        if (!Complete()) {
            // The message about pairs appears only once the categories are set and the lists
            // differ in length. With both lists empty the general message is shown instead.
            const bool pairs = Kind() == kXYPage && x_.Set() && xList_.size() != yList_.size();
            TbxGetIndString(message, kChartMenuTextList, pairs ? kXYPairsMissing : kSomethingMissing);
        }
        HostSetDialogText(dialog, "vMessage", message);
        HostSetDialogVariableState(dialog, "vOK", Complete());
        // A delete button is on only while its list has an element chosen, so this has to run
        // after each change of choice.
        HostSetDialogVariableState(dialog, "vDelList", HostGetDialogNumber(dialog, "vListYAxis") > 0);
        HostSetDialogVariableState(dialog, "vDelListX", HostGetDialogNumber(dialog, "vXAxisLst") > 0);
        HostSetDialogVariableState(dialog, "vDelListY", HostGetDialogNumber(dialog, "vYAxisLst") > 0);
        HostRedrawDialog(dialog);
    }
    void ShowPage(void* dialog, int16_t tab) {
        if (tab == kStylePage) ShowStyles(dialog);
        // Tab 3 with an XY type (kind 3) opens page 5; with a pie (kind 2), page 4.
        const int16_t page = tab == kTypePage || tab == kStylePage ? tab : DataPageOf(Kind());
        HostShowDialogPage(dialog, page);
        // The data pages share one tab, so the tab number is never set above 3.
        HostSetDialogNumber(dialog, "vTab", std::min<int16_t>(tab, 3));
    }
    // The style buttons the type has are named; the others are off.
    void ShowStyles(void* dialog) {
        const TypeStyles* styles = StylesOf(Type());
        const int16_t count = styles ? styles->count : int16_t(1);
        for (int16_t n = 1; n <= 8; ++n) {
            char button[6] = "stylA", picture[7] = "vPics1", label[8] = "vStyle1";
            // Only the last character changes: for n = 3 the names are "stylC", "vPics3" and
            // "vStyle3".
            button[4] = char('A' + n - 1);
            picture[5] = char('0' + n);
            label[6] = char('0' + n);
            uint8_t text[256] = {0};
            if (styles && n <= count) {
                // For type 4 the second style has name 16 + 2 - 1 = 17 and so picture 14916.
                const int16_t name = int16_t(styles->firstName + n - 1);
                TbxGetIndString(text, kStyleNames, name);
                HostSetDialogPictureFromResource(dialog, picture, StylePicture(name));
            }
            HostSetDialogText(dialog, label, text);
            HostSetDialogNumber(dialog, button, n == style);
            // The first button is never hidden, as each type has at least one style.
            if (n > 1) {
                HostSetDialogObjectsVisible(dialog, button, n <= count);
                HostSetDialogObjectsVisible(dialog, picture, n <= count);
                HostSetDialogObjectsVisible(dialog, label, n <= count);
            }
        }
    }
    void ChooseType(void* dialog, int16_t button) {
        if (button == button_) return;
        // Taken before button_ changes, because Kind works from button_.
        const int16_t oldKind = Kind();
        button_ = button;
        // With style 5 chosen, changing to type 4 (which keeps up to 3) goes back to style 1,
        // while style 3 would stay. Type 1 has six styles but keeps only the first.
        if (style > kButtons[button - 1].keptStyle) style = 1;
        HostSetDialogNumber(dialog, "stylA", style == 1);
        // Types of the same kind take the same elements, so going from type 2 to type 4 keeps the
        // series, while going to a pie empties them.
        if (Kind() != oldKind) {
            ClearAxes();
            FillFields(dialog);
        }
    }
    // The field's name with its table, as the engine writes a field.
    std::string FieldName(int16_t field) const {
        uint8_t table[256] = {0}, name[256] = {0};
        bool usable = false;
        HostGetTableName(RealTable(), table, &usable);
        int16_t type = 0, flags = 0;
        HostGetFieldInfo(RealTable(), RealField(field), &type, &flags, name);
        // Gives, for example, "[Invoices]Amount".
        return "[" + Text(table) + "]" + Text(name);
    }
    // A column of the clipboard's text by the kind of its values: real for
    // numbers, date, or alpha for anything else.
    int16_t ColumnType(int16_t column) const {
        // The kind starts at -1, so a column for which none is found is treated as alpha.
        int16_t width = 0, kind = -1;
        const int32_t length = TbxGetHandleSize(clip_);
        int32_t columns = 0, rows = 0;
        CheckTextGrid(reinterpret_cast<const uint8_t*>(TbxDeref(clip_)), length, &columns, &rows);
        // The values are examined from row 2, since the first row holds the headings.
        DetectColumnKind(reinterpret_cast<const uint8_t*>(TbxDeref(clip_)), length, column, 2, rows, &width, &kind);
        return kind == kValueInteger || kind == kValueLong || kind == kValueReal ? int16_t(kFieldReal)
               : kind == kValueDate                                            ? int16_t(kFieldDate)
                                                                               : int16_t(kFieldAlpha);
    }
    void PlaceChosenField(void* dialog, const std::string& target) {
        const int16_t chosen = int16_t(HostGetDialogNumber(dialog, "vListF"));
        const std::vector<std::string> headings = fromClip_ ? TextColumnHeadings(clip_) : std::vector<std::string>{};
        // A position outside the list gives 0 for clipboard columns, and the method then returns
        // without a beep.
        const int16_t field = fromClip_ ? (chosen >= 1 && chosen <= int16_t(headings.size()) ? chosen : int16_t(0))
                                        : CountHostFieldsOfTypes(table_, chosen, kHiddenTypes);
        if (field < 1) return;
        const int16_t type = fromClip_ ? ColumnType(field) : HostGetFieldTypeCode(RealTable(), RealField(field));
        const Element e{fromClip_ ? headings[size_t(field - 1)] : FieldName(field), field};
        std::string place = target;
        if (place.empty()) {
            // The categories are filled first. An XY chart then takes X when its lists are equally
            // long and Y when X is ahead, so repeated double clicks build pairs. Once y_ is set,
            // further double clicks replace z_ in a 3D chart; in a pie they replace y_.
            if (!x_.Set()) place = "vXAxis";
            else if (Kind() == kSeriesPage) place = "vListYAxis";
            else if (Kind() == kXYPage) place = xList_.size() > yList_.size() ? "vYAxisLst" : "vXAxisLst";
            else if (Kind() == kThreeFieldPage) place = y_.Set() ? "vZAxis" : "vYAxis";
            else place = "vYAxis";
        }
        // Values must be numbers (or dates, but not for a pie); categories
        // and the series of a 3D chart may be any field the list shows.
        const bool number = type == kFieldReal || type == kFieldInteger || type == kFieldLong;
        const bool value = number || type == kFieldDate;
        // Stays false for a place that belongs to another kind of chart and for a form object that
        // takes no field, so such drops are refused as well.
        bool fits = false;
        if (place == "vXAxis") fits = true;
        else if (place == "vYAxis") fits = Kind() == kPiePage ? number : Kind() == kThreeFieldPage;
        else if (place == "vZAxis") fits = Kind() == kThreeFieldPage && value;
        else if (place == "vListYAxis") fits = Kind() == kSeriesPage && value;
        else if (place == "vXAxisLst" || place == "vYAxisLst") fits = Kind() == kXYPage && value;
        if (!fits) {
            TbxSysBeep(1);
            return;
        }
        // Single places are overwritten and lists grow at the end, without a test for duplicates.
        // The last branch can assume the Y list because the test above has ruled out other names.
        if (place == "vXAxis") x_ = e;
        else if (place == "vYAxis") y_ = e;
        else if (place == "vZAxis") z_ = e;
        else if (place == "vListYAxis") series_.push_back(e);
        else if (place == "vXAxisLst") xList_.push_back(e);
        else yList_.push_back(e);
    }
    // A formula written in the engine's formula editor joins the list (for
    // a pie chart it is the value).
    void AddFormula(const std::string& button) {
        uint8_t formula[256] = {0};
        // A pie has one value, so a formula already there is offered for editing; the lists start
        // from an empty formula.
        if (button == "vFormula" && Kind() == kPiePage && y_.field == -1) PutText(y_.name, formula);
        // Cancelling the editor or leaving the formula empty changes nothing.
        if (!HostEditFormula(formula, RealTable()) || formula[0] == 0) return;
        const Element e{Text(formula), -1};
        if (button == "vFormulaX") xList_.push_back(e);
        else if (button == "vFormulaY") yList_.push_back(e);
        else if (Kind() == kPiePage) y_ = e;
        else series_.push_back(e);
    }
    void DeleteChosen(void* dialog, const std::string& button) {
        const char* list = button == "vDelListX" ? "vXAxisLst" : button == "vDelListY" ? "vYAxisLst" : "vListYAxis";
        std::vector<Element>& elements = button == "vDelListX" ? xList_ : button == "vDelListY" ? yList_ : series_;
        const int32_t chosen = HostGetDialogNumber(dialog, list);
        // The list counts from 1 and the vector from 0. With nothing chosen, 0, nothing is
        // deleted.
        if (chosen >= 1 && chosen <= int32_t(elements.size())) elements.erase(elements.begin() + (chosen - 1));
        // Clearing the choice lets the UpdateState that follows switch the delete button off, so a
        // second click cannot remove the neighbour that moved up.
        HostSetDialogNumber(dialog, list, 0);
    }

    uint8_t title_[256] = {0};
    // A number as the engine shows tables to the user when visibleNumbers_ is set, otherwise a
    // real one; RealTable gives the real number in both cases.
    int16_t table_;
    int16_t button_ = 1;
    bool visibleNumbers_ = HostHasVisibleTableList();
    Handle clip_ = 0;
    bool fromClip_ = false;
    // xList_ and yList_ pair by index: element i of one belongs with element i of the other.
    std::vector<Element> series_, xList_, yList_;
};

void GraphCreationEventProc(void* dialog, void*, const uint8_t* object, int16_t event, int16_t) {
    // Events that arrive while no dialog is registered, or that name no object, are ignored.
    if (gOpen && object) gOpen->Event(dialog, Text(object), event);
}

// A formula series keeps its text in a handle of its own.
OSErr AppendElement(ChartArea* area, const GraphCreationDialog& d, const Element& e, Handle list) {
    if (e.field > 0) return AppendSeriesEntry(list, d.RealField(e.field), 0, 0);
    Handle text = NewChartHandle(int32_t(e.name.size()));
    if (!text) return memFullErr;
    // Only the characters are stored, without a length byte; the handle's size is the length.
    std::memcpy(TbxDeref(text), e.name.data(), e.name.size());
    const OSErr err = AppendSeriesEntry(list, 0, text, 0);
    // The text is freed here only when the append failed; otherwise the list's entry refers to it.
    if (err != noErr) DisposeChartHandle(text);
    (void)area;
    return err;
}

// The chosen columns of the clipboard's text: a 3D chart's three blocks, or
// the categories, the value columns (numbers or dates, else 56) as series
// and their headings as names. The field numbers are cleared after.
OSErr ReadClipboardColumns(ChartArea* area, Handle text, const GraphCreationDialog& d, GraphCreationChoice* choice) {
    OSErr err = noErr;
    if (GraphDataKind(choice->type) == 4) {
        const int16_t columns[3] = {d.x_.field, d.y_.field, d.z_.field};
        // Reading stops at the first failing column, and the blocks are then disposed of together,
        // so the caller never gets part of a set.
        for (int k = 0; k < 3 && err == noErr; ++k) err = ChartColumnFromText(area, text, columns[k], &choice->blocks[k]);
        if (err != noErr)
            for (Handle& block : choice->blocks) DisposeSeriesBlock(area, &block);
    } else {
        const std::vector<std::string> headings = TextColumnHeadings(text);
        const std::vector<Element> series = d.Series();
        Handle list = 0, names = 0;
        err = ChartColumnFromText(area, text, d.x_.field, &choice->categories);
        if (err == noErr) err = NewHandlePairList(area, 0, &list);
        // One text entry per series, wide enough for the 255 characters PutText can produce.
        if (err == noErr) err = NewSeriesBlock(area, 255, kValueAlpha, int32_t(series.size()), &names);
        for (size_t s = 0; err == noErr && s < series.size(); ++s) {
            Handle block = 0;
            err = ChartColumnFromText(area, text, series[s].field, &block);
            // The block may be missing after a failed read, so its kind is asked only when there
            // is one; the read's own error is kept.
            const int16_t kind = block ? SeriesBlockKind(block) : int16_t(-1);
            if (err == noErr && kind != kValueReal && kind != kValueInteger && kind != kValueLong && kind != kValueDate)
                err = kErrTextNotNumbers;
            if (err == noErr) err = AppendSeriesEntry(list, series[s].field, 0, block);
            if (err != noErr) {
                // This column's block did not join the list, so it is disposed of by itself before
                // the list is.
                DisposeSeriesBlock(area, &block);
                break;
            }
            uint8_t name[256];
            // Columns count from 1 and headings from 0. The field is in range because
            // PlaceChosenField accepted it against the headings of the same text.
            PutText(headings[size_t(series[s].field - 1)], name);
            WriteSeriesEntry(area, int32_t(s + 1), name, names);
        }
        if (err != noErr) {
            DisposeHandlePairList(area, &list);
            DisposeSeriesBlock(area, &names);
            DisposeSeriesBlock(area, &choice->categories);
        } else {
            // The list and names are handed over only when all columns were read; on failure they
            // have been disposed of above.
            choice->seriesList = list;
            choice->names = names;
        }
    }
    choice->xField = choice->yField = choice->zField = 0;
    return err;
}

} // namespace

int16_t GraphButtonType(int16_t button) { return button >= 1 && button <= 12 ? kButtons[button - 1].type : int16_t(0); }

// Types from 100 up take three fields, 6 is the pie and 8 the XY chart. Any other number counts as
// a series chart, even one that has no button.
int16_t GraphDataKind(int16_t type) {
    if (type >= 100) return kThreeFieldPage;
    if (type == 6) return kPiePage;
    if (type == 8) return kXYPage;
    return kSeriesPage;
}

int16_t GraphStyleCount(int16_t type) {
    const TypeStyles* styles = StylesOf(type);
    // An unknown type answers 0 here, although ShowStyles still shows one style for it.
    return styles ? styles->count : int16_t(0);
}

int16_t GraphKeptStyle(int16_t type) {
    for (const TypeButton& b : kButtons)
        if (b.type == type) return b.keptStyle;
    return 1;
}

OSErr RunGraphCreationDialog(ChartArea* area, GraphCreationChoice* choice) {
    GraphCreationDialog dialog(choice->table);
    // The previous pointer is put back after the run, so a dialog opened while another is running
    // does not cut the outer one off from its events.
    GraphCreationDialog* outer = gOpen;
    gOpen = &dialog;
    const int16_t ran = RunChartDialog(dialog);
    gOpen = outer;
    // Completeness is tested again after the run, so the code below can count on categories and at
    // least one series or value.
    if (ran != 0 || !dialog.Complete()) return kChartCancelled;
    choice->type = dialog.Type();
    choice->style = dialog.style;
    choice->groupCategories = dialog.groupCategories;
    choice->groupSeries = dialog.groupSeries;
    choice->table = dialog.RealTable();
    choice->xField = dialog.RealField(dialog.x_.field);
    choice->yField = dialog.RealField(dialog.y_.field);
    choice->zField = dialog.RealField(dialog.z_.field);
    // The text belongs to the dialog and goes when this function returns, so the columns are read
    // into their own blocks before that.
    if (const Handle text = dialog.ClipboardSource()) {
        // Columns of the clipboard's text: no table to read again later.
        choice->table = 0;
        return ReadClipboardColumns(area, text, dialog, choice);
    }
    const int16_t table = choice->table;
    if (GraphDataKind(choice->type) == 4) {
        const int16_t fields[3] = {choice->xField, choice->yField, choice->zField};
        const int32_t records = HostRecordsInSelection(table);
        // An empty selection ends here, before any field is read.
        if (records < 1) return 65;
        return ReadThreeFields(area, records, table, fields, choice->blocks);
    }
    Handle list = 0;
    OSErr err = NewHandlePairList(area, 0, &list);
    // After an error the loop runs on without appending, and the first error is the one returned.
    for (const Element& e : dialog.Series())
        if (err == noErr) err = AppendElement(area, dialog, e, list);
    // Each record its own category here: the caller merges them.
    if (err == noErr) err = ReadChartSeries(area, table, choice->xField, false, list, &choice->categories, &choice->names);
    if (err != noErr) {
        DisposeHandlePairList(area, &list);
        return err;
    }
    // The list now belongs to the caller; on the error path above it was disposed of instead.
    choice->seriesList = list;
    return noErr;
}
