// Web context processes: starting a context, its life (authentication, the
// web connection method, the request loop), the waits and claims through
// which connection processes meet it, and the contexts the application
// starts for a second browser window.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/services/EngineQuit.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Errors.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebReplies.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Random.h"

namespace {

// What a connection process hands to the context process it starts: taken
// by the new process when it first runs.
struct ContextHandOff {
    Handle parameters = 0;
    uint8_t pending = 0;
};
ContextHandOff gHandOff;

// The processes that wait on a context (WaitOnWebContext), each once: a
// context wakes its waiters whenever its state changes, several times a
// request, and most often none waits, so the wake looks through these
// rather than the whole process table. A number stays after its process
// ended in the wait; the wake drops it once its record no longer waits.
std::vector<int16_t> gContextWaiters;

// A waiting connection looks again at least this often, so that a context
// that ended without waking it is noticed.
constexpr int32_t kRecheckTicks = 60;
// How long a connection process waits for another to give a context back.
constexpr int32_t kClaimWaitTicks = 18000;
constexpr int16_t kContextNameItem = 2;
constexpr int32_t kAbortedMethod = -1000;

WebRequestState& Own() { return CurrentProcessRecord()->webRequest; }

// A typed value of text with a copy of the bytes (empty when memory ran
// out).
void SetTextValue(TypedValue* value, const uint8_t* bytes, int32_t length) {
    std::memset(value, 0, sizeof *value);
    value->type = kTextValue;
    Handle text = TbxNewHandle(length > 0 ? length : 0);
    if (text && length > 0) std::memcpy(TbxDeref(text), bytes, size_t(length));
    const int16_t shortLength = int16_t(length > 32767 ? -1 : length);
    std::memcpy(value->payload + kValuePayload - 2, &shortLength, 2);
    std::memcpy(value->payload + kValueTextHandle - 2, &text, sizeof text);
}

// Names the running context "Web Context" and its number, cut to 31.
void NameContext(ProcessRecord* record, int32_t number) {
    uint8_t name[256];
    GetIndexedString(name, 401, kContextNameItem);
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", number);
    uint8_t length = name[0];
    for (int i = 0; i < n && length < 31; ++i) name[++length] = uint8_t(digits[i]);
    name[0] = length > 31 ? 31 : length;
    std::memcpy(record->name, name, name[0] + 1);
}

// Waits on the running process's own word with a delay of `ticks`; whether
// the word was cleared (not the time-out).
bool WaitOnOwnWord(int16_t* word, int32_t ticks) {
    const int16_t self = GetCurrentProcessNumber();
    SetProcessWaitWord(word);
    DelayProcess(self, ticks);
    YieldProcess();
    SetProcessWaitWord(nullptr);
    DelayProcess(self, 0);
    return *word == 0;
}

// The context's request loop: waits for a request on WaitWord (at most the
// context time-out) and serves menu items and method requests; other kinds
// are the shown form's.
void ServeContextRequests() {
    ProcessRecord* record = CurrentProcessRecord();
    const int16_t self = GetCurrentProcessNumber();
    while (!QuittingFlag && !record->abort) {
        WebRequestState& web = record->webRequest;
        web.WaitingForRequest = 1;
        web.RequestTaken = 0;
        web.WaitWord = 1;
        web.ContextBusy = 0;
        WakeWebContextWaiters(self);
        const bool taken = WaitOnOwnWord(&web.WaitWord, web.ContextTimeout);
        web.WaitWord = 0;
        web.WaitingForRequest = 0;
        if (!taken) {
            // Idle for longer than the context time-out.
            record->abort = 1;
            break;
        }
        web.RequestTaken = 1;
        if (record->abort) break;
        web.ContextBusy = 1;
        switch (web.RequestKind) {
        case 1:
            if (web.RequestedMethod > 0) RunWebRequestMethod(1);
            break;
        case 8:
        case 10:
        case 11: RunWebRequestMethod(web.RequestKind); break;
        default: break;
        }
        if (LastError == kAbortedMethod) LastError = 0;
        else if (LastError != 0) record->abort = 1;
    }
    record->webRequest.ContextBusy = 0;
}

// The end of a context: nothing may find it any more and nothing waits on
// it; the credentials it kept are wiped.
void FinishContext(ProcessRecord* record) {
    WebRequestState& web = record->webRequest;
    if (web.CompiledCodeTold) NotifyCompiledCodeProcessEnd();
    web.CompiledCodeTold = 0;
    web.OwnContextNumber = 0;
    web.ContextEnded = 1;
    web.ContextBusy = 0;
    web.CredentialsBound = 0;
    // What the last request left for a reply goes with the context (the
    // page a method sent as its last, its copy kept for the next requests,
    // included), and so does the body of a post it was serving: the
    // connection that brought it frees it only while the context lives.
    for (Handle* h : {&web.UrlRest, &web.DataReply, &web.PendingDocument, &web.PostedBody, &web.MultipartBoundary})
        if (*h) {
            TbxDisposeHandle(*h);
            *h = 0;
        }
    WipeWebCredential(web.UserName);
    WipeWebCredential(web.Password);
    WakeWebContextWaiters(GetCurrentProcessNumber());
}

// The body of a context process a connection process starts.
void WebContextProcessBody() {
    Handle parameters = gHandOff.pending ? gHandOff.parameters : 0;
    gHandOff = ContextHandOff{};
    RunWebContext(parameters, false);
}

// The state the context's request serves in: its own flags set up.
void SetUpContextState(ProcessRecord* record, bool runInline) {
    WebRequestState& web = record->webRequest;
    if (!runInline) InitWebRequestState(record);
    web.ClaimedBy = 0;
    web.ContextBusy = 0;
    web.WaitWord = 0;
    web.IsWebProcess = 1;
    web.RunsInline = runInline ? 1 : 0;
    record->menuBarNumber = 1;
    if (runInline) {
        record->processKind = kWebProcessKind;
    } else {
        web.IsContextProcess = 1;
        record->processKind = kContextFreeWebProcessKind;
    }
    web.RanMethod = 1;
}

bool ClaimFree(const WebRequestState& web) { return web.ClaimedBy == 0; }

// The claim a process holds that is no longer there (it ended) counts as
// none.
bool ClaimHolderLives(int16_t holder) {
    const ProcessEntry* entry = ProcessEntryAt(holder);
    const ProcessRecord* record = GetProcessRecord(holder);
    return entry && entry->inUse && record && !record->released && record->webRequest.IsWebProcess;
}

} // namespace

