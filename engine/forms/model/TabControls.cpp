// Tab controls: a strip of tabs along the top of the object above a framed
// panel, one tab for each element of the object's array (the current element
// the selected tab), or for each line of the live hierarchical list its
// variable names (with the line's picture; the selected line the selected
// tab). When the tabs do not fit, the strip scrolls by whole tabs behind two
// arrows at its right end; list tabs that all have pictures and fit as
// pictures alone show only their pictures, their texts as tips.
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormDrawing.h"

#include "engine/services/ToolBar.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/ArrayObjectParts.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/services/PictureCaches.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// The arrows own the last 32 pixels of the strip, split into two halves of 16. Tabs already stop
// 42 pixels before the right edge, so a cut tab's wavy edge never runs under them.
constexpr int16_t kArrowZone = 32;
constexpr int16_t kCutMargin = 42;
constexpr int16_t kEnabledArrowsPicture = 803;
constexpr int16_t kDisabledArrowsPicture = 805;

// The longest text a list line gives its tab.
constexpr uint8_t kListTabTextLimit = 36;

// The tabs of one object as laid out: the texts, pictures (0 none) and
// enabled states, and each tab's right edge from the strip's left (every
// tab, however many). List tabs keep their list.
struct TabStrip {
    // The vectors run in step: tab n, counted from 1, is at index n - 1 in each, except that
    // listEnabled stays empty for array tabs. Each text starts with its length byte.
    std::vector<std::vector<uint8_t>> texts;
    std::vector<int32_t> pictures;
    std::vector<uint8_t> listEnabled;
    // Running sums, so widths of 50, 60 and 40 give 50, 110 and 150; LeftEdge and WidthOf get a
    // single tab back from its neighbour's sum.
    std::vector<int32_t> rightEdges;
    // Copied as found in the array or list, so it may be 0 or past the last tab; layout and
    // drawing each bring it into range themselves.
    int32_t selected = 0;
    HierList* list = nullptr;
    TypedValue listValue{};
};

// These four return references into the object's own record, so assigning through them keeps the
// value from layout to drawing to the next click.
int16_t& StripHeight(ActiveObjectRecord* a) { return a->words[0]; }
int16_t& TabFlags(ActiveObjectRecord* a) { return a->words[1]; }
int16_t& FirstVisible(ActiveObjectRecord* a) { return a->state; }
// The number of the tab cut at the arrows at the last drawing, or 0 when none was cut. Clicks read
// it to know whether the strip can still move right.
int16_t& LastDrawn(ActiveObjectRecord* a) { return a->word5; }

void SetObjectFont(const ActiveObjectRecord* a) {
    TbxTextFont(a->font);
    TbxTextSize(a->size);
    TbxTextFace(a->face);
}

void PictureSize(int32_t picture, int16_t* height, int16_t* width) {
    *height = *width = 0;
    // Both sizes are zero for a tab without a picture, so callers can use them without testing the
    // picture first.
    if (picture) GetItemPictureSize(picture, height, width);
}

// A tab's width: its text and picture, or its picture alone.
int32_t TabWidth(const std::vector<uint8_t>& text, int32_t picture, bool picturesOnly) {
    int16_t height, width;
    PictureSize(picture, &height, &width);
    if (picturesOnly) return width + 10;
    // Measured in the port's current font, so SetObjectFont has to come first. The 10 pixels are
    // the side margins and the 2 the gap after the picture: a 40 pixel text with a 16 pixel
    // picture makes 40 + 10 + 18 = 68, and the picture alone makes 26.
    return TbxTextWidth(text.data() + 1, 0, text[0]) + 10 + (picture ? width + 2 : 0);
}

void SumWidths(TabStrip* strip, bool picturesOnly) {
    int32_t sum = 0;
    // Cleared first because LayoutTabControl sums the same strip again when it tries pictures
    // alone and then goes back to texts.
    strip->rightEdges.clear();
    for (size_t i = 0; i < strip->texts.size(); ++i) {
        sum += TabWidth(strip->texts[i], strip->pictures[i], picturesOnly);
        strip->rightEdges.push_back(sum);
    }
}

