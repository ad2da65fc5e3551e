/*
 * Draws and runs the list panes of a debugger and a report editor, plus helpers for relation paths
 * and a picture cache. The code list turns a method's tokens into indented text on demand, places
 * breakpoints from its marker column and edits one line at a time through a text edit record. The
 * breakpoint and catch panes share a base that fills rows from the debugger's state and links each
 * row to its entry by id alone, so a row is looked up again whenever its entry changes. Commands,
 * keys, double clicks and pop-up menus in those two panes all end in the same HandleCommand path.
 * The window callback at the end routes toolbox events to a dialog with its port set.
 */
#include "engine/forms/items/ToolListItems.h"

#include "engine/services/TextTables.h"
#include "engine/db/Structure.h"
#include "engine/lang/Commands.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/forms/resources/ResourceListMenus.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/lists/OutlineListObject.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/lang/Interpreter.h"
#include "engine/tools/debugger/MethodRef.h"
#include "engine/services/PictureCaches.h"
#include "engine/util/Runtime.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/forms/text/FieldLists.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"
#include "platform/screen/TickClock.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Width in pixels of the strip left of the text. Drawing and hit testing both measure from it: a
// click left of it goes to Hit, one at or right of it to TrackClick. The marks start 12 pixels in
// and are 12 wide, so they end at 24 and stay inside the strip.
constexpr int16_t kMarkerColumn = 27;
constexpr int16_t kMarkerSize = 12;
constexpr int16_t kTextInset = 4;
constexpr int16_t kIndentStep = 16;
constexpr int16_t kHorizontalStep = 10;
constexpr FourCharCode kTextScrap = MakeFourCharCode("TEXT");

// Scroll bar parts.
enum : int16_t { kPartUp = 20, kPartDown = 21, kPartPageUp = 22, kPartPageDown = 23 };
// Commands of the code list.
enum : int32_t { kBeginEdit = 100, kCommitEdit = 101, kDropEdit = 102, kCopyCommand = -3, kEditSelection = 26 };

const RGBColor kWhite{65535, 65535, 65535};
const RGBColor kBlack{0, 0, 0};
const RGBColor kMarkerFill{60909, 60909, 60909};
const RGBColor kBreakpointRed{56797, 0, 0};
const RGBColor kCurrentLineGreen{0, 39321, 0};

// Keeps the port, its clip and colours around a drawing pass.
class DrawingSaver {
public:
    DrawingSaver() {
        TbxGetPort(&port_);
        clip_ = TbxNewRgn();
        if (clip_) TbxGetClip(clip_);
    }
    // The port is set back first because the clip belongs to the current port; in the other order
    // the saved clip would land in the wrong one. The colours are not saved: they go back to plain
    // black on white, whatever they were before.
    ~DrawingSaver() {
        TbxSetPort(port_);
        if (clip_) {
            TbxSetClip(clip_);
            TbxDisposeRgn(clip_);
        }
        TbxRGBForeColor(&kBlack);
        TbxRGBBackColor(&kWhite);
    }

private:
    GrafPtr port_ = nullptr;
    Handle clip_ = 0;
};


} // namespace

// How much deeper the lines after a statement are, judged by the line's first token. A Case line
// counts 2, so from depth 0 the lines below it sit at 2, and its end token takes both levels back.
// Each opening token needs a closing one of the same size, or the rest of the method stays
// shifted.
int16_t StatementDepthChange(uint8_t kind) {
    switch (kind) {
    case kWhileToken:
    case kIfToken:
    case kForToken:
    case kRepeatToken: return 1;
    case kEndWhileToken:
    case kEndIfToken:
    case kEndForToken:
    case kUntilToken: return -1;
    case kCaseToken: return 2;
    case kEndCaseToken: return -2;
    default: return 0;
    }
}

DebuggerListItem::DebuggerListItem(ExecutionFrame* shown) {
    typeCode = MakeFourCharCode("code");
    GetDefaultListFont(&fontNumber, &fontSize);
    TbxTextFont(fontNumber);
    TbxTextSize(fontSize);
    FontInfo info{};
    GetCurrentFontInfo(&info);
    lineAscent = info.ascent;
    lineDescent = info.descent;
    lineLeading = info.leading;
    // Layout, LineRect and LineAt work with the line height, and two of them divide by it. A font
    // that reports no height therefore gets an ascent of 1.
    if (LineHeight() <= 0) lineAscent = 1;
    if (shown) ShowCallChainEntry(shown);
}

// Both text edit records belong to this item; EndEditing frees the active one, and the prepared
// one is freed here.
DebuggerListItem::~DebuggerListItem() {
    EndEditing();
    if (preparedRecord) TbxTEDispose(preparedRecord);
}

Handle DebuggerListItem::LineCode(int16_t line) const {
    if (!method || !method->methodLines || line < 1 || line > LastLine()) return 0;
    if (TbxGetHandleSize(method->methodLines) < int32_t(sizeof(Handle)) * line) return 0;
    Handle code = 0;
    std::memcpy(&code, TbxDeref(method->methodLines) + sizeof(Handle) * size_t(line - 1), sizeof code);
    return code;
}

// Must run whenever the method or one of its lines changes. It recomputes the depths in one pass
// from the top and empties the text cache, which LineText fills again line by line. The vectors
// hold two slots more than there are lines: slot 0 is unused, so that line numbers index directly,
// and the last one serves the end row.
void DebuggerListItem::ResetLines() {
    int16_t count = LastLine();
    depths_.assign(size_t(count) + 2, 0);
    texts_.assign(size_t(count) + 2, std::string());
    laidOut_.assign(size_t(count) + 2, 0);
    int16_t depth = 0;
    for (int16_t line = 1; line <= count; ++line) {
        // The depth is stored before the line's own token is counted, so a token moves only the
        // lines after it. For If, a statement, End if and one more line, the stored depths are 0,
        // 1, 1, 0.
        depths_[size_t(line)] = depth;
        CodeToken token;
        int32_t position = 0;
        Handle code = LineCode(line);
        if (code) depth = int16_t(depth + StatementDepthChange(ReadToken(code, &token, &position)));
    }
    depths_[size_t(count) + 1] = depth;
}

// A closing token without an opening one leaves a negative running depth, which is shown as 0. The
// stored value stays negative, so a later opening token first makes up for it: -1 becomes 0, not
// 1.
int16_t DebuggerListItem::LineDepth(int16_t line) {
    if (line < 1 || size_t(line) >= depths_.size()) return 0;
    return std::max<int16_t>(0, depths_[size_t(line)]);
}

// Detokenizes a line on its first use and serves it from the cache afterwards. The returned
// reference points into texts_, so it must not be kept across ResetLines.
const std::string& DebuggerListItem::LineText(int16_t line) {
    static const std::string empty;
    if (line < 1 || size_t(line) >= texts_.size()) return empty;
    if (!laidOut_[size_t(line)]) {
        // Set before the conversion, so a line that has no code or yields no text is remembered as
        // empty instead of being converted at each draw.
        laidOut_[size_t(line)] = 1;
        Handle text = 0;
        if (Handle code = LineCode(line)) DetokenizeCode(0, code, &text, -1, nullptr, nullptr);
        if (text) {
            texts_[size_t(line)].assign(reinterpret_cast<const char*>(TbxDeref(text)), size_t(TbxGetHandleSize(text)));
            TbxDisposeHandle(text);
        }
    }
    return texts_[size_t(line)];
}

// The stored count may carry a negative sign; only its size matters here, so -12 and 12 both mean
// twelve lines. Without a method the answer is 0, which makes the range checks of the callers
// reject each line.
int16_t DebuggerListItem::LastLine() const {
    if (!method) return 0;
    return int16_t(method->methodLineCount < 0 ? -method->methodLineCount : method->methodLineCount);
}

