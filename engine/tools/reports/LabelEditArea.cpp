// The label editor's areas: the edit area "ext_EtikArea" (the label drawn
// zoomed with its elements, clicks that select, move and draw them, the
// keys, undo, paste and the drops of texts and fields) and the sheet
// previews "ext_LabelArea1" and "ext_LabelArea2".
#include "engine/tools/reports/LabelsInternal.h"

#include "engine/db/Structure.h"
#include "engine/forms/dialogs/DialogScreen.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Processes.h"
#include "engine/util/Drawing.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int16_t kSheetCursor = 1300, kMoveCursor = 1301, kDrawCursor = 1302, kArrowCursor = 1303,
                  kResizeCursor = 1304;
// Replies of the area protocol: Tab or Return, the same with Shift, any
// other key, a handled click, and the answer to a reply request.
constexpr intptr_t kReplyNextObject = 110, kReplyPreviousObject = 111, kReplyOtherKey = 112, kReplyClicked = 301,
                   kReplyEditArea = 357, kReplyPreview = 101;
constexpr int16_t kDragTicks = 20;

void UseCursor(int16_t id) {
    if (Handle cursor = TbxGetCursor(id)) SetCursorShape(reinterpret_cast<const Cursor*>(TbxDeref(cursor)), nullptr);
}

Point EventPoint() { return Point{CurrentFormEvent.mouseV, CurrentFormEvent.mouseH}; }

// While this holds, the edit area takes no clicks or drops, and DrawEditArea shows the form's
// picture if there is one. The editor marks "no form" with the number -1 and an empty name.
bool FormChosen() {
    const LabelDocument* d = LabelDocumentPtr();
    return d && d->formNumber >= 0 && d->formName[0];
}

// The rectangle of two points.
Rect Spanned(Point a, Point b) {
    return Rect{std::min(a.v, b.v), std::min(a.h, b.h), std::max(a.v, b.v), std::max(a.h, b.h)};
}

// Follows the mouse from start while the button is down, drawing the
// figure of the tool in XOR (a line for tool 5, else a rectangle; with
// Shift a straight line or a square); the end point.
Point TrackRubberBand(Point start, int16_t tool, int16_t modifiers, const Rect& area) {
    const DrawingGlobals* g = TbxDrawingGlobals();
    PenState saved;
    TbxGetPenState(&saved);
    TbxPenPat(tool == 1 ? &g->gray : &g->black);
    // In XOR mode, drawing the same figure twice restores what was below it, so the loop erases an
    // old figure by calling draw again with the same end point. The pen saved above is put back
    // before returning.
    TbxPenMode(kPatXor);
    auto draw = [&](Point end) {
        if (tool == 5) {
            TbxMoveTo(start.h, start.v);
            TbxLineTo(end.h, end.v);
        } else {
            Rect r = Spanned(start, end);
            TbxFrameRect(&r);
        }
    };
    // With Shift, a line snaps to the axis with the larger movement: from (h 10, v 10) to (h 50, v
    // 20), v becomes 10. Other figures become squares whose side is the horizontal distance alone,
    // so the same point becomes (h 50, v 50). The vertical distance just decides whether the
    // square goes up or down.
    auto shaped = [&](Point p) {
        if (!(modifiers & kShiftKey)) return p;
        if (tool == 5) {
            if (std::abs(p.h - start.h) >= std::abs(p.v - start.v)) p.v = start.v;
            else p.h = start.h;
        } else {
            const int16_t side = int16_t(std::abs(p.h - start.h));
            p.v = int16_t(p.v >= start.v ? start.v + side : start.v - side);
        }
        return p;
    };
    Point last = start;
    // Stays false until the first figure is on screen. The first pass then draws even if the mouse
    // has not moved, and a button released before the loop leaves nothing to erase.
    bool drawn = false;
    while (TbxStillDown()) {
        YieldProcess();
        Point now;
        TbxGetMouse(&now);
        now = shaped(now);
        if (now.h == last.h && now.v == last.v && drawn) continue;
        if (drawn) draw(last);
        draw(now);
        drawn = true;
        last = now;
    }
    Point end;
    TbxGetMouse(&end);
    end = shaped(end);
    if (drawn) draw(last);
    TbxSetPenState(&saved);
    (void)area;
    return end;
}

