/*
 * Lets a modal dialog be driven without a person: the dialog is copied into a plain view, a
 * responder edits that view and names an object, and the result comes back as setter calls and a
 * posted mouse click. Ask runs that whole path and remembers the click as pending. AfterEvent then
 * has to see the run's events, so that the click's release can name the object if the form itself
 * did not. The destructor takes a release that is still pending. A plain alert uses the same
 * responder without a dialog behind it, and the last function reports where a drag began.
 */
#include "engine/forms/dialogs/DialogScreen.h"

#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/core/Arrays.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/util/Drawing.h"
#include "engine/forms/text/ListItemHelpers.h"
#include "engine/services/text/NumberHelpers.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Desktop.h"

#include <cmath>
#include <cstring>

namespace {
// The text is a Pascal string: the first byte is the length and the characters follow, so no
// terminating zero is needed.
std::string TextOf(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Copies the bytes out rather than casting the pointer, so the offset need not be aligned for T.
template <typename T> T At(const TypedValue& value, int offset) {
    T x;
    std::memcpy(&x, reinterpret_cast<const uint8_t*>(&value) + offset, sizeof x);
    return x;
}

// The variable's name of an active object, else the object's own name.
std::string ObjectNameOf(Handle object, bool byVariable) {
    auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(object));
    // The type test must come before the cast, because variableName belongs to the active object's
    // layout. Any other type answers with its own name even when byVariable is set.
    if (byVariable && header->type == kActiveObjectType)
        return TextOf(reinterpret_cast<ActiveObjectRecord*>(header)->variableName);
    return TextOf(header->name);
}

// Local form coordinates to global ones through the window's place.
win32::RECT GlobalRect(DialogContext* dialog, const Rect& local) {
    Rect global{};
    if (dialog->form.window) GetWindowRectGlobal(dialog->form.window, &global);
    // Subtracting the port's origin allows for a port whose coordinates do not start at 0: with
    // the window at global left 100 and portRect.left 20, dx is 80 and local 30 becomes 110.
    // Without a window both shifts are 0 and the local rectangle comes back unchanged.
    const int dx = global.left - (dialog->form.window ? dialog->form.window->portRect.left : 0);
    const int dy = global.top - (dialog->form.window ? dialog->form.window->portRect.top : 0);
    return win32::RECT{local.left + dx, local.top + dy, local.right + dx, local.bottom + dy};
}

// The lines a list shows from an item on: the item, its siblings and the
// children of the expanded ones, joined by returns.
// The shown lines joined by CR, each line counted even when its text is
// empty (an item procedure draws it).
void AppendShownLines(HierItem item, std::string* lines, bool* first) {
    // Siblings are walked by the loop, children by recursion. The recursion shares `first`, so a
    // return goes before every line but the very first: an expanded A with child B, followed by C,
    // gives "A\rB\rC". An empty string could not serve as that test, since the first line's text
    // may itself be empty.
    for (; item; item = HierItemPtr(item)->next) {
        if (!*first) *lines += '\r';
        *first = false;
        *lines += TextOf(HierItemPtr(item)->text);
        if (HierItemPtr(item)->expanded) AppendShownLines(HierItemPtr(item)->firstChild, lines, first);
    }
}

} // namespace

