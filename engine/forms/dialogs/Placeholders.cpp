#include "engine/forms/dialogs/Placeholders.h"
#include "engine/util/text/ListItemHelpers.h"
#include "engine/util/Drawing.h"

#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Memory.h"
#include "engine/lang/Arrays.h"
#include "engine/util/text/ValueLayout.h"
#include "engine/db/Structure.h"
#include "engine/lang/Values.h"
#include "engine/lang/Variables.h"

#include "platform/win32/DialogResponder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

// Placeholder until the dialog variables exist: an empty array declared from nothing.
void NewBooleanArrayValue(TypedValue* value) {
    *value = TypedValue{};
    value->type = kUndefinedType;
    DeclareArray(value, kBooleanType, 0, true, 0);
}

namespace {
constexpr int kDialogArrays = 4;
DialogTextArray gDialogArrays[kDialogArrays];
} // namespace

// Placeholder until dialog variables exist: a few text arrays found by name.
DialogTextArray* FindDialogTextArray(const uint8_t* name) {
    for (DialogTextArray& a : gDialogArrays)
        if (a.name[0] && std::memcmp(a.name, name, size_t(name[0]) + 1) == 0) return &a;
    return nullptr;
}

// Placeholder until dialog variables exist: a few text arrays found by name.
DialogTextArray* NewTextArray(const uint8_t* name) {
    DialogTextArray* array = FindDialogTextArray(name);
    for (DialogTextArray& a : gDialogArrays)
        if (!array && a.name[0] == 0) array = &a;
    if (!array || name[0] == 0 || name[0] > 31) return nullptr;
    *array = DialogTextArray{};
    std::memcpy(array->name, name, size_t(name[0]) + 1);
    return array;
}

// Placeholder until dialog variables exist.
void AppendTextElement(DialogTextArray* array, const uint8_t* text) {
    if (!array || array->count >= 16) return;
    std::memcpy(array->texts[array->count++], text, size_t(text[0]) + 1);
}

// Placeholder until dialog variables exist: text arrays only.
void SetDialogNumber(const uint8_t* name, int32_t value) {
    if (DialogTextArray* array = FindDialogTextArray(name)) array->selected = int16_t(value);
}

// Placeholder until engine dialogs nest: no dialog.
int16_t DialogLevel = 0;

// --- Engine dialog forms ---

// What the stand-in keeps of each context beside the real record.
struct StandInDialog {
    win32::EngineDialog dialog;
    std::map<std::string, HierList*> lists;
    std::string focus;
    // The dialog's own language variables: a table as the interpreter keeps
    // one, installed as the active table around each access.
    Handle variables = 0;
    int16_t variableCount = 0;
    WindowPtr window = nullptr;
    int16_t currentPage = 1;
    int32_t timeout = 0;
    uint32_t timeoutStart = 0;
    uint8_t accepted = 0;
    uint8_t cancelled = 0;
    std::string endingName;
    std::vector<std::string> objectCalls;
};
std::map<const DialogContext*, StandInDialog> gStandIns;
StandInDialog& S(const DialogContext* dialog) { return gStandIns[dialog]; }

namespace {
win32::EngineDialog gLastDialog;

std::string TextOf(const uint8_t* text) { return std::string(reinterpret_cast<const char*>(text + 1), text[0]); }
} // namespace

