// The import and export editors' dialogs: the engine forms "ImportView" and
// "ExportView" run by a FormDialog controller over one ImportExportSettings
// (the caller's). The controller fills the pop-ups and lists, shows the
// settings in the form's objects, reacts to each object by its name and
// keeps the settings' columns in step with the table, the form, the new
// table or the document.
#pragma once

#include "engine/forms/lists/HierLists.h"
#include "engine/tools/editors/ImportExport.h"
#include "framework/views/FormDialog.h"

#include <cstdint>
#include <string>

class ImportExportPane;
class ImportExportView;

class ImportExportDialog : public FormDialog {
public:
    ImportExportDialog(ImportExportSettings* settings, const char* formName, const char* title, bool import);
    ~ImportExportDialog() override;

    // --- The controller's hooks ---
    // Accepting: the last typed texts go into the settings.
    bool CanAccept(StringObject* name, int16_t page) override;
    bool PrepareDialog() override;
    bool DialogOpened() override;
    void DialogClosing() override;
    // The column view of the form area "ImportView" or "ExportView".
    Pane* CreateAreaPane(StringObject* name, AreaCreationRecord* record) override;
    void ObjectAction(StringObject* name, int16_t page) override;
    // A field dragged from "l_Fields" onto "ExportView" is appended.
    void HandleDropEvent16(StringObject* target, int16_t page, int32_t h, int32_t v, int32_t word, int32_t source,
                           int16_t sourcePage, StringObject* sourceName, int32_t word2) override;
    // Command 100 of the column panes: "b_Cancel" enabled by the value.
    virtual bool HandleCommand(Pane* sender, int32_t command, int32_t value);
    // The commands the column view passes on arrive here.
    bool QueryCommand(int32_t command, int32_t value, int32_t) override;

    // The object event of the name, as ObjectAction has it.
    void ObjectChanged(const char* name);

    // --- Lists and columns ---
    virtual void Refresh(bool byType);
    // Binds the pane (none: without a column view, the first free column
    // takes it) to the table's field.
    virtual void AssignField(Handle definition, int16_t field, ImportExportPane* pane) = 0;
    void AssignListLine(int16_t line, ImportExportPane* pane);
    virtual void MatchColumnsToFields(bool) {}
    virtual void ColumnsFromForm() {}
    virtual void ColumnsForNewTable() {}
    virtual void FormatChanged(uint8_t oldFormat, uint8_t newFormat) = 0;
    virtual void UpdateOkButton() = 0;
    virtual void DiscardSavedColumns();
    virtual void SaveColumns();
    virtual bool RestoreColumns() { return false; }
    virtual void ChooseDocument() = 0;
    virtual void ColumnsFromSettings() {}
    virtual void LoadSettingsFile() = 0;
    // The preview is as wide as the columns.
    void FitPreviewWidth();
    virtual void UpdatePageList();
    virtual int16_t PageForListItem(int16_t line);
    virtual void FillTablePopup();
    virtual void FillFieldList();
    virtual void FillFormList();
    virtual void FormListChanged();
    virtual void ShowFormat();
    virtual uint8_t FormatSetting() { return settings->format; }
    virtual void LoadControls();
    virtual void BeforeAccept() {}

    // --- Delimiters, pages, documents and settings documents ---
    void ShowDelimiter(const char* popup, const char* text, const uint8_t* value, int16_t listId);
    void DelimiterChosen(const char* popup, const char* text, uint8_t* value, int16_t listId);
    bool DelimiterTextChanged(const char* popup, const char* text, uint8_t* value, int16_t listId);
    void ShowAllDelimiters();
    void ShowDocumentPath(const char* name);
    void SaveSettingsFile();
    void AddSelectedField();
    void AddAllFields();

    // The offered tables: every table of the structure, by its position.
    static int16_t PositionOfTable(int16_t table);
    static int16_t TableForPosition(int16_t position);

    // --- Read by tests ---
    ImportExportSettings* Settings() const { return settings; }
    HierList* ModeList() { return &modeList; }
    HierList* PageList() { return &pageList; }
    HierList* FieldList() const { return fieldList; }
    HierList* FormList() const { return formList; }
    Handle SavedColumns() const { return savedColumns; }
    ImportExportView* ColumnView() const { return view; }
    // The view going away.
    void ViewClosing(ImportExportView* closing);
    // "l_Fields" shown again.
    void RefreshFieldList();
    // The table and field of a field-list line (line 1 is the table: none).
    bool FieldOfLine(int16_t line, Handle* definition, int16_t* field);

    // Object access by name.
    void SetNumber(const char* name, int32_t value);
    int32_t Number(const char* name);
    void SetText(const char* name, const uint8_t* text);
    void SetText(const char* name, const std::string& text);
    std::string Text(const char* name);
    void Enable(const char* name, bool on);
    void Show(const char* name, bool on);
    void ShowNamed(const char* name, bool on);

protected:
    bool IsImport() const { return import; }
    int32_t RecordCount() const;
    void ShowCreateRule();
    void DeleteAllColumns();
    void ReloadColumns();
    void RebuildAfterDelimiters();
    // The field list of a new table: one line per import column.
    void BuildNewTableFieldList();
    void BindList(const char* name, HierList* list);
    void DisposeFieldList();
    // A pane for each column item of the list (with a source only, when
    // asked), after the last pane.
    void PanesForItems(ExportColumn* columns, bool withSourceOnly);

    HierList modeList{};
    HierList pageList{};
    HierList* fieldList = nullptr;
    HierList* formList = nullptr;
    ImportExportSettings* settings;
    Handle savedColumns = 0;
    ImportExportView* view = nullptr;
    // The field list is the new table's (one line per column).
    bool newTableList = false;
    bool import;
    // The form chosen in "l_Form" (its number in the table's list; 0: none).
    int16_t selectedForm = 0;
};

class ImportDialog : public ImportExportDialog {
public:
    explicit ImportDialog(ImportExportSettings* settings);
    bool PrepareDialog() override;
    void HandleClickEvent4(StringObject* name, int16_t page, int32_t h, int32_t v, bool, bool, bool) override;
    void AssignField(Handle definition, int16_t field, ImportExportPane* pane) override;
    void MatchColumnsToFields(bool byType) override;
    void ColumnsFromForm() override;
    void ColumnsForNewTable() override;
    void FormatChanged(uint8_t oldFormat, uint8_t newFormat) override;
    void UpdateOkButton() override;
    bool RestoreColumns() override;
    void ChooseDocument() override;
    void ColumnsFromSettings() override;
    void LoadSettingsFile() override;
    void ShowFormat() override;
    void LoadControls() override;
};

class ExportDialog : public ImportExportDialog {
public:
    explicit ExportDialog(ImportExportSettings* settings);
    bool PrepareDialog() override;
    void HandleClickEvent4(StringObject* name, int16_t page, int32_t h, int32_t v, bool, bool, bool) override;
    void Refresh(bool byType) override;
    void AssignField(Handle definition, int16_t field, ImportExportPane* pane) override;
    void ColumnsFromForm() override;
    void FormatChanged(uint8_t oldFormat, uint8_t newFormat) override;
    void UpdateOkButton() override;
    void ChooseDocument() override;
    void LoadSettingsFile() override;
    void ColumnsFromSettings() override;
};

// The dialog running now (none outside a run).
ImportExportDialog* RunningImportExportDialog();
// Runs the dialog on the settings; true when it was accepted.
bool RunImportDialog(ImportExportSettings* settings);
bool RunExportDialog(ImportExportSettings* settings);
