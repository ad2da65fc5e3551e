/*
 * Runs the modal dialogs that set up an import or an export, keeping a settings object and the
 * form's controls in step. A shared base class fills the pop-ups and lists, copies settings to
 * controls in LoadControls, and sends each control event by its name through ObjectChanged; the
 * import and export classes supply the steps that differ, such as giving a field to a column or
 * changing the format. The column lists live in the settings, and the optional view shows them as
 * panes, so much of the code has one path with a view and one without. Most changes follow the
 * same order: drop the columns or their sources, fill the field or form list, read the document's
 * columns again, then let Refresh choose where column sources come from. The run functions at the
 * end open a dialog on given settings and report whether the user accepted.
 */
#include "engine/tools/editors/ImportExportDialogs.h"

#include "engine/services/Alerts.h"
#include "engine/services/DocumentDialogs.h"
#include "engine/services/EngineResources.h"
#include "engine/db/StructureLoading.h"
#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/plugins/PluginHost.h"
#include "engine/db/Users.h"
#include "engine/tools/editors/ImportExportColumnView.h"
#include "framework/views/controls/EditControl.h"
#include "engine/tools/editors/ImportExportEditors.h"
#include "engine/util/resources/IndexedStrings.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

constexpr int32_t kStringListKind = int32_t(MakeFourCharCode("STR#"));
constexpr FourCharCode kDelimiterListType = MakeFourCharCode("dLST");
constexpr FourCharCode kPageMapType = MakeFourCharCode("xMAP");
constexpr FourCharCode kSettingsDocumentType = MakeFourCharCode("QZSI");
// These are ids of string lists. They are read either whole into a form array by FillArrayFromList
// or item by item with GetIndexedString, where items count from 1.
constexpr int16_t kDateFormats = 73, kNumberFormats = 74, kColumnNames = 79, kTimeFormats = 148,
                  kAlphaFormats = 156, kPageNames = 432, kModeNames = 433, kDisplayForms = 434, kPlatforms = 438,
                  kConversions = 439, kBooleanFormats = 450, kTableQuestions = 550;
// AppendLine takes these icon ids but does not use them. kTypeIconBase also reaches the panes
// through SetIcon, where the field type is added to it.
constexpr int16_t kPageIconBase = 430, kFieldModeIcon = 441, kFormModeIcon = 442, kFormIcon = 501, kTypeIconBase = 1150;
constexpr int16_t kMaximumTables = 255;
constexpr uint8_t kSubtableField = 7, kPictureField = 3, kBlobField = 30;

// The delimiter pop-ups and texts with their choice lists, in the order
// the form shows them: three delimiters, then three pads.
struct DelimiterObject {
    const char* popup;
    const char* text;
    int16_t list;
    uint8_t ImportExportSettings::*member;
};
// Gives the place of a delimiter inside the settings, so callers change it there directly. The
// index is shared with kDelimiterPopups, kDelimiterTexts and the list ids 431 + index, so the
// order here must match theirs. An index outside 0 to 4 gives the date pad.
uint8_t* Entry(ImportExportSettings* s, int index) {
    switch (index) {
    case 0: return s->fieldEnd;
    case 1: return s->recordEnd;
    case 2: return s->fileEnd;
    case 3: return s->alphaPad;
    case 4: return s->numberPad;
    default: return s->datePad;
    }
}
// The two tables run in parallel: entry k of both names the controls for Entry(settings, k).
// ObjectChanged also relies on the order, taking 0 to 2 for the end marks and 3 to 5 for the pads.
const char* const kDelimiterPopups[] = {"a_EndField", "a_EndRec", "a_EndFile", "a_PadAlpha", "a_PadNum", "a_PadDate"};
const char* const kDelimiterTexts[] = {"v_EndField", "v_EndRec", "v_EndFile", "v_PadAlpha", "v_PadNum", "v_PadDate"};

// Turns a C string into the StringObject pointer the form calls take. Used as a temporary it lives
// until the end of the full expression, so the pointer is valid during the call it is passed to
// and must not be kept.
struct Name {
    explicit Name(const char* text) { string.SetFromMacText(text); }
    operator StringObject*() { return &string; }
    UnicodeString255 string;
};

std::string FromPascal(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
// Writes a length byte and then the characters, cutting the text at 255, so the buffer must hold
// 256 bytes. There is no terminating zero; FromPascal reads the length byte to know where the text
// stops.
void ToPascal(const std::string& s, uint8_t* out) {
    out[0] = uint8_t(std::min<size_t>(s.size(), 255));
    std::memcpy(out + 1, s.data(), out[0]);
}

// A delimiter list: its entries' names and 4 bytes each.
struct DelimiterChoice {
    std::string name;
    uint8_t bytes[4];
};
// The resource holds a count byte, then for each entry a length byte, the name and 4 value bytes.
// An entry with a 3-letter name at offset 1 takes 1 + 3 + 4 = 8 bytes, so the next one starts at
// 9. A missing or empty resource gives an empty list.
std::vector<DelimiterChoice> ReadDelimiterList(int16_t id) {
    std::vector<DelimiterChoice> out;
    Handle h = TbxGetResource(kDelimiterListType, id);
    if (!h) return out;
    const int32_t size = TbxGetHandleSize(h);
    const uint8_t* p = TbxDeref(h);
    if (size < 1) return out;
    int32_t at = 1;
    for (int n = 0; n < p[0]; ++n) {
        // The length byte must lie inside the resource before it is read, and then the whole entry
        // must fit. A count larger than the data therefore ends the list early and keeps the
        // entries read so far.
        if (at >= size || at + 1 + p[at] + 4 > size) break;
        DelimiterChoice c;
        c.name = FromPascal(p + at);
        std::memcpy(c.bytes, p + at + 1 + p[at], 4);
        at += 1 + p[at] + 4;
        out.push_back(c);
    }
    return out;
}

// A page map: per page the item of its name, its icon offset and its page.
struct PageEntry {
    uint8_t name, icon, page;
};
// Reads a count byte followed by 3 bytes per page. Id 0, which PageMapOf gives for a format
// without a map, yields an empty map.
std::vector<PageEntry> ReadPageMap(int16_t id) {
    std::vector<PageEntry> out;
    Handle h = id ? TbxGetResource(kPageMapType, id) : 0;
    if (!h || TbxGetHandleSize(h) < 1) return out;
    const uint8_t* p = TbxDeref(h);
    // The count is limited to the whole entries present: with a count byte of 5 and a size of 7,
    // (7 - 1) / 3 = 2 entries are read.
    const int32_t count = std::min<int32_t>(p[0], (TbxGetHandleSize(h) - 1) / 3);
    for (int32_t n = 0; n < count; ++n) out.push_back({p[1 + 3 * n], p[2 + 3 * n], p[3 + 3 * n]});
    return out;
}

// The page map of a format (0: none): the import's or the export's.
int16_t PageMapOf(uint8_t format, bool import, bool forPage) {
    switch (format) {
    case kDelimitedFormat: return import ? 431 : 434;
    case kFixedWidthFormat: return import ? 432 : 435;
    case kDifFormat:
    case kSylkFormat:
    case kDbfFormat: return import ? 433 : 436;
    // The native import has two maps: UpdatePageList asks with forPage false and gets the one for
    // the lines' names, while PageForListItem asks with true and gets the one for the page
    // numbers. The native export gets 431 in both cases.
    case kNativeFormat: return import && forPage ? 437 : 431;
    case 6: return import ? 439 : 438;
    default: return 0;
    }
}

// The first two bytes of the resource hold the count, high byte first, so bytes 1 and 4 mean 260.
// A missing list or one too short for a count has no strings.
int16_t StringCount(int16_t list) {
    Handle strings = TbxGetResource(MakeFourCharCode("STR#"), list);
    if (!strings || TbxGetHandleSize(strings) < 2) return 0;
    const uint8_t* p = TbxDeref(strings);
    return int16_t(p[0] << 8 | p[1]);
}

// A leaf line. Its icon ('cicn' id) is not given to the list: the lists
// draw pictures of the picture library and 'PICT' resources only.
HierItem AppendLine(HierList* list, const uint8_t* text, int32_t reference, int16_t icon) {
    (void)icon;
    HierItem item = AppendHierListItem(list, text, 0, 0, 0, nullptr, 1, 0, 0, &list->firstItem, &list->lastItem);
    // The reference ties a line to what it stands for, whatever its position. FormListChanged
    // reads it back as the form number.
    if (item) HierItemPtr(item)->reference = reference;
    return item;
}

// The lines are rebuilt first because the check needs a current line count. A line outside 1 to
// lineCount leaves nothing selected, which the list stores as 0.
void SelectLine(HierList* list, int16_t line) {
    RebuildHierListLines(list);
    list->selectedLine = line >= 1 && line <= list->lineCount ? line : 0;
}

// The sign of the handler's count is dropped. Without a handler the result is 0, and both
// UpdateOkButton methods keep OK disabled at 0.
int32_t ProcessRecordCount(ImportExportSettings* s) {
    return s->handler ? std::abs(s->handler->recordCount) : 0;
}

// A string's text in the Macintosh set.
std::string TextOf(StringObject& text) {
    uint8_t p[256];
    text.GetPascal(p, 255, kMacKind);
    return FromPascal(p);
}

// The settings documents' type with its extension in the environment's
// table (from the engine's table) while a dialog that saves or loads them
// runs, so that the chosen document carries the extension it loads by.
class SettingsDocumentType {
public:
    // Adds the type only when the environment has no extension for it yet and the engine's table
    // knows one. Otherwise the object does nothing, now or when it is destroyed. It must stay
    // alive while the file dialog is open.
    explicit SettingsDocumentType(SystemEnvironment* environment) : environment_(environment) {
        char extension[8] = {0};
        if (environment_->GetExtensionForType(kSettingsDocumentType) ||
            !FindExtensionOfFileType(kSettingsDocumentType, extension, nullptr))
            return;
        // The first three characters are packed with the first in the lowest byte: "abc" becomes
        // 0x636261.
        environment_->AddFileType(kSettingsDocumentType, 0,
                                  uint32_t(uint8_t(extension[0])) | uint32_t(uint8_t(extension[1])) << 8 |
                                      uint32_t(uint8_t(extension[2])) << 16,
                                  false);
        // Set only when this object added the type, so the destructor leaves alone an entry that
        // was there before.
        registered_ = true;
    }
    ~SettingsDocumentType() {
        if (registered_) environment_->RemoveFileType(kSettingsDocumentType);
    }
    // A copy would remove the same type a second time when it is destroyed, so copying is ruled
    // out.
    SettingsDocumentType(const SettingsDocumentType&) = delete;
    SettingsDocumentType& operator=(const SettingsDocumentType&) = delete;

private:
    SystemEnvironment* environment_;
    bool registered_ = false;
};

} // namespace