// The live hierarchical list a long or real variable of the object names.
HierList* ObjectHierList(Handle object, TypedValue* value) {
    uint8_t disabled = 0, modified = 0;
    if (!FetchObjectVariableValue(object, value, &disabled, &modified, false)) return nullptr;
    int32_t reference = 0;
    if (value->type == kLongValue) {
        std::memcpy(&reference, value->payload, 4);
    } else if (value->type == kRealValue) {
        double real;
        std::memcpy(&real, value->payload, 8);
        // Written as a negated range test so that NaN, which fails every comparison, is refused
        // too; converting a real outside the range to an integer would be undefined. A value in
        // range loses its fraction, 12.9 giving 12.
        if (!(real >= INT32_MIN && real <= INT32_MAX)) return nullptr;
        reference = int32_t(real);
    } else {
        return nullptr;
    }
    return HierListFromRef(reference);
}

// Reads the tabs with the object's font current, their widths as the
// pictures-only flag says; false without an array or a list.
bool ReadTabs(Handle object, TabStrip* strip, TypedValue* array, bool picturesOnly) {
    strip->texts.clear();
    strip->pictures.clear();
    strip->listEnabled.clear();
    strip->list = nullptr;
    // An array wins over a list; the variable is tried as a list reference only when no array
    // value can be fetched.
    if (FetchArrayObjectValue(object, array, nullptr)) {
        const int32_t count = ArraySize(array);
        for (int32_t i = 1; i <= count; ++i) {
            uint8_t text[256];
            GetArrayElementDisplayText(object, i, array, text);
            strip->texts.emplace_back(text, text + text[0] + 1);
            strip->pictures.push_back(0);
        }
        strip->selected = ArrayCurrentElement(array);
    } else if (HierList* list = ObjectHierList(object, &strip->listValue)) {
        strip->list = list;
        // The lines are brought up to date before they are counted, as the loop and the selected
        // line both rely on them.
        RefreshHierListLines(list);
        for (int16_t line = 1; line <= list->lineCount; ++line) {
            const HierListItem* item = HierItemPtr(GetHierListLineItem(list, line));
            // Stopping here rather than skipping the line keeps tab numbers equal to line numbers,
            // which TrackTabControlClick needs when it stores the hit tab as the selected line.
            if (!item) break;
            const uint8_t length = std::min(item->text[0], kListTabTextLimit);
            std::vector<uint8_t> text(item->text, item->text + length + 1);
            // The copied length byte still holds the full length. For a text of 50 characters, 37
            // bytes were copied and the first must change from 50 to 36, or later readers would
            // run past the vector.
            text[0] = length;
            strip->texts.push_back(std::move(text));
            strip->pictures.push_back(item->picture);
            strip->listEnabled.push_back(item->selectable);
        }
        strip->selected = list->selectedLine;
    } else {
        return false;
    }
    // Widths are measured afresh at each reading and not kept in the object, so each caller must
    // ask for the same pictures-only state that the layout chose.
    SumWidths(strip, picturesOnly);
    return true;
}

bool TabEnabled(const TabStrip& strip, const TypedValue* enable, int32_t tab) {
    // The tab must lie between 1 and the number of tabs read, as the index is not checked here.
    if (strip.list) return strip.listEnabled[size_t(tab - 1)] != 0;
    return IsTabEnabled(enable, tab);
}

int32_t LeftEdge(const TabStrip& strip, int32_t tab) { return tab <= 1 ? 0 : strip.rightEdges[size_t(tab - 2)]; }

int32_t WidthOf(const TabStrip& strip, int32_t tab) {
    return strip.rightEdges[size_t(tab - 1)] - LeftEdge(strip, tab);
}

void LookColor(int32_t index, const ActiveObjectRecord* a) {
    SetLookColors(index, 0, reinterpret_cast<LookProc>(a->lookProc));
}

void Line(int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
    TbxMoveTo(h1, v1);
    TbxLineTo(h2, v2);
}

bool NewerLook(int16_t look) { return look == 4 || look == 5; }

} // namespace

// --- Enable array ---

