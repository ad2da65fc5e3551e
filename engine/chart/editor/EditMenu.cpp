#include "engine/chart/editor/EditMenu.h"

#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/PictureChart.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/document/ChartClipboard.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/editor/EditorDialogs.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

namespace {

// A picture on the clipboard goes into the selected part of the one
// selected chart when the chart takes it (a picture chart's series); whether
// it did. The chart owns the picture it takes; a picture it leaves is freed
// here.
bool PastePictureIntoChartPart(ChartArea* area) {
    const Handle object = GetSingleSelectedObject(area, false);
    if (!object || ObjectKind(object) != kObjectChart || ChartPartState(object) == 0) return false;
    Handle picture = 0;
    if (GetScrapHandle(MakeFourCharCode("PICT"), &picture) != noErr || !picture) return false;
    // The component's own objects ride along in a copied picture; the
    // series keeps only the drawing.
    StripPrivateBlock(area, picture);
    // The chart answers nothing of its own: it took the picture exactly
    // when the selected part reads it back.
    SeriesPictureMessage set{uint32_t(picture), 1, 0, 0, 0};
    SeriesPictureMessage got{0, 1, 0, 0, 0};
    const Handle record = ChartRecordOf(object);
    InvalidateObjectIfVisible(area, object);
    if (SendChartTypeMessage(area, kChartSetPicture, intptr_t(&set), nullptr, record) != noErr ||
        SendChartTypeMessage(area, kChartGetPicture, intptr_t(&got), nullptr, record) != noErr ||
        got.picture != uint32_t(picture)) {
        TbxDisposeHandle(picture);
        return false;
    }
    SetObjectFlags(object, uint16_t(ObjectFlags(object) | kObjectChanged));
    MarkChartChanged(area);
    InvalidateObjectIfVisible(area, object);
    return true;
}

} // namespace

void HandleEditMenu(ChartArea* area, int16_t item) {
    // A system window would take the edit commands first.
    if (item >= 1 && item <= 6 && TbxSystemEdit(int16_t(item == 6 ? 5 : item - 1))) return;
    const Handle text = area->editedText;
    // Option held leaves the component's own block out of the clipboard.
    const bool withBlock = !(TbxCurrentModifiers() & kOptionKey);
    switch (item) {
    case 1: UndoOrRedo(area); break;
    case 3:
        if (text) CutTextSelection(area);
        else CutObjects(area, withBlock);
        break;
    case 4:
        if (text) CopyTextSelection(area);
        else CopyObjects(area, withBlock);
        return;
    case 5:
        if (text) PasteText(area);
        else if (!PastePictureIntoChartPart(area)) Paste(area);
        break;
    case 6:
        if (text) {
            MarkChartChanged(area);
            TypeTextKey(area, text, 0);
        } else {
            ClearSelection(area);
        }
        break;
    case 7: DuplicateSelection(area); break;
    case 9:
        if (text) SetTextSelectionInPort(area, true, 0, 32767, TextObjectRecord(text));
        else SelectAll(area);
        break;
    case 11: RunPreferencesDialog(area); return;
    default: return;
    }
    UpdateEditorMenus(area);
}
