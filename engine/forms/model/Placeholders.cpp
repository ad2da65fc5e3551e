#include "engine/forms/model/Placeholders.h"
#include "engine/forms/model/FormDrawing.h"

#include "engine/util/UtilState.h"
#include "engine/util/text/TextHelpers.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"

#include <cstring>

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

// Placeholder until form window views exist: a plain drop target.
FormObjectDropTarget::FormObjectDropTarget(bool, bool) {}