bool FetchTabEnableArray(Handle object, TypedValue* value) {
    // Set before anything can fail, so that a caller's value never keeps an old type after a false
    // return.
    value->type = kUndefinedValue;
    const ActiveObjectRecord* a = ArrayObjectRecord(object);
    if (!a) return false;
    uint8_t name[32];
    // The cap at 30 leaves room in the 32 bytes for the length byte and the underscore. A variable
    // named Tabs looks up Tabs_, with length 5.
    const uint8_t length = std::min<uint8_t>(a->variableName[0], 30);
    std::memcpy(name + 1, a->variableName + 1, length);
    name[length + 1] = '_';
    name[0] = uint8_t(length + 1);
    if (a->interprocess) FetchInterprocessVariable(name, value);
    else FetchVariable(name, value);
    return value->type == kBooleanArrayType;
}

bool IsTabEnabled(const TypedValue* enable, int32_t tab) {
    // Tabs are enabled unless the array says otherwise: no array, another type or an array shorter
    // than the tab number all leave the tab enabled.
    if (!enable || enable->type != kBooleanArrayType || ArraySize(enable) < tab) return true;
    Handle storage;
    std::memcpy(&storage, enable->payload + 4, 4);
    // The byte holding the tab's bit must exist before it is read; storage that is too short
    // counts as enabled.
    if (!storage || TbxGetHandleSize(storage) <= tab / 8) return true;
    // Bits are numbered from the lowest of each byte and tab 1 uses bit 1, not bit 0. Tab 10 is
    // therefore bit 2 of byte 1.
    return (TbxDeref(storage)[tab / 8] >> (tab % 8)) & 1;
}

// --- Layout ---

void LayoutTabControl(Handle object) {
    ActiveObjectRecord* a = ArrayObjectRecord(object);
    if (!a) return;
    // A strip already laid out keeps its scroll position, so a new layout does not jump back to
    // the start. One that showed pictures alone was not scrolled and starts again at tab 1.
    if (!(TabFlags(a) & kTabsLaidOut) || (TabFlags(a) & kTabsPicturesOnly)) FirstVisible(a) = 1;
    // Plain assignment drops the overflow and pictures-only flags of the last layout, to be set
    // again below if they still hold. It must follow the test above, which reads the old flags.
    TabFlags(a) = kTabsLaidOut;
    SetObjectFont(a);
    FontInfo info{};
    TbxGetFontInfo(&info);
    int32_t height = info.ascent + info.descent + info.leading;
    TabStrip strip;
    TypedValue array{};
    const bool read = ReadTabs(object, &strip, &array, false);
    for (int32_t picture : strip.pictures) {
        int16_t pictureHeight, width;
        PictureSize(picture, &pictureHeight, &width);
        height = std::max<int32_t>(height, pictureHeight);
    }
    // Stored before the early returns, so an object without tabs still has a strip height for its
    // frame. A 16 pixel line with a 20 pixel picture gives 25.
    StripHeight(a) = int16_t(height + 5);
    if (!read || strip.texts.empty()) {
        FirstVisible(a) = 1;
        return;
    }
    const int32_t count = int32_t(strip.texts.size());
    const int32_t room = a->header.rect.right - a->header.rect.left - 2;
    if (strip.rightEdges.back() <= room) {
        FirstVisible(a) = 1;
        return;
    }
    // List tabs that all have pictures and fit as pictures show only those.
    if (strip.list && std::find(strip.pictures.begin(), strip.pictures.end(), 0) == strip.pictures.end()) {
        // The same strip is measured again without texts; the overflow path below needs the text
        // widths, so they are put back if even the pictures are too wide.
        SumWidths(&strip, true);
        if (strip.rightEdges.back() <= room) {
            TabFlags(a) = int16_t(TabFlags(a) | kTabsPicturesOnly);
            FirstVisible(a) = 1;
            return;
        }
        SumWidths(&strip, false);
    }
    TabFlags(a) = int16_t(TabFlags(a) | kTabsOverflow);
    // A selection of 0 or beyond the end would index outside the edges below.
    const int32_t selected = std::clamp<int32_t>(strip.selected, 1, count);
    if (selected < FirstVisible(a)) {
        FirstVisible(a) = int16_t(selected);
        return;
    }
    // The strip moves right one tab at a time until the selected tab fits
    // before the arrows.
    const int32_t limit = room - WidthOf(strip, selected) - 40;
    // Stopping at the selected tab ends the loop even when that tab alone is wider than the room,
    // and keeps the index below within the edges.
    while (FirstVisible(a) < selected &&
           strip.rightEdges[size_t(selected - 1)] - strip.rightEdges[size_t(FirstVisible(a) - 1)] >= limit)
        ++FirstVisible(a);
}

