// Work a connection process hands to the web context it serves.
//
// A browser's context is a language process of its own: the application's
// methods run there, with the context's variables, selections and current
// records. A connection process only carries one request; when code running
// in it (a plug-in, typically) asks for a project method, the call is handed
// to the context, which runs it where the browser's state lives, and the
// connection process waits until it is done.
//
// The hand-off meets the context while its form waits for a request (the
// form runtime's web loop): the request goes into the context's
// WebRequestState as kind 11 with the method, the parameter count and the
// caller's value records, and the context's wait word is cleared. The caller
// waits on a word of its own, which the context clears once the method has
// run, so nothing the caller waits on lives in a record that may go away.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The value of `long3` with which a plug-in asks that its method call run in
// the calling process even there.
constexpr int32_t kRunMethodInCaller = 28527;

// The request kind of a method call handed over by a connection process.
constexpr int16_t kHandedMethodCall = 11;

// Whether a project method call made now goes to the web context: the
// running process serves a connection (it is no context itself), runs no
// application method of its own, and names a live context process.
bool MethodCallGoesToWebContext();

// Hands the call of project method `method` (from 1) with `count`
// parameters, whose 260-byte value records follow the result record in
// `parameters` (null: none), to the running connection's context and waits
// until the context has run it. The language error the call ended with in
// the context, or -1 when the context ended before it took the call.
int16_t HandMethodCallToWebContext(int16_t method, int16_t count, Handle parameters);

// The context's side, on every way out of a requested method of kind 11:
// the caller's values are left to the caller, and the caller goes on with
// the error the method ended with.
void FinishHandedMethodCall(int16_t error);

// Ends the handed call the running context serves when it leaves the
// request's method (whichever way it leaves); other kinds do nothing.
class HandedMethodCallScope {
public:
    explicit HandedMethodCallScope(int16_t kind);
    ~HandedMethodCallScope();
    HandedMethodCallScope(const HandedMethodCallScope&) = delete;
    HandedMethodCallScope& operator=(const HandedMethodCallScope&) = delete;

private:
    int16_t kind_;
};

// Forgets every hand-off (tests, between cases).
void ResetWebContextHandOffs();

// ---------------------------------------------------------------------------
// Web context processes
//
// A browser's conversation runs in a context process of its own, found by
// the context number its URLs carry after "##". A connection process starts
// it for the first request, hands it the user name and password of the
// request, and waits until it has authenticated the user and run the web
// connection method; later requests are handed to it through its request
// channel (RequestKind and the fields after it, WaitWord, ContextBusy). In
// contextless mode the same steps run inline in the connection process.
//
// A connection process never waits on a word inside another process's
// record (a record may be freed once its process ended): it waits on its
// own ContextWaitWord, which the context clears whenever its state changes
// (WakeWebContextWaiters), and looks again.

struct ProcessRecord;
struct WebRequestState;

// The parameter block of the web methods: seven 260-byte values, $0 the
// result, $1 the URL, $2 the request's header block, $3 and $4 the client's
// and the server's addresses in dotted form, $5 and $6 the user name and the
// password (empty); null when memory ran out. The count handed with it.
constexpr int16_t kWebParameterCount = 6;
Handle BuildWebContextParameters(Handle url);
// Disposes values 0 to count and the handle.
void DisposeWebContextParameters(Handle parameters, int16_t count);

// Starts a context for the URL: inline in contextless mode (0), else a new
// context process whose number is answered (0 and CreationResult -108 when
// none could be made).
int32_t StartWebContextProcess(Handle url);
// Starts a context for the URL from a request that has none; -1 when the
// running process was told to abort meanwhile, else 0.
int32_t StartContextForUrl(Handle url);
// The context's life in the running process: authentication, the web
// connection method, then (unless inline) its request loop until it times
// out, aborts or the engine quits. Takes the parameters over.
void RunWebContext(Handle parameters, bool runInline);
// A positive 31-bit number no live context has, from the secure random
// source; 0 when the source failed.
int32_t ChooseContextNumber();
// Asks a context process to end after its reply.
void EndWebContext(int16_t process);

