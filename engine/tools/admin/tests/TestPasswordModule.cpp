// A password module for the tests ("Gatekeep.386"): it answers the engine's
// selectors from a small state the test sets through TestModuleControl, and
// counts the calls it gets. Users 1 to 3 are "Ann", "Ben" and "Cid"; Ann has
// all rights; Ben belongs to access group 4.
#include <cstdint>
#include <cstring>

namespace {

// The engine's call record: selector, value, group, the identifier at 8,
// the two addresses of selector 6 at 16 and 24.
struct Call {
    int16_t selector;
    int16_t value;
    int16_t group;
    int16_t unused6;
    int16_t identifier;
    int16_t unused10;
    int32_t unused12;
    uint8_t* name;
    int16_t* number;
};

struct State {
    int16_t identifier = 7;
    int16_t user = 2;
    int16_t openResult = 0;
    int calls[8] = {};
} gState;

const char* const kNames[] = {"Ann", "Ben", "Cid"};

} // namespace

extern "C" __attribute__((visibility("default"))) int16_t PassMain(Call* call) {
    if (!call || call->selector < 1 || call->selector > 7) return 1;
    ++gState.calls[call->selector];
    switch (call->selector) {
    case 1:
        call->identifier = gState.identifier;
        return gState.openResult;
    case 3:
        call->value = gState.user;
        return gState.user > 0 ? 0 : 1;
    case 4: return call->value == 2 && call->group == 4 ? 0 : 1;
    case 5: {
        const int32_t count = 3;
        std::memcpy(&call->value, &count, 4);
        return 0;
    }
    case 6: {
        if (call->value < 1 || call->value > 3) return 1;
        const char* name = kNames[call->value - 1];
        call->name[0] = uint8_t(std::strlen(name));
        std::memcpy(call->name + 1, name, call->name[0]);
        *call->number = call->value;
        return 0;
    }
    case 7: return call->value == 1 ? 0 : 1;
    default: return 0;
    }
}

// The test's handle on the module: what selector 1 answers (its identifier
// and result) and selector 3 (the user), and the calls counted per selector
// (read with what < 0: -n answers the count of selector n, and clears none).
extern "C" __attribute__((visibility("default"))) int32_t TestModuleControl(int32_t what, int32_t value) {
    switch (what) {
    case 1: gState.identifier = int16_t(value); return 0;
    case 2: gState.openResult = int16_t(value); return 0;
    case 3: gState.user = int16_t(value); return 0;
    case 4: gState = State{}; return 0;
    default: return what < 0 && what >= -7 ? gState.calls[-what] : 0;
    }
}