// --- Drawing ---

namespace {

struct TabDrawing {
    ActiveObjectRecord* a;
    int16_t look;
    int16_t height;
    int16_t top, left, right;
};

// One tab from `offset` (from the rectangle's left); the next tab's offset,
// or -1 for a tab cut at the arrows.
int32_t DrawTab(const TabDrawing& d, int32_t offset, int16_t width, const std::vector<uint8_t>& text, int32_t picture,
                bool selected, bool afterSelected, bool beforeSelected, bool enabled) {
    const int16_t s = selected ? 1 : 0;
    // B + 2 is the strip's bottom line, at top + height, where DrawTabStripFrame starts the
    // panel's sides. The selected tab's own edges use s to reach further down.
    const int16_t B = int16_t(d.top + d.height - 2);
    int16_t x0 = int16_t(d.left + offset), x1 = int16_t(x0 + width);
    bool cut = false;
    // Only an overflowing strip has arrows to keep clear of; otherwise the tab may run up to the
    // object's edge.
    if ((TabFlags(d.a) & kTabsOverflow) && x1 > d.right - kCutMargin) {
        x1 = int16_t(d.right - kCutMargin);
        cut = true;
    }
    TbxTextMode(kSrcOr);
    int16_t X, Y;
    if (selected) {
        // The selected tab grows 2 pixels to the right and starts at the full top, while the
        // others are inset by 2 at the left and top, so it stands out in front of them.
        x1 = int16_t(x1 + 2);
        X = x0;
        Y = d.top;
    } else {
        X = int16_t(x0 + 2);
        Y = int16_t(d.top + 2);
        // Each unselected tab draws its own piece of the strip's bottom line. The selected tab
        // draws none beneath itself, which leaves it open to the panel.
        if (NewerLook(d.look)) {
            LookColor(-1, d.a);
            Line(int16_t(x0 + 1), int16_t(B + 2), x1, int16_t(B + 2));
            LookColor(-6, d.a);
            Line(int16_t(x0 + 2), int16_t(B + 3), int16_t(x1 + 1), int16_t(B + 3));
        } else {
            LookColor(-6, d.a);
            Line(x0, int16_t(B + 2), int16_t(x1 - 1), int16_t(B + 2));
        }
    }
    int16_t E;
    if (NewerLook(d.look)) {
        LookColor(afterSelected ? -3 : -1, d.a);
        TbxMoveTo(X, afterSelected ? int16_t(B + 1) : int16_t(B + s + 1));
        TbxLineTo(X, int16_t(Y + 2));
        TbxLineTo(int16_t(X + 2), Y);
        const int32_t c = selected ? -4 : -5;
        LookColor(c, d.a);
        TbxMoveTo(int16_t(X + 1), int16_t(B + 2 * s + 1));
        TbxLineTo(int16_t(X + 1), int16_t(Y + 2));
        TbxLineTo(int16_t(X + 2), int16_t(Y + 2));
        TbxLineTo(int16_t(X + 3), int16_t(Y + 1));
        LookColor(-1, d.a);
        Line(int16_t(X + 2), Y, int16_t(x1 - 2 + s), Y);
        LookColor(c, d.a);
        Line(int16_t(X + 2), int16_t(Y + 1), int16_t(x1 - 2 + s), int16_t(Y + 1));
        E = int16_t(x1 - 1);
    } else {
        LookColor(-6, d.a);
        // The selected tab has already drawn the edge between the two, so the tab after it begins
        // at its top corner without a left side.
        if (afterSelected) {
            TbxMoveTo(int16_t(X + 1), int16_t(Y + 1));
        } else {
            TbxMoveTo(X, int16_t(B + 2 * s));
            TbxLineTo(X, int16_t(Y + 2));
        }
        TbxLineTo(int16_t(X + 2), Y);
        TbxLineTo(int16_t(x1 - 2), Y);
        E = int16_t(x1 - 2);
    }
    if (cut) {
        // A wavy edge says the tab goes on behind the arrows.
        LookColor(-3, d.a);
        // Each 3 pixel step draws a short piece shifted by the next entry, so the wave repeats
        // every 12 pixels down the tab.
        static const int16_t kWave[4] = {0, 1, 0, -1};
        int n = 0;
        for (int16_t y = Y; y < B - 2; y = int16_t(y + 3), ++n)
            Line(int16_t(E + kWave[n % 4]), y, int16_t(E + kWave[n % 4]), std::min<int16_t>(int16_t(y + 2), int16_t(B - 1)));
    } else if (!beforeSelected) {
        // Skipped for the tab just before the selected one, whose left side stands at this place.
        if (NewerLook(d.look)) {
            const int16_t x = int16_t(x1 + s);
            LookColor(-1, d.a);
            TbxMoveTo(x, int16_t(B + s + 1));
            TbxLineTo(x, int16_t(Y + 2));
            TbxLineTo(int16_t(x - 1), int16_t(Y + 1));
            LookColor(-3, d.a);
            Line(int16_t(x - 1), int16_t(B + s + 1), int16_t(x - 1), int16_t(Y + 2));
        } else {
            LookColor(-3, d.a);
            Line(E, Y, E, int16_t(B + 2 * s));
            LookColor(-1, d.a);
            Line(int16_t(E + 1), int16_t(Y + 2), int16_t(E + 1), int16_t(B + 2 * s));
        }
    }
    FontInfo info{};
    TbxGetFontInfo(&info);
    // Half of the 10 pixels of margin that TabWidth counts; the 2 added after the picture match
    // its gap as well. Change them together or texts will be truncated.
    int16_t x = int16_t(x0 + 5);
    if (picture) {
        int16_t pictureHeight, pictureWidth;
        PictureSize(picture, &pictureHeight, &pictureWidth);
        const int16_t top = int16_t(Y + (d.height - pictureHeight) / 2);
        const Rect box{top, x, int16_t(top + pictureHeight), int16_t(x + pictureWidth)};
        DrawListItemPicture(picture, &box, true, !enabled);
        x = int16_t(x + pictureWidth + 2);
    }
    // Centres the line of text in the strip height. With height 21, ascent 12, descent 3 and
    // leading 1 the baseline is Y + 13 + 5 / 2, that is Y + 15.
    const int16_t baseline =
        int16_t(Y + info.leading + info.ascent + (d.height - info.descent - info.leading - info.ascent) / 2);
    if (TabFlags(d.a) & kTabsPicturesOnly) {
        // Pictures only: the text shows as the tab's tip.
    } else if (enabled) {
        SetLookColors(-1, 254, reinterpret_cast<LookProc>(d.a->lookProc));
        TbxMoveTo(x, baseline);
        DrawTextTruncated(text.data() + 1, text[0], int16_t(x1 - x));
    } else {
        // A disabled text is drawn twice, the second copy one pixel further left and in another
        // colour, so that the first shows at its edge.
        SetLookColors(-2, -2, reinterpret_cast<LookProc>(d.a->lookProc));
        TbxMoveTo(int16_t(x + 1), int16_t(B - info.descent + 1));
        DrawTextTruncated(text.data() + 1, text[0], int16_t(x1 - x - 1));
        SetLookColors(-3, 0, reinterpret_cast<LookProc>(d.a->lookProc));
        TbxMoveTo(x, baseline);
        DrawTextTruncated(text.data() + 1, text[0], int16_t(x1 - x));
    }
    // Carries the bottom line on from this tab to the right end of the strip, which covers the
    // stretch where no tab stands. Tabs that follow the selected one draw their own pieces over
    // it.
    if (selected || cut) {
        if (NewerLook(d.look)) {
            LookColor(-1, d.a);
            Line(x1, int16_t(B + 2), int16_t(d.right - 2), int16_t(B + 2));
            LookColor(-6, d.a);
            Line(x1, int16_t(B + 3), int16_t(d.right - 2), int16_t(B + 3));
        } else {
            LookColor(-6, d.a);
            Line(x1, int16_t(B + 2), int16_t(d.right - 1), int16_t(B + 2));
        }
    }
    // Undoes the text mode set at the top, and the pen and colours, so the next tab or painter
    // starts from a known state.
    TbxTextMode(kSrcCopy);
    ResetPenAndColors();
    if (cut) return -1;
    // The older looks take back the 2 pixels added for the selected tab; the newer ones keep them.
    // A selected tab of width 60 at offset 0 thus puts the next tab at 60 or at 62.
    if (selected && !NewerLook(d.look)) x1 = int16_t(x1 - 2);
    return x1 - d.left;
}

void DrawTabStripFrame(const TabDrawing& d, const Rect& r) {
    // The panel's sides start where the strip ends. Its top line is left to DrawTab, so an object
    // without tabs shows a frame open at the top.
    const int16_t t = r.top, l = r.left, b = r.bottom, rr = r.right, h = d.height;
    if (NewerLook(d.look)) {
        LookColor(-1, d.a);
        Line(l, int16_t(t + h + 1), l, int16_t(b - 2));
        Line(int16_t(l + 1), int16_t(b - 1), int16_t(rr - 2), int16_t(b - 1));
        Line(int16_t(rr - 1), int16_t(b - 2), int16_t(rr - 1), int16_t(t + h + 1));
        LookColor(-6, d.a);
        Line(int16_t(l + 1), int16_t(b - 2), int16_t(l + 1), int16_t(t + h + 1));
        LookColor(-3, d.a);
        TbxMoveTo(int16_t(rr - 2), int16_t(t + h + 1));
        TbxLineTo(int16_t(rr - 2), int16_t(b - 2));
        TbxLineTo(int16_t(l + 2), int16_t(b - 2));
    } else {
        SetForeColorFromLook(20, GetLookProc(d.look));
        Line(l, int16_t(t + h), l, int16_t(b - 1));
        SetForeColorFromLook(21, GetLookProc(d.look));
        TbxMoveTo(int16_t(rr - 2), int16_t(t + h));
        TbxLineTo(int16_t(rr - 2), int16_t(b - 2));
        TbxLineTo(l, int16_t(b - 2));
        SetForeColorFromLook(22, GetLookProc(d.look));
        TbxMoveTo(int16_t(rr - 1), int16_t(t + h));
        TbxLineTo(int16_t(rr - 1), int16_t(b - 1));
        TbxLineTo(l, int16_t(b - 1));
    }
    ResetPenAndColors();
}

void DrawLibraryPicture(int16_t number, const Rect& box, const Rect* clip) {
    Handle picture = GetLibraryPictureHandle(number, nullptr);
    // Nothing has been acquired or saved yet, so leaving here needs no release.
    if (!picture) return;
    ClipAndPort save{};
    if (clip) SaveClipAndPort(&save, clip);
    DrawPictureSafely(picture, &box);
    if (clip) RestoreClipAndPort(&save);
    ReleaseLibraryPictureHandle(number, picture);
}

void DrawTabScrollArrows(const TabDrawing& d, bool leftEnabled, bool rightEnabled) {
    // A box of 32 by 32 centred on the strip's bottom line, its upper half level with the tabs.
    const Rect box{int16_t(d.top + d.height - 16), int16_t(d.right - 31), int16_t(d.top + d.height + 16),
                   int16_t(d.right + 1)};
    const auto picture = [](bool enabled) { return enabled ? kEnabledArrowsPicture : kDisabledArrowsPicture; };
    if (leftEnabled == rightEnabled) {
        DrawLibraryPicture(picture(leftEnabled), box, nullptr);
        return;
    }
    // One picture holds both arrows. When their states differ, the whole box is drawn once from
    // each picture, clipped to the half that picture supplies.
    const Rect leftHalf{box.top, box.left, box.bottom, int16_t(box.left + 16)};
    const Rect rightHalf{box.top, int16_t(box.left + 16), box.bottom, box.right};
    DrawLibraryPicture(picture(leftEnabled), box, &leftHalf);
    DrawLibraryPicture(picture(rightEnabled), box, &rightHalf);
}

} // namespace