// ---------------------------------------------------------------------------
// Parameters

Handle BuildWebContextParameters(Handle url) {
    Handle block = TbxNewHandleClear(int32_t(sizeof(TypedValue)) * (kWebParameterCount + 1));
    if (!block) return 0;
    const WebRequestState& web = Own();
    auto* values = TbxDerefAs<TypedValue>(block);
    values[0].type = kUndefinedValue;
    TypedValue text;
    auto put = [&](int index, const uint8_t* bytes, int32_t length) {
        SetTextValue(&text, bytes, length);
        TbxDerefAs<TypedValue>(block)[index] = text;
    };
    put(1, url ? reinterpret_cast<const uint8_t*>(TbxDeref(url)) : nullptr, url ? TbxGetHandleSize(url) : 0);
    Handle header = web.RequestHeaderText;
    put(2, header ? reinterpret_cast<const uint8_t*>(TbxDeref(header)) : nullptr,
        header ? TbxGetHandleSize(header) : 0);
    uint8_t address[20];
    FormatIPv4Address(web.ClientAddress, address);
    put(3, address + 1, address[0]);
    FormatIPv4Address(web.ServerAddress, address);
    put(4, address + 1, address[0]);
    put(5, nullptr, 0);
    put(6, nullptr, 0);
    return block;
}

void DisposeWebContextParameters(Handle parameters, int16_t count) {
    if (!parameters) return;
    const int32_t held = TbxGetHandleSize(parameters) / int32_t(sizeof(TypedValue));
    for (int32_t i = 0; i <= count && i < held; ++i) DisposeValue(&TbxDerefAs<TypedValue>(parameters)[i]);
    TbxDisposeHandle(parameters);
}

// ---------------------------------------------------------------------------
// Starting

int32_t ChooseContextNumber() {
    // The number is the only key to a context: drawn from the secure source,
    // never 0, -2 or the number of another live context.
    for (int attempt = 0; attempt < 64; ++attempt) {
        uint32_t bits = 0;
        if (!TbxSecureRandomBytes(&bits, sizeof bits)) return 0;
        const int32_t number = int32_t(bits & 0x7FFFFFFF);
        if (number != 0 && FindProcessByContextNumber(number) == 0) return number;
    }
    return 0;
}