// --- ImportExportDialog ---

ImportExportDialog::ImportExportDialog(ImportExportSettings* settings, const char* formName, const char* title,
                                       bool import)
    : FormDialog(nullptr, formName), settings(settings), import(import) {
    Name t(title);
    SetTitle(t);
    SetWindowType(5, true, false, 1);
    InitHierList(&modeList, 0, 31);
    InitHierList(&pageList, 0, 31);
}

// The view's pointer back to this dialog is cleared first, so that it no longer refers to a dialog
// being taken down. The lists are freed the way they were made: the two members only lose their
// contents, fieldList is deleted, and formList goes back through TbxDisposePtr because
// FillFormList took it from TbxNewPtrClear.
ImportExportDialog::~ImportExportDialog() {
    if (view) view->ownerDialog = nullptr;
    DisposeHierList(&modeList);
    DisposeHierList(&pageList);
    DisposeFieldList();
    if (formList) {
        DisposeHierList(formList);
        TbxDisposePtr(reinterpret_cast<Ptr>(formList));
    }
    if (savedColumns) TbxDisposeHandle(savedColumns);
}

// A dialog has one view at a time, and its name must match the direction: an import accepts
// "ImportView" and an export "ExportView". Other names, and a second request while a view exists,
// get null. ViewClosing clears the pointer, after which a view can be made again.
Pane* ImportExportDialog::CreateAreaPane(StringObject* name, AreaCreationRecord* record) {
    if (!name || view) return nullptr;
    if (name->EqualsText("ImportView") && import) view = new ImportColumnView(this, settings, record);
    else if (name->EqualsText("ExportView") && !import) view = new ExportColumnView(this, settings, record);
    return view;
}

void ImportExportDialog::ViewClosing(ImportExportView* closing) {
    if (closing == view) view = nullptr;
}

void ImportExportDialog::RefreshFieldList() {
    if (!fieldList) return;
    BindList("l_Fields", fieldList);
    EndUpdate();
}

void ImportExportDialog::FitPreviewWidth() {
    if (view) view->FitPreviewWidth();
}

// Goes from a line of the field list to its field and hands that to the import's or export's
// AssignField. A line that stands for no field is ignored.
void ImportExportDialog::AssignListLine(int16_t line, ImportExportPane* pane) {
    Handle definition = 0;
    int16_t field = 0;
    if (FieldOfLine(line, &definition, &field)) AssignField(definition, field, pane);
}

// Adds a pane for each column in the list, or with withSourceOnly just for those that have a
// source. Without a view there is nothing to do, since the columns themselves stay in the
// settings.
void ImportExportDialog::PanesForItems(ExportColumn* columns, bool withSourceOnly) {
    if (!view) return;
    view->currentPane = view->LastPane();
    for (ExportColumn* c = columns; c; c = c->next)
        if (!withSourceOnly || c->source)
            view->AddPaneForItem(c, false);
    view->SelectAllPanes(false);
    view->FitPreviewWidth();
    view->Redraw();
}

// Frees the list's contents and then the HierList itself. The pointer is cleared so that a second
// call does nothing and the other methods see that there is no list.
void ImportExportDialog::DisposeFieldList() {
    if (!fieldList) return;
    DisposeHierList(fieldList);
    delete fieldList;
    fieldList = nullptr;
}

void ImportExportDialog::SetNumber(const char* name, int32_t value) { SetObjectNumber(Name(name), value); }
int32_t ImportExportDialog::Number(const char* name) { return GetObjectNumber(Name(name)); }
void ImportExportDialog::SetText(const char* name, const uint8_t* text) {
    SetObjectTextFromPString(Name(name), text);
}
void ImportExportDialog::SetText(const char* name, const std::string& text) {
    uint8_t p[256];
    ToPascal(text, p);
    SetText(name, p);
}
std::string ImportExportDialog::Text(const char* name) {
    UnicodeString255 text;
    GetObjectText(Name(name), &text);
    uint8_t p[256];
    text.GetPascal(p, 255, kMacKind);
    return FromPascal(p);
}
void ImportExportDialog::Enable(const char* name, bool on) { SetVariableEnabled(Name(name), on); }
void ImportExportDialog::Show(const char* name, bool on) { SetObjectVisible(Name(name), on); }
void ImportExportDialog::ShowNamed(const char* name, bool on) { SetNamedObjectVisible(Name(name), on); }

// The form variable holds the list as a number, its reference. The lines are rebuilt before the
// variable is set, so callers bind again after they change the items or the selection.
void ImportExportDialog::BindList(const char* name, HierList* list) {
    RebuildHierListLines(list);
    SetNumber(name, HierListRef(list));
}

int32_t ImportExportDialog::RecordCount() const { return ProcessRecordCount(settings); }

bool ImportExportDialog::FieldOfLine(int16_t line, Handle* definition, int16_t* field) {
    *definition = 0;
    *field = 0;
    if (!fieldList || newTableList || line < 2) return false;
    RebuildHierListLines(fieldList);
    if (line > fieldList->lineCount) return false;
    HierItem item = GetHierListLineItem(fieldList, line);
    if (!item) return false;
    const int32_t reference = HierItemPtr(item)->reference;
    // A field's reference is its table number times 1000 plus its field number: 3012 is field 12
    // of table 3. Smaller references carry no table and are refused.
    if (reference < 1000) return false;
    *definition = GetTableDefinition(int16_t(reference / 1000));
    *field = int16_t(reference % 1000);
    return *definition != 0;
}

// --- The offered tables ---

namespace {
// The offered tables in order: those of the structure's field lists, which
// leave out the tables the user cannot see and those whose fields are all
// hidden.
std::vector<int16_t> OfferedTables() {
    // The position in this vector is what the table pop-up counts by, so FillTablePopup,
    // PositionOfTable and TableForPosition all take their order from here. The vector is built
    // anew on each call.
    std::vector<int16_t> tables;
    Handle lists = 0;
    int16_t count = 0;
    BuildStructureFieldLists(&lists, &count, true);
    for (int16_t i = 0; lists && i < count; ++i) {
        int16_t table = 0;
        // Each entry of the lists takes 8 bytes and begins with its 2-byte table number, so entry
        // i is read at offset 8 * i.
        std::memcpy(&table, TbxDeref(lists) + 8 * i, 2);
        tables.push_back(table);
    }
    DisposeStructureFieldLists(lists, count);
    return tables;
}
} // namespace

// Positions count from 1. With tables 2, 5 and 7 on offer, table 5 is at position 2, while table
// 9, which is not offered, gives 1, the first table. With nothing on offer the result is 0.
int16_t ImportExportDialog::PositionOfTable(int16_t table) {
    const std::vector<int16_t> tables = OfferedTables();
    if (tables.empty()) return 0;
    const auto at = std::find(tables.begin(), tables.end(), table);
    return at == tables.end() ? 1 : int16_t(at - tables.begin() + 1);
}

// The reverse of PositionOfTable: with tables 2, 5 and 7 on offer, position 3 gives table 7. A
// position outside the list gives 0, which the rest of the dialog treats as no table.
int16_t ImportExportDialog::TableForPosition(int16_t position) {
    const std::vector<int16_t> tables = OfferedTables();
    return position >= 1 && position <= int16_t(tables.size()) ? tables[position - 1] : 0;
}

void ImportExportDialog::FillTablePopup() {
    NewStringArray(Name("a_Table"));
    int16_t position = 0;
    for (int16_t t : OfferedTables()) {
        // The custom title where the table has one, else its name.
        uint8_t name[256];
        if (gTitles.count >= 1) GetTableTitle(GetTableDefinition(t), name);
        else GetTableName(t, name);
        SetArrayPString(Name("a_Table"), ++position, name);
    }
}

// --- Preparation and first display ---

