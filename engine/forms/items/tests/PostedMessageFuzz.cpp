// Fuzz target for the responder messages that travel as event kind 12. Any
// code can post an event, so the input decides a mix of real messages,
// forged kind-12 events with any id, and ordinary events, and when the
// queue is dispatched. Built into the unit tests and, with QZ_FUZZ and
// clang, as a libFuzzer program of its own.
//
// Beyond not crashing: a forged id reaches no responder and frees nothing;
// every real message reaches its responder exactly once, with its values,
// and its block is freed (the sanitizers see any leak or double free);
// nothing is left waiting at the end.
#include "engine/forms/items/DialogItems.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"

#include <array>
#include <cstring>

int PostedMessageFuzzInput(const uint8_t* data, size_t size);

namespace {

class Counter : public EventResponder {
public:
    bool HandleMessage(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override {
        ++received;
        FuzzCheck(a == marker && b == marker + 1 && c == marker + 2 && d == marker + 3,
                  "a message arrives with its own values, first and second swapped");
        return true;
    }
    intptr_t marker = 0;
    int received = 0;
    int posted = 0;
};

void DispatchQueued(WindowHandler* handler) {
    ToolboxEvent event{};
    while (EventQueueTake(-1, &event, true)) handler->DispatchEvent(&event, nullptr);
}

} // namespace

int PostedMessageFuzzInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    EventQueueReset();
    DropResponderMessages();
    std::array<Counter, 3> responders;
    for (size_t i = 0; i < responders.size(); ++i) responders[i].marker = intptr_t(1000 * (i + 1));
    ItemDialog owner;
    WindowHandler handler(&owner);
    int forged = 0;
    for (size_t at = 0; at < size;) {
        uint8_t op = data[at++];
        switch (op % 4) {
        case 0: {
            Counter& to = responders[(op >> 2) % responders.size()];
            FuzzCheck(PostResponderMessage(&to, to.marker + 1, to.marker, to.marker + 2, to.marker + 3),
                      "a message can be posted");
            ++to.posted;
            break;
        }
        case 1: {
            uint32_t id = 0;
            size_t n = std::min<size_t>(4, size - at);
            std::memcpy(&id, data + at, n);
            at += n;
            // A forged id may happen to name a waiting block: that block
            // is then delivered early, still once.
            EventQueuePost(ToolboxEvent{kResponderMessageEvent, id, TbxTickCount(), Point{0, 0}, 0});
            ++forged;
            break;
        }
        case 2: {
            static const int16_t kinds[] = {kNullEvent, kKeyUp, kActivateEvent, kKeyDown};
            EventQueuePost(ToolboxEvent{kinds[(op >> 2) % 4], uint32_t(op), TbxTickCount(), Point{0, 0}, 0});
            break;
        }
        default:
            DispatchQueued(&handler);
            break;
        }
    }
    DispatchQueued(&handler);
    for (Counter& r : responders) FuzzCheck(r.received == r.posted, "every message is delivered exactly once");
    FuzzCheck(PendingResponderMessages() == 0, "no block is left waiting");
    EventQueueReset();
    return forged > 0 ? 1 : 0;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PostedMessageFuzzInput(data, size);
    return 0;
}
#endif
