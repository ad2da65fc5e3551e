/*
 * Dispatches numbered requests from plug-ins to the handlers that serve them and holds the plug-in
 * host's state. A table with one slot per selector is built from ranges on first use and kept for
 * the whole run. The entry makes the selector positive, finds its slot, runs the handler on the
 * caller's block and puts back the engine state it saved. A slot without a handler is refused with
 * -1. Resetting the host state releases what it refers to before the fresh state takes its place,
 * and leaves the table alone.
 */
#include "engine/plugins/PluginCallback.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/LogFile.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/plugins/PluginHost.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/plugins/PluginHost.h"
#include "engine/plugins/Selectors.h"
#include "engine/util/UtilState.h"

#include <array>
#include <initializer_list>

void RefuseEngineSelector(int16_t, EngineCallbackBlock* block) { block->result = -1; }

namespace {

PluginHostState gPluginHost;

// A closed range of selectors.
struct Span {
    int16_t first, last;
    // Implicit on purpose of the lists below: a bare 51 stands for the range 51 to 51, while {1,
    // 18} picks the other constructor.
    Span(int first_) : first(int16_t(first_)), last(int16_t(first_)) {}
    Span(int first_, int last_) : first(int16_t(first_)), last(int16_t(last_)) {}
};

// --- Requests the entry answers itself ---

void AcceptWithoutEffect(int16_t, EngineCallbackBlock*) {}
void SetFirstFlagWord(int16_t, EngineCallbackBlock*) { gPluginHost.firstFlagWord = 1; }
void SetSecondFlagWord(int16_t selector, EngineCallbackBlock*) {
    gPluginHost.secondFlagWord = selector == 107 ? 1 : 0;
}
void AnswerOne(int16_t, EngineCallbackBlock* block) { block->long1.Set(1); }
void ClearHandle(int16_t, EngineCallbackBlock* block) { block->handle.Set(0); }
// Kept for callers of a request that no longer exists: refused with the
// figure they expect in `long2`.
void RefuseWithLimit(int16_t, EngineCallbackBlock* block) {
    block->result = -1;
    block->long2.Set(10000);
}

struct Route {
    EngineSelectorHandler handler = nullptr;
    // Chosen by selector, not by handler: 52 to 55 are held while 58 to 59 and 56 are decided by
    // their own entries in the held list.
    bool held = false;
};

using RouteTable = std::array<Route, kLastEngineSelector + 1>;

// Writes over whatever a slot held, so for a selector named twice the later call wins.
void Assign(RouteTable& table, EngineSelectorHandler handler, std::initializer_list<Span> spans) {
    for (Span s : spans)
        for (int n = s.first; n <= s.last; ++n) table[size_t(n)].handler = handler;
}

RouteTable BuildRoutes() {
    // Slots no list names, 0 and 98 among them, keep a null handler.
    RouteTable t{};
    Assign(t, HandleRecordSelector,
           {{1, 18}, {26, 29}, {40, 44}, 51, {73, 76}, 96, 106, 128, 146, 150, 151, 166,
            {301, 303}, {349, 356}, 382, 383, 412, 413, 504, 510});
    Assign(t, HandleVariableSelector,
           {19, 20, 30, 31, 47, 60, 61, {82, 84}, {116, 118}, 125, 126, 156, 157, 162, 185,
            {389, 391}, 401, 404, 424, 438, 442, {505, 509}, 513, 514, 518});
    Assign(t, HandleEngineDialogSelector,
           {{200, 219}, {221, 253}, {258, 263}, 308, 309, {327, 333}, {336, 341}, {358, 360}, 381,
            385, {393, 399}, {405, 407}, 409, 410, 416, 428, {515, 517}, 528, 529});
    // Must follow the dialog list: 249 and 250 also lie in its range 221 to 253, and this call
    // takes them back.
    Assign(t, HandleAlertSelector, {249, 250});
    Assign(t, HandleFieldChooserSelector, {48, 49, 50, 131});
    Assign(t, HandleMethodTransferSelector, {{386, 388}});
    Assign(t, HandleResourceSelector,
           {{310, 326}, 334, {342, 343}, {346, 348}, 384, 392, 417});
    Assign(t, GetPluginCodeResourceSelector, {169});
    Assign(t, HandleProcessSelector,
           {21, 22, 24, 25, 57, {70, 72}, {85, 95}, 97, {121, 124}, 132, 133, {135, 144},
            147, 148, 149, 152, 158, 160, 165, {181, 184}, 255, 361, 414});
    Assign(t, HandleEngineServiceSelector,
           {56, 69, 79, 80, 81, 104, 105, 113, 114, 115, 120, 130, 134, 159, 163, 164,
            254, 256, 257, 264, {305, 307}, 335, 357, 400, 402, 403, 411, 418, 419, 421, 422, 425,
            426, 427, 432, 519, 521, 523});
    Assign(t, HandleWindowServiceSelector,
           {23, 46, {64, 68}, 77, 112, 145, 153, 161, 168, {170, 180}, 220, 300, 304, 379, 380, 408,
            420, {433, 434}, 437, 511, 512, 524, 525});
    Assign(t, HandleWatchAndColumnSelector, {{500, 503}});
    Assign(t, HandleReportSelector, {520, 522, 526, 527, 530});
    Assign(t, HandleHotLinkSelector, {{52, 55}, 58, 59, 62, 63, 78});
    // Served by the entry itself.
    Assign(t, SetFirstFlagWord, {39});
    Assign(t, SetSecondFlagWord, {107, 108});
    Assign(t, AnswerOne, {45});
    Assign(t, RefuseWithLimit, {119});
    Assign(t, ClearHandle, {129});
    Assign(t, AcceptWithoutEffect, {154, 155, 344, 345, 415, 439, 441});
    Assign(t, RefuseEngineSelector, {100, 101, 127, 423, 435, 436});
    // Records, selections and variables wait while the process holds callbacks.
    for (Span s : {Span(1, 8), Span(13, 22), Span(24, 31), Span(40, 44), Span(46, 49), Span(51, 55),
                   Span(57, 59), Span(61, 63), Span(73, 76), Span(125, 126), Span(166)})
        for (int n = s.first; n <= s.last; ++n) t[size_t(n)].held = true;
    return t;
}

RouteTable& Routes() {
    // Built at the first call; later calls share the same table, so a swapped handler stays until
    // it is swapped back.
    static RouteTable table = BuildRoutes();
    return table;
}

} // namespace