void DrawTabControlObject(Handle object, const Rect* rect, void* lookProc) {
    ActiveObjectRecord* a = ArrayObjectRecord(object);
    if (!a || !rect) return;
    if (TabFlags(a) == kTabsRestart) FirstVisible(a) = 1;
    SetObjectFont(a);
    ResetPenAndColors();
    // Relies on LayoutTabControl having stored the strip height. The look passed in decides the
    // line patterns, with the object's own look as the fallback.
    TabDrawing d{a, GetLookIndex(lookProc ? lookProc : a->lookProc), StripHeight(a), rect->top, rect->left,
                 rect->right};
    const Rect stripRect{rect->top, rect->left, int16_t(rect->top + d.height + 2), rect->right};
    if (!a->transparent) CallLookForRect(&stripRect, reinterpret_cast<LookProc>(lookProc));
    // Painted before the tabs are read, so the frame appears even when there are none, and the
    // tabs then draw over its upper ends.
    DrawTabStripFrame(d, *rect);
    TabStrip strip;
    TypedValue array{};
    if (!ReadTabs(object, &strip, &array, TabFlags(a) & kTabsPicturesOnly) || strip.texts.empty()) return;
    const int32_t count = int32_t(strip.texts.size());
    // The array or list may have become shorter since the layout, which would leave the stored
    // position past the end.
    const int32_t first = std::clamp<int32_t>(FirstVisible(a), 1, count);
    const int32_t selected = strip.selected < 1 || strip.selected > count ? 1 : strip.selected;
    TypedValue enable{};
    // List tabs carry their own enabled state, so the companion array is looked up for array tabs
    // only.
    const bool hasEnable = !strip.list && FetchTabEnableArray(object, &enable);
    bool cut = false;
    // Reset before the loop, so it stays 0 when the last tab is reached without a cut.
    LastDrawn(a) = 0;
    int32_t offset = 0;
    for (int32_t tab = first; tab <= count; ++tab) {
        const bool isSelected = tab == selected;
        // The tab after the selected one leaves its left edge to that tab, but only if the
        // selected tab is itself drawn. When it is scrolled off to the left, the first visible tab
        // needs its edge in full.
        offset = DrawTab(d, offset, int16_t(WidthOf(strip, tab)), strip.texts[size_t(tab - 1)],
                         strip.pictures[size_t(tab - 1)], isSelected, tab == selected + 1 && selected >= first,
                         tab + 1 == selected, TabEnabled(strip, hasEnable ? &enable : nullptr, tab));
        if (offset < 0) {
            cut = true;
            LastDrawn(a) = int16_t(tab);
            break;
        }
    }
    if (TabFlags(a) & kTabsOverflow) DrawTabScrollArrows(d, first > 1, cut);
}