namespace {
// A C-string name as a variable designator (at most 31 characters).
void Designator(const char* variable, VariableDesignator name) {
    std::memset(name, 0, sizeof(VariableDesignator));
    size_t n = std::min<size_t>(std::strlen(variable), 31);
    name[0] = uint8_t(n);
    std::memcpy(name + 1, variable, n);
}

// The dialog's table is the active one for the length of an access; what
// the access did to it (a new handle, a new count) stays with the dialog.
class DialogTableScope {
public:
    explicit DialogTableScope(DialogContext* dialog) : dialog_(dialog) {
        savedTable_ = gVariables.activeTable;
        savedCount_ = gVariables.activeCount;
        gVariables.activeTable = S(dialog).variables;
        gVariables.activeCount = S(dialog).variableCount;
    }
    ~DialogTableScope() {
        S(dialog_).variables = gVariables.activeTable;
        S(dialog_).variableCount = gVariables.activeCount;
        gVariables.activeTable = savedTable_;
        gVariables.activeCount = savedCount_;
    }

private:
    DialogContext* dialog_;
    Handle savedTable_;
    int16_t savedCount_;
};

std::string RecordName(Handle record) {
    const uint8_t* p = TbxDeref(record) + kVariableName;
    return std::string(reinterpret_cast<const char*>(p + 1), std::min<uint8_t>(p[0], 31));
}

// The responder sees the long integers of the dialog's variables by name
// (the texts it sees as SetDialogText keeps them), as a person sees them in
// the dialog's objects.
void ShowVariablesToResponder(DialogContext* dialog) {
    for (int16_t i = 1; i <= S(dialog).variableCount; ++i) {
        Handle record = VariableRecordAt(S(dialog).variables, S(dialog).variableCount, i);
        if (!record) continue;
        std::string name = RecordName(record);
        if (S(dialog).lists.count(name)) continue;
        TypedValue value{};
        GetDialogValue(dialog, name.c_str(), &value);
        if (value.type == kLongValue) {
            S(dialog).dialog.numbers[name] = GetDialogNumber(dialog, name.c_str());
        }
    }
}

// What the responder typed or chose goes back into the variables.
void TakeResponderChanges(DialogContext* dialog, const win32::EngineDialog& shown) {
    for (const auto& [name, text] : S(dialog).dialog.texts) {
        auto before = shown.texts.find(name);
        if (S(dialog).lists.count(name) || (before != shown.texts.end() && before->second == text)) continue;
        uint8_t p[256] = {uint8_t(std::min<size_t>(text.size(), 255))};
        std::memcpy(p + 1, text.data(), p[0]);
        SetDialogText(dialog, name.c_str(), p);
    }
    for (const auto& [name, number] : S(dialog).dialog.numbers) {
        auto before = shown.numbers.find(name);
        if (S(dialog).lists.count(name) || (before != shown.numbers.end() && before->second == number)) continue;
        SetDialogNumber(dialog, name.c_str(), number);
    }
}

void Record(DialogContext* dialog, const std::string& call) {
    if (dialog) S(dialog).objectCalls.push_back(call);
}
std::string Text(const uint8_t* p) { return p ? TextOf(p) : std::string(); }
} // namespace

// Placeholders until the dialog library exists: the variables of the dialog's own table.
void GetDialogValue(DialogContext* dialog, const char* variable, TypedValue* value) {
    *value = TypedValue{};
    value->type = kUndefinedValue;
    if (!dialog || !variable) return;
    VariableDesignator name;
    Designator(variable, name);
    DialogTableScope scope(dialog);
    FetchVariableInContext(name, value);
}

void SetDialogValue(DialogContext* dialog, const char* variable, const TypedValue* value, bool releaseOld) {
    if (!dialog || !variable) return;
    VariableDesignator name;
    Designator(variable, name);
    // A store that fails reports the failure in a dialog, whose texts are
    // stored in turn: that nested store is not made, so a failure never
    // reports itself again.
    static bool storing = false;
    if (name[0] == 0 || storing) {
        // No variable takes it: what it owns is released, as it was given over.
        TypedValue given = *value;
        DisposeValue(&given);
        return;
    }
    storing = true;
    {
        DialogTableScope scope(dialog);
        if (releaseOld) {
            TypedValue old{};
            FetchVariableInContext(name, &old);
            if (old.type != kUndefinedValue) {
                DisposeValue(&old);
                StoreVariableInContext(name, &old);
            }
        }
        StoreVariableInContext(name, value);
        // A store that failed for memory left the value without an owner.
        TypedValue stored{};
        FetchVariableInContext(name, &stored);
        if (stored.type != value->type ||
            std::memcmp(stored.payload, value->payload, size_t(StoredPayloadSize(value))) != 0) {
            TypedValue given = *value;
            DisposeValue(&given);
        }
    }
    storing = false;
}

