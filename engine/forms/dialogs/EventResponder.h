// The base of the engine dialog library's objects that answer clicks,
// commands and keys. By default a click is passed on as a command, and
// neither commands nor keys are handled.
#pragma once

#include <cstdint>

class EventResponder {
public:
    EventResponder() : owner(0) {}
    virtual ~EventResponder() = default;
    virtual bool HandleClick(int32_t a, int32_t b, int32_t c, int32_t d) { return HandleCommand(a, b, c, d); }
    virtual bool HandleCommand(int32_t, int32_t, int32_t, int32_t) { return false; }
    virtual bool HandleKey(int32_t, int32_t, int32_t, int32_t) { return false; }

protected:
    int32_t owner;
};

// A callback that always agrees.
inline bool TrueCallback() { return true; }
