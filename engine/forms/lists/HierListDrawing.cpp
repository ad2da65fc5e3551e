// Laying a hierarchical list out in a port, drawing its lines and scrolling.
#include "engine/forms/lists/HierListParts.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/FormDrawing.h"

#include <algorithm>
#include <cstring>
#include "engine/services/PictureCaches.h"
#include "engine/util/Drawing.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

// Lays a hierarchical list out in the current port, draws its lines and scrolls it.
// DrawHierListInWindow measures the font, sets the rectangles and takes or creates the scroll bar;
// drawing and scrolling then work from those values. The shared state is topLineOffset, the number
// of lines scrolled off at the top: HierListLineRect places each line by it, so the scroll bar's
// value and the edit record have to move along with it. While a scroll bar is tracked, the list
// travels in CurrentHierList, because the control's action procedure receives only a control and a
// part.
HierList* CurrentHierList = nullptr;

namespace {

// Picture references share one number space. Below 65536 they are library pictures, from there up
// to 131071 they are PICT resources read with TbxGetResource, and above that PICT resources read
// with the engine's GetResource. 65674, for instance, is resource 138 of the second kind.
constexpr int32_t kSystemPictures = 65536;
constexpr int32_t kStructurePictures = 131072;
constexpr int16_t kMarkStrings = 1083;
constexpr int16_t kCheckMarkString = 27;
// The look colours of a highlighted line's text and background.
constexpr int16_t kSelectedTextColor = 28;
// The scroll bar's value when a thumb drag began. The control has already moved by the time
// ScrollHierListByPart runs, so the old value has to be kept here.
uint32_t gThumbStartValue = 0;

// A picture by reference and whether the caller gives it back to the library.
Handle PictureOf(int32_t ref, bool* library) {
    *library = false;
    // Zero and negative references mean no picture; callers get a null handle and nothing to give
    // back.
    if (ref <= 0) return 0;
    if (ref < kSystemPictures) {
        *library = true;
        return GetLibraryPictureHandle(int16_t(ref), nullptr);
    }
    if (ref < kStructurePictures) return TbxGetResource(MakeFourCharCode("PICT"), int16_t(ref - kSystemPictures));
    return GetResource(MakeFourCharCode("PICT"), int16_t(ref - kStructurePictures), 0);
}

// Must be called on each way out after PictureOf, with the same reference and flag; it does
// nothing for resources or a null handle.
void GivePictureBack(int32_t ref, Handle picture, bool library) {
    if (picture && library) ReleaseLibraryPictureHandle(int16_t(ref), picture);
}

int32_t TriangleRef(const HierList* list, bool expanded) {
    // The expanded picture is the one numbered right after the collapsed one, so the pair is 140
    // and 141, or 138 and 139 for appearance 0. A list's own triangleIconId has to follow the same
    // rule.
    int32_t collapsed = list->triangleIconId ? int32_t(list->triangleIconId)
                                             : kSystemPictures + (list->triangleAppearance ? 140 : 138);
    return collapsed + (expanded ? 1 : 0);
}

// Saves the clip region and restores it when the scope ends, so early returns are covered too. If
// no region can be allocated, the clip is left as the code in the scope set it.
struct ClipSaver {
    Handle saved = TbxNewRgn();
    ClipSaver() {
        if (saved) TbxGetClip(saved);
    }
    ~ClipSaver() {
        if (saved) {
            TbxSetClip(saved);
            TbxDisposeRgn(saved);
        }
    }
};

// Does the same for the port's two colours. The destructor sets them in whatever port is current
// then, so the port must not change within the scope.
struct ColorSaver {
    RGBColor fore{}, back{};
    GrafPtr port = nullptr;
    ColorSaver() {
        TbxGetPort(&port);
        if (port) TbxGetPortColors(port, &fore, &back);
    }
    ~ColorSaver() {
        if (!port) return;
        TbxRGBForeColor(&fore);
        TbxRGBBackColor(&back);
    }
};

void MarkText(int16_t mark, uint8_t* text) {
    if (mark > 0) {
        // A positive mark is shown as a number, so 12 becomes the two digits of a counted string.
        std::string digits = std::to_string(mark);
        text[0] = uint8_t(digits.size());
        std::memcpy(text + 1, digits.data(), digits.size());
    } else if (mark == -1) {
        GetIndexedString(text, kMarkStrings, kCheckMarkString);
    } else {
        text[0] = 1;
        // Other negative marks are character codes with the sign turned: -65 draws the letter A.
        // Mark 0 means none and is kept out by the caller.
        text[1] = uint8_t(-mark);
    }
}

bool LineDrawn(HierList* list, int16_t line) {
    if (!list->drawnLines || line < 1 || line / 8 >= TbxGetHandleSize(list->drawnLines)) return false;
    return (TbxDeref(list->drawnLines)[line / 8] >> (line % 8)) & 1;
}

void MarkLineDrawn(HierList* list, int16_t line) {
    // Without the bitmap, or for a line outside it, nothing is recorded.
    if (!list->drawnLines || line < 1 || line / 8 >= TbxGetHandleSize(list->drawnLines)) return;
    TbxDeref(list->drawnLines)[line / 8] |= uint8_t(1 << (line % 8));
}

void DrawPictureAt(int32_t ref, int16_t h, int16_t v, bool dimmed) {
    int16_t height = 0, width = 0;
    GetItemPictureSize(ref, &height, &width);
    Rect r{v, h, int16_t(v + height), int16_t(h + width)};
    DrawListItemPicture(ref, &r, true, dimmed);
}

// The connector lines of appearance 2 (dotted, lined up across scrolling).
void DrawConnectors(HierList* list, HierItem item, int16_t line, const Rect& lineRect) {
    const HierListItem* p = HierItemPtr(item);
    const int16_t indentation = HierListIndentation(list), half = int16_t(list->lineHeight / 2);
    const int16_t top = lineRect.top;
    const int16_t x = int16_t(list->contentRect.left + p->depth * indentation + 4);
    Pattern dots;
    // The pen pattern is fixed to the port while the lines move with scrolling. When the scrolled
    // height is odd, as with 3 lines of 17 pixels, the pattern's rows are swapped so that new dots
    // meet the old ones.
    bool odd = ((list->lineHeight * list->topLineOffset) & 1) != 0;
    for (int i = 0; i < 8; ++i) dots.pat[i] = uint8_t(((i & 1) != odd) ? 0x55 : 0xAA);
    TbxPenPat(&dots);
    TbxPenSize(1, 1);
    TbxMoveTo(int16_t(x + 5), int16_t(top + half));
    TbxLine(int16_t(list->iconColumnWidth - 6), 0);
    // The vertical line runs to the top of the next sibling's line, or just to the middle of this
    // line for the last sibling.
    int16_t bottom = p->nextSiblingLine ? HierListLineRect(list, p->nextSiblingLine).top : int16_t(top + half);
    TbxMoveTo(int16_t(x + 5), top);
    TbxLineTo(int16_t(x + 5), bottom);
    if (p->nextSiblingLine && p->firstChildLine && p->expanded) {
        TbxMoveTo(int16_t(x + 5), int16_t(top + half));
        TbxLine(0, int16_t((p->firstChildLine - line) * list->lineHeight));
    }
    // The triangle is drawn after the connectors, so it covers the point where they meet.
    if (p->siblingsHaveChildren && p->firstChild)
        DrawPictureAt(TriangleRef(list, p->expanded), x, int16_t(top + (list->lineHeight - list->iconHeight) / 2), false);
    // An ancestor scrolled off at the top still needs its vertical line through the visible part,
    // so the lines of all ancestors are looked at from here.
    for (HierItem ancestor = p->parent; ancestor; ancestor = HierItemPtr(ancestor)->parent) {
        const HierListItem* a = HierItemPtr(ancestor);
        // Ancestors already drawn in this pass have drawn their own line; marking the others keeps
        // their children from repeating it.
        if (LineDrawn(list, a->line)) continue;
        MarkLineDrawn(list, a->line);
        if (!a->nextSiblingLine) continue;
        // The same column as the ancestor's own connector, whose 4 and 5 pixel offsets are added
        // up here.
        int16_t ax = int16_t(list->contentRect.left + a->depth * indentation + 9);
        int16_t from = HierListLineRect(list, a->line).bottom;
        int32_t length = (a->nextSiblingLine - a->line) * list->lineHeight;
        const HierListItem* sibling = HierItemPtr(GetHierListLineItem(list, a->nextSiblingLine));
        if (sibling && !sibling->next) length -= half;
        TbxMoveTo(ax, from);
        TbxLine(0, int16_t(length));
    }
    TbxPenNormal();
}

void DrawLineText(HierList* list, HierItem item, const Rect& lineRect, bool highlighted) {
    const HierListItem* p = HierItemPtr(item);
    int16_t baseline = int16_t(lineRect.top + list->leading + list->ascent);
    int16_t h = HierListTextStart(list, item);
    bool dimmed = list->selectableOnly && !p->selectable;
    if (p->picture) {
        int16_t height = 0, width = 0;
        GetItemPictureSize(p->picture, &height, &width);
        int16_t v = int16_t(lineRect.top + (list->lineHeight - height) / 2);
        // HierListTextStart has already left room for the picture and a gap of 4, so the picture
        // is placed backwards from the text.
        DrawPictureAt(p->picture, int16_t(h - width - 4), v, dimmed);
    }
    // The line being edited belongs to TextEdit, which draws its current text; drawing the item's
    // stored text as well would show both.
    bool editing = list->editRecord && p->line == list->selectedLine;
    if (editing) {
        TbxTEUpdate(&lineRect, list->editRecord);
        return;
    }
    uint8_t text[256];
    std::memcpy(text, p->text, size_t(p->text[0]) + 1);
    // An inactive list shows no highlight, though its selection is kept.
    if (highlighted && list->active) {
        Rect selection = lineRect;
        if (p->picture) {
            int16_t height = 0, width = 0;
            GetItemPictureSize(p->picture, &height, &width);
            // Leaves the picture outside the coloured area.
            selection.left = int16_t(list->contentRect.left + width + 3);
        }
        EraseListRect(&selection, false, list->triangleAppearance == 0);
        SetForeColorFromLook(kSelectedTextColor, CurrentLook());
        // Draws just the letters' own pixels, so the selection colour shows between them.
        TbxTextMode(kSrcOr);
    } else if (dimmed) {
        static const RGBColor kDimmed{0x8888, 0x8888, 0x8888};
        TbxRGBForeColor(&kDimmed);
    }
    TbxMoveTo(h, baseline);
    TbxDrawString(text);
    if (p->mark) {
        uint8_t mark[256];
        MarkText(p->mark, mark);
        // Marks are lined up at the right edge with a margin of 2 pixels, whatever their width.
        TbxMoveTo(int16_t(list->contentRect.right - TbxStringWidth(mark) - 2), baseline);
        TbxDrawString(mark);
    }
    TbxTextMode(kSrcOr);
}

// Moves the editing record by a number of lines.
void MoveEditRecord(HierList* list, int32_t lines) {
    // A positive count moves the record down. Both rectangles move by the same distance, so the
    // text keeps its place within its view.
    if (!list->editRecord) return;
    auto* te = TbxDerefAs<TERec>(list->editRecord);
    int16_t dv = int16_t(lines * list->lineHeight);
    TbxOffsetRect(&te->viewRect, 0, dv);
    TbxOffsetRect(&te->destRect, 0, dv);
}

void SetBarValue(HierList* list) {
    if (HasHierListControl(list)) TbxSetControlValue(list->scrollBar, list->topLineOffset);
}

} // namespace