// A drawn rectangle: a new element of the tool, or the elements it meets
// selected with the arrow.
void TrackNewElement(Point start, const Rect& area, int16_t modifiers) {
    LabelDocument* d = LabelDocumentPtr();
    const int16_t tool = d->tool;
    const Point end = TrackRubberBand(start, tool, modifiers, area);
    if (!TbxPtInRect(end, &area) || (end.h == start.h && end.v == start.v)) return;
    Rect r = Spanned(start, end);
    if (tool == 1) {
        SelectElementsInRect(ScreenToLabel(r), modifiers);
        return;
    }
    if (tool == 5) {
        // 0 is a slope falling to the right, 1 one rising to the right, 2 vertical and 3
        // horizontal. Differences with the same sign give 0: from (h 10, v 10) to (h 30, v 40) the
        // product is 600; to (h 30, v 0) it is -200, which gives 1.
        int16_t direction = (end.h - start.h) * (end.v - start.v) >= 0 ? 0 : 1;
        if (end.h == start.h) {
            // A vertical line has a rectangle of no width. At h 50 it is widened to left 49 and
            // right 51, and the width test below adds one more, so it ends three wide with h 50 in
            // the middle. The horizontal case does the same with top and bottom.
            direction = 2;
            r.left = int16_t(r.left - 1);
            r.right = int16_t(r.left + 2);
        } else if (end.v == start.v) {
            direction = 3;
            r.top = int16_t(r.top - 1);
            r.bottom = int16_t(r.top + 2);
        }
        if (r.right - r.left < 3) r.right = int16_t(r.right + 1);
        if (r.bottom - r.top < 3) r.bottom = int16_t(r.bottom + 1);
        AddShapeElement(kLabelLine, ScreenToLabel(r), direction);
    } else if (tool >= 2 && tool <= 4) {
        AddShapeElement(tool == 2 ? kLabelRectangle : tool == 3 ? kLabelRoundRect : kLabelOval, ScreenToLabel(r), 0);
    }
    SetLabelEditorTool(1);
}

// A press on an element: drawn over with a shape tool, toggled with
// Shift, else selected and dragged while the button stays down.
void ClickElement(int16_t element, Point where, const Rect& area, int16_t modifiers) {
    LabelDocument* d = LabelDocumentPtr();
    if (d->tool >= 2 && d->tool <= 5) {
        TakeLabelUndoSnapshot();
        DeselectAllElements();
        TrackNewElement(where, area, modifiers);
        return;
    }
    LabelElement& e = LabelElementsPtr()[element];
    if (modifiers & kShiftKey) {
        e.selected = uint8_t(!e.selected);
    } else {
        // Pressing an element that is already selected keeps the rest of the selection, so that
        // several elements can be dragged together; pressing an unselected one makes it the sole
        // selection.
        if (!e.selected) {
            DeselectAllElements();
            LabelElementsPtr()[element].selected = 1;
        }
        // Waits until the button is released or kDragTicks have passed, and yields meanwhile so
        // that other processes keep running. Only a button still down after that starts a drag, so
        // a short click moves nothing.
        const uint32_t pressed = TbxTickCount();
        while (TbxStillDown() && TbxTickCount() - pressed < uint32_t(kDragTicks)) YieldProcess();
        if (TbxStillDown()) {
            UseCursor(kMoveCursor);
            // The copy is taken once a drag really begins, so clicking merely to select leaves the
            // earlier undo copy in place.
            TakeLabelUndoSnapshot();
            Handle outline = TbxNewRgn();
            // Between opening and closing the region, TbxFrameRect adds to the region instead of
            // drawing. The frames of the selected elements thus become one outline that is dragged
            // as a whole, and the region is disposed of after the drag.
            TbxOpenRgn();
            for (int16_t i = 1; i <= LabelDocumentPtr()->elementCount; ++i)
                if (LabelElementsPtr()[i].selected) {
                    const Rect r = LabelToScreen(LabelElementsPtr()[i].rect);
                    TbxFrameRect(&r);
                }
            TbxCloseRgn(outline);
            Rect limit = area;
            TbxInsetRect(&limit, 1, 1);
            Point global = where;
            TbxLocalToGlobal(&global);
            const int32_t offset = TbxDragGrayRgn(outline, global, &limit, &limit, 0, nullptr);
            TbxDisposeRgn(outline);
            // The result packs the horizontal movement in the low 16 bits and the vertical in the
            // high ones: 0x0005FFFD means 3 to the left and 5 down. A movement under 2 in both
            // directions counts as none.
            const int16_t dh = int16_t(offset & 0xFFFF), dv = int16_t(uint32_t(offset) >> 16);
            if (offset != kDragOutside && (std::abs(dh) >= 2 || std::abs(dv) >= 2))
                MoveSelectionByScreenOffset(dh, dv);
        }
    }
    // The dialog's TextAttributeHandler reads this number to show the element's attributes, then
    // sets it to 0. A positive number is an element; ClickEditArea stores -1 for a press on empty
    // ground, and the key events store -2.
    LabelDocumentPtr()->lastClicked = element;
    LabelDocumentPtr()->editAreaDrawn = 0;
}