void MirrorDialogForResponder(DialogContext* dialog, win32::EngineDialog* view) {
    view->name = TextOf(dialog->dialogName);
    view->window = dialog->form.window ? TbxWindowReference(dialog->form.window) : 0;
    // Variables are numbered from 1, and a number without a record is skipped.
    for (int16_t i = 1; i <= dialog->variableCount; ++i) {
        Handle record = VariableRecordAt(dialog->variableTable, dialog->variableCount, i);
        if (!record) continue;
        const uint8_t* p = TbxDeref(record);
        // The name is cut to 31 characters. It is the key for all the view's maps, so the later
        // lookups by name depend on it.
        std::string name(reinterpret_cast<const char*>(p + 1), std::min<uint8_t>(p[0], 31));
        uint16_t flags;
        std::memcpy(&flags, p + kVariableFlags, 2);
        // The top bit of the flags means disabled, hence the negation.
        view->enabled[name] = !(flags & 0x8000);
        TypedValue value{};
        GetDialogValue(dialog, name.c_str(), &value);
        switch (value.type) {
        case kTextValue:
        case kStringValue: {
            uint8_t text[256];
            GetDialogText(dialog, name.c_str(), text);
            view->texts[name] = TextOf(text);
            break;
        }
        case kTextArray:
        case kStringArray: {
            std::string joined;
            // Elements also count from 1. The separator depends on n, not on the text so far, so
            // empty elements keep their line.
            for (int32_t n = 1; n <= ArraySize(&value); ++n) {
                uint8_t text[256];
                if (value.type == kTextArray) GetTextElementAsPString(&value, n, text, 255);
                else GetStringElement(&value, n, text, 255);
                if (n > 1) joined += '\r';
                joined += TextOf(text);
            }
            view->texts[name] = joined;
            view->numbers[name] = At<int16_t>(value, kValueArrayCurrent);
            break;
        }
        // A long may be a reference to a live list. If no list answers to it, the case falls
        // through and the value is shown as a plain number.
        case kLongValue:
            // A live list shows its lines and its selected line.
            if (HierList* list = HierListFromRef(GetDialogNumber(dialog, name.c_str()))) {
                std::string lines;
                bool first = true;
                AppendShownLines(list->firstItem, &lines, &first);
                view->texts[name] = lines;
                view->numbers[name] = list->selectedLine;
                break;
            }
            [[fallthrough]];
        case kRealValue:
        case kTimeValue:
            view->numbers[name] = value.type == kTimeValue ? GetDialogTime(dialog, name.c_str())
                                                           : GetDialogNumber(dialog, name.c_str());
            break;
        case kDateValue: {
            DateRecord date{};
            std::memcpy(&date, value.payload, 6);
            double days = 0;
            DateToDayNumber(&date, &days);
            view->numbers[name] = int32_t(days);
            break;
        }
        default:
            // Arrays of other types show just their current element's number, without texts.
            if (IsArrayValueType(value.type)) view->numbers[name] = At<int16_t>(value, kValueArrayCurrent);
            break;
        }
    }
    // The text being entered shows its selected range.
    if (dialog->form.entryText && dialog->form.entryObject) {
        std::string name = ObjectNameOf(dialog->form.entryObject, true);
        if (name.empty()) name = ObjectNameOf(dialog->form.entryObject, false);
        const TERec* text = reinterpret_cast<const TERec*>(TbxDeref(dialog->form.entryText));
        if (!name.empty() && text) view->selections[name] = {text->selStart, text->selEnd};
    }
    // Returning true continues the walk, so skipped objects do not end it. Objects are appended to
    // a list, so several may share one name.
    ForEachDialogObject(dialog, [&](Handle object) {
        auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(object));
        if (header->hidden || header->rect.right < 0) return true;
        std::string name = ObjectNameOf(object, true);
        if (name.empty()) name = ObjectNameOf(object, false);
        if (!name.empty()) view->objects.emplace_back(name, GlobalRect(dialog, header->rect));
        return true;
    });
}

namespace {
// The changes the responder made go back through the setters, so the
// window shows them.
void TakeChanges(DialogContext* dialog, const win32::EngineDialog& before, const win32::EngineDialog& after) {
    // Only entries that are new or differ from the `before` copy are written, so untouched
    // variables never pass through a setter.
    BeginDialogUpdate(dialog);
    for (const auto& [name, text] : after.texts) {
        auto old = before.texts.find(name);
        if (old != before.texts.end() && old->second == text) continue;
        TypedValue value{};
        GetDialogValue(dialog, name.c_str(), &value);
        // An array's text is its joined elements, made for display, so an edit to it is not
        // written back. Its number still is, in the next loop.
        if (value.type == kTextArray || value.type == kStringArray) continue;
        // The length must fit one byte: a text of 300 characters keeps its first 255.
        uint8_t p[256] = {uint8_t(std::min<size_t>(text.size(), 255))};
        std::memcpy(p + 1, text.data(), p[0]);
        SetDialogText(dialog, name.c_str(), p);
    }
    for (const auto& [name, number] : after.numbers) {
        auto old = before.numbers.find(name);
        if (old != before.numbers.end() && old->second == number) continue;
        // A live list's number is its selected line: the line is selected,
        // the variable keeps the list. (An array's number is its selected
        // element, whatever list shares that number.)
        TypedValue held{};
        GetDialogValue(dialog, name.c_str(), &held);
        HierList* list = held.type == kLongValue ? HierListFromRef(GetDialogNumber(dialog, name.c_str())) : nullptr;
        if (list) {
            HierItem item = FindListItemAtPosition(list, int32_t(number));
            // Cleared first, so a number that matches no line leaves the list with nothing
            // selected.
            list->selectedLine = 0;
            if (item) SelectHierListItem(list, item, false, -1);
            continue;
        }
        SetDialogNumber(dialog, name.c_str(), number);
    }
    EndDialogUpdate(dialog);
}

// The first visible, enabled object of the name (object or variable name).
bool FindClickTarget(DialogContext* dialog, const std::string& answer, const win32::EngineDialog& view,
                     win32::RECT* where, Handle* target) {
    bool found = false;
    ForEachDialogObject(dialog, [&](Handle object) {
        auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(object));
        const std::string variable = ObjectNameOf(object, true), own = ObjectNameOf(object, false);
        if (variable != answer && own != answer) return true;
        if (header->hidden || header->rect.right < 0) return true;
        // A variable that does not exist is enabled.
        auto state = view.enabled.find(variable);
        // Enabled state is kept by variable name, so an active object matched by its own name is
        // still judged by its variable.
        if (header->type == kActiveObjectType && state != view.enabled.end() && !state->second) return true;
        *where = GlobalRect(dialog, header->rect);
        *target = object;
        found = true;
        return false;
    });
    return found;
}
} // namespace