bool ImportExportDialog::PrepareDialog() {
    // The import and export versions fill the format pop-up and then call this one for the pop-ups
    // they share. It runs no column code: the controls get their values in DialogOpened.
    FillArrayFromList(Name("a_Platform"), kStringListKind, kPlatforms);
    FillArrayFromList(Name("a_Convert"), kStringListKind, kConversions);
    // Named formats first ("|" and the name), then the list's items.
    auto formatArray = [&](const char* name, int16_t list) {
        NewStringArray(Name(name));
        int32_t n = 0;
        // The resource holds a 2-byte count, high byte first, and entries of 114 bytes that each
        // begin with a Pascal name. Without the resource the array just has the items of the
        // string list.
        if (Handle formats = TbxGetResource(MakeFourCharCode("STQZ"), 0)) {
            const int32_t size = TbxGetHandleSize(formats);
            const uint8_t* p = TbxDeref(formats);
            const int32_t count = size >= 2 ? int16_t(p[0] << 8 | p[1]) : 0;
            // An entry is used only if it lies wholly in the resource: the first needs 2 + 114 =
            // 116 bytes, the second 230.
            for (int32_t k = 0; k < count && 2 + (k + 1) * 114 <= size; ++k) {
                const uint8_t* entry = p + 2 + k * 114;
                uint8_t text[256];
                // The added "|" makes the text one longer than the name: a name of 5 gives a
                // length of 6. The cap at 255 keeps it inside a Pascal string, and the copy below
                // takes one byte less than the length to leave room for the "|".
                text[0] = uint8_t(std::min(entry[0] + 1, 255));
                text[1] = '|';
                std::memcpy(text + 2, entry + 1, size_t(text[0] - 1));
                SetArrayPString(Name(name), ++n, text);
            }
        }
        for (int16_t k = 1; k <= StringCount(list); ++k) {
            uint8_t text[256];
            GetIndexedString(text, list, k);
            // An empty string ends the list, even when the count promises more.
            if (!text[0]) break;
            SetArrayPString(Name(name), ++n, text);
        }
    };
    formatArray("a_FormAlpha", kAlphaFormats);
    formatArray("a_FormNum", kNumberFormats);
    FillArrayFromList(Name("a_FormDate"), kStringListKind, kDateFormats);
    FillArrayFromList(Name("a_FormTime"), kStringListKind, kTimeFormats);
    FillArrayFromList(Name("a_FormBool"), kStringListKind, kBooleanFormats);
    // The format pop-ups start disabled, since no column has been chosen at this point.
    for (const char* name : {"a_FormAlpha", "a_FormNum", "a_FormDate", "a_FormTime", "a_FormBool"}) Enable(name, false);
    for (int k = 0; k < 6; ++k) {
        NewStringArray(Name(kDelimiterPopups[k]));
        int32_t n = 0;
        for (const DelimiterChoice& c : ReadDelimiterList(int16_t(431 + k))) {
            uint8_t text[256];
            ToPascal(c.name, text);
            SetArrayPString(Name(kDelimiterPopups[k]), ++n, text);
        }
    }
    FillArrayFromList(Name("a_FormDel"), kStringListKind, kDisplayForms);
    FillArrayFromList(Name("a_FormPad"), kStringListKind, kDisplayForms);
    FillTablePopup();
    EndUpdate();
    return true;
}

// The order matters: LoadControls settles the table and fills the field or form list, and Refresh
// then needs them to give the columns their sources.
bool ImportExportDialog::DialogOpened() {
    SelectLine(&pageList, 1);
    LoadControls();
    Refresh(false);
    return true;
}

// Creating a table is offered to users with access to the design tools, in a database that is not
// compiled and has fewer than 255 tables. Each showing of "@Field" is followed by a call to this,
// so that the rule has the last word on the check box.
void ImportExportDialog::ShowCreateRule() {
    const bool offered = CanUseDesignTools() && !IsDatabaseCompiled() && GetTableCount() < kMaximumTables;
    Show("ck_Create", offered);
}

// Copies the settings to the controls. It runs when the dialog opens and again after a settings
// document was read, so it must not rely on what the controls or lists held before. Besides the
// controls it also settles the table and the record selection.
void ImportExportDialog::LoadControls() {
    Show("ck_Array", false);
    UpdatePageList();
    for (const char* name : {"rb_Create", "rb_Replace", "rb_Update"}) SetNumber(name, 0);
    static const char* const kModes[] = {"rb_Create", "rb_Replace", "rb_Update"};
    // The three buttons were cleared above, so a mode outside 0 to 2 leaves them all off.
    if (settings->importMode >= 0 && settings->importMode <= 2) SetNumber(kModes[settings->importMode], 1);
    SetNumber("a_FormDel", settings->delimiterDisplay);
    SetNumber("a_FormPad", settings->delimiterDisplay);
    ShowAllDelimiters();
    SetNumber("a_Platform", settings->platform);
    SetNumber("a_Convert", settings->conversion);
    SetNumber("r_all", settings->allRecords ? 1 : 0);
    SetNumber("r_select", settings->allRecords ? 0 : 1);
    ShowFormat();
    // The list is emptied and set up again because this method can run more than once; appending
    // alone would double its two lines.
    DisposeHierList(&modeList);
    InitHierList(&modeList, 0, 31);
    for (int16_t k = 1; k <= 2; ++k) {
        uint8_t text[256];
        GetIndexedString(text, kModeNames, k);
        AppendLine(&modeList, text, k, k == 1 ? kFieldModeIcon : kFormModeIcon);
    }
    BindList("t_Mode", &modeList);
    if (settings->useForm) {
        ShowNamed("@Field", false);
        ShowNamed("@Form", true);
        SelectLine(&modeList, 2);
    } else {
        ShowNamed("@Field", true);
        ShowCreateRule();
        ShowNamed("@Form", false);
        SelectLine(&modeList, 1);
    }
    // Comes after the field or form choice and overrides it: a new table has no forms and no
    // existing table to pick, so those objects are hidden and a name field takes the place of the
    // table pop-up.
    if (settings->createTable) {
        SetNumber("ck_Create", IsDatabaseCompiled() ? 0 : 1);
        ShowNamed("@Field", true);
        ShowCreateRule();
        for (const char* name : {"@Form", "ButDfltField", "PictDfltField", "TablePopUp"}) ShowNamed(name, false);
        ShowNamed("TableName", true);
        SetText("v_TableName", TextOf(settings->newTableName));
    } else {
        SetNumber("ck_Create", 0);
        ShowNamed("TablePopUp", true);
        ShowNamed("TableName", false);
        if (settings->useForm) {
            ShowNamed("@Form", true);
        } else {
            ShowNamed("@Field", true);
            ShowCreateRule();
        }
    }
    ShowCreateRule();
    if (settings->titleLine) {
        SetNumber("ck_Title", 1);
        Show("v_Title", true);
        Enable("v_Title", true);
        SetText("v_Title", TextOf(settings->titleText));
    } else {
        SetNumber("ck_Title", 0);
        Enable("v_Title", false);
        Show("v_Title", false);
        SetText("v_Title", std::string());
    }
    SetNumber("ck_ColumnTitle", settings->columnTitles);
    SetNumber("ck_LineNumber", settings->lineNumbers);
    SetNumber("v_FirstLine", settings->firstLine);
    SetNumber("a_Table", PositionOfTable(settings->table));
    // Going from table to position and back replaces a table that is not on offer with the first
    // one that is. The lists filled next use the result.
    settings->SetImportExportTable(TableForPosition(int16_t(Number("a_Table"))));
    if (settings->useForm) FillFormList();
    else FillFieldList();
    // The present selection is saved before all records are selected, so that DialogClosing or a
    // switch to the selected records can bring it back.
    if (settings->allRecords) {
        settings->SaveTableSelection();
        settings->SelectAllOfTable();
    }
    ShowDocumentPath("v_FileName");
    // The handler is rewound after the selection may have changed and before its record count is
    // shown.
    if (settings->handler) settings->handler->Rewind();
    SetNumber("v_SelRec", RecordCount());
    if (view) view->preview->RecomputeHeight();
    UpdateOkButton();
    EndUpdate();
}

// Puts back the selection saved when all records were chosen. With the selected records in use
// nothing was changed, so nothing is restored.
void ImportExportDialog::DialogClosing() {
    if (settings->allRecords) settings->RestoreTableSelection();
}

// Takes the typed title and table name from the form a last time, since the events for them may
// not have stored the latest text. The table name is stored only when a table is to be created.
bool ImportExportDialog::CanAccept(StringObject*, int16_t) {
    uint8_t text[256];
    ToPascal(Text("v_Title"), text);
    settings->titleText.SetFromPascal(text);
    ToPascal(Text("v_TableName"), text);
    if (settings->createTable) settings->newTableName.SetFromPascal(text);
    BeforeAccept();
    // The items stay in the settings when the panes go with the form.
    if (view) view->ReleaseColumnItems();
    return true;
}

void ImportExportDialog::HandleDropEvent16(StringObject* target, int16_t, int32_t, int32_t, int32_t, int32_t, int16_t,
                                           StringObject* sourceName, int32_t) {
    // Accepts only a drag from the field list onto the export view. What is added is the list's
    // selected line, so the position of the drop plays no part.
    if (!target || !sourceName || !target->EqualsText("ExportView") || !sourceName->EqualsText("l_Fields")) return;
    AddSelectedField();
    UpdateOkButton();
}

bool ImportExportDialog::HandleCommand(Pane*, int32_t command, int32_t value) {
    // Command 100 switches the Cancel button by its value. Any other command returns false to say
    // it was not handled here.
    if (command != 100) return false;
    Enable("b_Cancel", value != 0);
    EndUpdate();
    return true;
}

bool ImportExportDialog::QueryCommand(int32_t command, int32_t value, int32_t) {
    return HandleCommand(nullptr, command, value);
}

// --- Formats and pages ---

void ImportExportDialog::ShowFormat() {
    // Formats count from 0 and pop-up items from 1. The event for "a_Format" takes the 1 off
    // again.
    SetNumber("a_Format", settings->format + 1);
    Show("a_Platform", settings->format != kDbfFormat);
}