// A press on a handle: the opposite corner stays, the other follows the
// mouse; with Command on the bottom-right handle a text or field list
// takes the height of its lines and a picture the size of its frame.
void ResizeByHandle(int16_t element, Point where, const Rect& area, int16_t modifiers) {
    LabelElement e = LabelElementsPtr()[element];
    const Rect screen = LabelToScreen(e.rect);
    // The handle is known from the press lying within 2 of the right and bottom edges; otherwise
    // it counts as left or top. With a right edge at 100, a press at h 98 to 102 is on the right.
    const bool right = std::abs(where.h - screen.right) <= 2, bottom = std::abs(where.v - screen.bottom) <= 2;
    if ((modifiers & kCommandKey) && right && bottom) {
        if (e.kind == kLabelText || e.kind == kLabelFieldList) {
            const int16_t height = int16_t(LabelLineHeight(e.fontNumber, e.fontSize, e.style) * LabelTextLineCount(e));
            LabelElementsPtr()[element].rect.top = int16_t(e.rect.bottom - height);
        } else if (e.kind == kLabelPicture && e.picture) {
            Rect frame{};
            TbxGetPictureFrame(e.picture, &frame);
            LabelElementsPtr()[element].rect.right = int16_t(e.rect.left + frame.right - frame.left);
            LabelElementsPtr()[element].rect.bottom = int16_t(e.rect.top + frame.bottom - frame.top);
        }
        return;
    }
    const Point fixed{right ? screen.top : screen.bottom, right ? screen.left : screen.right};
    // For a press on the bottom-right handle this is the top-left corner, for the top-left handle
    // the bottom-right one, and so on crosswise. Tracking starts from it, not from the mouse
    // position, so the figure spans the whole new rectangle.
    const Point fixedCorner{bottom ? screen.top : screen.bottom, right ? screen.left : screen.right};
    (void)fixed;
    LabelDocument* d = LabelDocumentPtr();
    const int16_t tool = d->tool;
    // Tracking draws by tool number, so for the time of the drag the tool becomes the line or the
    // rectangle. It is put back right after tracking, before the early return below can leave.
    d->tool = e.kind == kLabelLine ? 5 : 2;
    const Point end = TrackRubberBand(fixedCorner, LabelDocumentPtr()->tool, modifiers, area);
    LabelDocumentPtr()->tool = tool;
    if (!TbxPtInRect(end, &area) || (end.h == fixedCorner.h && end.v == fixedCorner.v)) return;
    LabelElement& target = LabelElementsPtr()[element];
    target.rect = ScreenToLabel(Spanned(fixedCorner, end));
    // Dragging a line past its fixed corner can flip its slope, so the direction is worked out
    // again: fixed at (h 10, v 10) and released at (h 40, v 5), the product is -150, which gives
    // 1.
    if (e.kind == kLabelLine)
        target.justification = int16_t((end.h - fixedCorner.h) * (end.v - fixedCorner.v) >= 0 ? 0 : 1);
}