// Process n while it is a live context (null otherwise).
ProcessRecord* LiveWebContext(int32_t process);
// Wakes every connection process waiting on context n.
void WakeWebContextWaiters(int16_t context);
// Waits, yielding, until `ready` answers true for context n's state (true),
// or the context ends, the running process is told to stop, or `ticks`
// pass (false; a negative count: no limit).
bool WaitOnWebContext(int16_t context, bool (*ready)(const WebRequestState&), int32_t ticks);

// Takes context n for the running connection process: 1 taken, 0 for no
// context (-2 or 0), -1 when another process kept it for 18000 ticks or the
// context was told to abort. ReleaseSessionProcess gives it back.
int32_t ClaimSessionProcess(int32_t context);
void ReleaseSessionProcess(int32_t context);
// Hands the request bytes to the plug-in request filter in the context's
// scopes; replacement bytes become the request buffer.
void PassRequestThroughFilter();

// The compiled code's notices that a web process starts (false when it
// answered -1: the context must not run) and ends.
bool NotifyCompiledCodeProcessStart();
void NotifyCompiledCodeProcessEnd();

// Contexts started by the application: a process created by a context's
// method (while more than two processes live, outside contextless mode)
// becomes the context of a second browser window. The creator's side
// answers the new context's number and marks the creator's next page to
// open that window (0: the rule does not apply); the new process begins
// (false: the browser never came, skip the method) and ends as a context.
int32_t PrepareApplicationWebContext();
bool BeginApplicationWebContext(int32_t number);
void EndApplicationWebContext();

// ---------------------------------------------------------------------------
// Basic authorization and web users

// The user name and password of the Authorization header (Basic scheme):
// length-prefixed, at most 255 characters; both empty without one.
void CheckBasicAuthorization(Handle header, uint8_t* name, uint8_t* password);
// Decides whether a request may go on as which user: *known tells that the
// name is one of the database's users and *user the user to make current.
// Runs the web authentication method when the structure has one.
bool SwitchToWebUser(const uint8_t* name, const uint8_t* password, Handle parameters, int16_t count, bool* known,
                     int16_t* user);
// SwitchToWebUser for the running request's credentials, with the web
// methods' parameters of the URL; the user to make current in *user.
bool AcceptRequestUser(Handle url, int16_t* user);
// Whether the credentials (length-prefixed, at most 31 characters) are
// those a context bound to its user keeps, compared in constant time; any
// credentials do for a context that is not bound.
bool WebCredentialsMatch(const WebRequestState& context, const uint8_t* name, const uint8_t* password);
// The project method (from 1) the structure names as its web connection
// method or web authentication method; 0 when none.
int16_t WebConnectionMethod();
int16_t WebAuthenticationMethod();
// Runs the project method at position (from 1) of the method directory with
// the parameter values (count, handle; $0 first), in a call-chain entry.
void RunWebProjectMethod(int16_t position, int16_t count, Handle parameters);

// Makes the user of web process n current for the life of the object (the
// user, the all-rights flag and the group bitmaps come back at its end);
// nothing for a process out of range or a free slot. Meanwhile the running
// process is not switched out: its network waits poll instead of yielding,
// so no other process runs while the borrowed user is current.
class WebUserScope {
public:
    explicit WebUserScope(int32_t process);
    ~WebUserScope();
    WebUserScope(const WebUserScope&) = delete;
    WebUserScope& operator=(const WebUserScope&) = delete;

private:
    bool active_ = false;
    int16_t user_ = 0;
    uint8_t allRights_ = 0;
    Handle groups_[2] = {};
    ProcessRecord* record_ = nullptr;
    uint8_t noYield_ = 0;
};

// Runs the method a "/QZACTION/" URL (or a tag) names for the request's web
// user; with `result`, its $0 as text, or the error as an HTML comment. 0, or
// -43 for a missing method or one outside the user's group.
int32_t RunActionMethod(Handle url, Handle* result);

// Tests: forgets the hand-off to a starting context.
void ResetWebContexts();