// The marker kept with the statement comes first, then the id this item remembered when it set the
// breakpoint. Either counts only while the debugger still knows the id, so a leftover number reads
// as no breakpoint.
int32_t DebuggerListItem::BreakpointAt(int16_t line) {
    DebuggerState* state = GetDebuggerState();
    if (!state || !method || line < 1) return 0;
    int32_t id = state->StatementMarker(method->methodLines, line);
    if (id <= 0 && size_t(line) < lineBreakpoints_.size()) id = lineBreakpoints_[size_t(line)];
    return id > 0 && state->FindBreakpoint(id) ? id : 0;
}

// Switches the list to another method, or to none when null. An edit in progress is dropped first,
// since its line number belongs to the old method. The method has to be set before the counts are
// taken, because LastLine and ResetLines read it, and Layout comes last because it needs lineCount
// and currentLine.
void DebuggerListItem::ShowCallChainEntry(ExecutionFrame* shown) {
    EndEditing();
    GetDefaultListFont(&fontNumber, &fontSize);
    method = shown;
    if (!chain) chain = CurrentCallChain();
    currentLine = shown && shown->runningLine ? *shown->runningLine : 0;
    // One row more than the method has lines: the extra one stands for the method's end and shows
    // a dash instead of text. No method gives 0 rows.
    lineCount = int16_t(shown ? LastLine() + 1 : 0);
    lineBreakpoints_.assign(size_t(lineCount) + 1, 0);
    ResetLines();
    // Only the method that runs now, the chain's newest, may be edited.
    CallChainItem last{};
    lineEditingAllowed =
        shown && GetCallChainEntry(chain, GetMemberArrayCount(chain ? &chain->entries : nullptr) - 1, &last) &&
                last.code == shown
            ? 1
            : 0;
    Layout();
    Invalidate();
}

// Layout centres on the current line again, so a change of size also gives up the position the
// user scrolled to.
void DebuggerListItem::SetBounds(const Rect* rect, bool redraw) {
    DialogItem::SetBounds(rect, redraw);
    Layout();
}

void DebuggerListItem::Layout() {
    Rect text = bounds;
    text.left = int16_t(text.left + kMarkerColumn);
    textRect = text;
    visibleLines = int16_t((text.bottom - text.top) / LineHeight());
    int32_t first = currentLine - visibleLines / 2;
    // The last page stays full.
    if (first + visibleLines > lineCount) first = lineCount - visibleLines;
    // The number of lines scrolled off above, not a line number: the top row shows line
    // firstVisibleLine + 1.
    firstVisibleLine = int16_t(std::max<int32_t>(first, 0));
    UpdateScrollBars();
}

// The range is set before the value because the Control Manager holds a control's value within its
// current limits; set the other way round, a new position could be cut to the old maximum.
void DebuggerListItem::UpdateScrollBars() {
    if (verticalBar)
        if (Handle control = verticalBar->GetControl()) {
            TbxSetControlMinimum(control, 0);
            TbxSetControlMaximum(control, int16_t(std::max(0, lineCount - visibleLines)));
            TbxSetControlValue(control, firstVisibleLine);
        }
    if (horizontalBar)
        if (Handle control = horizontalBar->GetControl()) {
            TbxSetControlMinimum(control, 0);
            TbxSetControlMaximum(control, horizontalLimit);
            TbxSetControlValue(control, horizontalOffset);
        }
}

Rect DebuggerListItem::LineRect(int16_t line) const {
    int16_t top = int16_t(bounds.top + LineHeight() * (line - firstVisibleLine - 1));
    return Rect{top, bounds.left, int16_t(top + LineHeight()), bounds.right};
}

int16_t DebuggerListItem::LineAt(int16_t v) const {
    int32_t line = (v - bounds.top) / LineHeight() + 1;
    // A point above or below the rows is taken to the nearest visible one, and the sum is then
    // held to lineCount. The result can therefore be the end row, or 1 in an empty list, so
    // callers still compare it with LastLine.
    line = std::clamp<int32_t>(line, 1, std::max<int16_t>(visibleLines, 1));
    line = std::min<int32_t>(line + firstVisibleLine, std::max<int16_t>(lineCount, 1));
    return int16_t(line);
}

void DebuggerListItem::DrawContent() {
    DrawingSaver saver;
    Rect markers{bounds.top, bounds.left, bounds.bottom, int16_t(bounds.left + kMarkerColumn)};
    // The strip is filled over its full height, so the part below the last whole row gets the
    // marker colour too; DrawLine repaints only whole rows.
    TbxRGBForeColor(&kMarkerFill);
    TbxPaintRect(&markers);
    TbxRGBForeColor(&kBlack);
    TbxClipRect(&bounds);
    for (int16_t n = 1; n <= visibleLines; ++n) DrawLine(int16_t(firstVisibleLine + n));
}

// Draws one row complete with its background, so it can be called alone after a scroll by one
// line. It changes colours, font and pen without putting them all back; callers hold a
// DrawingSaver around it.
void DebuggerListItem::DrawLine(int16_t line) {
    Rect area = LineRect(line);
    Rect text = area;
    text.left = int16_t(area.left + kMarkerColumn);
    TbxRGBBackColor(&kWhite);
    TbxEraseRect(&text);
    Rect marker{area.top, area.left, area.bottom, text.left};
    TbxRGBForeColor(&kMarkerFill);
    TbxPaintRect(&marker);
    TbxRGBForeColor(&kBlack);
    // The background is already cleared here, so rows past the method's end come out blank rather
    // than keeping old text.
    if (line < 1 || line > lineCount) return;
    if (line <= LastLine()) {
        const std::string& chars = LineText(line);
        TbxTextFont(fontNumber);
        TbxTextSize(fontSize);
        TbxTextFace(0);
        // At depth 2 and scrolled 10 pixels sideways the text starts 27 + 4 + 32 - 10 = 53 pixels
        // from the item's left edge. Large offsets give a start left of the text area, which the
        // clip below cuts off.
        int16_t h = int16_t(text.left + kTextInset + kIndentStep * LineDepth(line) - horizontalOffset);
        TbxMoveTo(h, int16_t(area.top + lineAscent));
        // ClipRect replaces the clip instead of narrowing it, so the caller's clip is kept and put
        // back before the marks are drawn; with the text clip still set, the marker column would
        // stay empty.
        Handle clip = TbxNewRgn();
        if (clip) TbxGetClip(clip);
        // The text stays out of the marker column and inside the item.
        Rect visible{std::max(text.top, bounds.top), text.left, std::min(text.bottom, bounds.bottom), text.right};
        if (clip) TbxClipRect(&visible);
        TbxDrawText(chars.data(), 0, int16_t(std::min<size_t>(chars.size(), 32767)));
        if (clip) {
            TbxSetClip(clip);
            TbxDisposeRgn(clip);
        }
    }
    DrawMarks(line, area);
}

// The end row gets only its dash: it returns before the breakpoint and arrow tests. For other
// lines the arrow is painted after the red circle, so it stays visible when execution stands on a
// breakpoint.
void DebuggerListItem::DrawMarks(int16_t line, const Rect& area) {
    Rect square{int16_t(area.top + 2), int16_t(bounds.left + 12), int16_t(area.top + 2 + kMarkerSize),
                int16_t(bounds.left + 12 + kMarkerSize)};
    if (line == lineCount) {
        // The method's end.
        TbxMoveTo(square.left, int16_t(square.top + kMarkerSize / 2));
        TbxLineTo(int16_t(square.right - 1), int16_t(square.top + kMarkerSize / 2));
        return;
    }
    if (BreakpointAt(line)) {
        TbxRGBForeColor(&kBreakpointRed);
        TbxPaintOval(&square);
    }
    if (line == currentLine) {
        TbxRGBForeColor(&kCurrentLineGreen);
        Point arrow[] = {{square.top, square.left},
                         {int16_t(square.top + kMarkerSize / 2), square.right},
                         {square.bottom, square.left}};
        TbxPaintPoly(arrow, 3);
    }
    // DrawLine sets no text colour after the marks, so black is restored for whatever is drawn
    // next.
    TbxRGBForeColor(&kBlack);
}