// Always returns to page 1 first, so that the form is not left on a page the new format lacks.
// Without the advanced option the page list is hidden and the method stops there.
void ImportExportDialog::UpdatePageList() {
    GotoPage(1);
    if (!settings->advanced) {
        Enable("t_Page", false);
        Show("t_Page", false);
        SetNumber("ck_Advanced", 0);
        return;
    }
    const uint8_t format = FormatSetting();
    if (format > 6) {
        Enable("t_Page", false);
        return;
    }
    if (view) view->SetFixedWidthMode(format == kFixedWidthFormat);
    std::vector<PageEntry> map = ReadPageMap(PageMapOf(format, IsImport(), false));
    // The native format keeps just the first line of its map, whichever direction it is used in.
    if (format == kNativeFormat && map.size() > 1) map.resize(1);
    DisposeHierList(&pageList);
    InitHierList(&pageList, 0, 31);
    int32_t position = 0;
    for (const PageEntry& e : map) {
        uint8_t text[256];
        GetIndexedString(text, kPageNames, e.name);
        AppendLine(&pageList, text, ++position, int16_t(kPageIconBase + e.icon));
    }
    SelectLine(&pageList, 1);
    BindList("t_Page", &pageList);
    SetNumber("ck_Advanced", 1);
    Show("t_Page", true);
    Enable("t_Page", true);
}

// Turns a line of the page list into a form page through the format's map. Page 1 is the answer
// when the advanced option is off, when the format is above 6 or has no map, and for a native
// export.
int16_t ImportExportDialog::PageForListItem(int16_t line) {
    const uint8_t format = FormatSetting();
    if (!settings->advanced || format > 6) return 1;
    if (format == kNativeFormat && !IsImport()) return 1;
    const std::vector<PageEntry> map = ReadPageMap(PageMapOf(format, IsImport(), true));
    if (map.empty()) return 1;
    line = int16_t(std::clamp<int32_t>(line, 1, int32_t(map.size())));
    return map[size_t(line - 1)].page;
}

// --- Delimiters ---

void ImportExportDialog::ShowDelimiter(const char* popup, const char* text, const uint8_t* value, int16_t listId) {
    const std::vector<DelimiterChoice> choices = ReadDelimiterList(listId);
    // The last entry of a list stands for a value that matches none of the others, so the search
    // leaves it out and falls back to it. With 6 entries, a value equal to the third gives 3 and
    // an unlisted one gives 6. An empty list gives 0.
    int32_t chosen = int32_t(choices.size());
    for (size_t k = 0; k + 1 < choices.size(); ++k)
        if (std::memcmp(choices[k].bytes, value, 4) == 0) {
            chosen = int32_t(k + 1);
            break;
        }
    SetNumber(popup, chosen);
    uint8_t shown[256];
    // The text shows the value itself in the chosen display form, whether or not the pop-up has an
    // entry for it.
    DelimiterText(value, settings->delimiterDisplay, shown);
    SetText(text, shown);
    EndUpdate();
}

void ImportExportDialog::ShowAllDelimiters() {
    for (int k = 0; k < 6; ++k)
        ShowDelimiter(kDelimiterPopups[k], kDelimiterTexts[k], Entry(settings, k), int16_t(431 + k));
}

void ImportExportDialog::DelimiterChosen(const char* popup, const char* text, uint8_t* value, int16_t listId) {
    const std::vector<DelimiterChoice> choices = ReadDelimiterList(listId);
    const int32_t chosen = Number(popup);
    // The entries before the last carry a value that is copied into the settings. The last one
    // leaves the value as it is and moves to the text field, where the user can type one: with 6
    // entries, 1 to 5 copy and 6 goes to the text.
    if (chosen >= 1 && chosen < int32_t(choices.size())) {
        std::memcpy(value, choices[size_t(chosen - 1)].bytes, 4);
        ShowDelimiter(popup, text, value, listId);
    } else {
        GotoObject(Name(text));
    }
}

// Returns whether the value was taken from the text. The typed text is compared with the way the
// present value would be shown, so leaving the field unchanged returns false and the caller can
// skip a rebuild of the columns.
bool ImportExportDialog::DelimiterTextChanged(const char* popup, const char* text, uint8_t* value, int16_t listId) {
    uint8_t present[256], typed[256];
    DelimiterText(value, settings->delimiterDisplay, present);
    ToPascal(Text(text), typed);
    if (FromPascal(typed) == FromPascal(present)) return false;
    ParseDelimiterText(typed, settings->delimiterDisplay, value);
    // Showing the parsed value again brings the text into the standard form and moves the pop-up
    // to the matching entry.
    ShowDelimiter(popup, text, value, listId);
    return true;
}

// --- Lists ---

void ImportExportDialog::FillFieldList() {
    BeginUpdate();
    DisposeFieldList();
    newTableList = false;
    // Subtable fields are never offered. BLOB and picture fields are offered for the native format
    // alone, so a change to or from that format can call for a new list.
    std::vector<uint8_t> excluded{kSubtableField};
    if (settings->format != kNativeFormat) excluded = std::vector<uint8_t>{kBlobField, kPictureField, kSubtableField};
    fieldList = FillPluginTableList(settings->table, true, excluded);
    // The top items are opened so that their fields count as lines. FieldOfLine and the matching
    // of columns go by line number and would not reach the fields of a closed item.
    for (HierItem item = fieldList->firstItem; item; item = HierItemPtr(item)->next) HierItemPtr(item)->expanded = 1;
    fieldList->selectedLine = 0;
    BindList("l_Fields", fieldList);
    EndUpdate();
}

void ImportExportDialog::FillFormList() {
    // The list is made once and reused. It is allocated with TbxNewPtrClear, so the destructor
    // must release it with TbxDisposePtr and not with delete.
    if (!formList) {
        formList = reinterpret_cast<HierList*>(TbxNewPtrClear(int32_t(sizeof(HierList))));
        if (!formList) return;
        InitHierList(formList, 0, 31);
    }
    if (!settings->table) return;
    ClearHierList(formList);
    // The forms of the table the user may use: name, number, the table.
    Handle definition = GetTableDefinition(settings->table);
    Handle forms = definition ? TableFormList(definition) : 0;
    for (int16_t f = 1; f <= FormListCount(forms); ++f) {
        // Forms whose group the user is not in are left out, so a line's position can differ from
        // its form number.
        if (!IsCurrentUserInGroup(FormListEntryWord(forms, f, kFormListGroupOffset))) continue;
        uint8_t name[256];
        FormListEntryName(forms, f, name);
        if (HierItem item = AppendLine(formList, name, f, kFormIcon)) HierItemPtr(item)->objectRef = int32_t(uint32_t(definition));
    }
    SelectLine(formList, settings->formNumber);
    BindList("l_Form", formList);
    EndUpdate();
    // Filling the list does not raise an event, so selectedForm is brought up to date here.
    FormListChanged();
}

void ImportExportDialog::FormListChanged() {
    selectedForm = 0;
    if (!formList || formList->selectedLine < 1) return;
    RebuildHierListLines(formList);
    if (HierItem item = GetHierListLineItem(formList, formList->selectedLine))
        selectedForm = int16_t(HierItemPtr(item)->reference);
}

void ImportExportDialog::AddSelectedField() {
    Handle definition = 0;
    int16_t field = 0;
    if (!fieldList || !FieldOfLine(fieldList->selectedLine, &definition, &field)) return;
    if (!view) {
        AssignField(definition, field, nullptr);
        return;
    }
    // In a fixed width import the field gets a column inserted by the view. In the other cases the
    // view's AddColumn takes it, and without a view AssignField above works on the column list
    // directly.
    if (IsImport() && settings->format == kFixedWidthFormat) view->InsertColumn(definition, field, nullptr);
    else view->AddColumn(definition, field, nullptr, true);
    FitPreviewWidth();
}

void ImportExportDialog::AddAllFields() {
    if (!fieldList) return;
    RebuildHierListLines(fieldList);
    for (int16_t line = 2; line <= fieldList->lineCount; ++line) {
        Handle definition = 0;
        int16_t field = 0;
        if (!FieldOfLine(line, &definition, &field)) continue;
        if (view) view->AddColumn(definition, field, nullptr, false);
        else AssignField(definition, field, nullptr);
    }
    fieldList->selectedLine = 0;
    BindList("l_Fields", fieldList);
    // The view is redrawn and fitted once after the loop, not for each added field.
    if (view) {
        view->Redraw();
        FitPreviewWidth();
    }
}

// --- Columns ---

void ImportExportDialog::Refresh(bool byType) {
    // Columns already read into the settings come before any other source, and the mark is cleared
    // so that they are used once. After them come a new table, a form and finally the matching
    // with the table's fields. The byType flag matters only for that last case.
    if (settings->pendingColumns) {
        ColumnsFromSettings();
        settings->pendingColumns = 0;
    } else if (settings->createTable) {
        ColumnsForNewTable();
    } else if (settings->useForm) {
        ColumnsFromForm();
    } else {
        MatchColumnsToFields(byType);
    }
    FitPreviewWidth();
    UpdateOkButton();
}

// An import's columns mirror the document, so they stay in the list and only lose their sources.
// An export's columns exist because the user chose them, so they are released.
void ImportExportDialog::DeleteAllColumns() {
    if (view) view->DeleteAllColumns();
    if (IsImport()) {
        ColumnSource none;
        for (ExportColumn* c = settings->importColumns; c; c = c->next) c->SetSource(&none, true);
    } else {
        settings->ReleaseExportColumns();
    }
}

// With a view, the view does the reading. Without one, an import's old columns are released before
// the header is read again, so that they do not remain beside the new ones. Without a handler
// there is no document to read.
void ImportExportDialog::ReloadColumns() {
    if (view) {
        view->ReloadColumns();
        return;
    }
    if (!settings->handler) return;
    if (IsImport()) settings->ReleaseImportColumns();
    settings->handler->ReadHeader();
}

