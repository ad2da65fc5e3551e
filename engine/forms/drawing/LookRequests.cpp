// Requests to the looks: a rectangle handed to a look to draw.
#include "engine/forms/looks/Looks.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/services/Printing.h"
#include "engine/util/UtilState.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int16_t kDrawPartMessage = 3;
} // namespace

int32_t CallLookForRect(const Rect* rect, LookProc procedure) {
    LookMessage message{};
    message.message = kDrawPartMessage;
    message.part = 0;
    message.rect = *rect;
    message.reserved2 = 0;
    // A printed page is always drawn in look 1, whatever the screen shows.
    GrafPtr printer = PrinterPort();
    if (printer && GetCurrentPort() == printer) return AppearanceLook1(&message);
    if (procedure) return procedure(&message);
    return CallCurrentLook(&message);
}

namespace {
// What runs around a call of the default look; neither does anything.
void BeforeLookCallHook() {}
void AfterLookCallHook() {}
constexpr int16_t kProgressPartKind = 11;
constexpr int32_t kDrawRecordStateFlags = 0x12;
} // namespace

void DrawLookFrame(const Rect* rect, int16_t part, int16_t variant) {
    LookMessage message{};
    message.message = kDrawPartMessage;
    message.part = part;
    message.variant = variant;
    message.rect = *rect;
    message.flags = 0;
    message.foreColorCode = kLookBackgroundColor;
    message.backColorCode = kLookTextColor;
    BeforeLookCallHook();
    AppearanceLook3(&message);
    AfterLookCallHook();
    ResetPortColors();
}

void DrawLookFrame24(const Rect* rect) { DrawLookFrame(rect, 2, 4); }
void DrawLookFrame84(const Rect* rect) { DrawLookFrame(rect, 8, 4); }
void DrawLookFrame25(const Rect* rect) { DrawLookFrame(rect, 2, 5); }
void DrawLookFrame15(const Rect* rect) { DrawLookFrame(rect, 1, 5); }

void InitLookDrawRecord(const Rect* rect, LookMessage* message) {
    message->flags |= kDrawRecordStateFlags;
    message->rect = *rect;
    message->part = kProgressPartKind;
    message->message = kDrawPartMessage;
    message->foreColorCode = kLookTextColor;
    message->backColorCode = kLookBackgroundColor;
    message->settings = nullptr;
    message->reserved1 = 0;
    message->reserved2 = 0;
}

void DrawThermometerBar(LookMessage* message, double first, double second, double third, double maximum,
                        int16_t option, const uint8_t* title) {
    const Rect& r = message->rect;
    message->reserved1 = std::max(r.right - r.left, r.bottom - r.top);
    TbxRGBForeColor(&gUtil.StandardColors.AlternateTextColor);
    TbxRGBBackColor(&gUtil.StandardColors.FaceGray);
    // The bar runs from the first value to the maximum and shows the second;
    // the option is its flags and the title its labels' format.
    IndicatorSettings settings{};
    settings.minimum = first;
    settings.maximum = maximum;
    settings.step = kNoValueReal;
    settings.fourth = third;
    settings.flags = option;
    const uint8_t length = title ? std::min<uint8_t>(title[0], 31) : 0;
    settings.format[0] = length;
    if (length) std::memcpy(settings.format + 1, title + 1, length);
    message->settings = &settings;
    message->currentValue = second;
    SetLookColors(-1, -2, &AppearanceLook3);
    AppearanceLook3(message);
    // The settings live only for this call; the caller's message must not
    // keep pointing at them.
    message->settings = nullptr;
    message->reserved1 = 0;
    message->reserved2 = 0;
}