// Handles clicks in the marker column and returns false for the text area. On a line with a
// breakpoint a click removes it, and option alone edits it. On a free line a click adds a stored
// one, option alone adds one and opens its editor, and option with shift adds a temporary one. The
// end row takes no breakpoint because it lies past LastLine.
bool DebuggerListItem::Hit(Point point, uint16_t modifiers) {
    if (point.h >= bounds.left + kMarkerColumn || !method) return false;
    int16_t line = LineAt(point.v);
    CallChainItem entry{};
    DebuggerState* state = GetDebuggerState();
    if (line < 1 || line > LastLine() || !state || !FindCallChainEntry(chain, method, &entry) || !entry.reference)
        return false;
    bool option = modifiers & kOptionKey, shift = modifiers & kShiftKey;
    bool optionAlone = option && !(modifiers & (kShiftKey | kCommandKey | kControlKey));
    // The vector is grown before the reference below is taken, since growing can move its storage
    // and leave the reference dangling.
    if (size_t(line) >= lineBreakpoints_.size()) lineBreakpoints_.resize(size_t(line) + 1, 0);
    int32_t& remembered = lineBreakpoints_[size_t(line)];
    if (int32_t id = BreakpointAt(line)) {
        if (optionAlone) {
            EditBreakpoint(id);
        } else {
            // The entry, the statement's marker and the remembered id are cleared together;
            // BreakpointAt looks at all three.
            state->RemoveBreakpointById(id);
            state->SetStatementMarker(method->methodLines, line, 0);
            remembered = 0;
        }
    } else {
        // A temporary breakpoint (shift and option) marks its line here; a
        // stored one is marked by the debugger in every loaded copy.
        const bool stored = !(option && shift);
        remembered = state->AddBreakpoint(entry.reference, line, stored);
        if (remembered && !stored) state->SetStatementMarker(method->methodLines, line, int16_t(remembered));
        // When the editor for a new breakpoint returns false, the breakpoint is undone in full, so
        // the line ends as it was before the click.
        if (remembered && optionAlone && !EditBreakpoint(remembered)) {
            state->RemoveBreakpointById(remembered);
            state->SetStatementMarker(method->methodLines, line, 0);
            remembered = 0;
        }
    }
    Invalidate();
    return true;
}

// Called for the press and again for the release. The tests are ordered: a command click on a
// selection goes to the owner, a click in the edited line goes to the text edit record, a press
// elsewhere tracks a token, and only a release can open a line for editing. Clicks in the marker
// column are left to Hit.
void DebuggerListItem::TrackClick(Point* point, uint16_t modifiers, bool released) {
    if (!point || !method || point->h < bounds.left + kMarkerColumn) return;
    int16_t line = LineAt(point->v);
    // editLine is -1 while nothing is edited, and LineAt returns at least 1, so this and the next
    // test cannot match by accident then.
    if ((modifiers & kCommandKey) && line == editLine && !GetSelectedText().empty()) {
        if (owner) owner->HandleCommand(kEditSelection, 0, reinterpret_cast<intptr_t>(this));
        return;
    }
    if (editRecord && line == editLine) {
        TbxTEClick(*point, (modifiers & kShiftKey) != 0, editRecord);
        return;
    }
    if (!released && line >= 1 && line <= LastLine()) {
        TrackToken(*point, line);
        return;
    }
    // A release on the line prepared for editing starts editing it there.
    if (released && editPending && lineEditingAllowed && line >= 1 && line <= LastLine()) {
        EndEditing();
        Rect area = LineRect(line);
        Rect view{area.top, int16_t(area.left + kMarkerColumn + kTextInset + kIndentStep * LineDepth(line)),
                  area.bottom, area.right};
        editRecord = TbxTENew(&view, &view);
        if (!editRecord) return;
        const std::string& chars = LineText(line);
        TbxTESetText(chars.data(), int32_t(chars.size()), editRecord);
        editLine = line;
        // An empty selection at the release point puts the caret where the user clicked.
        int16_t offset = TbxTEGetOffset(*point, editRecord);
        TbxTESetSelect(offset, offset, editRecord);
        TbxTEActivate(editRecord);
    }
}

// Gives the rectangle of the token under a point, or an empty one when the line has no code, no
// text or no token there. It measures with the same font, style and left edge as DrawLine, and has
// to stay in step with it or the highlight would miss the text.
Rect DebuggerListItem::TokenRectAt(Point point, int16_t line) {
    Rect area = LineRect(line);
    int16_t left = int16_t(area.left + kMarkerColumn + kTextInset + kIndentStep * LineDepth(line) - horizontalOffset);
    const std::string& chars = LineText(line);
    TbxTextFont(fontNumber);
    TbxTextSize(fontSize);
    TbxTextFace(0);
    // The text offset under the point, then the token whose text reaches it.
    int32_t offset = 0;
    // Counts the characters that end at or left of the point. With the text starting at 31,
    // characters 6 wide and the point at 50, the third ends at 49 and the fourth at 55, so offset
    // is 3 and the search below is asked for character 4.
    while (offset < int32_t(chars.size()) && left + TbxTextWidth(chars.data(), 0, int16_t(offset + 1)) <= point.h)
        ++offset;
    Handle code = LineCode(line);
    if (!code || chars.empty()) return Rect{};
    int16_t number = FindTokenAtTextOffset(0, code, offset + 1, nullptr);
    // The token's text: from the end of the tokens before it to its own end.
    int32_t start = 0, end = 0;
    CodeToken token;
    CodePieces pieces(0);
    int32_t position = 0;
    // The tokens are read from the first one on, because position and the pieces object carry over
    // from token to token; the text of a later token cannot be placed alone.
    for (int16_t n = 1; n <= number; ++n) {
        if (ReadToken(code, &token, &position) == kEndToken) break;
        uint8_t piece[256];
        pieces.Next(token, piece, nullptr, nullptr);
        // A separated piece starts one character after the previous end, while end grows by the
        // piece's whole length. From end 5, a separated piece of length 4 gives start 6 and end 9,
        // which leaves the separator out of the highlight.
        start = end + (pieces.separated ? 1 : 0);
        end += piece[0];
    }
    if (end <= start) return Rect{};
    return Rect{area.top, int16_t(left + TbxTextWidth(chars.data(), 0, int16_t(start))), area.bottom,
                int16_t(left + TbxTextWidth(chars.data(), 0, int16_t(end)))};
}

// Holds the mouse from press to release or drag. Inverting twice restores the pixels, so shown has
// to tell at each moment whether the token is inverted; a missed or doubled call would leave it
// highlighted on the screen.
void DebuggerListItem::TrackToken(Point press, int16_t line) {
    Rect token = TokenRectAt(press, line);
    bool shown = token.right > token.left;
    if (shown) TbxInvertRect(&token);
    uint32_t start = TbxTickCount();
    // The highlight follows whether the pointer stays near the press point.
    Rect square{int16_t(press.v - 1), int16_t(press.h - 1), int16_t(press.v + 2), int16_t(press.h + 2)};
    while (TbxStillDown()) {
        // Thirty ticks are about half a second. A button held that long starts a drag; the
        // highlight is taken off first and the method returns without preparing the line.
        if (TbxTickCount() - start >= 30) {
            if (shown) TbxInvertRect(&token);
            if (owner && owner->windowHandler) owner->windowHandler->BeginDrag(&press, this);
            return;
        }
        Point mouse;
        TbxGetMouse(&mouse);
        TbxGlobalToLocal(&mouse);
        bool inside = TbxPtInRect(mouse, &square);
        // Inverts only when the pointer crosses the edge of the square, not on each pass of the
        // loop. An empty token rectangle is never inverted.
        if (inside != shown && token.right > token.left) {
            TbxInvertRect(&token);
            shown = inside;
        }
    }
    if (shown) TbxInvertRect(&token);
    if (editPending && lineEditingAllowed) preparedLine = line;
}