// --- Clicks ---

bool TrackTabControlClick(Handle object, const ToolboxEvent* event) {
    ActiveObjectRecord* a = ArrayObjectRecord(object);
    if (!a || !event) return false;
    Point p = event->where;
    TbxGlobalToLocal(&p);
    // The object's rectangle is in unscrolled form coordinates, so the scroll is added to the
    // point here and taken off again from the rectangle to be invalidated.
    p.h = int16_t(p.h + FormScroll[1]);
    p.v = int16_t(p.v + FormScroll[0]);
    const Rect& r = a->header.rect;
    const int16_t height = StripHeight(a);
    if (!(p.v > r.top && p.v < r.top + height && p.h > r.left && p.h < r.right)) return false;
    const Rect stripRect{r.top, r.left, int16_t(r.top + height + 2), r.right};
    Rect invalid = stripRect;
    TbxOffsetRect(&invalid, int16_t(-FormScroll[1]), int16_t(-FormScroll[0]));
    // The arrows count as present once a tab was cut at the last drawing or the strip has been
    // scrolled.
    const bool arrows = LastDrawn(a) != 0 || FirstVisible(a) > 1;
    if (arrows && p.h > r.right - kArrowZone && p.v >= r.top + height - 16) {
        // The left half scrolls back, never below tab 1; the right half scrolls on only while a
        // tab is cut.
        if (p.h < r.right - 16) {
            if (FirstVisible(a) > 1) {
                --FirstVisible(a);
                TbxInvalRect(&invalid);
            }
        } else if (LastDrawn(a) != 0) {
            ++FirstVisible(a);
            TbxInvalRect(&invalid);
        }
        // Scrolling does not change the selection, so the click reports false, and it must not
        // reach the tab code below.
        return false;
    }
    // ReadTabs measures texts, so without the object's font the hit test would disagree with what
    // was drawn.
    SetObjectFont(a);
    TabStrip strip;
    TypedValue array{};
    if (!ReadTabs(object, &strip, &array, TabFlags(a) & kTabsPicturesOnly) || strip.texts.empty()) return false;
    const int32_t count = int32_t(strip.texts.size());
    const int32_t first = std::clamp<int32_t>(FirstVisible(a), 1, count);
    const int32_t x = p.h - r.left;
    int32_t hit = 0;
    // Edges count from tab 1, so the part scrolled away is subtracted. With edges 50, 110 and 150
    // and tab 2 first, x = 70 passes tab 2, which ends at 60, and hits tab 3, which ends at 100.
    for (int32_t tab = first; tab <= count; ++tab)
        if (strip.rightEdges[size_t(tab - 1)] - LeftEdge(strip, first) > x) {
            hit = tab;
            break;
        }
    // Compared with the selection as stored. When that is 0, tab 1 is drawn as selected, yet a
    // click on it still goes through and stores 1.
    if (hit == 0 || hit == strip.selected) return false;
    TypedValue enable{};
    const bool hasEnable = !strip.list && FetchTabEnableArray(object, &enable);
    if (!TabEnabled(strip, hasEnable ? &enable : nullptr, hit)) return false;
    if (strip.list) {
        // The selection is changed in the live list itself, and the variable is then stored with
        // the value it was read with; an array instead carries its new current element in the
        // stored value.
        strip.list->selectedLine = int16_t(hit);
        StoreArrayObjectVariable(a, &strip.listValue);
    } else {
        SetArrayCurrentElement(&array, int16_t(hit));
        StoreArrayObjectVariable(a, &array);
    }
    // Choosing the cut tab moves the strip on by one, which gives that tab more room before the
    // arrows.
    if ((TabFlags(a) & kTabsOverflow) && hit == LastDrawn(a)) ++FirstVisible(a);
    TbxInvalRect(&invalid);
    return true;
}

