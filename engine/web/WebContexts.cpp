#include "engine/web/WebContexts.h"

#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"

#include <cstdint>
#include <list>

namespace {

// One method call handed over and not yet given back. The records live in
// a list, never on the caller's stack: the caller waits on `pending` and the
// context clears it, and either side may be ended while the other still
// holds the record.
struct HandedCall {
    int16_t caller = 0;
    int32_t callerSerial = 0;
    int16_t context = 0;
    int32_t contextSerial = 0;
    // 1 while the caller waits; the context clears it when the method is done.
    int16_t pending = 1;
    int16_t error = 0;
    // Set when the context began the method: from then on the caller's
    // values are in use until it is done.
    bool started = false;
    // What the context's request held before the call took its place.
    int16_t savedPostedCount = 0;
    Handle savedPostedValues = 0;
};

struct WebHandOffState {
    std::list<HandedCall> calls;
};
WebHandOffState gHandOffs;

// The ticks between two looks at a context that is not ready for the call
// yet, or that may have ended or dropped the call while the caller waits.
constexpr int32_t kRecheckTicks = 6;

// Process n while it is the web context it was (the same serial number when
// one is given).
ProcessRecord* LiveContext(int16_t n, int32_t serial) {
    ProcessRecord* record = n > 0 ? GetProcessRecord(n) : nullptr;
    if (!record || record->released || !record->webRequest.IsContextProcess) return nullptr;
    return serial == 0 || record->serialNumber == serial ? record : nullptr;
}

bool CallerLives(const HandedCall& call) {
    const ProcessRecord* record = GetProcessRecord(call.caller);
    return record && !record->released && record->serialNumber == call.callerSerial;
}

// The call the context has in hand and has not given back.
HandedCall* CallServedBy(const ProcessRecord* context) {
    for (HandedCall& call : gHandOffs.calls)
        if (call.pending && call.context == context->processNumber && call.contextSerial == context->serialNumber)
            return &call;
    return nullptr;
}

void Forget(const HandedCall* done) {
    gHandOffs.calls.remove_if([done](const HandedCall& call) { return &call == done; });
}

// Sleeps the running process for the ticks, or until the word is 0 when one
// is given.
void WaitAWhile(int16_t* word) {
    const int16_t self = GetCurrentProcessNumber();
    SetProcessWaitWord(word);
    DelayProcess(self, kRecheckTicks);
    YieldProcess();
    SetProcessWaitWord(nullptr);
    DelayProcess(self, 0);
}

// The context's form waits for a request and nobody has handed it one.
bool ReadyForCall(const ProcessRecord* context) {
    const WebRequestState& web = context->webRequest;
    return web.WaitingForRequest && web.WaitWord == 1 && !web.RequestTaken && !CallServedBy(context);
}

// Puts the context's own request values back when they still hold the call's.
void GiveBackRequestValues(ProcessRecord* context, const HandedCall& call, Handle parameters) {
    WebRequestState& web = context->webRequest;
    if (web.PostedValues != parameters) return;
    web.PostedValues = call.savedPostedValues;
    web.PostedCount = call.savedPostedCount;
}

} // namespace

bool MethodCallGoesToWebContext() {
    const ProcessRecord* self = CurrentProcessRecord();
    if (!self) return false;
    const WebRequestState& web = self->webRequest;
    if (!web.IsWebProcess || web.IsContextProcess || web.RanMethod) return false;
    if (web.ContextProcess <= 0 || web.ContextProcess > INT16_MAX) return false;
    const int16_t context = int16_t(web.ContextProcess);
    return context != GetCurrentProcessNumber() && LiveContext(context, 0);
}

int16_t HandMethodCallToWebContext(int16_t method, int16_t count, Handle parameters) {
    ProcessRecord* self = CurrentProcessRecord();
    if (!self) return -1;
    const int16_t number = int16_t(self->webRequest.ContextProcess);
    ProcessRecord* context = LiveContext(number, 0);
    if (!context || number == GetCurrentProcessNumber()) return -1;
    const int32_t serial = context->serialNumber;

    // The context takes a request only while its form waits for one.
    while (!ReadyForCall(context)) {
        WaitAWhile(nullptr);
        context = LiveContext(number, serial);
        if (!context || self->abort) return -1;
    }

    HandedCall& call = gHandOffs.calls.emplace_back();
    call.caller = GetCurrentProcessNumber();
    call.callerSerial = self->serialNumber;
    call.context = number;
    call.contextSerial = serial;
    WebRequestState& web = context->webRequest;
    call.savedPostedCount = web.PostedCount;
    call.savedPostedValues = web.PostedValues;
    web.RequestKind = kHandedMethodCall;
    web.RequestedMethod = method;
    web.PostedCount = count;
    web.PostedValues = parameters;
    if (!SetProcessWaitWordValue(number, 0, &web.WaitWord)) web.WaitWord = 0;

    int16_t result = -1;
    for (;;) {
        WaitAWhile(&call.pending);
        if (!call.pending) {
            result = call.error;
            break;
        }
        context = LiveContext(number, serial);
        if (!context) break; // ended, the call run or not: its values are the caller's again
        if (call.started) continue;
        // Not begun: still the request the context's form is about to take,
        // unless the context went another way (its connection closed, the
        // context ended) or the caller is told to stop.
        const WebRequestState& now = context->webRequest;
        const bool queued = now.WaitingForRequest && now.RequestKind == kHandedMethodCall;
        if (queued && !self->abort) continue;
        GiveBackRequestValues(context, call, parameters);
        if (queued) {
            context->webRequest.RequestKind = 0;
            context->webRequest.WaitWord = 1;
        }
        break;
    }
    Forget(&call);
    return result;
}

void FinishHandedMethodCall(int16_t error) {
    ProcessRecord* self = CurrentProcessRecord();
    HandedCall* call = self ? CallServedBy(self) : nullptr;
    if (!call) return;
    self->webRequest.PostedValues = call->savedPostedValues;
    self->webRequest.PostedCount = call->savedPostedCount;
    if (!CallerLives(*call)) {
        Forget(call);
        return;
    }
    call->error = error;
    call->pending = 0;
}

HandedMethodCallScope::HandedMethodCallScope(int16_t kind) : kind_(kind) {
    const ProcessRecord* self = CurrentProcessRecord();
    if (kind == kHandedMethodCall && self)
        if (HandedCall* call = CallServedBy(self)) call->started = true;
}

HandedMethodCallScope::~HandedMethodCallScope() {
    if (kind_ == kHandedMethodCall) FinishHandedMethodCall(LastError);
}

void ResetWebContextHandOffs() { gHandOffs = WebHandOffState{}; }