// Shows the text cursor over the row being edited. Only the vertical position is compared, so it
// applies across the row's full width.
void DebuggerListItem::AdjustCursor(Point point, uint16_t modifiers) {
    if (editRecord && point.v >= LineRect(editLine).top && point.v < LineRect(editLine).bottom) {
        TbxSetCursor(TbxGetCursor(1));
        return;
    }
    DialogItem::AdjustCursor(point, modifiers);
}

bool DebuggerListItem::Idle() {
    // The text edit record blinks its caret only when it is given idle time.
    if (editRecord) TbxTEIdle(editRecord);
    return DialogItem::Idle();
}

// Only announces that text can be had; GetDragData makes the text when it is asked for, and
// refuses if nothing is selected by then.
void DebuggerListItem::PrepareDrag(Point* point, DragState* state) {
    if (state) state->AddKind(kDragText);
    DialogItem::PrepareDrag(point, state);
}

// On success the new block passes to the caller, as it is not freed here. With no selection or no
// memory it returns false and leaves the two outputs unchanged.
bool DebuggerListItem::GetDragData(FourCharCode kind, void** data, int32_t* length) {
    if (kind != kDragText) return DialogItem::GetDragData(kind, data, length);
    std::string text = GetSelectedText();
    if (text.empty()) return false;
    void* block = TbxNewPtr(int32_t(text.size()));
    if (!block) return false;
    std::memcpy(block, text.data(), text.size());
    *data = block;
    *length = int32_t(text.size());
    return true;
}

// Copies the selected characters out of the edit record. selEnd is the offset after the last one,
// so 2 to 5 gives three characters; a bare caret, where both are equal, gives an empty string.
std::string DebuggerListItem::GetSelectedText() {
    if (!editRecord) return {};
    auto* record = reinterpret_cast<TERec*>(TbxDeref(editRecord));
    if (record->selEnd <= record->selStart || !record->hText) return {};
    const char* chars = reinterpret_cast<const char*>(TbxDeref(record->hText));
    return std::string(chars + record->selStart, size_t(record->selEnd - record->selStart));
}

// Drops the edit record without storing its text; kCommitEdit reads the text before it comes here.
// Record, line and pending flag are reset together, and a second call does nothing more.
void DebuggerListItem::EndEditing() {
    if (editRecord) TbxTEDispose(editRecord);
    editRecord = 0;
    editLine = -1;
    editPending = 0;
}

// Turns an action in a scroll bar into a new position and writes that back through newValue, so
// the bar shows the position after limits. Parts not listed count as a moved thumb and take the
// value passed in.
bool DebuggerListItem::ScrollBarChanged(int16_t part, int32_t, int32_t* newValue, bool horizontal) {
    if (horizontal) {
        int32_t offset = horizontalOffset;
        int16_t width = int16_t(bounds.right - bounds.left - kMarkerColumn);
        switch (part) {
        case kPartUp: offset -= kHorizontalStep; break;
        case kPartDown: offset += kHorizontalStep; break;
        case kPartPageUp: offset -= width; break;
        case kPartPageDown: offset += width; break;
        default: offset = newValue ? *newValue : offset; break;
        }
        // From offset 5, a step back of 10 gives -5, which is held at 0.
        horizontalOffset = int16_t(std::clamp<int32_t>(offset, 0, horizontalLimit));
        if (newValue) *newValue = horizontalOffset;
        Invalidate();
        return true;
    }
    // The furthest position that still fills the page; 0 when the whole method fits, so nothing
    // scrolls then.
    int32_t last = std::max(0, lineCount - visibleLines);
    switch (part) {
    case kPartUp:
        if (firstVisibleLine <= 0) break;
        {
            DrawingSaver saver;
            // A step by one line shifts the pixels and draws just the uncovered row, instead of
            // repainting the list. The position must change first: LineRect and the row numbers
            // below are worked out from it.
            --firstVisibleLine;
            TbxScrollRect(&bounds, 0, LineHeight(), 0);
            Rect line = LineRect(int16_t(firstVisibleLine + 1));
            TbxClipRect(&line);
            DrawLine(int16_t(firstVisibleLine + 1));
        }
        break;
    case kPartDown:
        if (firstVisibleLine >= last) break;
        {
            DrawingSaver saver;
            ++firstVisibleLine;
            TbxScrollRect(&bounds, 0, int16_t(-LineHeight()), 0);
            Rect line = LineRect(int16_t(firstVisibleLine + visibleLines));
            // The clip holds the drawing to the new bottom row; the saver puts the old clip back
            // when the block ends, which is why the braces are needed.
            TbxClipRect(&line);
            DrawLine(int16_t(firstVisibleLine + visibleLines));
        }
        break;
    case kPartPageUp:
    case kPartPageDown: {
        // With 100 rows, 20 visible and 70 skipped, a page down asks for 90 and gets 80, the last
        // full page.
        int32_t first = firstVisibleLine + (part == kPartPageUp ? -visibleLines : visibleLines);
        firstVisibleLine = int16_t(std::clamp<int32_t>(first, 0, last));
        Invalidate();
        break;
    }
    default:
        firstVisibleLine = int16_t(std::clamp<int32_t>(newValue ? *newValue : firstVisibleLine, 0, last));
        Invalidate();
        break;
    }
    if (newValue) *newValue = firstVisibleLine;
    return true;
}

// Editing runs through these commands: begin arms the next release, commit writes the text back
// into the line's code, drop throws it away. Commit and copy return false when there is nothing to
// take, so the command counts as not handled.
bool DebuggerListItem::HandleCommand(int32_t command, intptr_t value, intptr_t sender) {
    switch (command) {
    case kBeginEdit: editPending = lineEditingAllowed; return true;
    case kCommitEdit: {
        if (!editRecord || editLine < 1) return false;
        Handle code = LineCode(editLine);
        auto* record = reinterpret_cast<TERec*>(TbxDeref(editRecord));
        if (code && record->hText) {
            // The line's tokens become those of the edited text.
            Handle text = TbxNewHandle(record->teLength);
            if (text) {
                std::memcpy(TbxDeref(text), TbxDeref(record->hText), size_t(record->teLength));
                TokenizeFormula(0, code, text, record->teLength, 1);
                TbxDisposeHandle(text);
            }
        }
        // Kept because EndEditing sets editLine back to -1.
        int16_t line = editLine;
        EndEditing();
        if (size_t(line) < laidOut_.size()) laidOut_[size_t(line)] = 0;
        // The new text may open or close a block, which shifts the lines after it, so all the
        // depths are worked out again.
        ResetLines();
        Invalidate();
        return true;
    }
    case kDropEdit:
        EndEditing();
        Invalidate();
        return true;
    case kCopyCommand: {
        std::string text = GetSelectedText();
        if (text.empty()) return false;
        // The scrap is emptied only once there is text to put in, so a copy without a selection
        // leaves its old contents.
        TbxZeroScrap();
        TbxPutScrap(int32_t(text.size()), kTextScrap, text.data());
        return true;
    }
    default: return DialogItem::HandleCommand(command, value, sender);
    }
}

// --- The report editor's field list ---

ReportEditorListItem::ReportEditorListItem(int32_t table) : defaultTable(table) {}

bool ReportEditorListItem::Create(const uint8_t*, const ItemStyle*) {
    if (!CreateList()) return false;
    // A double click opens the field; it does not expand the row.
    list->doubleClickToggles = 0;
    return true;
}

// Fills the list from the default table's definition; the table number is kept as 32 bits but
// looked up as 16.
void ReportEditorListItem::FillWithTableFields(int16_t kind, int16_t flags) {
    if (!list) return;
    FillTableFieldList(GetTableDefinition(int16_t(defaultTable)), kind, flags, list);
    Redraw();
    Invalidate();
}

void ReportEditorListItem::PrepareDrag(Point* point, DragState* state) {
    state->AddKind(kDragCriterion);
    ColumnListItem::PrepareDrag(point, state);
}