namespace {
int32_t LongOf(const TypedValue& value) {
    int32_t x;
    std::memcpy(&x, value.payload, 4);
    return x;
}
double RealOf(const TypedValue& value) {
    double x;
    std::memcpy(&x, value.payload, 8);
    return x;
}
int16_t CurrentElement(const TypedValue& value) {
    int16_t x;
    std::memcpy(&x, reinterpret_cast<const uint8_t*>(&value) + kValueArrayCurrent, 2);
    return x;
}
// Releases the variable's value and stores a plain one of that type.
void Replace(DialogContext* dialog, const char* variable, uint8_t type, const void* payload, size_t size) {
    TypedValue value{};
    value.type = type;
    std::memcpy(value.payload, payload, size);
    SetDialogValue(dialog, variable, &value, true);
}
// An array's current element becomes n; false for a value that is no array.
bool MoveCurrentElement(DialogContext* dialog, const char* variable, int32_t n) {
    TypedValue value{};
    GetDialogValue(dialog, variable, &value);
    if (!IsArrayValueType(value.type)) return false;
    int16_t current = int16_t(n);
    std::memcpy(reinterpret_cast<uint8_t*>(&value) + kValueArrayCurrent, &current, 2);
    SetDialogValue(dialog, variable, &value, false);
    return true;
}
} // namespace

int32_t GetDialogNumber(DialogContext* dialog, const char* variable) {
    TypedValue value{};
    GetDialogValue(dialog, variable, &value);
    if (value.type == kLongValue) return LongOf(value);
    if (value.type == kRealValue) return int32_t(std::trunc(RealOf(value)));
    if (IsArrayValueType(value.type)) return CurrentElement(value);
    return 0;
}

void SetDialogNumber(DialogContext* dialog, const char* variable, int32_t number) {
    if (!MoveCurrentElement(dialog, variable, number)) Replace(dialog, variable, kLongValue, &number, 4);
}

void GetDialogReal(DialogContext* dialog, const char* variable, double* number) {
    TypedValue value{};
    GetDialogValue(dialog, variable, &value);
    *number = value.type == kLongValue ? double(LongOf(value)) : value.type == kRealValue ? RealOf(value) : 0.0;
}

void SetDialogReal(DialogContext* dialog, const char* variable, double number) {
    if (!MoveCurrentElement(dialog, variable, int32_t(std::trunc(number))))
        Replace(dialog, variable, kRealValue, &number, 8);
}

void GetDialogDate(DialogContext* dialog, const char* variable, int16_t* date) {
    TypedValue value{};
    GetDialogValue(dialog, variable, &value);
    if (value.type == kDateValue) std::memcpy(date, value.payload, 6);
    else date[0] = date[1] = date[2] = 0;
}

void SetDialogDate(DialogContext* dialog, const char* variable, const int16_t* date) {
    Replace(dialog, variable, kDateValue, date, 6);
}

int32_t GetDialogTime(DialogContext* dialog, const char* variable) {
    TypedValue value{};
    GetDialogValue(dialog, variable, &value);
    return value.type == kTimeValue ? LongOf(value) : 0;
}

void SetDialogTime(DialogContext* dialog, const char* variable, int32_t seconds) {
    Replace(dialog, variable, kTimeValue, &seconds, 4);
}

Handle GetDialogTextAsHandle(DialogContext* dialog, const char* variable) {
    TypedValue value{};
    GetDialogValue(dialog, variable, &value);
    if (value.type == kTextArray || value.type == kStringArray) {
        uint8_t text[256];
        GetDialogText(dialog, variable, text);
        if (text[0] == 0) return 0;
        Handle h = TbxNewHandle(text[0]);
        if (h) std::memcpy(TbxDeref(h), text + 1, text[0]);
        return h;
    }
    return MakeTextHandleFromValue(&value);
}

namespace {
// The variable becomes a value of the type owning the handle (0: empty).
void AdoptHandle(DialogContext* dialog, const char* variable, uint8_t type, Handle h) {
    TypedValue value{};
    value.type = type;
    int32_t size = h ? TbxGetHandleSize(h) : 0;
    if (type == kTextValue) {
        int16_t length = int16_t(std::min<int32_t>(size, 32767));
        std::memcpy(value.payload, &length, 2);
        std::memcpy(reinterpret_cast<uint8_t*>(&value) + kValueTextHandle, &h, 4);
    } else {
        std::memcpy(value.payload, &size, 4);
        std::memcpy(reinterpret_cast<uint8_t*>(&value) + kValueBlockHandle, &h, 4);
    }
    SetDialogValue(dialog, variable, &value, true);
}
} // namespace

