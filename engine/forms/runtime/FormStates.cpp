// Live forms by reference number, and what a running method reads of the
// form it runs for. A method carries its form in the 32-bit context value of
// its frame, so the form goes there as a number from this table, never as a
// cut address; the method event code travels in the frame's second context
// byte.
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/forms/runtime/FormState.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/util/memory/Bits.h"

#include <vector>

namespace {

// Slot n - 1 holds the form of reference n; a released slot is reused.
std::vector<FormState*>& Registry() {
    static std::vector<FormState*> forms;
    return forms;
}

FormState* FormOfFrame(const ExecutionFrame* context) {
    return context ? FormStateFromReference(context->contextLong) : nullptr;
}

} // namespace

int32_t FormStateReference(FormState* form) {
    if (!form) return 0;
    std::vector<FormState*>& forms = Registry();
    size_t free = forms.size();
    for (size_t i = 0; i < forms.size(); ++i) {
        if (forms[i] == form) return int32_t(i + 1);
        if (!forms[i] && free == forms.size()) free = i;
    }
    if (free == forms.size()) forms.push_back(form);
    else forms[free] = form;
    return int32_t(free + 1);
}

FormState* FormStateFromReference(int32_t reference) {
    std::vector<FormState*>& forms = Registry();
    if (reference < 1 || size_t(reference) > forms.size()) return nullptr;
    return forms[size_t(reference - 1)];
}

void ReleaseFormStateReference(FormState* form) {
    for (FormState*& slot : Registry())
        if (slot == form) slot = nullptr;
}

int16_t MethodPhaseCode(const ExecutionFrame* context) {
    return FormOfFrame(context) ? int16_t(context->secondContextByte) : 0;
}

// No form event of these forms runs a method as phase 23.
uint8_t ProcessPhase23Flag() { return 0; }

bool IsTableBeingEntered(int16_t table) {
    const ProcessRecord* process = CurrentProcessRecord();
    return process && BitSetContains(process->busyTables, table, int16_t(sizeof process->busyTables));
}

int16_t ListFormTableInUse(const ExecutionFrame* context) {
    const FormState* form = FormOfFrame(context);
    return form && form->listForm ? int16_t(form->tableNumber) : 0;
}

void MarkFormInUseForRedraw(ExecutionFrame* context, void* window) {
    FormState* form = FormOfFrame(context);
    if (form && form->window == window) form->updatePending = 1;
}
