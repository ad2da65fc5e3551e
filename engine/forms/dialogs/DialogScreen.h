// How a dialog on the software screen meets the dialog responder, and the
// small parts of opening that tests and fuzzers reach directly.
#pragma once

#include "engine/forms/dialogs/Dialogs.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/DialogResponder.h"

#include <string>

// The number of times a modal run asks the responder before it cancels.
constexpr int kDialogResponderAsks = 64;

// The responder's view of a dialog: the variables as its objects show
// them, the window and the visible objects with their global rectangles.
void MirrorDialogForResponder(DialogContext* dialog, win32::EngineDialog* view);

// One modal run's dealings with the responder.
class DialogScreenRun {
public:
    explicit DialogScreenRun(DialogContext* dialog) : dialog_(dialog) {}
    // A run that ended on the press of an answer's click takes its release
    // too, so it does not reach whatever runs next.
    ~DialogScreenRun();
    DialogScreenRun(const DialogScreenRun&) = delete;
    DialogScreenRun& operator=(const DialogScreenRun&) = delete;
    // The dialog would wait: ask the responder. False cancels the run (no
    // responder, an empty answer, an unknown, hidden or disabled name, too
    // many asks).
    bool Ask();
    // After each event: the posted click of an answer that the form did not
    // turn into an ending names the object itself, as its object event
    // would, and carries out a cancel (1) or accept (2) standard action.
    // Answers whether the run ended so.
    uint8_t AfterEvent(const ToolboxEvent& event, uint8_t* endingName);

private:
    DialogContext* dialog_;
    std::string pending_;
    Handle pendingObject_ = 0;
};

// Whether a value may become a dialog variable: every handle it owns is
// live, holds what the value says it holds and is owned once. The setters
// refuse any other value and leave it to its caller.
bool IsSoundDialogValue(const TypedValue* value);

// The remembered place of a dialog ("x001": top, left, bottom, right as
// big-endian 16-bit words). Fewer than 8 bytes are no place.
bool DecodeDialogPosition(const uint8_t* data, int32_t size, Rect* place);
void EncodeDialogPosition(const Rect& place, uint8_t* data);
bool IsEmptyDialogRect(const Rect& r);
// Where a dialog without a place goes in the client area.
void PlaceDialogRect(int16_t width, int16_t height, const Rect& client, bool toolBar, Rect* place);
// The replacement of "Styl" 804 for an object of that font and size: false
// when the data is shorter than its three settings or the object does not
// match the first.
struct DialogTextStyle {
    int16_t font;
    int16_t size;
    uint8_t style;
};
bool ReadDialogTextStyle(const uint8_t* data, int32_t size, bool alternate, DialogTextStyle* match,
                         DialogTextStyle* replacement);
// The engine's last dialog event (the event that ended the last modal run).
extern ToolboxEvent LastDialogEvent;
// The compiled-code mode the outermost dialog found at its entry.
int16_t GetOuterCompiledMode();

// Every object of the dialog's form, pages from the last down to 0, each
// page's chain in order; the visitor answers false to stop.
template <typename Visit> void ForEachDialogObject(DialogContext* dialog, Visit visit);
#include "engine/forms/model/Forms.h"
template <typename Visit> void ForEachDialogObject(DialogContext* dialog, Visit visit) {
    if (!dialog || !dialog->form.pageContainer) return;
    auto* form = reinterpret_cast<FormRecord*>(TbxDeref(dialog->form.pageContainer));
    if (form->header.type != kFormRecordType || form->lastPage < 0) return;
    for (int16_t page = form->lastPage; page >= 0; --page) {
        form = reinterpret_cast<FormRecord*>(TbxDeref(dialog->form.pageContainer));
        Handle object = form->pages[page].first;
        while (object) {
            Handle next = reinterpret_cast<FormObjectRecord*>(TbxDeref(object))->next;
            if (!visit(object)) return;
            if (object == form->pages[page].last) break;
            object = next;
        }
    }
}
// The source of the drag in progress as a dialog sees it: the dragged
// element, whether it started in this dialog, and the source object's
// variable name.
struct DialogDragInfo {
    int32_t element;
    bool sameDialog;
    uint8_t variableName[32];
};
DialogDragInfo CurrentDialogDragSource(DialogContext* dialog);
