#include "engine/chart/editor/EditMenu.h"

#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"
#include "platform/toolbox/Presentation.h"

void HandleEditMenu(ChartArea* area, int16_t item) {
    // A system window would take the edit commands first.
    if (item >= 1 && item <= 6 && TbxSystemEdit(int16_t(item == 6 ? 5 : item - 1))) return;
    const Handle text = area->editedText;
    switch (item) {
    case 1: UndoOrRedo(area); break;
    case 6:
        if (text) {
            MarkChartChanged(area);
            TypeTextKey(area, text, 0);
        } else {
            ClearSelection(area);
        }
        break;
    case 9:
        if (text) SetTextSelectionInPort(area, true, 0, 32767, TextObjectRecord(text));
        else SelectAll(area);
        break;
    default: return;
    }
    UpdateEditorMenus(area);
}