void SetHierListLineColors(const HierList* list) {
    // In an engine dialog the port's own colours are left as they are.
    if (!list->inEngineDialog) SetListItemColors(list->foreColorIndex, list->backColorIndex, 23, nullptr);
}

Rect HierListLineRect(const HierList* list, int16_t line) {
    int16_t top = int16_t(list->contentRect.top + (line - list->topLineOffset - 1) * list->lineHeight);
    return Rect{top, list->contentRect.left, int16_t(top + list->lineHeight), list->contentRect.right};
}

int16_t HierListTextStart(HierList* list, HierItem item) {
    const HierListItem* p = HierItemPtr(item);
    int32_t h;
    if (list->hasSublists)
        h = list->contentRect.left + p->depth * HierListIndentation(list) + list->iconColumnWidth + 2 +
            (list->triangleAppearance ? 0 : 4);
    else
        h = list->contentRect.left + p->depth * 10 + 2;
    // An item with its own draw procedure gets a start that leaves no room for the picture.
    // Otherwise, in a list without sublists whose content starts at 20, an item of depth 1 with a
    // picture 12 wide starts at 20 + 10 + 2 + 12 + 4 = 48.
    if (p->picture && !p->drawProc) {
        int16_t height = 0, width = 0;
        GetItemPictureSize(p->picture, &height, &width);
        h += width + 4;
    }
    return int16_t(h);
}