// The table a row's field belongs to: the default table's number for its
// own fields, the subtable's definition handle for a field listed under a
// subtable field (a table number would name the parent's field of that
// number).
int32_t ReportEditorListItem::RowTable(HierItem row) {
    // A row that carries its own reference needs no search. Otherwise the answer comes from its
    // parent, and a row at the top level, or one not in the list, belongs to the default table.
    if (int32_t table = HierItemPtr(row)->objectRef) return table;
    HierItem previous = 0, parent = 0;
    if (!list || !FindHierListItemRecursive(list->firstItem, row, &previous, &parent) || !parent)
        return defaultTable;
    // Climbs one level per call until a row has a reference or no parent, so nested subtables
    // resolve from the outside in.
    const int32_t above = RowTable(parent);
    // The value from above may be a table number or a definition handle, as this method returns
    // both. It is used as a handle only if it is known as a table's definition, and otherwise as a
    // number.
    Handle definition = FindTableOfHandle(Handle(uint32_t(above))) ? Handle(uint32_t(above))
                                                                      : GetTableDefinition(int16_t(above));
    const int16_t field = HierItemPtr(parent)->number;
    if (!definition || field < 1 || field > FieldCountOf(definition)) return defaultTable;
    const uint8_t* descriptor = FieldDescriptorOf(definition, field);
    Handle subtable = 0;
    std::memcpy(&subtable, descriptor + kFieldSubtable, sizeof subtable);
    constexpr uint8_t kSubtableField = 7;
    // The subtable counts only when the parent is really a subtable field and has a definition; in
    // other cases the row falls back to the default table.
    return descriptor[kFieldType] == kSubtableField && subtable ? int32_t(subtable) : defaultTable;
}

// Builds the block for a dragged field: the table from RowTable in the first 4 bytes, the field
// number in the next 2. The outputs are cleared first, so a failure leaves null and 0, and the
// block is freed when the dragged row no longer exists. On success it passes to the caller.
bool ReportEditorListItem::GetDragData(FourCharCode kind, void** data, int32_t* length) {
    if (kind != kDragCriterion) return ColumnListItem::GetDragText(kind, data, length);
    *data = nullptr;
    *length = 0;
    Ptr block = TbxNewPtr(kCriterionSize);
    if (!block) return false;
    HierItem row = GetRow(draggedRow);
    if (!row) {
        TbxDisposePtr(block);
        return false;
    }
    const int32_t table = RowTable(row);
    int16_t field = HierItemPtr(row)->number;
    std::memcpy(block, &table, 4);
    std::memcpy(block + 4, &field, 2);
    *data = block;
    *length = kCriterionSize;
    return true;
}

// Takes no drops: the list only gives fields away.
int32_t ReportEditorListItem::ReceiveDrop(DialogItem*, Point, void*, int32_t, FourCharCode) { return 0; }

bool ReportEditorListItem::DoubleClick(Point, uint16_t) {
    HierItem selected = list ? GetSelectedHierListItem(list) : 0;
    if (commandTarget && selected && owner) {
        const int32_t table = RowTable(selected);
        // The field number travels in the upper 16 bits and the table in the sender argument:
        // field 5 gives 5 * 65536 = 327680. The unsigned casts keep a negative number from
        // spreading into the higher bits.
        intptr_t value = intptr_t(uint32_t(uint16_t(HierItemPtr(selected)->number)) << 16);
        owner->HandleCommand(commandTarget, value, table);
    }
    return true;
}

// --- The debugger's breakpoint and catch panes ---

namespace {

constexpr int16_t kPaneMenuTitles = 852;
constexpr int16_t kNewCatchTitle = 16;
constexpr int16_t kBreakpointColumnTitle = 21;
constexpr int16_t kConditionColumnTitle = 22;
constexpr int16_t kCatchColumnTitle = 24;
constexpr int16_t kEditedPart = 5;
constexpr int32_t kPaneTextSize = 256;

// Gives the text to the entry's condition; false when it fails.
bool StoreCondition(ExplorerListItem* entry, const uint8_t* text, int32_t length) {
    // The buffer starts as zeros and takes 255 bytes at most, so the condition text ends in a zero
    // even when it is cut. A negative length counts as 0.
    uint8_t buffer[kPaneTextSize] = {0};
    int32_t n = std::clamp<int32_t>(length, 0, kPaneTextSize - 1);
    if (text) std::memcpy(buffer, text, size_t(n));
    return entry->SetCondition(buffer, &n, kPaneTextSize - 1);
}

BreakpointEntry* BreakpointWithId(int32_t id) {
    DebuggerState* state = GetDebuggerState();
    return state ? state->FindBreakpoint(id) : nullptr;
}

ExplorerListEntry* CatchWithId(int32_t id) {
    DebuggerState* state = GetDebuggerState();
    return state ? state->FindCatch(id) : nullptr;
}

// The n-th breakpoint of the list (1-based), null outside it.
BreakpointEntry* BreakpointNumber(int32_t n) {
    DebuggerState* state = GetDebuggerState();
    // The panes count entries from 1 and the list from 0; a number outside the list gives null,
    // which the callers skip.
    return state && n >= 1 && n <= state->breakpoints.GetCount() ? state->breakpoints.At(n - 1) : nullptr;
}

int32_t BreakpointCount() {
    DebuggerState* state = GetDebuggerState();
    return state ? state->breakpoints.GetCount() : 0;
}

// A column title: an item of the value display list cut to the maximum.
void ColumnTitle(uint8_t* out, int16_t item, int16_t maximum) {
    uint8_t title[256] = {0};
    TbxGetIndString(title, kPaneMenuTitles, item);
    // These strings keep their length in byte 0. A title of 30 characters with a maximum of 20 is
    // cut to 20, and a negative maximum gives an empty title. The caller's buffer needs room for
    // the length byte as well.
    const uint8_t length = uint8_t(std::clamp<int16_t>(std::min<int16_t>(title[0], maximum), 0, 255));
    out[0] = length;
    std::memcpy(out + 1, title + 1, length);
}

// A row's record of an entry: id, icon, display name and condition (the
// texts point into the two buffers).
ListItemData RowRecord(ExplorerListItem& entry, uint8_t* name, uint8_t* condition) {
    // Both buffers need 256 bytes, a length byte and up to 255 characters, and must live as long
    // as the record is used, because the record only points into them.
    entry.GetDisplayName(name, 255);
    entry.GetConditionText(condition, 255);
    ListItemData data{};
    data.textLength = name[0];
    data.text = name + 1;
    data.text2Length = condition[0];
    data.text2 = condition + 1;
    // The only link from a row to its entry: SelectedId, RowOfId and the edit callbacks all start
    // from this id, and no pointer to the entry is kept in the list.
    data.data = entry.id;
    // The engine's own picture, which the list names negated.
    data.image = data.selectedImage = -entry.GetIconId();
    return data;
}

} // namespace

// Refills the builder's list menu with command names and returns its menu id, or 0 without a menu.
// Item n always stands for command n, and ExplorerListPaneB::ContextClick relies on this by
// passing the chosen item on as the command number.
int16_t FillCommandNamesMenu(MenuBuilder* builder) {
    Handle names = builder ? builder->listMenu : 0;
    if (!names) return 0;
    auto* info = reinterpret_cast<MenuInfo*>(TbxDeref(names));
    const int16_t id = info->menuID;
    // A menu's data begins with its title as a length byte and characters, followed by the items.
    // A zero in place of the first item's length ends the item list: with a title of 5 characters
    // that is byte 6.
    info->menuData[info->menuData[0] + 1] = 0;
    // All bits set, so the menu and the items covered by the flags are enabled.
    info->enableFlags = -1;
    const int16_t list = GetTextTables().KeywordStringList;
    for (int16_t n = 1; n <= HighestCommandNumber; ++n) {
        uint8_t name[256] = {0};
        GetIndexedString(name, list, n);
        const uint8_t blank[] = {1, ' '};
        // AppendMenu reads some characters as item attributes, while SetItem takes the text as it
        // is. So a blank item is added first and then named. A command without a name keeps its
        // blank item, which holds the later numbers in place.
        TbxAppendMenu(names, blank);
        if (name[0]) TbxSetItem(names, n, name);
    }
    return id;
}