void SetDialogTextFromHandle(DialogContext* dialog, const char* variable, Handle text) {
    AdoptHandle(dialog, variable, kTextValue, text);
}

void SetDialogPicture(DialogContext* dialog, const char* variable, Handle picture) {
    AdoptHandle(dialog, variable, kPictureValue, picture);
}

// Placeholder until the dialog library exists: the variables and the record.
void DisposeDialogContext(DialogContext* dialog) {
    if (!dialog) return;
    DisposeVariableTable(&S(dialog).variables, &S(dialog).variableCount);
    gStandIns.erase(dialog);
    delete dialog;
}

// Placeholder until the modal loop exists: the flags and the name are kept.
void EndDialogRun(DialogContext* dialog, uint8_t accepted, int16_t, const uint8_t* endingName) {
    if (!dialog) return;
    S(dialog).accepted = accepted;
    S(dialog).cancelled = !accepted;
    S(dialog).endingName = TextOf(endingName);
}

const uint8_t* GetDialogEndingName(DialogContext* dialog) {
    static uint8_t name[256];
    std::string s = dialog ? S(dialog).endingName.substr(0, 255) : std::string();
    name[0] = uint8_t(s.size());
    std::memcpy(name + 1, s.data(), s.size());
    return name;
}

void GetDialogEndingFlags(DialogContext* dialog, uint8_t* accepted, uint8_t* second) {
    *accepted = dialog ? S(dialog).accepted : 0;
    *second = dialog ? S(dialog).cancelled : 0;
}

// Placeholders until dialogs open windows: the window a test gave.
WindowPtr GetDialogWindow(DialogContext* dialog) { return dialog ? S(dialog).window : nullptr; }
void SetDialogWindow(DialogContext* dialog, WindowPtr window) {
    if (dialog) S(dialog).window = window;
}

// Placeholders until the dialogs' forms have pages: the page number alone.
int16_t GetDialogCurrentPage(DialogContext* dialog) { return dialog ? S(dialog).currentPage : 0; }
void GotoDialogPage(DialogContext* dialog, int16_t page) {
    if (dialog) S(dialog).currentPage = page;
}

// Placeholders until the dialog library exists: the list and row SetDialogHierList keeps.
HierList* GetDialogHierList(DialogContext* dialog, const char* variable) {
    if (!dialog) return nullptr;
    auto found = S(dialog).lists.find(variable);
    return found == S(dialog).lists.end() ? nullptr : found->second;
}
int32_t GetDialogListRow(DialogContext* dialog, const char* variable) {
    if (!GetDialogHierList(dialog, variable)) return 0;
    auto row = S(dialog).dialog.numbers.find(variable);
    return row == S(dialog).dialog.numbers.end() ? 0 : row->second;
}
void SetDialogListRow(DialogContext* dialog, const char* variable, int32_t row) {
    if (HierList* list = GetDialogHierList(dialog, variable)) {
        S(dialog).dialog.numbers[variable] = row;
        HierItem item = FindListItemAtPosition(list, row);
        list->selectedLine = 0;
        if (item) SelectHierListItem(list, item, false, -1);
    }
}

// Placeholder until the modal loop exists: the figures are kept.
void SetDialogTimeout(DialogContext* dialog, int32_t ticks, uint32_t start) {
    if (!dialog) return;
    S(dialog).timeout = ticks;
    S(dialog).timeoutStart = start;
}

DialogPluginValues* GetDialogPluginValues(DialogContext* dialog) { return dialog ? &dialog->plugin : nullptr; }