// --- Pictures ---

void GetItemPictureSize(int32_t pictureRef, int16_t* height, int16_t* width) {
    bool library = false;
    Handle picture = PictureOf(pictureRef, &library);
    Rect frame{};
    // A picture begins with a 2 byte size and an 8 byte frame, so anything shorter than 10 bytes
    // has no frame to read. The size then comes out as 0 by 0.
    if (picture && TbxGetHandleSize(picture) >= 10) TbxGetPictureFrame(picture, &frame);
    *height = int16_t(frame.bottom - frame.top);
    *width = int16_t(frame.right - frame.left);
    GivePictureBack(pictureRef, picture, library);
}

void DrawListItemPicture(int32_t pictureRef, const Rect* rect, bool ownSize, bool dimmed) {
    bool library = false;
    Handle picture = PictureOf(pictureRef, &library);
    if (!picture || TbxGetHandleSize(picture) < 10) {
        GivePictureBack(pictureRef, picture, library);
        return;
    }
    Rect frame{};
    TbxGetPictureFrame(picture, &frame);
    Rect at = *rect;
    // With ownSize only the rectangle's top left corner counts; without it the picture is scaled
    // to fill the rectangle.
    if (ownSize) {
        at.bottom = int16_t(at.top + frame.bottom - frame.top);
        at.right = int16_t(at.left + frame.right - frame.left);
    }
    // Playing a picture can change the port's colours, which would spoil the text drawn after it.
    ColorSaver colors;
    DrawPictureSafely(picture, &at);
    if (dimmed) {
        // Dimmed: half the pixels are whitened over.
        TbxPenMode(kPatBic);
        TbxFillRect(&at, GrayPattern());
        TbxPenNormal();
    }
    GivePictureBack(pictureRef, picture, library);
}