int32_t StartWebContextProcess(Handle url) {
    ProcessRecord* self = CurrentProcessRecord();
    WebRequestState& web = self->webRequest;
    web.CreationResult = 0;
    Handle parameters = BuildWebContextParameters(url);
    if (web.Contextless) {
        RunWebContext(parameters, true);
        return 0;
    }
    uint8_t name[256];
    GetIndexedString(name, 401, kContextNameItem);
    SetBodyReportsItsStart(WebContextProcessBody);
    gHandOff.parameters = parameters;
    gHandOff.pending = 1;
    const int16_t slot = CreateLanguageProcess(WebContextProcessBody, 1, GetStackSizeSetting(8), name, 0);
    ProcessRecord* record = slot > 0 ? ProcessRecordAt(slot) : nullptr;
    if (!record || record->released || !record->webRequest.IsContextProcess) {
        // The new process never took the parameters.
        if (gHandOff.pending) DisposeWebContextParameters(gHandOff.parameters, kWebParameterCount);
        gHandOff = ContextHandOff{};
        CurrentProcessRecord()->webRequest.CreationResult = -108;
        return 0;
    }
    record->webRequest.Contextless = 0;
    ++GetWebServerState().contextsStarted;
    return record->processNumber;
}

int32_t StartContextForUrl(Handle url) {
    StartWebContextProcess(url);
    ProcessRecord* self = CurrentProcessRecord();
    self->webRequest.IsContextProcess = 0;
    self->processKind = kWebProcessKind;
    return self->abort ? -1 : 0;
}

void RunWebContext(Handle parameters, bool runInline) {
    ProcessRecord* record = CurrentProcessRecord();
    const int16_t self = GetCurrentProcessNumber();
    SetUpContextState(record, runInline);
    if (!runInline) {
        const int32_t number = ChooseContextNumber();
        WebRequestState& web = record->webRequest;
        web.OwnContextNumber = web.ContextNumber = number;
        web.PageCounter = 0;
        web.PageCounterLimit = -1;
        NameContext(record, number);
        if (number == 0) record->abort = 1;
    }
    bool refused = false;
    if (!runInline) {
        record->webRequest.CompiledCodeTold = 1;
        if (!NotifyCompiledCodeProcessStart()) record->abort = 1;
    }
    if (!runInline && !record->abort) {
        // The creator goes on once the number is chosen; it clears
        // ContextReady when the user name and password are in place.
        record->webRequest.ContextReady = 1;
        record->starting = 0;
        YieldProcess();
        if (record->webRequest.ContextReady && !WaitOnOwnWord(&record->webRequest.ContextReady,
                                                               record->webRequest.ContextTimeout))
            record->abort = 1;
    } else {
        record->starting = 0;
    }
    WebRequestState* web = &record->webRequest;
    if (!parameters) record->abort = 1;
    if (!record->abort || runInline) {
        bool known = false;
        int16_t user = 0;
        const bool accepted =
            !record->abort && SwitchToWebUser(web->UserName, web->Password, parameters, kWebParameterCount, &known, &user);
        web->AuthPending = 0;
        WakeWebContextWaiters(self);
        if (accepted) {
            SetCurrentUser(user);
            // A context that authenticated a named user serves that user
            // alone: the credentials stay until it ends.
            if (!runInline && web->UserName[0]) web->CredentialsBound = 1;
            const int16_t method = WebConnectionMethod();
            if (method > 0) {
                web->ContextBusy = 1;
                LastError = 0;
                PushPluginCall(0);
                RunWebProjectMethod(method, kWebParameterCount, parameters);
                PopCallChain();
                if (LastError == kAbortedMethod) LastError = 0;
                else if (LastError != 0 && !runInline) record->abort = 1;
            }
        } else {
            refused = true;
            web->AuthState = 1;
            // The refusal is the waiting connection's to take.
            if (!runInline && !record->abort && web->AuthState)
                WaitOnOwnWord(&web->AuthState, web->ContextTimeout);
        }
    }
    DisposeWebContextParameters(parameters, kWebParameterCount);
    web = &record->webRequest;
    web->ContextBusy = 0;
    web->RequestKind = 1;
    web->RequestedMethod = 0;
    WakeWebContextWaiters(self);
    if (!runInline && !refused && !record->abort) ServeContextRequests();
    if (!runInline) FinishContext(record);
}

