// The framework's form dialogs: the object editor, which edits a field or
// formula reference with its display format, and the three message dialogs.
#pragma once

#include "framework/views/FormDialog.h"
#include "platform/toolbox/Memory.h"

#include <cstdint>

class FieldReference;
class ObjectArray;
class Pane;

// Edits a FieldReference on the form "EditEngineObject": a field picked in
// "vFields" (page 1) or a formula (page 2), with a display format from
// "vFormats" or typed into "vFormat".
//
// The dialog's table and field numbers are always real numbers; only the
// list "vFields" shows the visible numbering, so the pair is translated on
// its way into and out of the list.
class ObjectEditorDialog : public FormDialog {
public:
    ObjectEditorDialog(Pane* parent, FieldReference* reference);
    ~ObjectEditorDialog() override;

    // Fills "vFormats" with the formats of the formula page or of the
    // field's type, and selects the one in use.
    void FillFormatList(bool formulaPage);
    // Whether the last run ended accepted (and wrote the reference).
    bool WasAccepted() const { return accepted; }

    // Read by tests.
    int16_t GetTableNumber() const { return tableNumber; }
    int16_t GetFieldNumber() const { return fieldNumber; }
    int32_t GetDateFormat() const { return dateFormat; }
    int32_t GetTimeFormat() const { return timeFormat; }
    StringObject* GetFormatText() const { return formatText; }
    Handle GetFormula() const { return formula; }

    bool PrepareDialog() override;
    bool DialogOpened() override;
    void ObjectAction(StringObject* name, int16_t page) override;
    void HandleClickEvent13(StringObject* name, int16_t page, int32_t h, int32_t v) override;
    // The run ended accepted while the form is still open: writes the
    // reference back.
    bool CanAccept(StringObject* name, int16_t page) override;

private:
    void FormatTyped(int16_t page);
    void FormatChosen(int16_t page);
    void TakeSelectedField();
    void EditFormula();
    // Sets dateFormat or timeFormat from an item of allFormats lying in
    // their parts (emptying formatText); both 0 otherwise.
    void SplitAllFormats(int32_t n);

    FieldReference* reference;
    ObjectArray* textFormats;
    ObjectArray* numberFormats;
    ObjectArray* dateFormats;
    ObjectArray* timeFormats;
    ObjectArray* allFormats;
    StringObject* formatText;
    int32_t timeFormat = 0;
    int32_t dateFormat = 0;
    int16_t tableNumber = 1;
    int16_t fieldNumber = 1;
    Handle formula = 0;
    bool accepted = false;
};

// The message dialogs: their forms and nothing more.
class AskDialog : public FormDialog {
public:
    explicit AskDialog(Pane* parent) : FormDialog(parent, "xp_Ask") {}
};

class AlertDialog : public FormDialog {
public:
    explicit AlertDialog(Pane* parent) : FormDialog(parent, "xp_Alert") {}
};

class ConfirmDialog : public FormDialog {
public:
    explicit ConfirmDialog(Pane* parent) : FormDialog(parent, "xp_Confirm") {}
};