// The delimiters decide how an imported document is split into columns, so a change means reading
// the columns again and giving them sources anew. For an export this does nothing, and its chosen
// columns are kept.
void ImportExportDialog::RebuildAfterDelimiters() {
    if (!IsImport()) return;
    DeleteAllColumns();
    ReloadColumns();
    Refresh(false);
}

// Keeps the columns in memory while the dialog uses a form. The data starts with the 2-byte table
// number, which the import's RestoreColumns compares with the current table before it reads the
// columns behind it.
void ImportExportDialog::SaveColumns() {
    DiscardSavedColumns();
    savedColumns = TbxNewHandle(0);
    if (!savedColumns) return;
    HandleStream stream(&savedColumns);
    if (stream.OpenForWriting() != 0) return;
    const int16_t table = settings->table;
    stream.Write(&table, 2);
    settings->WriteColumnList(&stream);
    stream.CloseAfterWriting(true);
}

void ImportExportDialog::DiscardSavedColumns() {
    if (savedColumns) TbxDisposeHandle(savedColumns);
    savedColumns = 0;
}

// Builds the field list from the import columns instead of from a table. Line k stands for column
// k, and the event for "l_Fields" depends on this order to carry an edited name back. The lines
// have reference 0, and newTableList makes FieldOfLine refuse them.
void ImportExportDialog::BuildNewTableFieldList() {
    DisposeFieldList();
    fieldList = new HierList{};
    InitHierList(fieldList, 0, 31);
    newTableList = true;
    fieldList->editable = 1;
    for (ExportColumn* c = settings->importColumns; c; c = c->next) {
        uint8_t name[256];
        c->name.GetPascal(name, 255, kMacKind);
        HierItem item = AppendLine(fieldList, name, 0, int16_t(kTypeIconBase + c->valueType));
        // Lets the user type a new field name into the line.
        if (item) HierItemPtr(item)->enterable = 1;
        // The pane of the column keeps its line.
        if (view)
            for (ImportExportPane* p = view->firstPane; p; p = p->nextPane)
                if (p->item == c) p->listLine = item;
    }
    SelectLine(fieldList, 0);
    BindList("l_Fields", fieldList);
    EndUpdate();
}

// --- Documents ---

void ImportExportDialog::ShowDocumentPath(const char* name) {
    settings->RefreshDocumentName();
    uint8_t path[256];
    settings->documentName.GetPascal(path, 255, kMacKind);
    SetText(name, path);
}

void ImportExportDialog::SaveSettingsFile() {
    uint8_t text[256];
    // The title and table name are taken from the form first, so that text not yet stored is part
    // of the saved document.
    ToPascal(Text("v_Title"), text);
    settings->titleText.SetFromPascal(text);
    ToPascal(Text("v_TableName"), text);
    settings->newTableName.SetFromPascal(text);
    SystemEnvironment* environment = GetSystemEnvironment();
    if (!environment) return;
    ToolboxResourceFile engineFile(EngineResourceFileRef());
    Name description("Export Settings");
    // Registers the type until this method returns, which covers the file dialog below.
    SettingsDocumentType type(environment);
    DiskFile suggested("", kSettingsDocumentType, kDocumentCreator);
    int32_t index = 0;
    DiskFile* chosen = environment->AskFileToSaveNamed(&suggested, &engineFile, description, &index);
    // No file chosen means the user gave up. From here on the DiskFile belongs to this method and
    // is deleted on each way out.
    if (!chosen) return;
    const int32_t created = chosen->Create(true);
    if (created != 0) {
        ShowImportExportAlert(11, created);
        delete chosen;
        return;
    }
    {
        // The stream works on the chosen file, so the block ends its life before the file is
        // closed and deleted.
        FileStream stream(chosen);
        if (stream.OpenForWriting() == 0) {
            settings->WriteSettings(&stream);
            stream.CloseAfterWriting(true);
        }
    }
    chosen->Close(false);
    delete chosen;
}

// --- Events ---

void ImportExportDialog::ObjectAction(StringObject* name, int16_t) {
    uint8_t text[256];
    name->GetPascal(text, 255, kMacKind);
    ObjectChanged(FromPascal(text).c_str());
}