// Placeholders until the dialogs' forms are drawn: each setting is kept as a call.
void SetDialogObjectEnterable(DialogContext* dialog, const char* variable, uint8_t enterable) {
    Record(dialog, "enterable " + std::string(variable) + " " + std::to_string(enterable));
}
void SetDialogObjectEntryRange(DialogContext* dialog, const char* variable, const uint8_t* limit, uint8_t minimum) {
    Record(dialog, std::string(minimum ? "minimum " : "maximum ") + variable + " " + std::to_string(limit[0]));
}
void SetDialogObjectEntryFilter(DialogContext* dialog, const char* variable, const uint8_t* filter) {
    Record(dialog, "filter " + std::string(variable) + " " + Text(filter));
}
void SetDialogObjectFormat(DialogContext* dialog, const char* variable, const uint8_t* format) {
    Record(dialog, "format " + std::string(variable) + " " + Text(format));
}
void SetDialogObjectAttribute(DialogContext* dialog, const char* variable, uint8_t attribute) {
    Record(dialog, "attribute " + std::string(variable) + " " + std::to_string(attribute));
}
void SetDialogObjectWords(DialogContext* dialog, const char* variable, int16_t first, int16_t second) {
    Record(dialog, "words " + std::string(variable) + " " + std::to_string(first) + " " + std::to_string(second));
}
void SetDialogVariableObjectsVisible(DialogContext* dialog, const char* variable, uint8_t visible) {
    Record(dialog, "visible " + std::string(variable) + " " + std::to_string(visible));
}
void SetDialogNamedObjectsVisible(DialogContext* dialog, const char* object, uint8_t visible) {
    Record(dialog, "object visible " + std::string(object) + " " + std::to_string(visible));
}
void SetDialogStaticText(DialogContext* dialog, const char* name, uint8_t byVariable, const uint8_t* text) {
    Record(dialog, "static " + std::string(name) + " " + std::to_string(byVariable) + " " + Text(text));
}
void RefreshDialogObjectText(DialogContext* dialog, const char* object) { Record(dialog, "refresh " + std::string(object)); }
void InvalidateDialogVariableObject(DialogContext* dialog, const char* variable, const Rect* area) {
    Record(dialog, "redraw " + std::string(variable) + " " + std::to_string(area ? area->right - area->left : 0));
}
void InvalidateDialogObject(DialogContext* dialog, const char* variable) { Record(dialog, "invalidate " + std::string(variable)); }
void GotoDialogObject(DialogContext* dialog, const char* variable) {
    Record(dialog, "goto " + std::string(variable));
    if (dialog) S(dialog).focus = variable;
}
void BeginDialogUpdate(DialogContext* dialog) { Record(dialog, "begin update"); }
void EndDialogUpdate(DialogContext* dialog) { Record(dialog, "end update"); }
// Placeholder until the dialogs' forms are drawn: no object has a rectangle.
void GetDialogVariableObjectRect(DialogContext*, const char*, Rect* area) { *area = Rect{}; }
// Placeholder until the dialog library exists: the variable last given the focus.
void GetDialogFocusObjectName(DialogContext* dialog, uint8_t* name) {
    std::string focus = dialog ? S(dialog).focus.substr(0, 31) : std::string();
    name[0] = uint8_t(focus.size());
    std::memcpy(name + 1, focus.data(), focus.size());
}
// Placeholder until the dialogs' forms take drops: none happened.
void GetDialogEventInfo(DialogContext*, uint8_t* first, int32_t* values, uint8_t* second) {
    first[0] = second[0] = 0;
    std::memset(values, 0, 4 * sizeof(int32_t));
}
const std::vector<std::string>& DialogObjectCalls(DialogContext* dialog) {
    static const std::vector<std::string> none;
    return dialog ? S(dialog).objectCalls : none;
}

// Placeholder until the dialog library exists: the form's name and variables.
DialogContext* OpenDialogForm(const uint8_t* formName) {
    DialogContext* context = NewDialogContext();
    S(context).dialog.name = TextOf(formName);
    return context;
}

// Placeholder until the dialog library exists: the text is kept under the
// variable's name, as the responder sees it, and as a text variable.
void SetDialogText(DialogContext* dialog, const char* variable, const uint8_t* text) {
    if (!dialog) return;
    S(dialog).dialog.texts[variable] = TextOf(text);
    TypedValue value{};
    GetDialogValue(dialog, variable, &value);
    if (value.type != kStringValue) {
        DisposeValue(&value);
        value = TypedValue{};
    }
    SetValueFromPString(text, &value);
    SetDialogValue(dialog, variable, &value, false);
}

