// Requests to the looks: a rectangle handed to a look to draw.
#include "engine/forms/dialogs/Placeholders.h"
#include "engine/tools/reports/Placeholders.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int16_t kDrawPartMessage = 3;
} // namespace

// Builds a draw request on the stack, with the fields not set here left at their cleared values,
// and passes it to one look. The printer port decides first, then the procedure given, then the
// current look when that procedure is null.
int32_t CallLookForRect(const Rect* rect, LookProc procedure) {
    LookMessage message{};
    message.message = kDrawPartMessage;
    message.partKind = 0;
    message.rect = *rect;
    message.further = 0;
    // A printed page is always drawn in look 1, whatever the screen shows.
    GrafPtr printer = PrinterPort();
    // Without the null test, a missing printer port and a missing current port would compare equal
    // and pick look 1.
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

// The request goes to look 3 whatever look is current. The port colours are reset afterwards, so
// callers must not expect colours they set earlier to survive.
void DrawLookFrame(const Rect* rect, int16_t part, int16_t variant) {
    LookMessage message{};
    message.message = kDrawPartMessage;
    message.partKind = part;
    message.lookPart = variant;
    message.rect = *rect;
    message.stateFlags = 0;
    message.foreColor = -2;
    message.backColor = -1;
    message.further = 0;
    BeforeLookCallHook();
    AppearanceLook3(&message);
    AfterLookCallHook();
    ResetPortColors();
}

void DrawLookFrame24(const Rect* rect) { DrawLookFrame(rect, 2, 4); }
void DrawLookFrame84(const Rect* rect) { DrawLookFrame(rect, 8, 4); }
void DrawLookFrame25(const Rect* rect) { DrawLookFrame(rect, 2, 5); }
void DrawLookFrame15(const Rect* rect) { DrawLookFrame(rect, 1, 5); }

// The flags are added with OR, and lookPart, floating and extraData are not touched, so the caller
// must hand in a record that is already initialised.
void InitLookDrawRecord(const Rect* rect, LookMessage* message) {
    message->stateFlags |= kDrawRecordStateFlags;
    message->rect = *rect;
    message->partKind = kProgressPartKind;
    message->message = kDrawPartMessage;
    message->foreColor = -1;
    message->backColor = -2;
    message->length = 0;
    message->further = 0;
}

void DrawThermometerBar(LookMessage* message, double first, double second, double third, double maximum,
                        int16_t option, const uint8_t* title) {
    const Rect& r = message->rect;
    // The longer side counts as the length in either orientation: 200 by 16 gives 200, and so does
    // 16 by 200.
    message->length = std::max(r.right - r.left, r.bottom - r.top);
    message->floating = maximum;
    TbxRGBForeColor(&gUtil.StandardColors.AlternateTextColor);
    TbxRGBBackColor(&gUtil.StandardColors.FaceGray);
    ProgressBarData data{};
    data.first = first;
    data.second = second;
    data.third = third;
    data.option = option;
    // The title is a Pascal string: a length byte of 40 is cut to 31, and a null title becomes an
    // empty one.
    const uint8_t length = title ? std::min<uint8_t>(title[0], 31) : 0;
    data.title[0] = length;
    if (length) std::memcpy(data.title + 1, title + 1, length);
    message->extraData = &data;
    message->further = 0;
    SetLookColors(-1, -2, &AppearanceLook3);
    AppearanceLook3(message);
    // The data lives only for this call; the caller's message must not keep
    // pointing at it.
    message->extraData = nullptr;
}