// --- Layout ---

void DrawHierListInWindow(HierList* list, int32_t refCon, Handle scrollBar, void* editOwner, int16_t filterMode,
                          const uint8_t* allowedChars) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    bool openWindow = false;
    // The port counts as an open window only if it stands in the window list. In any other port
    // the list is measured, but no scroll bar is created.
    for (WindowPtr w = TbxLMGetWindowList(); w && !openWindow; w = TbxGetNextWindow(w)) openWindow = w == port;
    if (!scrollBar) list->scrollBar = 0;
    // Modes other than 0 and 1 leave the character filter as it was, and mode 1 without a table
    // keeps the 32 bytes set earlier.
    if (filterMode == 0) list->filterChars = 0;
    if (filterMode == 1) {
        list->filterChars = 1;
        if (allowedChars) std::memcpy(list->allowedChars, allowedChars, 32);
    }
    // Taken as an item before the lines are refreshed, since its line number may change there.
    HierItem selected = list->selectedLine ? GetSelectedHierListItem(list) : 0;
    TbxTextFont(list->fontNumber);
    TbxTextSize(list->fontSize);
    TbxTextFace(0);
    FontInfo info{};
    TbxGetFontInfo(&info);
    list->ascent = uint16_t(info.ascent);
    list->descent = uint16_t(info.descent);
    list->widestChar = uint16_t(info.widMax);
    list->leading = uint16_t(info.leading);
    list->lineHeight = int16_t(info.ascent + info.descent + info.leading);
    if (list->minLineHeight > 0 && list->minLineHeight > list->lineHeight) {
        // Spreads the extra height round the text. With ascent 12, descent 3, leading 1 and a
        // minimum of 20, the difference is 4: the descent becomes 5 and the leading 3, which again
        // adds up to 20.
        int16_t difference = int16_t(list->minLineHeight - list->lineHeight);
        list->lineHeight = list->minLineHeight;
        list->descent = uint16_t(list->descent + difference / 2);
        list->leading = uint16_t(list->minLineHeight - list->descent - list->ascent);
    }
    int16_t h1 = 0, w1 = 0, h2 = 0, w2 = 0;
    GetItemPictureSize(TriangleRef(list, false), &h1, &w1);
    GetItemPictureSize(TriangleRef(list, true), &h2, &w2);
    // The wider and the taller of the two triangles count, so the text does not shift when an item
    // is opened or closed.
    list->iconColumnWidth = int16_t(std::max(w1, w2) + 4);
    list->iconHeight = std::max(h1, h2);
    // Each layout starts again from objectRect, so the 15 pixels taken off for the scroll bar
    // below do not add up over repeated calls.
    list->frameRect = list->objectRect;
    list->contentRect = list->objectRect;
    TbxInsetRect(&list->contentRect, 1, 1);
    RefreshHierListLines(list);
    int16_t height = int16_t(list->contentRect.bottom - list->contentRect.top);
    // Rounds up, so a partly visible last line is counted: 100 pixels at 16 a line give 7. The
    // scroll range works with the 6 whole lines instead.
    list->visibleLineCount = int16_t(list->lineHeight > 0 ? (height + list->lineHeight - 1) / list->lineHeight : 0);
    if (list->revealSelectionOnLayout) {
        list->revealSelectionOnLayout = 0;
        list->topLineOffset = 0;
        if (list->visibleLineCount < list->selectedLine)
            list->topLineOffset = int16_t(std::min(list->selectedLine - list->visibleLineCount / 2,
                                                   list->lineCount - list->visibleLineCount));
    } else if (selected) {
        int16_t before = list->topLineOffset;
        int32_t savedKey = list->lastRevealKey;
        int32_t key = int32_t(selected);
        // The key is set for the duration of the call and then put back, so laying out a list
        // again leaves no trace in lastRevealKey.
        if (list->laidOut) list->lastRevealKey = key;
        SelectHierListItem(list, selected, false, key);
        if (list->laidOut) list->lastRevealKey = savedKey;
        if (list->topLineOffset != before) {
            // No redraw can be asked for in a port that is not an open window, so the layout is
            // closed here with the fields the end of the method would set.
            if (!openWindow) {
                list->scrollBar = scrollBar;
                if (editOwner) list->editOwner = editOwner;
                list->laidOut = 1;
                return;
            }
            TbxInvalRect(&list->contentRect);
        }
    } else {
        list->topLineOffset = 0;
        list->selectedLine = list->lineCount > 0 ? 1 : 0;
    }
    if (openWindow && !scrollBar) {
        // The bar takes the right 16 pixels of the frame. It is created with an empty range, which
        // SetHierListScrollRange fills in below.
        Rect bounds = list->frameRect;
        bounds.left = int16_t(bounds.right - 16);
        list->scrollBar = TbxNewControl(port, &bounds, reinterpret_cast<const uint8_t*>(""), true, 0, 0, 0,
                                        kScrollBarProc, refCon);
    } else {
        list->scrollBar = scrollBar;
    }
    if (openWindow && HasHierListControl(list)) {
        SetHierListScrollRange(list);
        TbxSetControlValue(list->scrollBar, list->topLineOffset);
        if (!list->active) TbxHiliteControl(list->scrollBar, kControlInactive);
        // Content and frame give up one pixel less than the bar's width, so the two borders
        // overlap.
        list->contentRect.right = int16_t(list->contentRect.right - 15);
        list->frameRect.right = int16_t(list->frameRect.right - 15);
        UpdateHierListDialogButtons(list, port);
    }
    if (editOwner) list->editOwner = editOwner;
    list->laidOut = 1;
}