bool DialogScreenRun::Ask() {
    if (win32::PersonAtScreen()) {
        // A person answers: the dialog waits a tick for what they do, while
        // the other processes run.
        if (CurrentProcessNumber) DelayProcess(CurrentProcessNumber, 1);
        YieldProcess();
        return true;
    }
    win32::DialogResponder* responder = win32::GetDialogResponder();
    win32::EngineDialog view;
    MirrorDialogForResponder(dialog_, &view);
    // The counter lives in the dialog, not in this run. With a limit of 64, the 64th ask still
    // goes through and the 65th returns false.
    if (!responder || ++dialog_->responderAsks > kDialogResponderAsks) return false;
    // The responder edits `view` in place, so this copy is the baseline for finding changes. The
    // click target is also judged by the enabled states in it.
    const win32::EngineDialog shown = view;
    std::string answer = responder->AnswerEngineDialog(&view);
    // Changes are taken before the answer is looked at, so they are kept even when an empty or
    // unknown name then cancels the run.
    TakeChanges(dialog_, shown, view);
    if (view.runOnEvents) return true;
    if (answer.empty()) return false;
    win32::RECT target{};
    if (!FindClickTarget(dialog_, answer, shown, &target, &pendingObject_)) return false;
    ToolboxEvent click{};
    // The click lands in the middle of the object: left 100 and right 180 give 140.
    click.where.h = int16_t((target.left + target.right) / 2);
    click.where.v = int16_t((target.top + target.bottom) / 2);
    EventQueueSetMouse(click.where);
    click.kind = kMouseDown;
    EventQueuePost(click);
    click.kind = kMouseUp;
    click.modifiers = kButtonUp;
    EventQueuePost(click);
    pending_ = answer;
    return true;
}

// pending_ is still set only if AfterEvent has not seen the release. The mask limits the take to
// mouse-up events.
DialogScreenRun::~DialogScreenRun() {
    if (pending_.empty()) return;
    ToolboxEvent up{};
    EventQueueTake(int16_t(1 << kMouseUp), &up, true);
}

// endingName receives a Pascal string and needs room for 32 bytes, the length and up to 31
// characters.
uint8_t DialogScreenRun::AfterEvent(const ToolboxEvent& event, uint8_t* endingName) {
    if (event.kind != kMouseUp || pending_.empty()) return 0;
    std::string name = pending_.substr(0, 31);
    // Cleared before the checks below, so the destructor does not take a second release.
    pending_.clear();
    // The form has already ended entry or named an object itself, and that result stands.
    if (dialog_->form.endOfEntry || dialog_->form.currentObjectName[0]) return 0;
    endingName[0] = uint8_t(name.size());
    std::memcpy(endingName + 1, name.data(), name.size());
    std::memcpy(dialog_->form.currentObjectName, endingName, name.size() + 1);
    auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(pendingObject_));
    if (header->type == kActiveObjectType) {
        const uint8_t action = reinterpret_cast<ActiveObjectRecord*>(header)->optionBytes[0];
        // Actions 1 to 6 end the entry and 1 alone marks it cancelled. With any other action the
        // object is still named and 1 is returned, but endOfEntry stays 0.
        if (action >= 1 && action <= 6) {
            dialog_->form.endOfEntry = 1;
            dialog_->form.cancelled = action == 1;
            dialog_->form.closingAction = action;
        }
    }
    return 1;
}

// Pairs with a null name or text are left out. No responder counts as an empty answer, which gives
// false just as "bCancel" does. Edits the responder makes to the view are dropped.
bool AskPlainAlert(const char* name, const char* const* textNames, const uint8_t* const* texts, int count) {
    win32::EngineDialog view;
    view.name = name;
    for (int i = 0; i < count; ++i)
        if (textNames[i] && texts[i]) view.texts[textNames[i]] = TextOf(texts[i]);
    win32::DialogResponder* responder = win32::GetDialogResponder();
    const std::string answer = responder ? responder->AnswerEngineDialog(&view) : std::string();
    return !answer.empty() && answer != "bCancel";
}

DialogDragInfo CurrentDialogDragSource(DialogContext* dialog) {
    DialogDragInfo info{};
    // The source the process saved when the drag began.
    const DragDescription* source = CurrentDragDescription();
    // The row counts if the drag has a source object or a source process; otherwise the element is
    // -1.
    info.element = source->sourceObject || source->sourceProcess ? source->sourceRow : -1;
    // Without a source object, sameDialog stays false and the variable name empty, as the zeroed
    // info left them.
    if (!source->sourceObject) return info;
    ForEachDialogObject(dialog, [&](Handle object) {
        if (object != source->sourceObject) return true;
        info.sameDialog = true;
        auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(object));
        if (header->type == kActiveObjectType)
            std::memcpy(info.variableName, reinterpret_cast<ActiveObjectRecord*>(header)->variableName, 32);
        return false;
    });
    return info;
}
