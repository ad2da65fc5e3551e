/*
 * Fills a mouse record from the live input state, from given values or from a toolbox event, and
 * has its clicks counted. The live and toolbox routes start x, y and whereX, whereY at the same
 * screen point. Views then shift only x and y, which is why CountClicks relies on whereX and
 * whereY. hasToolboxEvent tells whether toolboxEvent holds a real event.
 */
#include "framework/views/controls/EventRecord.h"

#include "framework/foundation/SystemEnvironment.h"

namespace {

// The toolbox's event kind whose message word the record keeps.
constexpr int16_t kMessageKeepingEvent = 39;

} // namespace

EventRecord::EventRecord() {
    GetCursorPosition(&whereX, &whereY);
    x = whereX, y = whereY;
    // Without an environment the defaults stay: time 0, no modifiers, and buttonUp 0, which reads
    // as a pressed button.
    if (SystemEnvironment* environment = GetSystemEnvironment()) {
        when = environment->GetTicks();
        buttonUp = !environment->IsMouseButtonDown();
        secondary = environment->IsRightButtonPressed();
        command = environment->IsControlKeyDown();
        option = environment->IsAltKeyDown();
        shift = environment->IsShiftKeyDown();
    }
}

EventRecord::EventRecord(int32_t x, int32_t y, uint32_t when, bool buttonUp, bool secondary, bool command,
                         bool option, bool shift, int16_t clickCount, int16_t extra)
    : PointShape(x, y), when(when), whereX(x), whereY(y), clickCount(clickCount), buttonUp(buttonUp),
      secondary(secondary), command(command), option(option), shift(shift), extra(extra) {}

EventRecord::EventRecord(const ToolboxEvent& event) { SetFromToolboxEvent(event); }

EventRecord::EventRecord(const EventRecord& other)
    : PointShape(other.x, other.y), when(other.when), whereX(other.whereX), whereY(other.whereY),
      clickCount(other.clickCount), buttonUp(other.buttonUp), secondary(other.secondary), command(other.command),
      option(other.option), shift(other.shift), extra(other.extra) {}

void EventRecord::SetFromToolboxEvent(const ToolboxEvent& event) {
    // The event is packed: its fields are copied out, never referenced.
    const Point where = event.where;
    const int16_t kind = event.kind;
    const uint16_t modifiers = event.modifiers;
    x = whereX = where.h;
    y = whereY = where.v;
    when = event.when;
    extra = 0;
    if (kind == kMouseDown || kind == kMouseUp) {
        // The kind itself settles the button state here; for other kinds the button is polled, so
        // it reflects the moment of this call.
        buttonUp = kind == kMouseUp;
    } else {
        buttonUp = !TbxButton();
        // A message of 0x12345678 leaves 0x5678 in extra.
        if (kind == kMessageKeepingEvent) extra = int16_t(event.message & 0xFFFF);
    }
    secondary = (modifiers & kControlKey) != 0;
    command = (modifiers & kCommandKey) != 0;
    option = (modifiers & kOptionKey) != 0;
    shift = (modifiers & kShiftKey) != 0;
    toolboxEvent = event;
    hasToolboxEvent = 1;
    // Stays 0 until CountClicks is called, so IsMultiClick is false before that.
    clickCount = 0;
}

void EventRecord::GetToolboxEvent(ToolboxEvent* out) const {
    if (hasToolboxEvent && out) *out = toolboxEvent;
}

int16_t EventRecord::CountClicks() {
    SystemEnvironment* environment = GetSystemEnvironment();
    // Without an environment the count is 0, which no multi-click test accepts.
    clickCount = environment ? int16_t(environment->CountClicks({!buttonUp, whereX, whereY, when})) : 0;
    return clickCount;
}