// --- Drawing ---

void RedrawHierListLines(HierList* list) {
    // Declared before the list's colours are set, so the port gets its own back at the end.
    ColorSaver colors;
    RefreshHierListLines(list);
    SetHierListLineColors(list);
    {
        // The clip lasts for this block only; the frame drawn after it lies outside contentRect
        // and would otherwise be cut off.
        ClipSaver clip;
        TbxClipRect(&list->contentRect);
        Rect inside = list->frameRect;
        TbxInsetRect(&inside, 1, 1);
        TbxEraseRect(&inside);
        // Bit 0 is unused, so 16 lines need bits up to 16 and therefore 3 bytes.
        int32_t lineBytes = list->lineCount / 8 + 1;
        // Starts with no line marked. If the allocation fails, the list is still drawn, but
        // ancestors' connectors may be drawn more than once.
        list->drawnLines = TbxNewHandleClear(lineBytes);
        for (int16_t line = int16_t(list->topLineOffset + 1);
             line <= list->topLineOffset + list->visibleLineCount && line <= list->lineCount; ++line)
            DrawHierListLine(list, line, line == list->selectedLine);
        if (list->editRecord) {
            Rect edit = TbxDerefAs<TERec>(list->editRecord)->viewRect, meet;
            TbxInsetRect(&edit, -2, -2);
            if (TbxSectRect(&edit, &list->contentRect, &meet)) {
                TbxForeColor(kBlackColor);
                TbxFrameRect(&edit);
                TbxInsetRect(&edit, 1, 1);
                TbxForeColor(kWhiteColor);
                TbxFrameRect(&edit);
                TbxForeColor(kBlackColor);
            }
        }
        if (list->drawnLines) TbxDisposeHandle(list->drawnLines);
        // Cleared so that later drawing of single lines does not look into a disposed bitmap.
        list->drawnLines = 0;
    }
    TbxForeColor(kBlackColor);
    TbxPenSize(1, 1);
    TbxFrameRect(&list->frameRect);
    if (list->inEngineDialog) {
        GrafPtr port = nullptr;
        TbxGetPort(&port);
        // The focus frame lies outside the list and was not part of the redraw; the call itself
        // decides whether one is due.
        DrawHierListFocusFrame(port, list->objectNumber, true);
    } else if (!list->active) {
        // Only for lists outside engine dialogs; inside them DrawHierPopupCallback does the
        // dimming.
        EngraveRectContents(&list->contentRect);
    }
    TbxPenNormal();
}