void EndWebContext(int16_t process) {
    ProcessRecord* record = LiveWebContext(process);
    if (!record) return;
    record->abort = 1;
    // Out of its wait at once.
    record->webRequest.WaitWord = 0;
    record->webRequest.ContextReady = 0;
    ClearProcessWaitWord(process);
    ResumeProcess(process);
}

// ---------------------------------------------------------------------------
// Meeting a context

ProcessRecord* LiveWebContext(int32_t process) {
    if (process <= 0 || process > INT16_MAX) return nullptr;
    const ProcessEntry* entry = ProcessEntryAt(int16_t(process));
    ProcessRecord* record = GetProcessRecord(int16_t(process));
    if (!entry || !entry->inUse || !record || record->released || !record->webRequest.IsContextProcess ||
        record->webRequest.ContextEnded)
        return nullptr;
    return record;
}

void WakeWebContextWaiters(int16_t context) {
    // Clearing a waiter's word wakes it wherever it stands in the table:
    // the order the waiters are met in changes nothing.
    size_t kept = 0;
    for (const int16_t n : gContextWaiters) {
        ProcessRecord* record = n <= ProcessCount() ? GetProcessRecord(n) : nullptr;
        if (!record || record->released || record->webRequest.WaitingOnContext == 0) continue;
        gContextWaiters[kept++] = n;
        if (record->webRequest.WaitingOnContext != context) continue;
        WebRequestState& web = record->webRequest;
        if (!SetProcessWaitWordValue(n, 0, &web.ContextWaitWord)) web.ContextWaitWord = 0;
    }
    gContextWaiters.resize(kept);
}

bool WaitOnWebContext(int16_t context, bool (*ready)(const WebRequestState&), int32_t ticks) {
    ProcessRecord* self = CurrentProcessRecord();
    const int16_t me = GetCurrentProcessNumber();
    ProcessRecord* record = LiveWebContext(context);
    if (!record || !self) return false;
    const int32_t serial = record->serialNumber;
    const uint32_t start = TbxTickCount();
    for (;;) {
        record = LiveWebContext(context);
        if (!record || record->serialNumber != serial) return false;
        if (ready(record->webRequest)) return true;
        if (self->abort || QuittingFlag) return false;
        const int32_t elapsed = int32_t(TbxTickCount() - start);
        if (ticks >= 0 && elapsed >= ticks) return false;
        int32_t delay = kRecheckTicks;
        if (ticks >= 0 && ticks - elapsed < delay) delay = ticks - elapsed;
        WebRequestState& own = self->webRequest;
        own.WaitingOnContext = context;
        own.ContextWaitWord = 1;
        if (std::find(gContextWaiters.begin(), gContextWaiters.end(), me) == gContextWaiters.end())
            gContextWaiters.push_back(me);
        SetProcessWaitWord(&own.ContextWaitWord);
        DelayProcess(me, delay);
        YieldProcess();
        SetProcessWaitWord(nullptr);
        DelayProcess(me, 0);
        self->webRequest.WaitingOnContext = 0;
        self->webRequest.ContextWaitWord = 0;
        gContextWaiters.erase(std::remove(gContextWaiters.begin(), gContextWaiters.end(), me), gContextWaiters.end());
    }
}

int32_t ClaimSessionProcess(int32_t context) {
    if (context == -2 || context == 0) return 0;
    ProcessRecord* record = LiveWebContext(context);
    if (!record) return -1;
    const int16_t self = GetCurrentProcessNumber();
    WebRequestState& web = record->webRequest;
    if (web.ClaimedBy && web.ClaimedBy != self && !ClaimHolderLives(web.ClaimedBy)) web.ClaimedBy = 0;
    if (web.ClaimedBy == 0 || web.ClaimedBy == self) {
        web.ClaimedBy = self;
        return 1;
    }
    const uint32_t start = TbxTickCount();
    for (;;) {
        const int32_t left = kClaimWaitTicks - int32_t(TbxTickCount() - start);
        if (left <= 0 || !WaitOnWebContext(int16_t(context), ClaimFree, left)) return -1;
        record = LiveWebContext(context);
        if (!record || record->abort) return -1;
        // Another waiter may have taken it first: wait again.
        if (record->webRequest.ClaimedBy == 0) {
            record->webRequest.ClaimedBy = self;
            return 1;
        }
    }
}

