#include "engine/forms/model/Placeholders.h"
#include "engine/forms/model/FormDrawing.h"

#include "engine/util/UtilState.h"
#include "engine/util/text/TextHelpers.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"

#include <cstring>

// Placeholder until chunked forms are read: no form.
Handle ReadChunkedFormRecord(Handle, uint8_t* sizeObjectName) {
    sizeObjectName[0] = 0;
    gUtil.LastToolboxError = 0;
    return 0;
}

// Placeholder until record lists exist: no scroll bars to activate.
void ActivateListScrollBarsOnce(int16_t) {}
// Placeholder until record lists exist: nothing to restore.
void RestoreListScrollBars(int16_t) {}

// Placeholders until record lists exist: there is no state to keep.
void SaveRecordListState() {}
void RestoreRecordListState() {}

// Placeholders until picture cells, three-dimensional buttons and framed
// texts are drawn: nothing is drawn.
void DrawPictureMenuObject(Handle, const Rect*) {}
void DrawPictureButtonObject(Handle, const Rect*) {}
void DrawThreeDButtonObject(Handle, const Rect*) {}
void DrawButtonGridObject(Handle, const Rect*) {}
void DrawFramedTextFrame(const Rect*, Handle, int16_t, void*) {}

// Placeholder until the framework's drop targets exist: none holds entries.
int32_t CountDropTargetEntries(void*, int16_t, int16_t) { return 0; }

// Placeholder until drawing in a given rectangle exists: nothing is drawn;
// a test's hook answers in its place.
void DrawFormObjectInRect(Handle object, const Rect*) {
    if (FormObjectDrawTestHook) FormObjectDrawTestHook(object, false);
}

// Placeholder until title fitting exists: the same rule, kept here.
const uint8_t* FitTextToWidth(const uint8_t* text, int16_t width) {
    static uint8_t shared[256];
    shared[0] = 0;
    if (width <= 0) return shared;
    if (TbxStringWidth(text) <= width) return text;
    std::memcpy(shared, text, size_t(text[0]) + 1);
    const int32_t room = width - TbxCharWidth(201);
    if (room <= 0) {
        shared[0] = 0;
        return shared;
    }
    int32_t remaining = TbxStringWidth(shared);
    while (shared[0] > 0 && remaining >= room) remaining -= TbxCharWidth(shared[shared[0]--]);
    shared[++shared[0]] = 201;
    return shared;
}
