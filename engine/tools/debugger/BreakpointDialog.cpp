// The breakpoint properties dialog: the engine form "BreakPoint" over one
// breakpoint of the debugger state. The condition is normalised (read back
// from its tokens) each time the dialog comes back without ending, and
// Cancel gives the breakpoint back the condition it had at opening.
#include "engine/tools/debugger/DebuggerWindows.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/DebuggerState.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>

namespace {

// Holds the breakpoint's id rather than a pointer, and each hook looks the entry up again, so a
// breakpoint that has gone makes the hook return without touching it.
class BreakpointDialog : public EngineDialog {
public:
    BreakpointDialog(int32_t id, bool lock) : EngineDialog("BreakPoint"), id_(id), lock_(lock) {}

    BreakpointEntry* Breakpoint() {
        DebuggerState* state = GetDebuggerState();
        return state ? state->FindBreakpoint(id_) : nullptr;
    }

    void WillOpen() override {
        BreakpointEntry* breakpoint = Breakpoint();
        if (!breakpoint || !context) return;
        uint8_t location[256] = {0};
        breakpoint->GetDisplayName(location, 255);
        SetDialogText(context, "vLocation", location);
        breakpoint->GetConditionText(opening_, 255);
        SetDialogText(context, "vCondition", opening_);
        SetDialogNumber(context, "vSkipCount", breakpoint->skipCount);
        if (lock_) {
            SetDialogNumber(context, "cBreakv5", 0);
            SetDialogVariableEnabled(context, "cBreakv5", 0);
        }
    }

    void InitValues() override {
        BreakpointEntry* breakpoint = Breakpoint();
        if (!breakpoint || !context) return;
        SetDialogNumber(context, "bDisabled", breakpoint->disabled ? 1 : 0);
        if (!breakpoint->stored && !lock_) SetDialogNumber(context, "cBreakv5", 1);
        if (lock_) SetDialogVariableEnabled(context, "cBreakv5", 0);
        if (breakpoint->stored) SetDialogNumber(context, "cBreakv6", 1);
    }

    // Returns 1 only after the entries have been accepted and written. With *endOfEntry zero the
    // condition and skip count are tidied and shown again; a cancel also gives 0.
    int32_t HandleEndObject(int16_t, const uint8_t*, uint8_t cancelled, uint8_t* endOfEntry) override {
        BreakpointEntry* breakpoint = Breakpoint();
        if (!breakpoint || !context) return 0;
        if (!*endOfEntry) {
            SetDialogNumber(context, "vSkipCount", SkipCount());
            Normalise(breakpoint);
            return 0;
        }
        // Only the condition needs putting back: the disabled state, the stored choice and the
        // skip count are not written to the breakpoint before the accepting path below.
        if (cancelled) {
            uint8_t text[256];
            // opening_ is a Pascal string, so its length byte is copied along with the text: a
            // condition of 5 characters takes 6 bytes.
            std::memcpy(text, opening_, size_t(opening_[0]) + 1);
            int32_t length = text[0];
            breakpoint->SetCondition(text + 1, &length, 255);
            return 0;
        }
        Normalise(breakpoint);
        DebuggerState* state = GetDebuggerState();
        // The toggle flips whatever state there is, so it is called only when the box and the
        // breakpoint differ.
        if ((GetDialogNumber(context, "bDisabled") != 0) != (breakpoint->disabled != 0)) state->ToggleBreakpoint(id_);
        // The entry is looked up again after the toggle, and nothing more is written if the id no
        // longer finds one.
        breakpoint = Breakpoint();
        if (!breakpoint) return 0;
        // With the lock, a temporary choice is not taken.
        const bool stored = GetDialogNumber(context, "cBreakv6") == 1;
        if (stored || !lock_) breakpoint->stored = stored ? 1 : 0;
        breakpoint->SetSkipCount(SkipCount());
        state->RefreshBreakpoints();
        return 1;
    }

private:
    int16_t SkipCount() {
        // Clamped while still 32 bits wide. Narrowed first, a typed 70000 would turn into 4464.
        return int16_t(std::clamp<int32_t>(GetDialogNumber(context, "vSkipCount"), 0, kSkipCountLimit));
    }
    // The typed condition becomes the breakpoint's and is shown as it reads
    // back from its tokens.
    void Normalise(BreakpointEntry* breakpoint) {
        uint8_t text[256] = {0};
        GetDialogText(context, "vCondition", text);
        int32_t length = text[0];
        // The text and its length go in and come back through the same buffer. When the condition
        // is refused, the dialog keeps what was typed.
        if (!breakpoint->SetCondition(text + 1, &length, 255)) return;
        text[0] = uint8_t(std::clamp<int32_t>(length, 0, 255));
        SetDialogText(context, "vCondition", text);
    }

    int32_t id_;
    bool lock_;
    // Filled in WillOpen and left alone afterwards, however often the condition is normalised.
    uint8_t opening_[256] = {0};
};

} // namespace

bool EditBreakpoint(int32_t id, bool lock) {
    DebuggerState* state = GetDebuggerState();
    if (!state || !state->FindBreakpoint(id)) return false;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    bool confirmed = false;
    {
        // The inner block destroys the dialog before the caller's port is set again.
        BreakpointDialog dialog(id, lock);
        confirmed = dialog.OpenAndRun() == 1;
    }
    if (port) TbxSetPort(port);
    return confirmed;
}