// --- Tips ---

void ShowTabTip(Point where, Handle object) {
    ActiveObjectRecord* a = ArrayObjectRecord(object);
    // Tips are needed only where the layout dropped the texts.
    if (!a || !(TabFlags(a) & kTabsPicturesOnly) || !ShouldShowToolTip()) return;
    where.h = int16_t(where.h + FormScroll[1]);
    where.v = int16_t(where.v + FormScroll[0]);
    const Rect& r = a->header.rect;
    const int16_t height = StripHeight(a);
    if (!(where.v > r.top && where.v < r.top + height && where.h > r.left && where.h < r.right)) return;
    SetObjectFont(a);
    TabStrip strip;
    TypedValue array{};
    // Measured as pictures alone, to match what was drawn. Only list tabs get tips, so a variable
    // that has since become an array shows none.
    if (!ReadTabs(object, &strip, &array, true) || !strip.list) return;
    const int32_t x = where.h - r.left;
    for (size_t i = 0; i < strip.rightEdges.size(); ++i) {
        // Finds the first tab whose right edge lies beyond the pointer: with edges 26 and 52, x =
        // 26 belongs to the second tab. No scroll offset is needed, as this state starts at tab 1,
        // and past the last edge no tip appears.
        if (strip.rightEdges[i] <= x) continue;
        Rect tab{r.top, int16_t(r.left + (i ? strip.rightEdges[i - 1] : 0)), int16_t(r.top + height),
                 int16_t(r.left + strip.rightEdges[i])};
        TbxOffsetRect(&tab, int16_t(-FormScroll[1]), int16_t(-FormScroll[0]));
        ShowToolTip(strip.texts[i].data(), &tab, 0, 0);
        return;
    }
}