// Finds the branch for a control by its name. The first matching condition wins, so the order
// counts: some branches also test the settings or the view, and an event that fails such a test
// goes on to a later branch or to the last one, which just updates the OK button.
void ImportExportDialog::ObjectChanged(const char* n) {
    const std::string name(n);
    uint8_t text_[256];
    auto is = [&](const char* other) { return name == other; };
    auto rebuild = [&] { RebuildAfterDelimiters(); };
    if (is("a_FormAlpha") || is("a_FormNum") || is("a_FormBool") || is("a_FormDate") || is("a_FormTime")) {
        if (view) view->ApplyFormat(n);
        UpdateOkButton();
    } else if (is("r_All") || is("r_Select") || is("r_all") || is("r_select")) {
        // Both radio buttons lead here, and the state is read from "r_all" whichever of them was
        // clicked.
        const bool all = Number("r_all") != 0;
        settings->allRecords = all ? 1 : 0;
        if (all) {
            // Saving must come before selecting all, or the user's own selection would be lost and
            // the other button could not bring it back.
            settings->SaveTableSelection();
            settings->SelectAllOfTable();
        } else {
            settings->RestoreTableSelection();
        }
        if (settings->handler) settings->handler->Rewind();
        SetNumber("v_SelRec", RecordCount());
        if (view) view->preview->RecomputeHeight();
        EndUpdate();
        if (view) view->Redraw();
        UpdateOkButton();
    } else if (is("ck_Title")) {
        const bool on = Number("ck_Title") != 0;
        settings->titleLine = on ? 1 : 0;
        Enable("v_Title", on);
        if (on) {
            Show("v_Title", true);
            SetText("v_Title", TextOf(settings->titleText));
        } else {
            // The text is stored before the field is cleared, so that turning the title on again
            // shows it as it was.
            ToPascal(Text("v_Title"), text_);
            settings->titleText.SetFromPascal(text_);
            Enable("v_Title", false);
            Show("v_Title", false);
            SetText("v_Title", std::string());
        }
        EndUpdate();
    } else if (is("ck_ColumnTitle")) {
        const bool on = Number("ck_ColumnTitle") != 0;
        settings->columnTitles = on ? 1 : 0;
        if (IsImport()) {
            // A title line moves the first data line by one: turning it on makes 1 into 2, and
            // turning it off makes it 1 again. The document is then read again from the new line.
            settings->firstLine += on ? 1 : -1;
            SetNumber("v_FirstLine", settings->firstLine);
            DeleteAllColumns();
            ReloadColumns();
            Refresh(true);
        }
        EndUpdate();
    } else if (is("v_FirstLine")) {
        settings->firstLine = Number("v_FirstLine");
        DeleteAllColumns();
        ReloadColumns();
        Refresh(true);
        EndUpdate();
    } else if (is("ck_LineNumber")) {
        settings->lineNumbers = Number("ck_LineNumber") != 0 ? 1 : 0;
        UpdateOkButton();
    } else if (is("b_OK")) {
        ToPascal(Text("v_Title"), text_);
        settings->titleText.SetFromPascal(text_);
        ToPascal(Text("v_TableName"), text_);
        if (settings->createTable) settings->newTableName.SetFromPascal(text_);
    } else if (is("l_Fields") && settings->createTable) {
        if (fieldList && newTableList) {
            const int16_t line = fieldList->selectedLine;
            ExportColumn* c = settings->importColumns;
            for (int16_t k = 1; c && k < line; ++k) c = c->next;
            HierItem item = line >= 1 ? GetHierListLineItem(fieldList, line) : 0;
            if (c && item) c->name.SetFromPascal(HierItemPtr(item)->text);
            ImportExportPane* pane = view ? view->PaneAt(line) : nullptr;
            if (pane && item && pane->source) {
                uint8_t text[256];
                std::memcpy(text, HierItemPtr(item)->text, size_t(HierItemPtr(item)->text[0]) + 1);
                // The source gets a name without table or field, because the new table's field
                // does not exist yet. The pane's item takes the same name.
                pane->source->Set(0, 0, text);
                if (pane->item) pane->item->name.SetFromPascal(text);
            }
            if (view) view->Redraw();
        }
        UpdateOkButton();
    } else if (is("rb_Create") || is("rb_Replace") || is("rb_Update")) {
        // Acts only for the button that is now on, so an event from a button being switched off
        // cannot change the mode.
        if (Number(n)) settings->importMode = is("rb_Create") ? 0 : is("rb_Replace") ? 1 : 2;
        UpdateOkButton();
    } else if (is("t_Page")) {
        GotoPage(PageForListItem(pageList.selectedLine));
    } else if (is("a_Format")) {
        // Columns saved on the way into form mode came from the old format. Without them,
        // RestoreColumns finds nothing to bring back when form mode is left.
        if (settings->useForm) DiscardSavedColumns();
        FormatChanged(settings->format, uint8_t(Number("a_Format") - 1));
        UpdateOkButton();
    } else if (is("a_FormDel") || is("a_FormPad")) {
        const int32_t form = Number(n);
        settings->delimiterDisplay = uint8_t(form);
        // The end marks and the pads share one display form, so the two pop-ups are kept equal.
        SetNumber(is("a_FormDel") ? "a_FormPad" : "a_FormDel", form);
        ShowAllDelimiters();
    } else if (is("v_EndField") || is("v_EndRec") || is("v_EndFile") || is("a_EndField") || is("a_EndRec") ||
               is("a_EndFile")) {
        // Gives the index for the delimiter tables from the name: "v_EndField" gives 0, "a_EndRec"
        // 1 and "v_EndFile" 2. The first letter then tells text ("v") from pop-up ("a").
        const int k = name.find("Field") != std::string::npos ? 0 : name.find("Rec") != std::string::npos ? 1 : 2;
        if (name[0] == 'v') {
            if (DelimiterTextChanged(kDelimiterPopups[k], kDelimiterTexts[k], Entry(settings, k), int16_t(431 + k)))
                rebuild();
        } else {
            DelimiterChosen(kDelimiterPopups[k], kDelimiterTexts[k], Entry(settings, k), int16_t(431 + k));
            rebuild();
        }
        UpdateOkButton();
    } else if (is("a_Platform") || is("b_DefaultDel")) {
        if (is("a_Platform")) settings->platform = uint8_t(Number("a_Platform"));
        // Both events set the delimiters back. The button leaves the platform alone, while the
        // pop-up stores the new one first so that the reset works with it.
        settings->ResetDelimiters();
        ShowAllDelimiters();
        rebuild();
        UpdateOkButton();
    } else if (is("v_PadAlpha") || is("v_PadNum") || is("v_PadDate") || is("a_PadAlpha") || is("a_PadNum") ||
               is("a_PadDate")) {
        // The same scheme for the pads, giving 3, 4 or 5. The columns are not rebuilt here, in
        // contrast to the end marks.
        const int k = name.find("Alpha") != std::string::npos ? 3 : name.find("Num") != std::string::npos ? 4 : 5;
        if (name[0] == 'v') DelimiterTextChanged(kDelimiterPopups[k], kDelimiterTexts[k], Entry(settings, k), int16_t(431 + k));
        else DelimiterChosen(kDelimiterPopups[k], kDelimiterTexts[k], Entry(settings, k), int16_t(431 + k));
        UpdateOkButton();
    } else if (is("v_TableName")) {
        ToPascal(Text("v_TableName"), text_);
        if (FromPascal(text_) != TextOf(settings->newTableName)) {
            // A name that equals an existing table's needs the user's consent. A refusal puts the
            // stored name back into the field and leaves the settings as they were; the search
            // stops at the first equal name, so the question comes once.
            for (int16_t t = 1; t <= GetTableCount(); ++t) {
                uint8_t existing[256];
                GetTableName(t, existing);
                if (FromPascal(existing) != FromPascal(text_)) continue;
                uint8_t question[256];
                GetIndexedString(question, kTableQuestions, 3);
                if (!ShowConfirmAlert(question)) {
                    SetText("v_TableName", TextOf(settings->newTableName));
                    return;
                }
                break;
            }
            settings->newTableName.SetFromPascal(text_);
        }
        UpdateOkButton();
    } else if (is("a_Table")) {
        settings->SetImportExportTable(TableForPosition(int16_t(Number("a_Table"))));
        DiscardSavedColumns();
        // The old table's columns or sources go before the lists are filled for the new one, and
        // Refresh comes after the lists because it matches columns against them.
        DeleteAllColumns();
        if (settings->useForm) FillFormList();
        else FillFieldList();
        ReloadColumns();
        Refresh(false);
        SetNumber("v_SelRec", RecordCount());
        EndUpdate();
        if (view) view->preview->RecomputeHeight();
    } else if (is("b_Browse")) {
        ChooseDocument();
        UpdateOkButton();
    } else if (is("b_Load")) {
        LoadSettingsFile();
        UpdateOkButton();
    } else if (is("b_Save")) {
        SaveSettingsFile();
    } else if (is("b_AddField")) {
        AddSelectedField();
        if (fieldList) {
            RebuildHierListLines(fieldList);
            // Moves on to the next line, so that repeated clicks add one field after another. In a
            // list of 8 lines, 3 goes to 4, and 8 goes to 0, no selection.
            const int16_t next = int16_t(fieldList->selectedLine + 1);
            fieldList->selectedLine = next <= fieldList->lineCount ? next : 0;
            BindList("l_Fields", fieldList);
        }
        UpdateOkButton();
    } else if (is("b_AddAll")) {
        AddAllFields();
        UpdateOkButton();
    } else if (is("b_DelField") && view) {
        view->DeleteSelectedColumns();
        FitPreviewWidth();
        UpdateOkButton();
    } else if (is("b_DelField") || is("b_DelAll")) {
        // "b_DelField" arrives here only without a view. There are then no selected panes to
        // delete, so it acts like "b_DelAll".
        DeleteAllColumns();
        FitPreviewWidth();
        UpdateOkButton();
    } else if (is("b_DefaultFields")) {
        if (settings->format == kFixedWidthFormat && settings->handler) {
            // The panes let go of their columns before the handler works on the column list.
            if (view) view->ReleaseColumnItems();
            settings->handler->GuessColumnTypes();
        }
        DeleteAllColumns();
        if (settings->handler) settings->handler->Rewind();
        Refresh(true);
    } else if (is("t_Mode") && !settings->createTable) {
        settings->useForm = modeList.selectedLine == 2 ? 1 : 0;
        if (settings->useForm) {
            // Must come before DeleteAllColumns, which takes away the sources or columns being
            // saved.
            SaveColumns();
            ShowNamed("@Field", false);
            ShowNamed("@Form", true);
            DeleteAllColumns();
            FillFormList();
            Refresh(false);
            ReloadColumns();
        } else {
            ShowNamed("@Field", true);
            ShowCreateRule();
            ShowNamed("@Form", false);
            DeleteAllColumns();
            const bool restored = RestoreColumns();
            FillFieldList();
            if (restored) {
                // Restored columns are kept as they are and the document is only rewound. Reading
                // the header again would replace them, so that is left for the case where nothing
                // was restored.
                if (settings->handler) settings->handler->Rewind();
            } else {
                ReloadColumns();
            }
            Refresh(false);
        }
    } else if (is("l_Form")) {
        FormListChanged();
        DeleteAllColumns();
        // Reached straight from the list, so the sources are taken from the newly selected form.
        // With no form selected, the columns stay without sources.
        ColumnsFromForm();
        ReloadColumns();
        FitPreviewWidth();
        UpdateOkButton();
    } else if (is("ck_Array")) {
        settings->arrays = Number("ck_Array") != 0 ? 1 : 0;
    } else if (is("ck_Advanced")) {
        settings->advanced = Number("ck_Advanced") != 0 ? 1 : 0;
        UpdatePageList();
    } else if (is("ck_Create")) {
        settings->createTable = Number("ck_Create") != 0 ? 1 : 0;
        if (settings->createTable) {
            // A new table can only be filled field by field, so the mode list is set to its first
            // line and disabled until the box is cleared again.
            SelectLine(&modeList, 1);
            Enable("t_Mode", false);
            ShowNamed("@Field", true);
            ShowCreateRule();
            Show("ck_ColumnTitle", true);
            for (const char* hidden : {"@Form", "ButDfltField", "PictDfltField", "TablePopUp"}) ShowNamed(hidden, false);
            ShowNamed("TableName", true);
            SetText("v_TableName", TextOf(settings->newTableName));
        } else {
            DeleteAllColumns();
            FillFieldList();
            Enable("t_Mode", true);
            Show("ck_ColumnTitle", false);
            ShowNamed("TablePopUp", true);
            ShowNamed("TableName", false);
            if (settings->useForm) {
                ShowNamed("@Field", false);
                ShowNamed("@Form", true);
                SelectLine(&modeList, 2);
            } else {
                ShowNamed("@Form", false);
                ShowNamed("@Field", true);
                ShowCreateRule();
                SelectLine(&modeList, 1);
            }
        }
        // Both directions end the same way: the columns are read anew and Refresh then builds a
        // new table's list or matches the columns by type.
        DeleteAllColumns();
        ReloadColumns();
        Refresh(true);
        EndUpdate();
    } else {
        UpdateOkButton();
    }
}

// --- ImportDialog ---

ImportDialog::ImportDialog(ImportExportSettings* settings)
    : ImportExportDialog(settings, "ImportView", "Import", true) {}

bool ImportDialog::PrepareDialog() {
    SetObjectCallback(Name("ImportView"), nullptr, 0);
    NewStringArray(Name("a_Format"));
    // The pop-up gets at most two formats. ShowFormat shows the formats from kDifFormat on as
    // plain text, since the user does not choose them here.
    for (int16_t k = 1; k <= 2; ++k) {
        uint8_t text[256];
        GetIndexedString(text, kFormatNameList, k);
        if (!text[0]) break;
        SetArrayPString(Name("a_Format"), k, text);
    }
    EndUpdate();
    return ImportExportDialog::PrepareDialog();
}

void ImportDialog::ShowFormat() {
    const bool popup = settings->format < kDifFormat;
    Show("a_Format", popup);
    Show("v_Format", !popup);
    if (popup) {
        SetNumber("a_Format", settings->format + 1);
    } else {
        uint8_t text[256];
        GetIndexedString(text, kFormatNameList, int16_t(settings->format + 1));
        SetText("v_Format", text);
    }
    Show("a_Platform", settings->format != kDbfFormat);
}

// After the shared controls, the check box for column titles is shown only when a table is to be
// created.
void ImportDialog::LoadControls() {
    ImportExportDialog::LoadControls();
    Show("ck_ColumnTitle", settings->createTable != 0);
}