void ReleaseSessionProcess(int32_t context) {
    ProcessRecord* record = context > 0 && context <= INT16_MAX ? GetProcessRecord(int16_t(context)) : nullptr;
    if (!record || record->webRequest.ClaimedBy != GetCurrentProcessNumber()) return;
    record->webRequest.ClaimedBy = 0;
    WakeWebContextWaiters(int16_t(context));
    SwitchIfSliceElapsed();
}

void PassRequestThroughFilter() {
    const WebFilterHooks* hooks = GetWebFilterHooks();
    WebRequestState& web = Own();
    if (!hooks || !hooks->request || web.ContextProcess <= 0 || !LiveWebContext(web.ContextProcess)) return;
    GrowableBuffer& request = web.RequestBuffer;
    if (!request.handle) return;
    int32_t newLength = 0;
    void* replacement = nullptr;
    {
        ProcessContextScope context(static_cast<int16_t>(web.ContextProcess));
        WebUserScope user(web.ContextProcess);
        ProcessRecord* record = CurrentProcessRecord();
        const int32_t savedKind = record->processKind;
        record->processKind = kWebProcessKind;
        TbxLockHandle(request.handle);
        replacement = hooks->request(TbxDeref(request.handle), GetBufferLength(&request), &newLength);
        TbxUnlockHandle(request.handle);
        record->processKind = savedKind;
    }
    if (!replacement) return;
    GrowableBuffer& buffer = Own().RequestBuffer;
    FreeBuffer(&buffer);
    InitBuffer(&buffer, 0, 1);
    if (newLength > 0) AppendToBuffer(&buffer, replacement, newLength);
    if (hooks->release) hooks->release(replacement);
}

bool NotifyCompiledCodeProcessStart() {
    CompiledCallWords& call = CompiledCall();
    call.selector = kCompiledProcessStart;
    call.code = 0;
    CompiledCodeManager();
    return call.code != -1;
}

void NotifyCompiledCodeProcessEnd() {
    CompiledCall().selector = kCompiledProcessEnd;
    CompiledCodeManager();
}

// ---------------------------------------------------------------------------
// Contexts started by the application

int32_t PrepareApplicationWebContext() {
    ProcessRecord* creator = CurrentProcessNumber ? CurrentProcessRecord() : nullptr;
    if (!creator || !creator->webRequest.IsContextProcess || creator->webRequest.Contextless ||
        LiveLanguageProcesses <= 2)
        return 0;
    const int32_t number = ChooseContextNumber();
    if (number == 0) return 0;
    creator->webRequest.SecondWindowPending = 1;
    creator->webRequest.SecondWindowProcess = number;
    return number;
}

bool BeginApplicationWebContext(int32_t number) {
    ProcessRecord* record = CurrentProcessRecord();
    SetUpContextState(record, false);
    WebRequestState& web = record->webRequest;
    web.StartedByApplication = 1;
    // Another context may have drawn the same number meanwhile.
    if (FindProcessByContextNumber(number) != 0) number = 0;
    web.OwnContextNumber = web.ContextNumber = number;
    web.PageCounterLimit = -1;
    NameContext(record, number);
    web.CompiledCodeTold = 1;
    if (number == 0 || !NotifyCompiledCodeProcessStart()) {
        record->abort = 1;
        return false;
    }
    // Until the second browser window asks for the context ("QZProcess").
    web.ContextReady = 1;
    YieldProcess();
    if (record->webRequest.ContextReady &&
        !WaitOnOwnWord(&record->webRequest.ContextReady, record->webRequest.ContextTimeout)) {
        record->abort = 1;
        return false;
    }
    if (record->abort) return false;
    record->webRequest.ContextBusy = 1;
    return true;
}

void EndApplicationWebContext() {
    ProcessRecord* record = CurrentProcessRecord();
    if (LastError == kAbortedMethod) LastError = 0;
    record->webRequest.ContextBusy = 0;
    WakeWebContextWaiters(GetCurrentProcessNumber());
    if (!record->abort) ServeContextRequests();
    FinishContext(record);
}

void ResetWebContexts() {
    gContextWaiters.clear();
    if (gHandOff.pending) DisposeWebContextParameters(gHandOff.parameters, kWebParameterCount);
    gHandOff = ContextHandOff{};
}