bool SelectPaneRow(TreeListItem* pane, int32_t row) {
    // Two-column lists are always the outline the engine draws.
    HierarchicalList* list = pane ? pane->listObject : nullptr;
    if (!list || !(list->flags & kListTwoColumns)) return false;
    return static_cast<OutlineListObject*>(list)->SelectItem(row, 0, false);
}

DebuggerEntryPane::DebuggerEntryPane() : TreeListItem(nullptr, 2, 203, true) {}

// A change notice only sets a flag; the rows are rebuilt at the next Idle, so several changes in
// between cost one rebuild.
bool DebuggerEntryPane::HandleMessage(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
    if (a != kDebuggerChangedMessage) return TreeListItem::HandleMessage(a, b, c, d);
    rebuildPending = 1;
    return true;
}

bool DebuggerEntryPane::Idle() {
    if (rebuildPending) {
        // Cleared before the redraw, so a notice that arrives during it is kept for the next Idle.
        rebuildPending = 0;
        Redraw(true);
    }
    return TreeListItem::Idle();
}

bool DebuggerEntryPane::HandleKey(int16_t character, uint16_t modifiers) {
    if (TreeListItem::HandleKey(character, modifiers)) return true;
    // 8 is backspace and 127 the delete character. The list sees the key first, and only one it
    // does not use can delete the entry.
    if (character == 8 || character == 127) return HandleCommand(kPaneDeleteCommand, 0, reinterpret_cast<intptr_t>(this));
    return false;
}

bool DebuggerEntryPane::DoubleClick(Point, uint16_t) {
    if (SelectedId() != 0) HandleCommand(kPaneToggleCommand, 0, reinterpret_cast<intptr_t>(this));
    return true;
}

bool DebuggerEntryPane::HandleCommand(int32_t command, intptr_t value, intptr_t sender) {
    switch (command) {
    case kPaneClearAllCommand: ClearAll(); return true;
    case kPaneDeleteCommand: {
        // Id 0 means that no entry is selected; the command then does nothing but still counts as
        // handled, so it does not travel on.
        const int32_t id = SelectedId();
        if (id == 0) return true;
        const int32_t row = RowOfId(id);
        DeleteEntry(id);
        if (row != -1 && listObject) ListObjectDeleteItem(listObject, row);
        return true;
    }
    case kPaneToggleCommand: {
        const int32_t id = SelectedId();
        if (id == 0) return true;
        ToggleEntry(id);
        // The entry is looked up again by id after the toggle instead of keeping a pointer across
        // it.
        if (ExplorerListItem* entry = EntryWithId(id)) ShowRow(RowOfId(id), *entry);
        return true;
    }
    default: return TreeListItem::HandleCommand(command, value, sender);
    }
}

// Returns 0 also for a selected row whose entry the debugger no longer has, so callers can act on
// any other value.
int32_t DebuggerEntryPane::SelectedId() {
    const int32_t row = QueryListItem0();
    if (row == -1 || !listObject) return 0;
    ListItemData data{};
    if (!ListObjectGetItemData(listObject, row, &data)) return 0;
    return EntryWithId(int32_t(data.data)) ? int32_t(data.data) : 0;
}

// Searches the top-level rows one by one and returns -1 if none carries the id. Here, as in
// InsertRow and Rebuild, item -1 stands for the list itself.
int32_t DebuggerEntryPane::RowOfId(int32_t id) {
    if (!listObject) return -1;
    for (int32_t row = ListObjectGetRelatedItem(listObject, -1, kRelFirstChild); row != -1;
         row = ListObjectGetRelatedItem(listObject, row, kRelNextSibling)) {
        ListItemData data{};
        if (ListObjectGetItemData(listObject, row, &data) && data.data == id) return row;
    }
    return -1;
}

int32_t DebuggerEntryPane::InsertRow(ExplorerListItem& entry, int32_t after) {
    uint8_t name[256] = {0}, condition[256] = {0};
    ListItemData data = RowRecord(entry, name, condition);
    return ListObjectInsertItem(listObject, -1, after, &data);
}

void DebuggerEntryPane::ShowRow(int32_t row, ExplorerListItem& entry) {
    if (row == -1 || !listObject) return;
    uint8_t name[256] = {0}, condition[256] = {0};
    ListItemData data = RowRecord(entry, name, condition);
    ListItemData current{};
    // The row's present flags are carried into the new record; without this, showing an entry
    // would reset them to zero.
    if (ListObjectGetItemData(listObject, row, &current)) data.itemFlags = current.itemFlags;
    ListObjectSetItemAttributes(listObject, row, &data);
}

// Empties the list and fills it again in the debugger's order. Each row goes in after the last one
// that succeeded, so an entry that cannot be inserted leaves a gap and does not disturb the order.
void DebuggerEntryPane::Rebuild() {
    if (!listObject) return;
    ListObjectActivate(listObject, false);
    ListObjectDeleteItem(listObject, -1);
    int32_t after = -1;
    for (int32_t n = 1; n <= EntryCount(); ++n) {
        if (ExplorerListItem* entry = EntryNumber(n)) {
            const int32_t row = InsertRow(*entry, after);
            if (row >= 0) after = row;
        }
    }
    ListObjectActivate(listObject, true);
}

// The rows are rebuilt in either case; draw decides only whether they are painted at once. The
// port is set to the pane's window because the caller may have another one current, and is put
// back afterwards.
void DebuggerEntryPane::Redraw(bool draw) {
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    if (WindowPtr window = GetWindow()) TbxSetPort(window);
    Rebuild();
    if (draw && listObject) ListObjectDraw(listObject, false);
    TbxSetPort(saved);
}

// --- The breakpoint pane ---

uint8_t ExplorerPaneCallback(HierarchicalList* list, int16_t message, ListNotice* notice) {
    switch (message) {
    // Allows the list to begin editing a cell.
    case kListWillEdit: return 1;
    case kListEdited: {
        BreakpointEntry* breakpoint = notice ? BreakpointWithId(int32_t(notice->data.data)) : nullptr;
        if (!breakpoint) return 0;
        // Only the condition can be edited here. The second column's text is used when the notice
        // has one, otherwise the first; text and length have to be chosen by the same test.
        const uint8_t* text = notice->data.text2 ? notice->data.text2 : notice->data.text;
        int16_t length = notice->data.text2 ? notice->data.text2Length : notice->data.textLength;
        return StoreCondition(breakpoint, text, length) ? 1 : 0;
    }
    case kListDividerMoved:
        if (auto* pane = static_cast<TreeListItem*>(ListObjectGetContext(list))) pane->Invalidate();
        return 1;
    default: return 0;
    }
}

ExplorerListPaneA::ExplorerListPaneA() {
    callback = ExplorerPaneCallback;
    if (DebuggerState* state = GetDebuggerState()) state->AddToNotifyList(this);
}

ExplorerListPaneA::~ExplorerListPaneA() {
    // Must match the registration in the constructor, or the debugger would go on notifying a pane
    // that is gone.
    if (DebuggerState* state = GetDebuggerState()) state->RemoveFromNotifyList(this);
}

int32_t ExplorerListPaneA::EntryCount() { return BreakpointCount(); }
ExplorerListItem* ExplorerListPaneA::EntryNumber(int32_t n) { return BreakpointNumber(n); }
ExplorerListItem* ExplorerListPaneA::EntryWithId(int32_t id) { return BreakpointWithId(id); }

void ExplorerListPaneA::ClearAll() {
    if (DebuggerState* state = GetDebuggerState()) state->ClearBreakpoints();
}

void ExplorerListPaneA::DeleteEntry(int32_t id) {
    if (DebuggerState* state = GetDebuggerState()) {
        state->RemoveBreakpointById(id);
        // Its row goes at once: nothing is left to rebuild.
        rebuildPending = 0;
    }
}

