// EventRecord: one mouse event as the views pass it down the view tree.
//
// The record is a point (in the receiver's coordinates: each view offsets it
// into its own as the record travels down) with the time, the screen
// location given at construction, the click count and the button and key
// flags. It is made either from a toolbox event the event loop fetched,
// whose 16 bytes it keeps, or from the live state of the mouse and keys.
#pragma once

#include "framework/graphics/Shapes.h"
#include "platform/toolbox/Events.h"

class EventRecord : public PointShape {
public:
    // The live state: the mouse position on the screen, now, the buttons and
    // the modifier keys; no toolbox event.
    EventRecord();
    EventRecord(int32_t x, int32_t y, uint32_t when, bool buttonUp, bool secondary, bool command, bool option,
                bool shift, int16_t clickCount, int16_t extra);
    // Point (0, 0), then SetFromToolboxEvent.
    explicit EventRecord(const ToolboxEvent& event);
    // Everything but the toolbox event: a copy never hands one out.
    EventRecord(const EventRecord& other);
    EventRecord& operator=(const EventRecord&) = delete;

    virtual void SetWhen(uint32_t ticks) { when = ticks; }
    virtual void SetButtonUp(bool flag) { buttonUp = flag; }
    virtual void SetButtonDown(bool flag) { buttonUp = !flag; }
    virtual void SetSecondaryNegated(bool flag) { secondary = !flag; }
    virtual void SetSecondary(bool flag) { secondary = flag; }
    virtual void SetCommand(bool flag) { command = flag; }
    virtual void SetOption(bool flag) { option = flag; }
    virtual void SetShift(bool flag) { shift = flag; }

    void SetFromToolboxEvent(const ToolboxEvent& event);
    // Copies the toolbox event into out when the record has one; else out
    // is left as it is.
    void GetToolboxEvent(ToolboxEvent* out) const;
    // Counts this click against the previous ones (near in place and time)
    // and keeps the count.
    int16_t CountClicks();
    int16_t GetClickCount() const { return clickCount; }
    bool IsMultiClick() const { return clickCount > 1; }
    bool IsTripleClick() const { return clickCount > 2; }
    bool IsQuadrupleClick() const { return clickCount > 3; }
    bool IsQuintupleClick() const { return clickCount > 4; }

    ToolboxEvent toolboxEvent{};
    uint8_t hasToolboxEvent = 0;
    uint32_t when = 0;
    // Where the event happened on the screen; unlike the point these never
    // move into local coordinates.
    int32_t whereX = 0, whereY = 0;
    int16_t clickCount = 0;
    uint8_t buttonUp = 0;
    // The right button, or the toolbox's control modifier.
    uint8_t secondary = 0;
    // Ctrl (the toolbox's command modifier), Alt (its option modifier), Shift.
    uint8_t command = 0, option = 0, shift = 0;
    // The low word of the message of a toolbox event of kind 39.
    int16_t extra = 0;
};