EngineSelectorHandler EngineSelectorHandlerOf(int16_t selector) {
    // Slot 0 exists only so that a selector can index the array directly; 0 is turned away here.
    return selector >= 1 && selector <= kLastEngineSelector ? Routes()[size_t(selector)].handler
                                                            : nullptr;
}

bool IsSelectorHeld(int16_t selector) {
    return selector >= 1 && selector <= kLastEngineSelector && Routes()[size_t(selector)].held;
}

EngineSelectorHandler SwapEngineSelectorHandler(int16_t selector, EngineSelectorHandler handler) {
    if (selector < 1 || selector > kLastEngineSelector) return nullptr;
    EngineSelectorHandler previous = Routes()[size_t(selector)].handler;
    // Only the handler changes. The slot's `held` mark stays, so a replacement is skipped under a
    // callback hold just as the original was. A null handler makes the selector answer -1.
    Routes()[size_t(selector)].handler = handler;
    return previous;
}

PluginHostState& GetPluginHostState() { return gPluginHost; }
// The calls before the assignment work on the old state, so they must run while its records still
// exist. Pointers into the plug-in table are stale afterwards.
void ResetPluginHostState() {
    DiscardExternalWindows();
    DisposeHotLinkEntries();
    CallingPluginId = 0;
    RemovePluginsMenu();
    // Plug-ins still loaded are told they end, as a close tells them, so
    // what they keep (the chart component's globals among it) goes too.
    ShutDownPlugins();
    gPluginHost = PluginHostState{};
    NoteRoutineTablesChanged();
}

extern "C" void PluginCallback(int16_t selector, void* rawBlock) {
    // Without a block there is nowhere to answer, so nothing is changed at all.
    if (!rawBlock) return;
    auto* block = static_cast<EngineCallbackBlock*>(rawBlock);
    // -32768 has no positive twin: it falls outside the table like 0.
    if (selector < 0) selector = selector == INT16_MIN ? 0 : int16_t(-selector);
    block->realFormat = 1;
    const int32_t depth = RecordIODepth();
    // While some process holds the log the handler starts from depth 0; the caller's depth comes
    // back below.
    if (gLog.holderProcess > 0) SetRecordIODepth(0);
    block->result = 0;
    const uint8_t gate = gUtil.ReserveReleaseAllowed;

    EngineSelectorHandler handler = EngineSelectorHandlerOf(selector);
    if (!handler) {
        block->result = -1;
    } else {
        const ProcessRecord* process = CurrentProcessRecord();
        // A held request leaves `result` at 0, so the caller sees success although no handler ran.
        if (!(IsSelectorHeld(selector) && process && process->callbackHold)) handler(selector, block);
    }

    // Reached on every path past the null check, refused and held requests included.
    SetRecordIODepth(depth);
    LastError = 0;
    gUtil.ReserveReleaseAllowed = gate;
}
