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