void DrawHierListTriangle(HierList* list, HierItem item, int16_t line, bool pressed) {
    if (!item) return;
    // The line is drawn afresh before inverting, so repeated calls do not turn the triangle back,
    // and a call with pressed off simply restores it.
    DrawHierListLine(list, line, line == list->selectedLine);
    if (!pressed) return;
    ClipSaver clip;
    TbxClipRect(&list->contentRect);
    const Rect lineRect = HierListLineRect(list, line);
    int16_t height = 0, width = 0;
    GetItemPictureSize(TriangleRef(list, HierItemPtr(item)->expanded), &height, &width);
    const int16_t h = int16_t(list->contentRect.left + 2), v = int16_t(lineRect.top + (list->lineHeight - list->iconHeight) / 2);
    Rect box{v, h, int16_t(v + height), int16_t(h + width)};
    TbxInvertRect(&box);
}

void DrawHierListLine(HierList* list, int16_t line, bool highlighted) {
    HierItem item = GetHierListLineItem(list, line);
    if (!item) return;
    // Marked before the connectors are drawn, so that children further down know this line has
    // taken care of its own.
    MarkLineDrawn(list, line);
    SetHierListLineColors(list);
    ClipSaver clip;
    TbxClipRect(&list->contentRect);
    const HierListItem* p = HierItemPtr(item);
    TbxTextFont(list->fontNumber);
    TbxTextSize(list->fontSize);
    TbxTextFace(p->style);
    Rect lineRect = HierListLineRect(list, line);
    if (list->hasSublists) {
        // With this kind of appearance the triangles stand in one column at the left edge,
        // whatever the item's depth.
        if (list->triangleAppearance) {
            if (p->firstChild)
                DrawPictureAt(TriangleRef(list, p->expanded), int16_t(list->contentRect.left + 2),
                              int16_t(lineRect.top + (list->lineHeight - list->iconHeight) / 2), false);
        } else {
            DrawConnectors(list, item, line, lineRect);
        }
    }
    p = HierItemPtr(item);
    // A line being edited skips its draw procedure, because DrawLineText is what hands it to
    // TextEdit.
    if (p->drawProc && !(list->editRecord && line == list->selectedLine)) {
        // The procedure gets the highlight flag, the line's rectangle and the baseline point where
        // the text starts. Nothing is painted after it, so showing the highlight is its job.
        HierLineDrawRecord record{list, item, uint8_t(highlighted), lineRect,
                                  Point{int16_t(lineRect.top + list->leading + list->ascent), HierListTextStart(list, item)}};
        p->drawProc(&record);
        return;
    }
    DrawLineText(list, item, lineRect, highlighted);
    // Highlighted and dimmed text leaves its own text colour behind; this sets the list's colours
    // again for the next line.
    SetHierListLineColors(list);
}

void RedrawHierListLine(HierList* list, int16_t line, bool highlighted) {
    HierItem item = GetHierListLineItem(list, line);
    if (!item) return;
    // The old text has to be cleared first, as drawing only adds pixels. The background is painted
    // plain even for a highlighted line, because DrawLineText lays down the selection colour
    // itself.
    if (!HierItemPtr(item)->drawProc) PaintHierListLineBackground(list, line, false);
    else EraseHierListLine(list, line);
    DrawHierListLine(list, line, highlighted);
}

void HighlightHierListSelection(HierList* list) {
    if (!list->active || list->selectedLine < 1) return;
    Rect r = HierListLineRect(list, list->selectedLine);
    HighlightRect(&r, true, false);
}

void EraseHierListLine(HierList* list, int16_t line) {
    ColorSaver colors;
    SetHierListLineColors(list);
    ClipSaver clip;
    TbxClipRect(&list->contentRect);
    Rect r = HierListLineRect(list, line);
    TbxEraseRect(&r);
}

void EraseHierListSelection(HierList* list) {
    if (list->selectedLine > 0) EraseHierListLine(list, list->selectedLine);
}