// Placeholder until the dialog library exists: the range is kept under the variable's name.
void SetDialogTextSelection(int32_t start, DialogContext* dialog, const char* variable, int32_t end) {
    if (dialog) S(dialog).dialog.selections[variable] = {start, end};
}

// Placeholder until the dialog library exists: the flag is kept under the variable's name.
void SetDialogVariableEnabled(DialogContext* dialog, const char* variable, uint8_t enabled) {
    if (dialog) S(dialog).dialog.enabled[variable] = enabled != 0;
}

// Placeholder until the dialog library exists: the responder answers at once.
int16_t RunDialogModal(DialogContext* dialog, uint8_t* endingObject, uint8_t* accepted) {
    std::string answer;
    if (dialog) {
        ShowVariablesToResponder(dialog);
        const win32::EngineDialog shown = S(dialog).dialog;
        if (win32::DialogResponder* responder = win32::GetDialogResponder())
            answer = responder->AnswerEngineDialog(&S(dialog).dialog);
        TakeResponderChanges(dialog, shown);
        gLastDialog = S(dialog).dialog;
    }
    if (answer.size() > 255) answer.resize(255);
    if (endingObject) {
        endingObject[0] = uint8_t(answer.size());
        std::memcpy(endingObject + 1, answer.data(), answer.size());
    }
    if (accepted) {
        uint8_t name[256] = {uint8_t(answer.size())};
        std::memcpy(name + 1, answer.data(), answer.size());
        *accepted = !answer.empty() && !NameEquals(name, "bCancel");
    }
    if (dialog) {
        uint8_t name[256] = {uint8_t(answer.size())};
        std::memcpy(name + 1, answer.data(), answer.size());
        S(dialog).accepted = !answer.empty() && !NameEquals(name, "bCancel");
        S(dialog).cancelled = !S(dialog).accepted;
        S(dialog).endingName = answer;
    }
    return 1;
}

// Placeholder until the dialog library exists: an unnamed context.
DialogContext* NewDialogContext() {
    auto* context = new DialogContext{};
    S(context).variables = TbxNewHandle(0);
    return context;
}

// Placeholder until the dialog library exists: the context takes the form's name.
DialogContext* OpenDialogFormInto(const uint8_t* formName, DialogContext* context) {
    if (!context) return OpenDialogForm(formName);
    S(context).dialog.name = TextOf(formName);
    return context;
}

// Placeholder until the dialog library exists: the responder answers at
// once, so no key reaches the callback.
int16_t RunDialogModalWithParam(DialogContext* dialog, uint8_t* endingObject, uint8_t* cancelled,
                                DialogKeyCallback, void*) {
    uint8_t accepted = 0;
    int16_t ended = RunDialogModal(dialog, endingObject, &accepted);
    if (cancelled) *cancelled = !accepted;
    return ended;
}

// Placeholder until the dialog library exists: names compare without case.
bool NameEquals(const uint8_t* name, const char* other) {
    size_t length = std::strlen(other);
    if (name[0] != length) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(name[i + 1]) != std::tolower(uint8_t(other[i]))) return false;
    return true;
}

// Placeholder until the dialog library exists: no window to close.
void CloseDialogForm(DialogContext* dialog) { DisposeDialogContext(dialog); }

namespace {
void AppendRowTexts(HierItem item, std::string* out) {
    for (; item; item = HierItemPtr(item)->next) {
        if (!out->empty()) *out += '\r';
        *out += TextOf(HierItemPtr(item)->text);
        AppendRowTexts(HierItemPtr(item)->firstChild, out);
    }
}
} // namespace

// Placeholder until the dialog library exists: the rows' texts and the selected row number.
void SetDialogHierList(DialogContext* dialog, const char* variable, HierList* list) {
    if (!dialog) return;
    S(dialog).lists[variable] = list;
    if (S(dialog).focus.empty()) S(dialog).focus = variable;
    std::string rows;
    if (list) AppendRowTexts(list->firstItem, &rows);
    S(dialog).dialog.texts[variable] = rows;
    S(dialog).dialog.numbers[variable] = 0;
}