bool ClickEditArea(Point where, const Rect& area, int16_t modifiers) {
    if (FormChosen()) return false;
    // A result above 10000 is a handle of element hit - 10000, so 10003 is a handle of element 3;
    // 1 to 10000 is the body of that element; anything else is empty ground, where the arrow spans
    // a selection and a shape tool a new element. The false returned above for a chosen form makes
    // the caller skip the reply and the redraw.
    const int16_t hit = HitTestElements(where);
    if (hit > 10000) {
        TakeLabelUndoSnapshot();
        ResizeByHandle(int16_t(hit - 10000), where, area, modifiers);
    } else if (hit > 0) {
        ClickElement(hit, where, area, modifiers);
    } else {
        TakeLabelUndoSnapshot();
        DeselectAllElements();
        TrackNewElement(where, area, modifiers);
        LabelDocumentPtr()->lastClicked = -1;
    }
    LabelDocumentPtr()->editAreaDrawn = 0;
    return true;
}

// A picture is preferred to text when the scrap holds both. The undo copy is taken and the
// selection deleted only once there is something to paste, so an unsuitable scrap changes nothing.
void PasteIntoLabel() {
    Handle data = TbxNewHandle(0);
    int32_t offset = 0;
    if (TbxGetScrap(data, MakeFourCharCode("PICT"), &offset) > 0) {
        TakeLabelUndoSnapshot();
        DeleteSelectedElements();
        // On success the new element keeps the handle, hence the return before the disposal at the
        // end; if no element could be added, the handle is freed here.
        if (!AddPictureElement(data)) TbxDisposeHandle(data);
        return;
    }
    const int32_t n = TbxGetScrap(data, MakeFourCharCode("TEXT"), &offset);
    if (n > 0) {
        TakeLabelUndoSnapshot();
        DeleteSelectedElements();
        AddTextElement(TbxDeref(data), std::min<int32_t>(n, 255), nullptr);
    }
    TbxDisposeHandle(data);
}

// Tab, Return and unused control or command keys are answered through firstValue; keys handled
// here leave it alone. A plain printable character changes nothing and sets no reply, and neither
// does Command with X or C.
void EditAreaKey(uint8_t character, int16_t modifiers) {
    const bool command = modifiers & kCommandKey;
    if (character == 9 || character == 13) {
        CurrentFormEvent.firstValue = (modifiers & kShiftKey) ? kReplyPreviousObject : kReplyNextObject;
        return;
    }
    if (character == 8) {
        TakeLabelUndoSnapshot();
        // Going from the last element down keeps the numbers still to be visited unaffected by a
        // deletion.
        for (int16_t i = LabelDocumentPtr()->elementCount; i >= 1; --i) {
            LabelElement& e = LabelElementsPtr()[i];
            if (!e.selected) continue;
            // A field list loses its last field at each press and is deleted once a single field
            // is left: a list of three takes three presses.
            if (e.kind == kLabelFieldList && e.fieldCount > 1) {
                --e.fieldCount;
                continue;
            }
            // The template, element 0, takes over the look of the deleted element but keeps its
            // own text, field list and picture handles; copying those too would leave two elements
            // holding the same handles.
            LabelElement& t = LabelElementsPtr()[0];
            const Handle text = t.text, fields = t.fieldList, picture = t.picture;
            t = e;
            t.text = text;
            t.fieldList = fields;
            t.picture = picture;
            t.selected = 0;
            DeleteElement(i);
        }
        LabelDocumentPtr()->editAreaDrawn = 0;
        return;
    }
    if (command && (character == 'V' || character == 'v')) {
        PasteIntoLabel();
        return;
    }
    if (command && (character == 'X' || character == 'x' || character == 'C' || character == 'c')) return;
    if (character == 127 || (character >= 28 && character <= 31) || (command && character >= '0' && character <= '9') ||
        (command && (character == 'A' || character == 'a' || character == 'D' || character == 'd'))) {
        ApplyLabelKey(character, modifiers);
        return;
    }
    if (character <= 27 || (modifiers & (kCommandKey | kOptionKey | kControlKey)))
        CurrentFormEvent.firstValue = kReplyOtherKey;
}