void ImportDialog::HandleClickEvent4(StringObject* name, int16_t, int32_t, int32_t, bool, bool, bool) {
    if (!name || !name->EqualsText("l_Fields") || !fieldList || newTableList) return;
    Handle definition = 0;
    int16_t field = 0;
    const int16_t line = fieldList->selectedLine;
    // In a fixed width import a click inserts a column for the field instead of giving the field
    // to an existing pane.
    if (view && settings->format == kFixedWidthFormat) {
        AddSelectedField();
        UpdateOkButton();
        view->Redraw();
        return;
    }
    if (!FieldOfLine(line, &definition, &field)) return;
    if (view) {
        // The selected pane (else the first) takes the field; the next pane
        // and the next line are selected for the following click.
        ImportExportPane* pane = view->currentPane ? view->currentPane : view->firstPane;
        if (pane) {
            AssignListLine(line, pane);
            const uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
            // The column takes the type of its field, and the pane's icon follows it.
            if (pane->item) pane->item->valueType = type;
            pane->SetIcon(int16_t(kTypeIconBase + type));
        }
        RebuildHierListLines(fieldList);
        fieldList->selectedLine = int16_t(line + 1 <= fieldList->lineCount ? line + 1 : 0);
        ImportExportPane* following = pane ? pane->nextPane : nullptr;
        view->SelectAllPanes(false);
        if (following) view->SelectPane(following, true, true);
        UpdateOkButton();
        view->Redraw();
        return;
    }
    // The first column without a field takes it.
    ExportColumn* target = settings->importColumns;
    // This search runs before AssignField, which fills a column and so would change which one is
    // the first without a table.
    for (ExportColumn* c = settings->importColumns; c; c = c->next)
        if (!c->source || !c->source->tableDefinition) {
            target = c;
            break;
        }
    AssignField(definition, field, nullptr);
    if (target) target->valueType = FieldDescriptorOf(definition, field)[kFieldType];
    RebuildHierListLines(fieldList);
    fieldList->selectedLine = int16_t(line + 1 <= fieldList->lineCount ? line + 1 : 0);
    UpdateOkButton();
}

// Gives a field to one import column and takes it from the column that had it. With a view this is
// done on the panes, which then push their source; without one it is done on the column list. With
// a view but no pane, the field is only taken from its old pane.
void ImportDialog::AssignField(Handle definition, int16_t field, ImportExportPane* pane) {
    if (!definition || !field) return;
    if (view) {
        // A field goes to one pane only: the first that had it gives it up.
        for (ImportExportPane* p = view->firstPane; p; p = p->nextPane)
            if (p->source && !p->noField && p->source->tableDefinition == definition && p->source->field == field) {
                p->SetNoField();
                p->PushSource();
                break;
            }
        if (pane && pane->source) {
            pane->source->Set(definition, field, nullptr);
            pane->noField = false;
            pane->PushSource();
        }
        return;
    }
    ExportColumn* column = nullptr;
    // A field goes to one column only: the first that had it gives it up.
    for (ExportColumn* c = settings->importColumns; c; c = c->next)
        if (c->source && c->source->tableDefinition == definition && c->source->field == field) {
            // The column stores nothing any more.
            ColumnSource nothing;
            c->SetSource(&nothing, true);
            break;
        }
    if (!column) {
        // Looks for the first column without a table, and a column that has just given the field
        // up counts too. So a column is missing here only when each one already holds another
        // field, and the list is then left as it is.
        for (ExportColumn* c = settings->importColumns; c && !column; c = c->next)
            if (!c->source || !c->source->tableDefinition) column = c;
    }
    if (!column) return;
    ColumnSource source;
    source.Set(definition, field, nullptr);
    column->SetSource(&source, true);
}

void ImportDialog::MatchColumnsToFields(bool byType) {
    Handle definition = GetTableDefinition(settings->table);
    if (!fieldList) return;
    RebuildHierListLines(fieldList);
    std::vector<int16_t> taken;
    int16_t n = 0;
    for (ExportColumn* c = settings->importColumns; c; c = c->next) {
        ++n;
        ColumnSource source;
        Handle lineDefinition = 0;
        int16_t field = 0;
        if (!byType) {
            if (FieldOfLine(int16_t(n + 1), &lineDefinition, &field) &&
                c->AcceptsFieldType(FieldDescriptorOf(lineDefinition, field)[kFieldType]))
                source.Set(lineDefinition, field, nullptr);
        } else {
            for (int16_t line = 2; line <= fieldList->lineCount; ++line) {
                if (!FieldOfLine(line, &lineDefinition, &field)) continue;
                if (std::find(taken.begin(), taken.end(), line) != taken.end()) continue;
                if (!c->AcceptsFieldType(FieldDescriptorOf(lineDefinition, field)[kFieldType])) continue;
                source.Set(lineDefinition, field, nullptr);
                taken.push_back(line);
                break;
            }
        }
        (void)definition;
        // Also done without a match: the empty source then removes what the column had before.
        c->SetSource(&source, true);
    }
    PanesForItems(settings->importColumns, false);
}

void ImportDialog::ColumnsFromForm() {
    // The selected form is read again first, as the list may have changed since. Without a table
    // or a form, the columns and panes stay as they are.
    FormListChanged();
    if (settings->table && selectedForm) {
        settings->AssignImportSourcesFromForm(selectedForm);
        PanesForItems(settings->importColumns, false);
    }
}

void ImportDialog::ColumnsForNewTable() {
    int32_t n = 0;
    for (ExportColumn* c = settings->importColumns; c; c = c->next) {
        ++n;
        uint8_t name[256];
        // The name comes from the source if it has a table or a name of its own, otherwise from
        // the column. It must be taken before the source is emptied below.
        if (c->source && (c->source->tableDefinition || c->source->name.GetLength())) c->source->Title(name, true, false);
        else c->name.GetPascal(name, 255, kMacKind);
        if (!name[0]) {
            GetIndexedString(name, kColumnNames, 4);
            // A column without a name gets a general one with its number, so the third column's
            // name ends in 3.
            ToPascal(FromPascal(name) + std::to_string(n), name);
        }
        c->name.SetFromPascal(name);
        ColumnSource none;
        c->SetSource(&none, true);
    }
    PanesForItems(settings->importColumns, false);
    // The panes show the new fields' names.
    if (view)
        for (ImportExportPane* p = view->firstPane; p; p = p->nextPane)
            if (p->item && p->source) {
                uint8_t name[256];
                p->item->name.GetPascal(name, 255, kMacKind);
                p->source->Set(0, 0, name);
                p->noField = false;
            }
    // Comes last because it links each pane to its line, which needs the panes made above and the
    // final column names.
    BuildNewTableFieldList();
}

void ImportDialog::ColumnsFromSettings() {
    if (!settings->table) return;
    // Only columns that have a source get a pane, in contrast to the other calls in this class.
    PanesForItems(settings->importColumns, true);
}

// Brings back the columns saved before form mode, for the import. It returns false when nothing
// was saved or the saved table is not the current one, and the caller then reads the document's
// columns again.
bool ImportDialog::RestoreColumns() {
    if (!savedColumns) return false;
    HandleStream stream(&savedColumns);
    if (stream.OpenForReading() != 0) return false;
    int16_t table = 0;
    int32_t n = 2;
    // n goes in as the number of bytes wanted and is checked afterwards as the number read, so
    // data too short for a table number is refused.
    stream.Read(&table, &n);
    const bool restored = n == 2 && table == settings->table;
    if (restored) {
        settings->ReleaseImportColumns();
        settings->ReadImportColumns(&stream);
        // Makes the next Refresh show these columns instead of matching fields again.
        settings->pendingColumns = 1;
    }
    stream.Close();
    return restored;
}

void ImportDialog::FormatChanged(uint8_t oldFormat, uint8_t newFormat) {
    if (oldFormat == newFormat) return;
    // Kept because the probing below works on the settings, and the user's choice of platform has
    // to survive it.
    const uint8_t platform = settings->platform;
    settings->format = newFormat;
    if (newFormat == kDelimitedFormat) settings->fieldEnd[0] = 9;
    if (newFormat == kFixedWidthFormat) settings->fieldEnd[0] = 0;
    ShowDelimiter("a_EndField", "v_EndField", settings->fieldEnd, 431);
    if ((oldFormat == kDelimitedFormat && newFormat == kFixedWidthFormat) ||
        (oldFormat == kFixedWidthFormat && newFormat == kDelimitedFormat)) {
        // A switch between delimited and fixed width splits the same text in another way. The old
        // sources go first, then the text is probed, the columns are read and finally matched with
        // the fields.
        DeleteAllColumns();
        UpdatePageList();
        ReprobeTextFormat(settings, newFormat);
        settings->platform = platform;
        ReloadColumns();
        Refresh(false);
        // Fixed width: the first column's width is typed first.
        if (newFormat == kFixedWidthFormat && view && view->firstPane && view->firstPane->widthField)
            view->firstPane->widthField->RequestTarget();
    }
    if ((oldFormat == kNativeFormat && newFormat != kDelimitedFormat) || newFormat == kNativeFormat) FillFieldList();
    Show("a_Platform", settings->format != kDbfFormat);
}

// OK needs records, a table or the wish to create one, and something to store: a new table, a
// form, or at least one column bound to a field. A document with 0 records keeps it disabled
// whatever else is set.
void ImportDialog::UpdateOkButton() {
    bool bound = false;
    for (ExportColumn* c = settings->importColumns; c && !bound; c = c->next)
        bound = c->source && c->source->tableDefinition && c->source->field;
    const bool ok = RecordCount() != 0 && (settings->table || settings->createTable) &&
                    (settings->createTable || settings->useForm || bound);
    Enable("b_OK", ok);
}

void ImportDialog::ChooseDocument() {
    // The columns and the format are rebuilt only after a successful choice. The path below is
    // shown in either case.
    if (ImportDataFromFile(settings)) {
        if (view) view->ReleaseColumnItems();
        DeleteAllColumns();
        UpdatePageList();
        ShowFormat();
        Refresh(false);
        ReloadColumns();
        if (view) view->Redraw();
    }
    ShowDocumentPath("v_FileName");
    EndUpdate();
}