void ExplorerListPaneA::ToggleEntry(int32_t id) {
    DebuggerState* state = GetDebuggerState();
    if (!state) return;
    // The pane leaves the list around its own change, so that it does not
    // rebuild itself for it.
    state->RemoveFromNotifyList(this);
    state->ToggleBreakpoint(id);
    state->AddToNotifyList(this);
}

bool ExplorerListPaneA::HandleCommand(int32_t command, intptr_t value, intptr_t sender) {
    return DebuggerEntryPane::HandleCommand(command, value, sender);
}

// Appends a row for the breakpoint with this 1-based number. In an empty list last stays -1, just
// as Rebuild begins.
void ExplorerListPaneA::AddBreakpointLine(int32_t index) {
    BreakpointEntry* breakpoint = BreakpointNumber(index);
    if (!breakpoint || !listObject) return;
    int32_t last = -1;
    for (int32_t row = ListObjectGetRelatedItem(listObject, -1, kRelFirstChild); row != -1;
         row = ListObjectGetRelatedItem(listObject, row, kRelNextSibling))
        last = row;
    const int32_t item = InsertRow(*breakpoint, last);
    ListObjectDraw(listObject, false);
    if (item > 0) ListObjectRevealItem(listObject, item, false);
}

bool ExplorerListPaneA::EditBreakpointLine(int32_t item) {
    uint8_t text[kPaneTextSize] = {0}, condition[kPaneTextSize] = {0};
    ListItemData data{};
    // The lengths go in as the room in each buffer, one byte less than its size; after the call
    // text2Length is taken as the condition's length.
    data.textLength = kPaneTextSize - 1;
    data.text = text;
    data.text2Length = kPaneTextSize - 1;
    data.text2 = condition;
    if (!ListObjectGetItemData(listObject, item, &data)) return false;
    BreakpointEntry* breakpoint = BreakpointWithId(int32_t(data.data));
    if (!breakpoint || !StoreCondition(breakpoint, condition, data.text2Length)) return false;
    ShowRow(item, *breakpoint);
    return true;
}

void ExplorerListPaneA::TrackClick(Point* point, uint16_t modifiers, bool released) {
    // Only a plain press on the edited part of a row is used up here. Releases, control clicks and
    // presses elsewhere keep the list's usual behaviour.
    if (!released && point && listObject && !(modifiers & kControlKey)) {
        int16_t part = 0;
        int32_t item = ListObjectHitTestItem(listObject, *point, &part);
        if (item > 0 && part == kEditedPart) {
            EditBreakpointLine(item);
            return;
        }
    }
    TreeListItem::TrackClick(point, modifiers, released);
}

void ExplorerListPaneA::ContextClick(Point* point) {
    if (!point) return;
    int16_t kind = 0;
    const int32_t choice = PopUpMenu(*point, kBreakpointPaneMenu, &kind);
    static const int32_t kCommands[] = {kPaneClearAllCommand, kPaneToggleCommand};
    // The low 16 bits of the choice are the menu entry, counted from 1, and index the command
    // table after subtracting 1: entry 2 toggles the selected breakpoint. A choice of 0 means that
    // nothing was picked.
    const int16_t entry = int16_t(choice & 0xFFFF);
    if (choice && entry >= 1 && entry <= 2) HandleCommand(kCommands[entry - 1], 0, reinterpret_cast<intptr_t>(this));
}

Handle ExplorerListPaneA::GetMenuHandleOf(MenuBuilder* holder) { return holder ? holder->mainMenu : 0; }

void ExplorerListPaneA::GetColumnTitles(uint8_t* first, uint8_t* second, int16_t maximum) {
    ColumnTitle(first, kBreakpointColumnTitle, maximum);
    ColumnTitle(second, kConditionColumnTitle, maximum);
}

// --- The catch pane ---

uint8_t CatchPaneCallback(HierarchicalList* list, int16_t message, ListNotice* notice) {
    auto* pane = static_cast<ExplorerListPaneB*>(ListObjectGetContext(list));
    switch (message) {
    case kListEdited: {
        DebuggerState* state = GetDebuggerState();
        ExplorerListEntry* entry = notice ? CatchWithId(int32_t(notice->data.data)) : nullptr;
        if (!state || !entry) return 0;
        // The id is copied because ReplaceCatch can do away with the entry; the row is then shown
        // from a fresh lookup by this id, not through the old pointer.
        const int32_t id = entry->id;
        if (notice->data.text) {
            // The first column: a new catch made from the typed text takes
            // the edited one's place (and its id).
            ExplorerListEntry* made = state->MakeCatchFromText(notice->data.text, notice->data.textLength);
            // Text that makes no catch leaves the old one in place, and the row is not rewritten.
            if (!made) return 1;
            state->ReplaceCatch(id, made);
        } else if (!StoreCondition(entry, notice->data.text2, notice->data.text2Length)) {
            return 1;
        }
        if (pane)
            if (ExplorerListEntry* shown = CatchWithId(id)) pane->ShowRowOf(shown);
        return 1;
    }
    case kListDividerMoved:
        if (pane) pane->Invalidate();
        return 1;
    default: return 0;
    }
}

ExplorerListPaneB::ExplorerListPaneB() { callback = CatchPaneCallback; }

int32_t ExplorerListPaneB::EntryCount() {
    DebuggerState* state = GetDebuggerState();
    return state ? state->catches.GetCount() : 0;
}

ExplorerListItem* ExplorerListPaneB::EntryNumber(int32_t n) {
    DebuggerState* state = GetDebuggerState();
    return state && n >= 1 && n <= state->catches.GetCount() ? state->catches.At(n - 1) : nullptr;
}

ExplorerListItem* ExplorerListPaneB::EntryWithId(int32_t id) { return CatchWithId(id); }

void ExplorerListPaneB::ClearAll() {
    if (DebuggerState* state = GetDebuggerState()) state->ClearCatches();
    // This pane's constructor does not register for change notices as the breakpoint pane's does,
    // so it redraws itself after its own change.
    Redraw(true);
}

void ExplorerListPaneB::DeleteEntry(int32_t id) {
    if (DebuggerState* state = GetDebuggerState()) state->DeleteCatch(id);
}

void ExplorerListPaneB::ToggleEntry(int32_t id) {
    if (DebuggerState* state = GetDebuggerState()) state->ToggleCatch(id);
}

void ExplorerListPaneB::ShowRowOf(ExplorerListItem* entry) {
    if (entry) ShowRow(RowOfId(entry->id), *entry);
}

// Makes a catch for the command number and appends, selects and reveals its row. The catch is
// created before the list is checked, so it exists even if the pane has no list to show it in.
void ExplorerListPaneB::AddCommandCatchRow(int16_t command) {
    DebuggerState* state = GetDebuggerState();
    ExplorerListEntry* entry = state ? state->AddCommandCatch(command) : nullptr;
    if (!entry || !listObject) return;
    int32_t last = -1;
    for (int32_t row = ListObjectGetRelatedItem(listObject, -1, kRelFirstChild); row != -1;
         row = ListObjectGetRelatedItem(listObject, row, kRelNextSibling))
        last = row;
    const int32_t row = InsertRow(*entry, last);
    if (row < 0) return;
    SelectPaneRow(this, row);
    ListObjectRevealItem(listObject, row, false);
}

bool ExplorerListPaneB::HandleCommand(int32_t command, intptr_t value, intptr_t sender) {
    if (command == kPaneAddCatchCommand) {
        AddCommandCatchRow(kDefaultCatchCommand);
        return true;
    }
    return DebuggerEntryPane::HandleCommand(command, value, sender);
}

bool ExplorerListPaneB::DoubleClick(Point point, uint16_t modifiers) {
    // A double click away from the entries adds a catch with the default command; on an entry it
    // toggles it, as in the base pane.
    if (SelectedId() == 0) return HandleCommand(kPaneAddCatchCommand, 0, reinterpret_cast<intptr_t>(this));
    return DebuggerEntryPane::DoubleClick(point, modifiers);
}