// The selected field of the dialog's field list: its table, field and type.
bool SelectedField(int16_t* table, int16_t* field, int16_t* type) {
    DialogContext* dialog = LabelEditorContext();
    HierList* list = dialog ? HierListFromRef(GetDialogNumber(dialog, "hl_FilesFields")) : nullptr;
    HierItem item = list ? GetSelectedHierListItem(list) : 0;
    if (!item) return false;
    *field = HierItemPtr(item)->number;
    Handle definition = Handle(uint32_t(HierItemPtr(item)->objectRef));
    *table = FindTableOfHandle(definition);
    if (*table <= 0 || *field <= 0 || *field > FieldCountOf(definition)) return false;
    *type = LabelFieldType(*table, *field);
    return true;
}

void DropOnEditArea(Point where, int16_t modifiers) {
    if (FormChosen()) {
        TbxSysBeep(10);
        return;
    }
    DialogContext* dialog = LabelEditorContext();
    if (!dialog) return;
    const DialogDragInfo source = CurrentDialogDragSource(dialog);
    if (!source.sameDialog) return;
    TakeLabelUndoSnapshot();
    if (NameEquals(source.variableName, "v_Static_Text")) {
        DeselectAllElements();
        uint8_t text[256];
        GetDialogText(dialog, "v_Static_Text", text);
        AddTextElement(text + 1, text[0], &where);
    } else if (NameEquals(source.variableName, "hl_FilesFields")) {
        int16_t table = 0, field = 0, type = 0;
        // The field comes from the list's current selection, not from the drag itself; with
        // nothing valid selected, nothing is dropped.
        if (SelectedField(&table, &field, &type)) DropFieldOnLabel(where, table, field, type, modifiers);
    }
    LabelDocumentPtr()->editAreaDrawn = 0;
}

} // namespace

void DrawEditArea(const Rect& area, bool force) {
    LabelDocument* d = LabelDocumentPtr();
    if (!d || (d->editAreaDrawn && !force)) return;
    PenState pen;
    TbxGetPenState(&pen);
    RGBColor fore, back;
    TbxGetForeColor(&fore);
    TbxGetBackColor(&back);
    const DrawingGlobals* g = TbxDrawingGlobals();
    SetColorsByCode(501, 0);
    TbxFillRect(&area, &g->gray);
    if (d->editAreaActive) {
        SetColorsByCode(0, 0);
        TbxPenPat(&g->gray);
        TbxFrameRect(&area);
        TbxPenPat(&g->black);
    }
    SetColorsByCode(0, 0);
    Rect frame = LabelDocumentPtr()->labelFrame;
    TbxEraseRoundRect(&frame, 16, 16);
    TbxFrameRoundRect(&frame, 16, 16);
    if (FormChosen() && LabelDocumentPtr()->formPicture) {
        Handle picture = LabelDocumentPtr()->formPicture;
        Rect f{};
        TbxGetPictureFrame(picture, &f);
        const int16_t w = int16_t(f.right - f.left), h = int16_t(f.bottom - f.top);
        // The form's picture is centred at its own size: in an area from 0 to 200, a picture 100
        // high gets top 50 and bottom 150.
        Rect to{int16_t((area.top + area.bottom - h) / 2), int16_t((area.left + area.right - w) / 2), 0, 0};
        to.bottom = int16_t(to.top + h);
        to.right = int16_t(to.left + w);
        TbxDrawPicture(picture, &to);
    } else {
        for (int16_t i = 1; i <= LabelDocumentPtr()->elementCount; ++i) {
            DrawLabelElement(i, 0, 0, false);
            if (LabelElementsPtr()[i].selected) DrawElementHandles(i);
        }
    }
    d = LabelDocumentPtr();
    d->editAreaDrawn = 1;
    d->layoutChanged = 0;
    TbxSetPenState(&pen);
    TbxRGBForeColor(&fore);
    TbxRGBBackColor(&back);
}

