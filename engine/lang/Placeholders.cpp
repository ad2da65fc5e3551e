#include "engine/lang/Placeholders.h"

#include "engine/lang/Errors.h"
#include "engine/util/memory/MemoryWrappers.h"

#include "engine/app/Placeholders.h"
#include "engine/db/Placeholders.h"
#include "engine/db/Structure.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Variables.h"
#include "engine/plugins/Placeholders.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/tools/admin/Placeholders.h"
#include "engine/lang/Scheduler.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

// Placeholder until compiled code can be loaded: no callback, nothing in use.
CompiledCodeManager& GetCompiledCodeManager() {
    static CompiledCodeManager manager{nullptr, 0, 0, nullptr, 0, {0, 0, 0}, nullptr};
    return manager;
}

// Placeholder until the variable areas exist: none.
uint8_t* ProcessVariableBase() {
    return nullptr;
}

// Placeholder until the variable areas exist: none.
uint8_t* InterprocessVariableBase() {
    return nullptr;
}

// Placeholder until windows keep update regions: nothing to add to.
void InvalidateWindowRect(void*, const Rect*) {}


// Placeholder until the structure is read: walks the test tables' definitions.
bool ResolveFieldPath(const int16_t* values, Handle* table, int16_t* field) {
    Handle definition = GetTableDefinition(values[0]);
    int16_t number = values[1];
    for (int16_t i = 0; definition && i <= values[2]; ++i) {
        if (number < 1 || number > FieldCountOf(definition)) return false;
        if (i == values[2]) break;
        const uint8_t* descriptor = FieldDescriptorOf(definition, number);
        if (descriptor[32] != 7) return false;
        std::memcpy(&definition, descriptor + 40, sizeof definition);
        number = values[3 + i];
    }
    if (!definition) return false;
    *table = definition;
    *field = number;
    return true;
}

// --- Running code for the editors and the explorer ---


// --- Field references ---

// Placeholder until field references are made by the tokenizer: the table of
// the definition and no subtable path.
void MakeFieldToken(Handle tableDefinition, int16_t field, CodeToken* token) {
    *token = CodeToken{};
    token->kind = kFieldToken;
    token->field.table = tableDefinition ? TableNumberOf(tableDefinition) : 0;
    token->field.field = field;
}

// Placeholder until the detokenizer exists: the bracketed table name and the
// field's name.
void GetFieldFullName(Handle tableDefinition, int16_t field, uint8_t* out) {
    out[0] = 0;
    if (!tableDefinition) return;
    uint8_t table[256], name[33] = {0};
    GetTableName(TableNumberOf(tableDefinition), table);
    if (field >= 1 && field <= FieldCountOf(tableDefinition)) CopyPString(FieldDescriptorOf(tableDefinition, field), name, 32);
    BuildPString(out, 256, {ShortString(104, 2), table, ShortString(104, 3), name});
}

// --- Globals a language process carries ---

// Placeholders until compiled code runs: all clear.
int16_t CompiledArgumentWord = 0;
int16_t CompiledSelectorWord = 0;
CompiledFrameWords CompiledFrame = {};
void* CompiledProcessBlock = nullptr;
void* CompiledCallbackPointer = nullptr;
int16_t CompiledModeWord = 0;




// --- The event traps, process event queues and window registry ---

void PointTrapA8FDAtSaved() {}

// Placeholder until events are routed to processes: no process handles it.
int16_t DeliverEventToProcess(SwitchWork*) { return 0; }


// Placeholder until update regions exist: the event stays as it is.
void FindWindowNeedingUpdate(ToolboxEvent*) {}

// Placeholder until update delivery exists: not handled here.
bool DeliverUpdateToOwner(SwitchWork*, int16_t) { return false; }

// Placeholder until handlers are posted to processes: the click handler the
// scheduler holds, if any.
bool RunPendingClickHandler() {
    auto handler = gScheduler.clickHandler;
    if (!handler) return false;
    gScheduler.clickHandler = nullptr;
    handler(gScheduler.clickHandlerArgument);
    return true;
}

// Placeholder until handlers are posted to processes: the window handler the
// scheduler holds, if any.
bool RunPendingWindowHandler() {
    auto handler = gScheduler.windowHandler;
    if (!handler) return false;
    gScheduler.windowHandler = nullptr;
    handler(gScheduler.windowHandlerArguments[0], gScheduler.windowHandlerArguments[1]);
    return true;
}

// Placeholder until pending update regions exist: none to free.
void ReleasePendingUpdateRegion(void*) {}

// Placeholder until the event method exists: none is installed.
int32_t SendMemoryShortageEvent() { return 0; }

// Placeholder until modal dialogs run: with no one to answer, item 1 (the
// only button of the engine's notices) is hit.
int16_t RunModalDialogStep(void*) { return 1; }

// --- Services the error reports use ---

// Placeholder until the detokenizer exists: an empty line.
int16_t MakeTextEditOfCode(Handle, Handle, int32_t, Handle* lineText, int32_t* textPosition) {
    *textPosition = 0;
    *lineText = NewHandleNoGrow(0);
    return *lineText ? 0 : memFullErr;
}

// Placeholder until plug-ins are loaded: none.
int16_t FindPluginByBundleId(int32_t) { return 0; }