// Prepares the menus before they open: the first entry gets its title and the command names are
// filled in. The id kept here lets ContextClick tell a chosen command from an entry of the main
// menu.
void ExplorerListPaneB::WillPopUpMenu() {
    auto* builder = static_cast<MenuBuilder*>(menuBuilder);
    if (!builder || !builder->mainMenu) return;
    uint8_t title[256] = {0};
    TbxGetIndString(title, kPaneMenuTitles, kNewCatchTitle);
    if (title[0]) TbxSetItem(builder->mainMenu, 1, title);
    commandMenuId = FillCommandNamesMenu(builder);
}

void ExplorerListPaneB::ContextClick(Point* point) {
    if (!point) return;
    // The raw choice: menu id and entry.
    commandMenuId = 0;
    const int32_t choice = PopUpMenu(*point, kCatchPaneMenu, nullptr);
    // The lists menu held the command names: it is made again when needed.
    DisposeResourceListMenu();
    // The choice holds the menu id in its upper 16 bits and the entry in the lower ones: 200 *
    // 65536 + 12 is entry 12 of menu 200. In the names menu that entry is command 12.
    // commandMenuId is 0 if the names were not filled in, and the first test rules that out.
    const int16_t menu = int16_t(choice >> 16);
    const int16_t entry = int16_t(choice & 0xFFFF);
    if (choice == 0 || entry < 1) return;
    if (commandMenuId != 0 && menu == commandMenuId) {
        AddCommandCatchRow(entry);
        return;
    }
    static const int32_t kCommands[] = {kPaneAddCatchCommand, kPaneClearAllCommand, kPaneToggleCommand};
    if (entry <= 3) HandleCommand(kCommands[entry - 1], 0, reinterpret_cast<intptr_t>(this));
}

void ExplorerListPaneB::GetColumnTitles(uint8_t* first, uint8_t* second, int16_t maximum) {
    ColumnTitle(first, kCatchColumnTitle, maximum);
    ColumnTitle(second, kConditionColumnTitle, maximum);
}

// --- The explorer's dialog window ---

int32_t DialogWindowEventCallback(ItemDialog* dialog, int16_t message, const ToolboxEvent* event) {
    if (message == kWindowMessageAskEvents) return kWindowWantsEvents;
    // Mouse and key events are reported as taken even without a handler, while idle, update and
    // activation are handled but not claimed.
    const bool taken = message == kWindowMessageMouseDown || message == kWindowMessageMouseUp ||
                       message == kWindowMessageKeyDown || message == kWindowMessageAutoKey ||
                       message == kWindowMessageMouseMoved;
    WindowHandler* handler = dialog ? dialog->windowHandler : nullptr;
    if (!handler) return taken ? kWindowEventTaken : 0;
    // Handlers are always given an event to read: an empty one replaces a null pointer.
    const ToolboxEvent none{};
    const ToolboxEvent* given = event ? event : &none;
    GrafPtr saved;
    TbxGetPort(&saved);
    // Has to come before the switch, since GlobalToLocal and the drawing methods work in the
    // current port. The old port is put back on the way out, so no case may return early.
    if (dialog->window) TbxSetPort(dialog->window);
    switch (message) {
    case kWindowMessageIdle: dialog->IdleEvent(); break;
    case kWindowMessageMouseDown: handler->DoContentClick(dialog, given); break;
    case kWindowMessageMouseUp: handler->DoMouseUp(dialog, given); break;
    case kWindowMessageKeyDown:
    case kWindowMessageAutoKey: handler->DoKeyDown(dialog, given); break;
    case kWindowMessageUpdate: dialog->Update(); break;
    case kWindowMessageMouseMoved: {
        Point mouse;
        TbxGetMouse(&mouse);
        TbxGlobalToLocal(&mouse);
        dialog->MouseMoved(mouse);
        break;
    }
    case kWindowMessageActivate: dialog->ActivateWindow(true); break;
    case kWindowMessageDeactivate: dialog->ActivateWindow(false); break;
    default: break; // 16 (the window was opened) and the rest: nothing to do
    }
    TbxSetPort(saved);
    return taken ? kWindowEventTaken : 0;
}

// --- Relation paths ---

bool FindRelationPath(int16_t from, int16_t to, ShortHandleArray* path) {
    // Writes the path as pairs of table and relation field, without the target itself. Going from
    // table 1 through field 3 to table 4, then through its field 2 to table 7, gives 1, 3, 4, 2.
    // With from equal to to there is no step, so the path is empty and the result false.
    path->Clear();
    // Each step takes the first relation through which the target is still
    // reached without passing a table already on the path; the search that
    // chose it saw such a chain, so every step finds the next one.
    ShortHandleArray onPath(4, 0);
    int16_t table = from;
    while (table != to) {
        Handle definition = GetTableDefinition(table);
        if (!definition) break;
        // The search gets a new copy at each step, so that onPath holds just the tables chosen
        // here, whatever the search does with its own list.
        ShortHandleArray visited(4, 0);
        for (int32_t n = 0; n < onPath.GetCount(); ++n)
            visited.Add(onPath.GetElements() + n * 2);
        int16_t field = FindRelationField(definition, to, 0, &visited);
        if (field < 1) break;
        onPath.Add(&table);
        path->Add(&table);
        path->Add(&field);
        int16_t next;
        std::memcpy(&next, FieldDescriptorOf(definition, field) + kFieldRelatedTable, 2);
        table = next;
    }
    // A path that stopped short is emptied, so callers never see half of one.
    if (table != to) path->Clear();
    return path->GetCount() > 0;
}

namespace {

bool SamePath(Handle kept, ShortHandleArray& path) {
    int32_t bytes = path.GetCount() * 2;
    // The sizes are compared first, which keeps memcmp inside both blocks; each number takes 2
    // bytes.
    return TbxGetHandleSize(kept) == bytes && std::memcmp(TbxDeref(kept), path.GetElements(), size_t(bytes)) == 0;
}

} // namespace

// Adds to result one path from the start table to each other table that the holder's fields use,
// working from the last field to the first. Fields 2 and 5 of the same table give the same path,
// which is kept once. Fields of the start table, invalid fields and tables that cannot be reached
// are skipped.
void CollectRelationPaths(RelationFieldList* holder, int16_t startTable, HandleList* result) {
    if (!holder || !result) return;
    for (int32_t n = holder->GetCount() - 1; n >= 0; --n) {
        int16_t field = 0;
        int16_t table = GetShortPair(holder, n, &field);
        // Table 0 in a pair stands for the holder's own table.
        if (table == 0) table = holder->table;
        Handle definition = GetTableDefinition(table);
        if (!definition || table == startTable || field < 1 || field > FieldCountOf(definition)) continue;
        ShortHandleArray path(8, 0);
        if (!FindRelationPath(startTable, table, &path)) continue;
        bool known = false;
        for (int32_t k = 0; k < result->GetCount() && !known; ++k) {
            Handle kept;
            std::memcpy(&kept, result->GetElements() + k * sizeof(Handle), sizeof kept);
            known = kept && SamePath(kept, path);
        }
        if (known) continue;
        Handle kept = TbxNewHandle(path.GetCount() * 2);
        if (!kept) continue;
        std::memcpy(TbxDeref(kept), path.GetElements(), size_t(path.GetCount()) * 2);
        // A stored handle stays with result, whose owner has to free it; one that could not be
        // added is freed here, as nothing else refers to it.
        if (result->Add(&kept) < 0) TbxDisposeHandle(kept);
    }
}

// --- The picture cache ---

PictureCache* GetPictureCache() {
    // The cache lives as long as the program, in storage of its own: its
    // icons are freed at the end, when the object heap may be gone already.
    static PictureCache cache;
    // A static is initialised once, so the cache is handed over on the first call only; the comma
    // expression just supplies a value to store. It stands after the cache, which therefore exists
    // by then.
    static const bool handedOver = (SetPictureCache(&cache), true);
    (void)handedOver;
    return &cache;
}

// Calls the getter for its effect alone, so that the cache is registered before anything asks for
// it.
void InitPictureCache() { GetPictureCache(); }
