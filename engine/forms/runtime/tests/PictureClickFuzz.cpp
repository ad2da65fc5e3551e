// Clicks on pictures whose values may be shorter than their 6-byte trailer:
// the input gives the picture's bytes, the click's timing (a single click,
// a double click answered in the transfer-mode palette, or a drag) and the
// pointer's moves. Nothing outside the picture is read or written (the
// sanitizers watch every access), a picture shorter than the trailer keeps
// every byte, and a longer one changes at most its last six.
#include "engine/forms/runtime/tests/PictureClickFuzz.h"

#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/lang/interp/Operators.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cstdlib>
#include <cstring>
#include <vector>

PictureClickFuzzForm gPictureClickFuzzForm;

int PictureClickFuzzInput(const uint8_t* data, size_t size) {
    if (size < 3 || !gPictureClickFuzzForm.context) return 0;
    FormEventContext* context = gPictureClickFuzzForm.context;
    FormState* form = context->form;
    const uint8_t mode = data[0] % 3;
    const size_t length = std::min<size_t>(data[1] % 24, size - 2);
    const uint8_t* moves = data + 2 + length;
    const size_t moveCount = size - 2 - length;
    Handle picture = TbxNewHandle(int32_t(length));
    if (!picture) return 0;
    if (length) std::memcpy(TbxDeref(picture), data + 2, length);
    const std::vector<uint8_t> before(data + 2, data + 2 + length);

    Handle object = gPictureClickFuzzForm.object;
    const Rect rect = FormObjectOf(object)->rect;
    const Point start{int16_t(rect.top + 5), int16_t(rect.left + 5)};
    ToolboxEvent event{};
    event.kind = kMouseDown;
    event.where = start;
    event.when = 1000;
    context->event = &event;
    form->pictureClickTime = mode == 1 ? 995 : 0;
    EventQueueReset();
    if (mode == 1) {
        // The palette answers a click in one of its cells, or its close box.
        ToolboxEvent pick{};
        pick.kind = kMouseDown;
        const uint8_t cell = moveCount ? moves[0] : 0;
        pick.where = Point{int16_t(60 + 5 + (cell / 4 % 2) * 60), int16_t(100 + 5 + (cell % 4) * 75)};
        EventQueuePost(pick);
    } else if (mode == 2) {
        // A drag: the button held while the pointer walks the moves.
        Point global = start;
        GrafPtr port = nullptr;
        TbxGetPort(&port);
        TbxSetPort(form->window);
        TbxLocalToGlobal(&global);
        TbxSetPort(port);
        EventQueueSetMouse(global);
        EventQueueSetButton(true);
        static PointerStep steps[33];
        const int count = int(std::min<size_t>(moveCount, 32));
        Point at = global;
        for (int i = 0; i < count; ++i) {
            at.h = int16_t(at.h + int8_t(moves[i]) % 9);
            at.v = int16_t(at.v + (int8_t(moves[i]) >> 3) % 5);
            steps[i] = PointerStep{1, at, true};
        }
        steps[count] = PointerStep{1, at, false};
        EventQueueScriptPointer(steps, count + 1);
    }
    const bool changed = ClickPictureField(start, &rect, picture, object, context);
    EventQueueSetButton(false);
    EventQueueReset();

    const uint8_t* after = reinterpret_cast<const uint8_t*>(TbxDeref(picture));
    const size_t kept = length < size_t(6) ? length : length - 6;
    if (TbxGetHandleSize(picture) != int32_t(length)) std::abort();
    if (kept && std::memcmp(after, before.data(), kept) != 0) std::abort();
    if (length < size_t(6) && changed) std::abort();
    TbxDisposeHandle(picture);
    return 1;
}