// Placeholder until the dialog library exists: the row the responder set.
HierItem DialogHierListSelection(DialogContext* dialog, const char* variable) {
    if (!dialog) return 0;
    auto list = S(dialog).lists.find(variable);
    auto row = S(dialog).dialog.numbers.find(variable);
    if (list == S(dialog).lists.end() || !list->second || row == S(dialog).dialog.numbers.end()) return 0;
    return FindListItemAtPosition(list->second, row->second);
}

// Placeholder until the dialog library exists: the first list variable set holds the focus.
bool DialogFocusIs(DialogContext* dialog, const char* variable) {
    return dialog && S(dialog).focus == variable;
}

// Placeholder until the dialog library exists: the text kept under the
// variable's name (what the responder typed included); else a text, string,
// or the current element of a text or string array.
void GetDialogText(DialogContext* dialog, const char* variable, uint8_t* text) {
    text[0] = 0;
    if (!dialog) return;
    auto found = S(dialog).dialog.texts.find(variable);
    if (found != S(dialog).dialog.texts.end()) {
        text[0] = uint8_t(found->second.size() > 255 ? 255 : found->second.size());
        std::memcpy(text + 1, found->second.data(), text[0]);
        return;
    }
    TypedValue value{};
    GetDialogValue(dialog, variable, &value);
    if (value.type == kTextArray || value.type == kStringArray) {
        int16_t current;
        std::memcpy(&current, reinterpret_cast<const uint8_t*>(&value) + kValueArrayCurrent, 2);
        if (current < 0 || current > ArraySize(&value)) return;
        if (value.type == kTextArray) GetTextElementAsPString(&value, current, text, 255);
        else GetStringElement(&value, current, text, 255);
    } else {
        CopyValueToPString(&value, text);
    }
}

const uint8_t* LastEngineDialogName() {
    static uint8_t name[256];
    name[0] = uint8_t(gLastDialog.name.size() > 255 ? 255 : gLastDialog.name.size());
    std::memcpy(name + 1, gLastDialog.name.data(), name[0]);
    return name;
}

const uint8_t* LastEngineDialogText(const char* variable) {
    static uint8_t text[256];
    auto found = gLastDialog.texts.find(variable);
    std::string s = found == gLastDialog.texts.end() ? std::string() : found->second;
    text[0] = uint8_t(s.size() > 255 ? 255 : s.size());
    std::memcpy(text + 1, s.data(), text[0]);
    return text;
}

void ClearLastEngineDialog() { gLastDialog = win32::EngineDialog{}; }

// Placeholders until dialogs keep variables of their own: the dialog
// variables are one set, so there is nothing to switch.
void EnterDialogContext(DialogRecord*) {}
void LeaveDialogContext(DialogRecord*) {}

// Placeholder until the engine dialogs exist: none of them is open (tests set them).
void* KeyFilterDialogWindows[4] = {nullptr, nullptr, nullptr, nullptr};

// Placeholders until modeless engine dialogs take events: none is taken;
// each call is recorded with the dialog's object calls.
uint8_t HandleDialogEventEx(DialogContext* dialog, int32_t first, int32_t second) {
    Record(dialog, "event " + std::to_string(first) + " " + std::to_string(second));
    return 0;
}
uint8_t HandleDialogEventWithParam(DialogContext* dialog, ToolboxEvent* event, void*, uint8_t* endingName,
                                   uint8_t* named) {
    Record(dialog, "event with value " + std::to_string(event ? event->kind : -1));
    if (endingName) endingName[0] = 0;
    if (named) *named = 0;
    return 0;
}
void DispatchDialogEvent(DialogContext* dialog, ToolboxEvent* event) {
    Record(dialog, "form event " + std::to_string(event ? event->kind : -1));
}
// Placeholder until dialog window places are kept: the request is recorded.
void SaveDialogWindowPosition(DialogContext* dialog) { Record(dialog, "save position"); }
// Placeholder until the dialogs' forms are drawn: the labels are recorded.
void SetDialogTabLabels(DialogContext* dialog, const char* variable, void* labels) {
    Record(dialog, "tab labels " + std::string(variable) + (labels ? " set" : " none"));
}