void DrawSheetPreview(const Rect& given, bool force) {
    LabelDocument* d = LabelDocumentPtr();
    if (!d || (d->previewDrawn && !force)) return;
    Rect area = given;
    TbxInsetRect(&area, 1, 1);
    const DrawingGlobals* g = TbxDrawingGlobals();
    PenState pen;
    TbxGetPenState(&pen);
    SetColorsByCode(1000, 1001);
    TbxEraseRect(&area);
    SetColorsByCode(5, 0);
    TbxPenPat(&g->gray);
    TbxFrameRect(&area);
    TbxPenPat(&g->black);
    double scale = 1;
    const Rect first = PreviewLabelRect(given, 1, 1, &scale);
    (void)first;
    // The paper, as the preview's grid places it.
    d = LabelDocumentPtr();
    int32_t a = d->paper.bottom - d->paper.top, b = d->paper.right - d->paper.left;
    // The paper is first taken upright, longer side vertical, and swapped for orientation 1. Paper
    // of 842 by 595 at scale 0.25 becomes 210 high and 148 wide upright, or 148 high and 210 wide
    // turned.
    int32_t vertical = std::max(a, b), horizontal = std::min(a, b);
    if (d->orientation == 1) std::swap(vertical, horizontal);
    const int32_t shownHeight = int32_t(vertical * scale), shownWidth = int32_t(horizontal * scale);
    Rect paper;
    paper.top = int16_t(area.top + (area.bottom - area.top - shownHeight) / 2);
    paper.left = int16_t(area.left + (area.right - area.left - shownWidth) / 2);
    paper.bottom = int16_t(paper.top + shownHeight);
    paper.right = int16_t(paper.left + shownWidth);
    SetColorsByCode(2, 0);
    TbxEraseRect(&paper);
    TbxFrameRect(&paper);
    // The margins cross the paper.
    SetColorsByCode(4, 0);
    TbxPenPat(&g->gray);
    const int16_t left = int16_t(paper.left + d->leftMargin * scale), right = int16_t(paper.right - d->rightMargin * scale);
    const int16_t top = int16_t(paper.top + d->topMargin * scale), bottom = int16_t(paper.bottom - d->bottomMargin * scale);
    for (int16_t x : {left, right}) {
        TbxMoveTo(x, paper.top);
        TbxLineTo(x, int16_t(paper.bottom - 1));
    }
    for (int16_t y : {top, bottom}) {
        TbxMoveTo(paper.left, y);
        TbxLineTo(int16_t(paper.right - 1), y);
    }
    TbxPenPat(&g->black);
    // Kept for LabelPreviewProcedure, which compares the mouse position with it to choose the
    // cursor, so it must be in the same coordinates as the drawing.
    d->marginFrame = Rect{top, left, bottom, right};
    // The labels, numbered from the first one used.
    TbxTextFont(1);
    TbxTextSize(9);
    TbxTextFace(1);
    for (int16_t row = 1; row <= d->labelsDown; ++row)
        for (int16_t column = 1; column <= d->labelsAcross; ++column) {
            const Rect r = PreviewLabelRect(given, column, row, nullptr);
            const int16_t number = PreviewLabelNumber(column, row);
            // With firstLabel 4, labels 1 to 3 are filled black and get no number, and label 4
            // shows "1", since 4 - 4 + 1 is 1.
            if (number < LabelDocumentPtr()->firstLabel) {
                SetColorsByCode(270, 1001);
                TbxFillRoundRect(&r, 6, 6, &g->black);
            }
            SetColorsByCode(0, 0);
            TbxFrameRoundRect(&r, 6, 6);
            if (number >= LabelDocumentPtr()->firstLabel) {
                uint8_t text[16];
                const std::string digits = std::to_string(number - LabelDocumentPtr()->firstLabel + 1);
                text[0] = uint8_t(digits.size());
                std::memcpy(text + 1, digits.data(), digits.size());
                TbxMoveTo(int16_t(r.left + (r.right - r.left) / 2 - 4), int16_t(r.top + (r.bottom - r.top) / 2 + 6));
                TbxDrawString(text);
            }
        }
    TbxTextFace(0);
    TbxSetPenState(&pen);
    SetColorsByCode(0, 0);
    LabelDocumentPtr()->previewDrawn = 1;
}