void PaintHierListLineBackground(HierList* list, int16_t line, bool highlighted) {
    if (!highlighted) {
        EraseHierListLine(list, line);
        return;
    }
    Rect r = HierListLineRect(list, line);
    // Only appearance 0 gets a frame round the selection.
    EraseListRect(&r, true, list->triangleAppearance == 0);
}

void EraseListRect(const Rect* rect, bool saveClip, bool frame) {
    static const RGBColor kSelectionBack{0xCCCC, 0xCCFF, 0xFFFF};
    static const RGBColor kFrameGrey{0x8888, 0x8888, 0x8888};
    // Created on the heap so that it can exist conditionally; it must be deleted at the end for
    // the clip to come back.
    ClipSaver* clip = saveClip ? new ClipSaver : nullptr;
    RGBColor fore{}, back{};
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (port) TbxGetPortColors(port, &fore, &back);
    // The rectangle is filled with the selection colour, not with the port's background.
    TbxRGBBackColor(&kSelectionBack);
    TbxEraseRect(rect);
    if (frame) {
        TbxRGBForeColor(&kFrameGrey);
        TbxFrameRect(rect);
    }
    TbxRGBForeColor(&fore);
    TbxRGBBackColor(&back);
    delete clip;
}

// --- Scrolling ---

void SetHierListScrollRange(HierList* list) {
    // Also guards the division below when the list has not been laid out.
    if (!HasHierListControl(list) || list->lineHeight <= 0) return;
    int16_t whole = int16_t((list->contentRect.bottom - list->contentRect.top) / list->lineHeight);
    // The maximum is the largest useful topLineOffset: 40 lines with 10 whole ones in view give
    // 30, and a list that fits gives 0.
    TbxSetCtlMaxAndPage(list->scrollBar, int16_t(std::max(0, list->lineCount - whole)), whole);
}

void SetListScrollBarActive(Handle control, bool active, bool native) {
    if (!control) return;
    // The native way goes through the control call. The other one only writes the field, so the
    // caller has to see that the bar is redrawn.
    if (native) TbxSetControlHilite(control, active ? 0 : kControlInactive);
    else TbxDerefAs<ControlRecord>(control)->contrlHilite = active ? 0 : kControlInactive;
}

void ScrollHierListLineUp(HierList* list) {
    if (list->topLineOffset <= 0) return;
    // The uncovered line is erased in the list's colours, as a redraw
    // erases it.
    ColorSaver colors;
    SetHierListLineColors(list);
    ClipSaver clip;
    TbxClipRect(&list->contentRect);
    // The edit record moves with the pixels, so that its text stays on the line being edited.
    MoveEditRecord(list, 1);
    ScrollRectContents(&list->contentRect, 0, list->lineHeight, false);
    // Must change before the uncovered line is drawn, since HierListLineRect works from the new
    // offset.
    --list->topLineOffset;
    int16_t top = int16_t(list->topLineOffset + 1);
    DrawHierListLine(list, top, top == list->selectedLine);
    SetBarValue(list);
}

void ScrollHierListLineDown(HierList* list) {
    // The scroll bar sets the limit here, so a list without a real control does not scroll down.
    if (!HasHierListControl(list) || TbxGetControlValue(list->scrollBar) >= TbxGetControlMaximum(list->scrollBar)) return;
    // The uncovered line is erased in the list's colours, as a redraw
    // erases it.
    ColorSaver colors;
    SetHierListLineColors(list);
    ClipSaver clip;
    TbxClipRect(&list->contentRect);
    MoveEditRecord(list, -1);
    ScrollRectContents(&list->contentRect, 0, int16_t(-list->lineHeight), false);
    ++list->topLineOffset;
    int16_t bottom = int16_t(list->topLineOffset + list->visibleLineCount);
    if (list->selectedLine == bottom - 1) EraseHierListLine(list, int16_t(bottom - 1));
    for (int16_t line = int16_t(bottom - 1); line <= bottom; ++line)
        DrawHierListLine(list, line, line == list->selectedLine);
    SetBarValue(list);
}