void ImportDialog::LoadSettingsFile() {
    SystemEnvironment* environment = GetSystemEnvironment();
    if (!environment) return;
    ToolboxResourceFile engineFile(EngineResourceFileRef());
    Name description("Import Settings");
    int32_t index = 0;
    SettingsDocumentType type(environment);
    DiskFile* chosen = environment->AskFileToOpenNamed(&engineFile, description, &index);
    if (!chosen) return;
    // A document of another type is dropped without a message, and the settings stay untouched.
    if (ImportDocumentType(chosen) != kSettingsDocumentType) {
        delete chosen;
        return;
    }
    FileStream stream(chosen);
    if (stream.OpenForReading() != 0) {
        delete chosen;
        return;
    }
    // A refused document changes nothing.
    const uint8_t format = settings->format;
    const bool allRecords = settings->allRecords != 0;
    // Reads the settings but not yet the import columns. Those follow in the stream and are read
    // further down, so the stream must stay open and must not be moved until then.
    const bool read = settings->ReadSettingsDocument(&stream, true, false);
    if (!read) {
        stream.Close();
        chosen->Close(false);
        delete chosen;
        return;
    }
    if (view) view->ReleaseColumnItems();
    DeleteAllColumns();
    // The user's selection comes back before LoadControls runs, which saves it and selects all
    // records again if the new settings ask for that.
    if (allRecords) settings->RestoreTableSelection();
    // A compiled database cannot take a new table, so the user is told and the dialog falls back
    // to matching the existing fields.
    if (IsDatabaseCompiled() && settings->createTable) {
        ShowImportExportAlert(16, 0);
        settings->createTable = 0;
        ReloadColumns();
        Refresh(false);
    } else {
        UnicodeString255 path;
        // The path is copied because the settings it comes from are passed on and worked on while
        // the document is opened.
        path.CopyFrom(&settings->documentName);
        if (path.GetLength() && OpenImportDocument(settings, new DiskFile(&path, 0, 0)) && settings->format != format)
            ReprobeTextFormat(settings, settings->format);
        LoadControls();
        if (read) {
            // The columns the opened document brought along give way to those of the settings
            // document.
            settings->ReleaseImportColumns();
            settings->ReadImportColumns(&stream);
            settings->pendingColumns = 1;
        }
        if (settings->createTable) ColumnsForNewTable();
        else ColumnsFromSettings();
    }
    if (view) view->Redraw();
    stream.Close();
    chosen->Close(false);
    delete chosen;
    FitPreviewWidth();
}

// --- ExportDialog ---

ExportDialog::ExportDialog(ImportExportSettings* settings)
    : ImportExportDialog(settings, "ExportView", "Export", false) {}

bool ExportDialog::PrepareDialog() {
    SetObjectCallback(Name("ExportView"), nullptr, 0);
    // An export can be written in each format the list names, so the pop-up gets the whole list,
    // unlike the import's.
    FillArrayFromList(Name("a_Format"), kStringListKind, kFormatNameList);
    return ImportExportDialog::PrepareDialog();
}

// Without a table there is nothing to take columns from, so the shared steps are skipped.
void ExportDialog::Refresh(bool byType) {
    if (settings->table) ImportExportDialog::Refresh(byType);
}

void ExportDialog::HandleClickEvent4(StringObject* name, int16_t, int32_t, int32_t, bool, bool, bool) {
    if (!name || !name->EqualsText("l_Fields")) return;
    AddSelectedField();
    UpdateOkButton();
    if (view) view->Redraw();
}

// Adds a field as a new export column, or puts it into the pane's column if a pane is given. A
// field may be exported more than once, so it is not taken from other columns. Subtable fields are
// refused.
void ExportDialog::AssignField(Handle definition, int16_t field, ImportExportPane* pane) {
    if (!definition || !field) return;
    if (FieldDescriptorOf(definition, field)[kFieldType] == kSubtableField) return;
    ColumnSource* source = new ColumnSource();
    source->Set(definition, field, nullptr);
    if (pane) {
        if (pane->item) pane->item->SetSource(source, true);
        // The column does not keep this object, so it is deleted here. In the other branch the new
        // FieldColumn is given the source and it is not deleted.
        delete source;
        return;
    }
    auto* added = new FieldColumn(source, settings->handler);
    // The pointer moves along the links and not the columns, so an empty list needs no case of its
    // own: the new column then becomes exportColumns itself.
    ExportColumn** tail = &settings->exportColumns;
    while (*tail) tail = &(*tail)->next;
    *tail = added;
}

void ExportDialog::ColumnsFromForm() {
    FormListChanged();
    if (settings->table && selectedForm) {
        settings->BuildExportColumnsFromForm(selectedForm);
        PanesForItems(settings->exportColumns, false);
    }
}

void ExportDialog::ColumnsFromSettings() {
    if (!settings->table) return;
    PanesForItems(settings->exportColumns, false);
}

// Stores the new format and sets the field end that goes with it. Unlike the import it keeps the
// chosen columns, except for those the new format cannot hold.
void ExportDialog::FormatChanged(uint8_t oldFormat, uint8_t newFormat) {
    if (oldFormat == newFormat) return;
    settings->format = newFormat;
    if (newFormat == kDelimitedFormat) {
        settings->fieldEnd[0] = 9;
        settings->fieldEnd[1] = 0;
    }
    if (newFormat == kFixedWidthFormat) settings->fieldEnd[0] = 0;
    ShowDelimiter("a_EndField", "v_EndField", settings->fieldEnd, 431);
    if (oldFormat == kNativeFormat && newFormat != kNativeFormat) {
        // The view drops its picture columns before the list is walked, so that no pane is left
        // with a column deleted below.
        if (view) view->RemovePictureColumns();
        // Pictures and BLOBs leave the columns.
        ExportColumn** at = &settings->exportColumns;
        while (*at) {
            ExportColumn* c = *at;
            const uint8_t type = c->source ? c->source->FieldType() : 0;
            if (type == kBlobField || type == kPictureField) {
                *at = c->next;
                // The column is cut from the chain before it is deleted, so that the columns after
                // it are not affected.
                c->next = nullptr;
                delete c;
            } else {
                // Moves on only past a column that stays. After a removal the link already points
                // to the next one: with A, a picture and B, A's link then holds B, which is tested
                // next.
                at = &c->next;
            }
        }
        FillFieldList();
    } else if (newFormat == kNativeFormat) {
        FillFieldList();
    }
    UpdatePageList();
    Show("a_Platform", settings->format != kDbfFormat);
    EndUpdate();
}

// An export needs at least one column and at least one record.
void ExportDialog::UpdateOkButton() { Enable("b_OK", settings->exportColumns && RecordCount() != 0); }

void ExportDialog::ChooseDocument() {
    if (ChooseExportFile(settings)) ShowDocumentPath("v_FileName");
}

void ExportDialog::LoadSettingsFile() {
    SystemEnvironment* environment = GetSystemEnvironment();
    if (!environment) return;
    ToolboxResourceFile engineFile(EngineResourceFileRef());
    Name description("Import Settings");
    int32_t index = 0;
    SettingsDocumentType type(environment);
    DiskFile* chosen = environment->AskFileToOpenNamed(&engineFile, description, &index);
    if (!chosen) return;
    if (ImportDocumentType(chosen) != kSettingsDocumentType) {
        delete chosen;
        return;
    }
    FileStream stream(chosen);
    const bool allRecords = settings->allRecords != 0;
    // The panes let go of their items while the document is read: accepted,
    // it replaces them; refused, the panes take them back.
    std::vector<ExportColumn*> shown;
    if (view)
        for (ImportExportPane* p = view->firstPane; p; p = p->nextPane) shown.push_back(p->item);
    if (view) view->ReleaseColumnItems();
    const bool read = stream.OpenForReading() == 0 && settings->ReadSettingsDocument(&stream, false);
    if (view && !read) {
        size_t k = 0;
        // The panes have not changed in between, so walking them in the same order gives each one
        // its own item back.
        for (ImportExportPane* p = view->firstPane; p; p = p->nextPane) p->item = shown[k++];
    }
    if (read) {
        if (view) view->DeleteAllColumns();
        // As in the import, the user's selection is restored before LoadControls saves it again.
        if (allRecords) settings->RestoreTableSelection();
        LoadControls();
        UnicodeString255 path;
        path.CopyFrom(&settings->documentName);
        // The export document opened before is closed first, and then the one named by the loaded
        // settings is attached, using the copied path.
        settings->CloseExportDocument();
        AttachExportDocument(settings, &path);
        ColumnsFromSettings();
        if (view) view->ReloadColumns();
        stream.Close();
    }
    chosen->Close(false);
    delete chosen;
    FitPreviewWidth();
}

// --- Running ---

namespace {
// The innermost running dialog, or null when none runs.
ImportExportDialog* gRunning = nullptr;

bool RunDialog(ImportExportDialog* dialog) {
    // The dialog that ran before is kept and put back afterwards, so a dialog opened from within
    // another does not leave the outer one forgotten.
    ImportExportDialog* outer = gRunning;
    gRunning = dialog;
    const bool cancelled = dialog->RunModal(0);
    gRunning = outer;
    // RunModal reports a cancel, and callers get the opposite: true when the user accepted.
    return !cancelled;
}
} // namespace

ImportExportDialog* RunningImportExportDialog() { return gRunning; }

// The dialog lives just for this call and works on the caller's settings directly. Cancelling
// returns false but does not undo changes already made to them, apart from the record selection
// that DialogClosing restores.
bool RunImportDialog(ImportExportSettings* settings) {
    ImportDialog dialog(settings);
    return RunDialog(&dialog);
}

bool RunExportDialog(ImportExportSettings* settings) {
    ExportDialog dialog(settings);
    return RunDialog(&dialog);
}