void LabelEditAreaProcedure(const uint8_t*, int32_t*, const uint8_t*, const Rect* rect, int16_t event) {
    LabelDocument* d = LabelDocumentPtr();
    if (!d || !rect) return;
    const int16_t modifiers = int16_t(TbxCurrentModifiers());
    gLabels.modifiers = modifiers;
    switch (event) {
    case 1:
        if (ClickEditArea(EventPoint(), *rect, modifiers)) {
            CurrentFormEvent.firstValue = kReplyClicked;
            DrawEditArea(*rect, true);
        }
        break;
    case 3:
    case 5:
        EditAreaKey(uint8_t(CurrentFormEvent.secondValue & 0xFF), modifiers);
        LabelDocumentPtr()->lastClicked = -2;
        break;
    case 6:
        FitLabelIntoEditArea(*rect);
        DrawEditArea(*rect, true);
        break;
    case 16:
    case 17:
        // The area starts and ends with no undo copy (a copy left from
        // before is freed, not lost).
        if (LabelUndoSnapshot()) TbxDisposeHandle(LabelUndoSnapshot());
        LabelUndoSnapshot() = 0;
        break;
    // A chosen form gives the arrow, and a shape tool gives the drawing cursor wherever the mouse
    // is; the hit counts only after those two. Over an element, Shift gives the arrow, because a
    // Shift click toggles the selection and starts no drag.
    case 18: {
        int16_t element = 0;
        const int16_t hit = ClassifyHit(EventPoint(), modifiers, &element);
        int16_t cursor = kArrowCursor;
        if (FormChosen()) cursor = kArrowCursor;
        else if (d->tool >= 2 && d->tool <= 5) cursor = kDrawCursor;
        else if (hit == 2) cursor = (modifiers & kShiftKey) ? kArrowCursor : kMoveCursor;
        else if (hit == 3) cursor = kResizeCursor;
        UseCursor(cursor);
        break;
    }
    case 20: CurrentFormEvent.firstValue = kReplyEditArea; break;
    case 21:
    case 22: {
        const uint8_t active = event == 21;
        if (d->editAreaActive != active) {
            d->editAreaActive = active;
            d->editAreaDrawn = 0;
        }
        break;
    }
    case 30:
        if (LabelUndoSnapshot()) SwapLabelUndoSnapshot(&LabelUndoSnapshot());
        LabelDocumentPtr()->editAreaDrawn = 0;
        break;
    case 33: PasteIntoLabel(); break;
    case 34:
        TakeLabelUndoSnapshot();
        DeleteSelectedElements();
        break;
    case 35: SelectAllElements(); break;
    case 80: {
        DialogContext* dialog = LabelEditorContext();
        const bool ours = dialog && CurrentDialogDragSource(dialog).sameDialog;
        // The condition reads as (form chosen or not ours) ? 1 : 0, so 0 is the reply where
        // DropOnEditArea's own first tests would pass, and 1 where they would turn the drop away.
        CurrentFormEvent.firstValue = FormChosen() || !ours ? 1 : 0;
        break;
    }
    case 81: CurrentFormEvent.firstValue = 0; break;
    case 82: DropOnEditArea(EventPoint(), modifiers); break;
    default: break;
    }
}

void LabelPreviewProcedure(const uint8_t*, int32_t*, const uint8_t*, const Rect* rect, int16_t event) {
    LabelDocument* d = LabelDocumentPtr();
    if (!d || !rect) return;
    const int16_t modifiers = int16_t(TbxCurrentModifiers());
    switch (event) {
    case 1:
        if (ClickSheetPreview(*rect, EventPoint())) DrawSheetPreview(*rect, true);
        break;
    case 3:
    case 5: {
        const uint8_t character = uint8_t(CurrentFormEvent.secondValue & 0xFF);
        if (character == 9 || character == 13)
            CurrentFormEvent.firstValue = (modifiers & kShiftKey) ? kReplyPreviousObject : kReplyNextObject;
        else CurrentFormEvent.firstValue = kReplyOtherKey;
        break;
    }
    case 6: {
        // Orientation 1 uses page 3 and the other page 2, as in the dialog's FillLayoutPart. The
        // rectangle is stored only while the kept one is empty, so the first one given stays.
        Rect& stored = d->orientation == 1 ? d->page3Preview : d->page2Preview;
        if (stored.bottom <= stored.top) stored = *rect;
        DrawSheetPreview(*rect, true);
        break;
    }
    case 18: {
        const Point p = EventPoint();
        UseCursor(TbxPtInRect(p, &d->marginFrame) ? kSheetCursor : kArrowCursor);
        break;
    }
    case 20: CurrentFormEvent.firstValue = kReplyPreview; break;
    default: break;
    }
}