void ScrollHierListByPart(Handle control, int16_t part) {
    HierList* list = CurrentHierList;
    if (!list || !control) return;
    int32_t old = TbxGetControlValue(control), value = old;
    switch (part) {
    case 20: ScrollHierListLineUp(list); return;
    case 21: ScrollHierListLineDown(list); return;
    // A page is one line less than the visible count, so with 7 visible lines it moves by 6 and
    // keeps a line for orientation.
    case 22: value = old - (list->visibleLineCount - 1); break;
    case 23: value = old + list->visibleLineCount - 1; break;
    // The control already holds the new value after the drag, so the comparison uses the one kept
    // from the start.
    case 129: old = int32_t(gThumbStartValue); break;
    case 130:
        old = int32_t(gThumbStartValue);
        // Moves the start value along, so that the next call with this part sees only the movement
        // since this one.
        gThumbStartValue = uint32_t(value);
        break;
    default: return;
    }
    value = std::clamp<int32_t>(value, 0, TbxGetControlMaximum(control));
    // At either end of the range, or after a drag back to the start, nothing is redrawn.
    if (value == old) return;
    TbxSetControlValue(control, int16_t(value));
    list->topLineOffset = int16_t(value);
    // The content moves against the offset: from 5 to 8 the edit record goes up by 3 lines.
    MoveEditRecord(list, old - value);
    // A page or the thumb redraws every line: through an offscreen buffer,
    // so the list does not flicker, except in an engine dialog.
    const bool buffered = !list->inEngineDialog;
    if (buffered) BeginPortOffscreenDrawing(&list->frameRect);
    RedrawHierListLines(list);
    if (buffered) EndOffscreenDrawing();
}

void TrackHierListScrollBar(Handle control, HierList* list, Point point, int16_t part) {
    // The global is put back at the end, so tracking one list does not change which list was
    // current.
    HierList* previous = CurrentHierList;
    CurrentHierList = list;
    if (part == 129) {
        // Has to be read before tracking, which changes the control's value.
        gThumbStartValue = uint32_t(TbxGetControlValue(control));
        TbxTrackControl(control, point, nullptr);
        // The thumb is tracked without an action procedure, so the list is redrawn once after
        // release; arrows and pages scroll while the button is held.
        ScrollHierListByPart(control, 129);
    } else {
        TrackControlThrottled(control, point, ScrollHierListByPart);
    }
    CurrentHierList = previous;
}

void ScrollHierListBy(HierList* list, int16_t lines) {
    // Positive counts move the content down, towards the start of the list.
    int32_t top = list->topLineOffset - lines;
    // A move that would leave the list is ignored as a whole, not shortened.
    if (lines == 0 || top < 0 || top > list->lineCount - 1) return;
    // The uncovered line is erased in the list's colours, as a redraw
    // erases it.
    ColorSaver colors;
    SetHierListLineColors(list);
    ClipSaver clip;
    TbxClipRect(&list->contentRect);
    ScrollRectContents(&list->contentRect, 0, int16_t(lines * list->lineHeight), false);
    list->topLineOffset = int16_t(top);
    int16_t count = int16_t(std::abs(lines));
    int16_t first = lines < 0 ? int16_t(top + list->visibleLineCount - count + 1) : int16_t(top + 1);
    for (int16_t line = first; line < first + count; ++line)
        DrawHierListLine(list, line, line == list->selectedLine);
    SetBarValue(list);
}

void RevealHierListSelection(HierList* list) {
    // A list that was never measured gets a provisional height, which keeps the division below
    // from dividing by zero.
    if (list->lineHeight == 0) list->lineHeight = 16;
    int16_t line = list->selectedLine;
    if (line < 1) return;
    int16_t whole = int16_t((list->contentRect.bottom - list->contentRect.top) / list->lineHeight);
    // Only whole lines count as visible, so a selection cut off at the bottom edge still scrolls
    // into view.
    if (line > list->topLineOffset && line <= list->topLineOffset + whole) return;
    int16_t before = list->topLineOffset;
    int32_t top = line <= whole ? 0 : line - list->visibleLineCount / 2;
    // Limited so that the last page stays full, and to 0 for a list shorter than the view.
    top = std::max<int32_t>(0, std::min<int32_t>(top, list->lineCount - whole));
    list->topLineOffset = int16_t(top);
    SetBarValue(list);
    MoveEditRecord(list, before - top);
    // Leaves the drawing to the next update instead of scrolling pixels, since the jump can be of
    // any length.
    TbxInvalRect(&list->objectRect);
}

void RevealHierListSelectionIfHidden(HierList* list) {
    int16_t line = list->selectedLine;
    // Tests against visibleLineCount, which may include a partly shown last line; such a line is
    // left where it is, though RevealHierListSelection itself would scroll for it.
    if (line > 0 && (line <= list->topLineOffset || line > list->topLineOffset + list->visibleLineCount))
        RevealHierListSelection(list);
}
