/*
 * Keeps editable text records: a text block, style runs, a selection and a table of line starts,
 * held in resizable handles. An edit copies the record into a Model, changes bytes and runs there,
 * and Commit breaks the lines anew and writes the result back; Redraw then erases and draws the
 * affected part of the view. Drawing, hit testing and caret movement go through View, which reads
 * the committed record, so changed text or width needs a Commit first. Copy and paste share one
 * TextEdit scrap, whose deskCount tells whether the desk scrap has changed since.
 */
#include "platform/toolbox/TextEdit.h"

#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// The record's size up to its line table. The table ends the record and takes two bytes per start,
// so the handle grows and shrinks with the number of lines.
constexpr int32_t kRecordBase = int32_t(offsetof(TERec, lineStarts));
constexpr FourCharCode kTextType = MakeFourCharCode("TEXT");
constexpr FourCharCode kStyleType = MakeFourCharCode("styl");

// The pointer is good until the handle is resized; Commit therefore derives it again after its
// last resize.
TERec* Record(TEHandle te) { return TbxDerefAs<TERec>(te); }

// The style handle of a styled record: this header, then `count` runs whose
// starts rise from 0 and cover the text. The typing style, while set, is
// what the next inserted text takes (a style set on a caret).
struct StyleHeader {
    int16_t count;
    int16_t hasTyping;
    TEStyle typing;
};
// The runs begin right behind the header (header + 1), so a change of its size would move them.
static_assert(sizeof(StyleHeader) == 20);

// Line height, ascent and filler are left out: the first two follow from font, size and face, and
// a difference there must not keep neighbouring runs apart.
bool SameLook(const TEStyle& a, const TEStyle& b) {
    return a.font == b.font && a.face == b.face && a.size == b.size && a.color.red == b.color.red &&
           a.color.green == b.color.green && a.color.blue == b.color.blue;
}

// Measuring and drawing happen in the current port with a style's font, size
// and face set into the port record and put back after, so measuring leaves
// no trace in the port or the drawing log.
class TextPort {
  public:
    // The port that is current now is the one changed and put back, even if another becomes
    // current before the destructor runs.
    TextPort() {
        TbxGetPort(&port_);
        font_ = port_->txFont;
        size_ = port_->txSize;
        face_ = port_->txFace;
    }
    ~TextPort() {
        port_->txFont = font_;
        port_->txSize = size_;
        port_->txFace = face_;
    }
    TextPort(const TextPort&) = delete;
    TextPort& operator=(const TextPort&) = delete;

    void Use(const TEStyle& style) {
        port_->txFont = style.font;
        port_->txSize = style.size;
        port_->txFace = style.face;
    }
    // The widths of the 256 bytes in the style (a return has none).
    const std::array<int16_t, 256>& Widths(const TEStyle& style) {
        // One table per font, size and face met so far. The reference returned points into
        // tables_, which a later call may reallocate, so callers take a new one at a change of run
        // and drop the old.
        for (const Table& table : tables_)
            if (table.font == style.font && table.size == style.size && table.face == style.face) return table.widths;
        Use(style);
        Table table{style.font, style.size, style.face, {}};
        TbxByteWidths(table.widths.data());
        // With no width, a line's final return doesn't count in Width, nor push a line past the
        // edge.
        table.widths[size_t('\r')] = 0;
        tables_.push_back(table);
        return tables_.back().widths;
    }
    // The style with its line height and ascent measured.
    TEStyle Measured(TEStyle style) {
        // Line height is ascent, descent and leading together: 12, 3 and 1 give 16. Font, size or
        // face changed without a new measurement would leave the old height in the run.
        Use(style);
        FontInfo info{};
        TbxGetFontInfo(&info);
        style.lineHeight = int16_t(info.ascent + info.descent + info.leading);
        style.ascent = info.ascent;
        return style;
    }
    FontInfo PortInfo() {
        FontInfo info{};
        // An earlier Use may have left another style in the port, so its own font, size and face
        // go back before measuring.
        port_->txFont = font_;
        port_->txSize = size_;
        port_->txFace = face_;
        TbxGetFontInfo(&info);
        return info;
    }

  private:
    struct Table {
        int16_t font, size, face;
        std::array<int16_t, 256> widths;
    };
    GrafPtr port_;
    int16_t font_, size_, face_;
    std::vector<Table> tables_;
};

// A record's text, runs and selection, taken out of its handles so that an
// edit is made apart and committed whole (or not at all).
struct Model {
    std::vector<uint8_t> text;
    std::vector<StyleRun> runs; // a monostyled record: one run of its font
    // Set while a style chosen at a caret waits for the next inserted text; ReplaceBytes clears
    // it.
    bool hasTyping = false;
    TEStyle typing{};
    int32_t selStart = 0;
    int32_t selEnd = 0;
    bool styled = false;
};

std::vector<StyleRun> MonoRuns(const TERec* r) {
    // The colour stays zero, which is black: a monostyled record has no colour of its own.
    TEStyle style{};
    style.font = r->txFont;
    style.size = r->txSize;
    style.face = uint8_t(r->txFace);
    style.lineHeight = r->lineHeight;
    style.ascent = r->fontAscent;
    return {StyleRun{0, style}};
}

// Both out pointers may be null, as View passes them. A monostyled record leaves them untouched,
// so the caller's defaults stand.
std::vector<StyleRun> LoadRuns(const TERec* r, bool* hasTyping, TEStyle* typing) {
    if (!r->hStyle) return MonoRuns(r);
    const auto* header = TbxDerefAs<StyleHeader>(r->hStyle);
    const auto* runs = reinterpret_cast<const StyleRun*>(header + 1);
    if (hasTyping) *hasTyping = header->hasTyping != 0;
    if (typing) *typing = header->typing;
    return {runs, runs + header->count};
}

Model Load(TEHandle te) {
    const TERec* r = Record(te);
    Model m;
    const uint8_t* text = TbxDeref(r->hText);
    // An empty text leaves the vector empty without reading through the pointer.
    if (text && r->teLength > 0) m.text.assign(text, text + r->teLength);
    m.styled = r->hStyle != 0;
    m.runs = LoadRuns(r, &m.hasTyping, &m.typing);
    m.selStart = r->selStart;
    m.selEnd = r->selEnd;
    return m;
}

// --- Runs ---

// The run that holds the offset.
size_t RunAt(const std::vector<StyleRun>& runs, int32_t offset) {
    // Finds the last run that starts at or before the offset: with starts 0, 5 and 9, offset 4
    // gives run 0 and offset 5 gives run 1. The end of the text gives the last run. The list must
    // hold at least one run, since callers index the result straight away.
    size_t k = 0;
    while (k + 1 < runs.size() && runs[k + 1].start <= offset) ++k;
    return k;
}

// Starts kept within the text and rising, the first at 0, later runs at the
// same start replacing earlier ones, neighbours of one look merged.
void Normalize(std::vector<StyleRun>& runs, int32_t length) {
    // With a length of 10, starts 0, 4, 4 and 12 become 0, 4, 4 and 10; the second 4 replaces the
    // first, and the run at 10 goes because it covers no byte. What is left is 0 and 4.
    std::vector<StyleRun> out;
    for (StyleRun run : runs) {
        run.start = std::clamp<int32_t>(run.start, 0, length);
        // A start that falls back behind the one before it is dropped, so the result rises
        // strictly.
        if (!out.empty() && run.start < out.back().start) continue;
        if (!out.empty() && run.start == out.back().start) out.pop_back();
        out.push_back(run);
    }
    while (out.size() > 1 && out.back().start >= length) out.pop_back();
    // Even an empty list yields one run, because RunAt and its callers rely on there being one.
    if (out.empty()) out.push_back(runs.empty() ? StyleRun{} : runs.front());
    out.front().start = 0;
    runs.clear();
    for (const StyleRun& run : out)
        if (runs.empty() || !SameLook(runs.back().style, run.style)) runs.push_back(run);
}

// Makes a run start at the offset.
void Split(std::vector<StyleRun>& runs, int32_t offset) {
    // The new run has the style of the run it cuts, so nothing looks different until one half is
    // changed. Normalize would merge the two again, so the change has to come before it.
    size_t k = RunAt(runs, offset);
    if (runs[k].start == offset) return;
    runs.insert(runs.begin() + ptrdiff_t(k) + 1, StyleRun{offset, runs[k].style});
}

// The style that text inserted at the caret takes.
TEStyle CaretStyle(const Model& m, int32_t offset) {
    // A pending typing style wins. Otherwise the byte before the caret decides, so typing at the
    // end of a bold word goes on in bold; at offset 0 there is none before and the first run is
    // taken.
    if (m.hasTyping) return m.typing;
    return m.runs[RunAt(m.runs, offset > 0 ? offset - 1 : 0)].style;
}

// Replaces [a, b) of the model's text by the bytes; the new bytes take
// `style` when given, else the style before them (the first run's at 0).
void ReplaceBytes(Model& m, int32_t a, int32_t b, const uint8_t* bytes, int32_t n, const TEStyle* style) {
    // The caller must pass 0 <= a <= b <= the text's length; nothing is clamped here. This length
    // is the one before the edit, and the run arithmetic below depends on that.
    int32_t length = int32_t(m.text.size());
    // Taken before the runs move: if the whole text goes, this style is what the empty text keeps.
    TEStyle before = m.runs[RunAt(m.runs, a)].style;
    m.text.erase(m.text.begin() + a, m.text.begin() + b);
    if (n > 0) m.text.insert(m.text.begin() + a, bytes, bytes + n);
    int32_t removed = b - a;
    // Runs inside the removed range move to its start; the last of them
    // (the style of what followed the range) wins there.
    for (StyleRun& run : m.runs) {
        // Removing [2, 7) from ten bytes with runs at 0, 3, 6 and 8 leaves starts 0, 2, 2 and 3.
        // Normalize then keeps the later of the two at 2, the style that byte 7 had.
        if (run.start >= b)
            run.start -= removed;
        else if (run.start > a)
            run.start = a;
    }
    // With no byte left, the shifted runs would all sit at 0 and the last would win; the style at
    // the start of the edit is kept instead.
    if (length - removed == 0) m.runs = {StyleRun{0, before}};
    // Starts must be distinct again before the insertion below, which decides by comparing them
    // with a.
    Normalize(m.runs, length - removed);
    if (n > 0) {
        if (style) {
            // The new bytes get a run of their own; what followed keeps its style.
            Split(m.runs, a);
            // After the split a run begins exactly at a, so the text that followed moves along by
            // n with its style, leaving [a, a + n) to the run added next.
            for (StyleRun& run : m.runs)
                if (run.start >= a) run.start += n;
            m.runs.push_back(StyleRun{a, *style});
        } else {
            // A run starting at a moves behind the new bytes, so the run before stretches over
            // them: runs 0 and 4 with three bytes put in at 4 become 0 and 7. At a = 0 there is no
            // run before, so the first stays at 0 and covers the new bytes itself.
            for (StyleRun& run : m.runs)
                if (run.start > a || (run.start == a && a > 0)) run.start += n;
        }
    }
    // The run for the new bytes was appended at the end of the list; sorting brings it to its
    // place before Normalize, which would drop a start that falls back.
    std::stable_sort(m.runs.begin(), m.runs.end(),
                     [](const StyleRun& x, const StyleRun& y) { return x.start < y.start; });
    Normalize(m.runs, int32_t(m.text.size()));
    // The typing style serves one edit. ReplaceSelection and Paste copy it beforehand to hand it
    // in as `style`.
    m.hasTyping = false;
}

// Applies `change` to the runs of [a, b).
template <typename Change> void ChangeRange(Model& m, int32_t a, int32_t b, Change change) {
    // The range is cut loose by a split at each end, so that whole runs can be changed: one run
    // over ten bytes and the range [3, 6) give starts 0, 3 and 6, of which the middle one is
    // changed.
    int32_t length = int32_t(m.text.size());
    a = std::clamp<int32_t>(a, 0, length);
    b = std::clamp<int32_t>(b, a, length);
    if (a == b) return;
    Split(m.runs, a);
    // At the end of the text there is nothing behind the range to protect.
    if (b < length) Split(m.runs, b);
    for (StyleRun& run : m.runs)
        if (run.start >= a && run.start < b) run.style = change(run.style);
    // Joins the changed runs with neighbours they now look like, so repeated changes don't pile up
    // runs.
    Normalize(m.runs, length);
}

// --- Lines ---

// The line starts of a text: nLines + 1 offsets, the last the length.
std::vector<int16_t> LayOut(const Model& m, const TERec* r, TextPort& port) {
    // Adds up character widths from each line's start until a return or the right edge ends it.
    // Offsets count bytes, and a start is the end of the line before, so the lines cover the text
    // without gaps.
    const int32_t length = int32_t(m.text.size());
    const int32_t width = r->destRect.right - r->destRect.left;
    // A negative crOnly turns wrapping off: lines then end at returns only.
    const bool wrap = r->crOnly >= 0;
    std::vector<int16_t> starts{0};
    int32_t s = 0;
    size_t k = 0;
    while (s < length) {
        int32_t x = 0, lastBreak = -1, end = length;
        k = RunAt(m.runs, s);
        const std::array<int16_t, 256>* widths = &port.Widths(m.runs[k].style);
        for (int32_t i = s; i < length; ++i) {
            if (k + 1 < m.runs.size() && m.runs[k + 1].start <= i) {
                k = RunAt(m.runs, i);
                widths = &port.Widths(m.runs[k].style);
            }
            uint8_t c = m.text[size_t(i)];
            // The return belongs to the line it ends, so the next one starts behind it.
            if (c == '\r') {
                end = i + 1;
                break;
            }
            x += (*widths)[c];
            // Blanks may hang past the edge: a line breaks after them.
            if (c == ' ') {
                // Skipping the width test lets a blank pass the edge; the next visible character
                // is what causes the break.
                lastBreak = i + 1;
                continue;
            }
            if (wrap && x > width) {
                // Breaks after the last blank, else before the character that didn't fit. With a
                // width of 50 and 10 per character, "abc defg" passes the edge at e and breaks at
                // 4, before d; "abcdefg" breaks at 5. A first character wider than the line still
                // takes it alone, since an empty line would keep the loop from advancing.
                end = lastBreak > s ? lastBreak : (i > s ? i : i + 1);
                break;
            }
        }
        starts.push_back(int16_t(end));
        s = end;
    }
    // An empty text gets the starts 0 and 0, one empty line, the same state NewRecord makes.
    if (starts.size() == 1) starts.push_back(int16_t(length));
    return starts;
}

// Writes the model into the record: a new text block, the runs and the
// line table. Everything that can fail is allocated first, so a failure
// leaves the record as it was.
OSErr Commit(TEHandle te, const Model& m) {
    // Works in the current port, whose font fields the TextPort puts back on return, also after a
    // failure.
    TextPort port;
    std::vector<int16_t> starts = LayOut(m, Record(te), port);
    const int32_t length = int32_t(m.text.size());
    const int32_t recordSize = kRecordBase + int32_t(2 * starts.size());
    // The handle only grows at this point; it's cut to its exact size once nothing more can fail,
    // so the old line table stays whole until then.
    if (TbxGetHandleSize(te) < recordSize) {
        TbxSetHandleSize(te, recordSize);
        if (OSErr err = TbxMemError()) return err;
    }
    const int32_t styleSize = int32_t(sizeof(StyleHeader) + sizeof(StyleRun) * m.runs.size());
    Handle styles = Record(te)->hStyle;
    // The style handle is treated the same way: grown now, shrunk after the text block exists.
    if (styles && TbxGetHandleSize(styles) < styleSize) {
        TbxSetHandleSize(styles, styleSize);
        if (OSErr err = TbxMemError()) return err;
    }
    Handle chars = TbxNewHandle(length);
    // A refusal without an error code is still reported as an error, so the caller can't take it
    // for success.
    if (!chars) return TbxMemError() != noErr ? TbxMemError() : OSErr(memFullErr);
    if (length) std::memcpy(TbxDeref(chars), m.text.data(), size_t(length));
    // The text block is replaced, not resized, so a handle got earlier from TbxTEGetText no longer
    // belongs to the record after an edit.
    if (Handle old = Record(te)->hText) TbxDisposeHandle(old);
    // A monostyled record has no place for runs; its font lives in the record's own fields, which
    // TbxTESetStyle writes directly.
    if (styles) {
        TbxSetHandleSize(styles, styleSize);
        auto* header = TbxDerefAs<StyleHeader>(styles);
        header->count = int16_t(m.runs.size());
        header->hasTyping = m.hasTyping;
        header->typing = m.typing;
        std::memcpy(header + 1, m.runs.data(), sizeof(StyleRun) * m.runs.size());
    }
    TbxSetHandleSize(te, recordSize);
    // Taken after the last resize, which may have moved the record.
    TERec* r = Record(te);
    r->hText = chars;
    r->teLength = int16_t(length);
    // The last entry is the text's length, not a line, hence one less.
    r->nLines = int16_t(starts.size() - 1);
    std::memcpy(r->lineStarts, starts.data(), 2 * starts.size());
    r->selStart = int16_t(std::clamp<int32_t>(m.selStart, 0, length));
    // Clamped against the selStart just stored, so the two can't cross.
    r->selEnd = int16_t(std::clamp<int32_t>(m.selEnd, r->selStart, length));
    return noErr;
}

// Where the lines lie: the top of each (and of a last, empty line after a
// final return), their ascents, and the horizontal start of each.
struct Geometry {
    std::vector<int32_t> tops;   // lines + 1 entries (+ 1 for the line after a final return)
    std::vector<int16_t> ascents;
    int32_t lines = 0;           // laid-out lines, the empty last line not counted
    bool trailingLine = false;   // the text ends with a return
};

// A snapshot for measuring, with raw pointers into the record and its text: it must not outlive an
// edit or a resize. Its TextPort puts the port's font back at the end, which is why callers close
// a View in a block of its own before they go on to select or draw.
struct View {
    TEHandle te;
    const TERec* r;
    const uint8_t* text;
    int32_t length;
    std::vector<StyleRun> runs;
    TextPort port;
    Geometry g;

    explicit View(TEHandle handle) : te(handle), r(Record(handle)), text(TbxDeref(r->hText)), length(r->teLength) {
        runs = LoadRuns(r, nullptr, nullptr);
        // A monostyled record with a negative line height has no fixed height, so its run needs a
        // measured one for LineMetrics.
        if (!r->hStyle && r->lineHeight < 0) runs[0].style = port.Measured(runs[0].style);
        g.lines = r->nLines;
        g.trailingLine = length > 0 && text[length - 1] == '\r';
        int32_t top = r->destRect.top;
        // The empty line after a final return has no entry in lineStarts but needs a top, so that
        // the caret can stand on it.
        int32_t count = g.lines + (g.trailingLine ? 1 : 0);
        for (int32_t line = 0; line < count; ++line) {
            g.tops.push_back(top);
            int16_t height = 0, ascent = 0;
            LineMetrics(line, &height, &ascent);
            g.ascents.push_back(ascent);
            top += height;
        }
        // Closes the list with the bottom of the last line, so tops[line + 1] is the bottom of a
        // line throughout: two lines of 12 from 10 give 10, 22 and 34.
        g.tops.push_back(top);
    }

    // For the line after a final return both Start and End give the length, which makes it an
    // empty line.
    int32_t Start(int32_t line) const { return line < g.lines ? r->lineStarts[line] : length; }
    int32_t End(int32_t line) const { return line < g.lines ? r->lineStarts[line + 1] : length; }
    // Counts the empty line after a final return, unlike g.lines.
    int32_t Count() const { return int32_t(g.tops.size()) - 1; }

    void LineMetrics(int32_t line, int16_t* height, int16_t* ascent) {
        // A height of 0 or more holds for all lines; a negative one makes a line as high as the
        // tallest run on it. The results are built up with max, so the caller passes in zeros.
        if (r->lineHeight >= 0) {
            *height = r->lineHeight;
            *ascent = r->fontAscent >= 0 ? r->fontAscent : r->lineHeight;
            return;
        }
        int32_t s = Start(line), e = End(line);
        size_t k = RunAt(runs, s);
        // The first run is measured before the test, so an empty line still gets the height of the
        // style at its start.
        do {
            TEStyle style = runs[k].style;
            if (style.lineHeight <= 0) style = port.Measured(style);
            *height = std::max(*height, style.lineHeight);
            *ascent = std::max(*ascent, style.ascent);
            ++k;
        } while (k < runs.size() && runs[k].start < e);
    }

    // The width of [s, e) of one line.
    int32_t Width(int32_t s, int32_t e) {
        // Sums the widths from s on, changing tables where a new run begins. It is the same
        // arithmetic as LayOut's, so lines measure here as they were broken there.
        int32_t width = 0;
        size_t k = RunAt(runs, s);
        const std::array<int16_t, 256>* widths = &port.Widths(runs[k].style);
        for (int32_t i = s; i < e; ++i) {
            if (k + 1 < runs.size() && runs[k + 1].start <= i) {
                k = RunAt(runs, i);
                widths = &port.Widths(runs[k].style);
            }
            width += (*widths)[text[i]];
        }
        return width;
    }

    // The horizontal start of a line, after its alignment.
    int32_t Left(int32_t line) {
        int32_t left = r->destRect.left;
        if (r->just != kTEJustCenter && r->just != kTEJustRight) return left;
        // Trailing blanks and the return don't count, as they would push the visible text off its
        // place. A line of 60 in a width of 100 leaves 40 to spare: it starts 20 in when centred
        // and 40 in when flush right.
        int32_t s = Start(line), e = End(line);
        while (e > s && (text[e - 1] == ' ' || text[e - 1] == '\r')) --e;
        int32_t spare = (r->destRect.right - r->destRect.left) - Width(s, e);
        return left + (r->just == kTEJustCenter ? spare / 2 : spare);
    }

    // The line that shows the offset: a line's end is the next line's start.
    int32_t LineOf(int32_t offset) const {
        if (g.trailingLine && offset >= length) return g.lines;
        int32_t line = 0;
        while (line + 1 < g.lines && r->lineStarts[line + 1] <= offset) ++line;
        return line;
    }

    int32_t X(int32_t offset) {
        int32_t line = LineOf(offset);
        return Left(line) + Width(Start(line), offset);
    }

    // The offset nearest h on the line.
    int32_t OffsetInLine(int32_t line, int32_t h) {
        // Walks the characters and stops at the first whose middle lies right of h; the caret goes
        // before it. An odd width counts its middle pixel to the left half: width 7 takes h up to
        // x + 3, width 6 up to x + 2.
        int32_t s = Start(line), e = End(line);
        // A point right of the text lands before the return, so the caret stays on this line and
        // doesn't slip to the next.
        if (e > s && text[e - 1] == '\r') --e;
        int32_t x = Left(line);
        for (int32_t i = s; i < e; ++i) {
            size_t k = RunAt(runs, i);
            int32_t w = port.Widths(runs[k].style)[text[i]];
            if (h < x + w / 2 + (w & 1)) return i;
            x += w;
        }
        return e;
    }

    int32_t LineAt(int32_t v) const {
        int32_t line = 0;
        while (line + 1 < Count() && g.tops[size_t(line + 1)] <= v) ++line;
        return line;
    }

    int32_t OffsetAt(Point point) { return OffsetInLine(LineAt(point.v), point.h); }
};

// Makes the record's port current for a drawing and puts the previous one
// back after; `ok` is false for a record without a port.
class PortSwitch {
  public:
    explicit PortSwitch(TEHandle te) {
        TbxGetPort(&saved_);
        GrafPtr port = Record(te)->inPort;
        ok = port != nullptr;
        if (ok && port != saved_) TbxSetPort(port);
    }
    ~PortSwitch() {
        // Compares with the port that is current now, since the code in between may have changed
        // it too.
        GrafPtr now;
        TbxGetPort(&now);
        if (ok && now != saved_) TbxSetPort(saved_);
    }
    PortSwitch(const PortSwitch&) = delete;
    PortSwitch& operator=(const PortSwitch&) = delete;
    bool ok;

  private:
    GrafPtr saved_;
};

bool Meets(const Rect& a, const Rect& b, Rect* out) { return TbxSectRect(&a, &b, out); }

// The rectangles the selection covers, one per line.
std::vector<Rect> SelectionRects(View& v) {
    // The first line is covered from the selection's start, lines between over the full width of
    // destRect, the last up to the selection's end. With lines starting at 0, 10 and 20, a
    // selection from 4 to 20 gives two rectangles.
    std::vector<Rect> rects;
    const TERec* r = v.r;
    int32_t first = v.LineOf(r->selStart), last = v.LineOf(r->selEnd);
    for (int32_t line = first; line <= last; ++line) {
        int32_t left = line == first ? v.X(r->selStart) : r->destRect.left;
        int32_t right = line == last ? v.X(r->selEnd) : r->destRect.right;
        // A selection that ends exactly where a line starts covers nothing on that line.
        if (line == last && line != first && r->selEnd == v.Start(line)) continue;
        if (right <= left) continue;
        rects.push_back(Rect{int16_t(v.g.tops[size_t(line)]), int16_t(left), int16_t(v.g.tops[size_t(line) + 1]),
                             int16_t(right)});
    }
    return rects;
}

// One pixel wide and as high as its line; Rect's order is top, left, bottom, right.
Rect CaretRect(View& v) {
    int32_t line = v.LineOf(v.r->selStart);
    int32_t x = v.X(v.r->selStart);
    return Rect{int16_t(v.g.tops[size_t(line)]), int16_t(x), int16_t(v.g.tops[size_t(line) + 1]), int16_t(x + 1)};
}

// Keeps selRect on the caret, or on the selection's first line.
void NoteSelRect(TEHandle te) {
    View v(te);
    Rect rect = CaretRect(v);
    if (v.r->selStart != v.r->selEnd) {
        std::vector<Rect> rects = SelectionRects(v);
        // A selection that covers no width gives no rectangles, and then the caret's place stands.
        if (!rects.empty()) rect = rects.front();
    }
    Record(te)->selRect = rect;
}

// Draws the lines meeting the rectangle (in the current port).
void DrawLines(TEHandle te, const Rect& area) {
    // Draws run by run, then inverts the selection or the caret on top. Inverting twice cancels
    // out, so an area that already shows them must be erased first, as Redraw does.
    View v(te);
    Rect clip;
    if (!Meets(area, v.r->viewRect, &clip)) return;
    // Remembers whether the last colour set was other than black, so that a text in black alone
    // makes no colour calls.
    bool colored = false;
    for (int32_t line = 0; line < v.Count(); ++line) {
        int32_t top = v.g.tops[size_t(line)], bottom = v.g.tops[size_t(line) + 1];
        if (bottom <= clip.top || top >= clip.bottom) continue;
        int32_t s = v.Start(line), e = v.End(line);
        int32_t x = v.Left(line);
        int32_t baseline = top + v.g.ascents[size_t(line)];
        size_t k = RunAt(v.runs, s);
        for (int32_t i = s; i < e;) {
            int32_t runEnd = k + 1 < v.runs.size() ? std::min(e, v.runs[k + 1].start) : e;
            int32_t drawEnd = runEnd;
            // The return is stepped over, not drawn as a character.
            if (drawEnd > i && v.text[drawEnd - 1] == '\r') --drawEnd;
            const TEStyle& style = v.runs[k].style;
            if (drawEnd > i) {
                TbxTextFont(style.font);
                TbxTextSize(style.size);
                TbxTextFace(style.face);
                bool black = style.color.red == 0 && style.color.green == 0 && style.color.blue == 0;
                if (!black || colored) TbxRGBForeColor(&style.color);
                colored = !black;
                TbxMoveTo(int16_t(x), int16_t(baseline));
                TbxDrawText(v.text, int16_t(i), int16_t(drawEnd - i));
                x += v.Width(i, drawEnd);
            }
            i = runEnd;
            // Runs follow one another without gaps, so moving on to runEnd and to the next run go
            // together; behind the last run runEnd is the line's end and the loop stops.
            ++k;
        }
    }
    // The View puts back font, size and face but not the colour, so black is set again by hand.
    if (colored) {
        RGBColor black{0, 0, 0};
        TbxRGBForeColor(&black);
    }
    // An inactive record shows neither highlight nor caret.
    if (!v.r->active) return;
    if (v.r->selStart != v.r->selEnd) {
        for (const Rect& rect : SelectionRects(v)) {
            Rect part;
            if (Meets(rect, clip, &part)) TbxInvertRect(&part);
        }
    } else if (v.r->caretState) {
        Rect part, caret = CaretRect(v);
        if (Meets(caret, clip, &part)) TbxInvertRect(&part);
    }
}

// Erases and draws again the view's part from the top of `fromLine` to the
// bottom of `toLine` (-1: to the view's bottom).
void Redraw(TEHandle te, int32_t fromOffset, int32_t toOffset) {
    // NoteSelRect comes first so that selRect matches the new layout even when the area turns out
    // empty.
    PortSwitch port(te);
    if (!port.ok) return;
    NoteSelRect(te);
    Rect area;
    {
        View v(te);
        // Starts a line early, because an edit can change where the line before it breaks: a
        // shortened word may now fit at that line's end.
        int32_t from = std::max(0, v.LineOf(fromOffset) - 1);
        area = v.r->viewRect;
        // Clamped into the view: a line above it gives its top, and one below gives an empty area,
        // which is left alone.
        area.top = int16_t(std::clamp<int32_t>(v.g.tops[size_t(from)], area.top, area.bottom));
        if (toOffset >= 0)
            area.bottom = int16_t(std::clamp<int32_t>(v.g.tops[size_t(v.LineOf(toOffset)) + 1], area.top, area.bottom));
    }
    if (area.bottom <= area.top) return;
    TbxEraseRect(&area);
    DrawLines(te, area);
}

// Applies an edit made on the model: committed, the caret shown, redrawn
// from the first changed offset.
bool Apply(TEHandle te, const Model& m, int32_t changedFrom) {
    // Checked before Commit, whose line table and length fields hold 16 bits.
    if (int32_t(m.text.size()) > kTEMaxLength) return false;
    if (Commit(te, m) != noErr) return false;
    TERec* r = Record(te);
    // Shows the caret and restarts its blink, so it's visible right after a keystroke whatever its
    // phase was.
    r->caretState = 1;
    r->caretTime = TbxTickCount();
    // Drawn down to the view's bottom, since the lines below may have moved.
    Redraw(te, changedFrom, -1);
    return true;
}

void Select(TEHandle te, int32_t start, int32_t end) {
    TERec* r = Record(te);
    int32_t oldStart = r->selStart, oldEnd = r->selEnd;
    start = std::clamp<int32_t>(start, 0, r->teLength);
    end = std::clamp<int32_t>(end, start, r->teLength);
    // Nothing is redrawn for an unchanged selection, and a pending typing style survives.
    if (start == oldStart && end == oldEnd) return;
    r->selStart = int16_t(start);
    r->selEnd = int16_t(end);
    r->caretState = 1;
    r->caretTime = TbxTickCount();
    // The typing style belonged to the old caret place, so moving away drops it.
    if (r->hStyle) TbxDerefAs<StyleHeader>(r->hStyle)->hasTyping = 0;
    if (r->active)
        Redraw(te, std::min(start, oldStart), std::max(end, oldEnd));
    else
        NoteSelRect(te);
}

// Replaces the selection by the bytes (refused past the limit).
bool ReplaceSelection(TEHandle te, const uint8_t* bytes, int32_t n, const TEStyle* style) {
    Model m = Load(te);
    // Counted without the bytes about to be replaced, so typing over a selection works in a full
    // record. 64 bits keep the sum from overflowing.
    if (int64_t(m.text.size()) - (m.selEnd - m.selStart) + n > kTEMaxLength) return false;
    int32_t a = m.selStart;
    TEStyle typed = CaretStyle(m, a);
    // Null makes ReplaceBytes stretch the run before the caret; a pending typing style gets a run
    // of its own.
    const TEStyle* use = style ? style : (m.hasTyping ? &typed : nullptr);
    ReplaceBytes(m, a, m.selEnd, bytes, n, use);
    m.selStart = m.selEnd = a + n;
    return Apply(te, m, a);
}

TEHandle NewRecord(const Rect* destRect, const Rect* viewRect, bool styled) {
    // Allocates up to three handles, all or nothing: if one is refused, the others are freed and 0
    // is returned.
    Handle text = TbxNewHandle(0);
    Handle styles = 0;
    if (text && styled) styles = TbxNewHandleClear(int32_t(sizeof(StyleHeader) + sizeof(StyleRun)));
    // Room for two line starts, both 0 from the clearing: the one empty line of an empty text.
    // Fields not set below start at 0 too.
    TEHandle te = text && (styles || !styled) ? TbxNewHandleClear(kRecordBase + 2 * 2) : 0;
    if (!te) {
        if (text) TbxDisposeHandle(text);
        if (styles) TbxDisposeHandle(styles);
        return 0;
    }
    GrafPtr port;
    TbxGetPort(&port);
    TERec* r = Record(te);
    r->hText = text;
    r->destRect = *destRect;
    r->viewRect = *viewRect;
    r->nLines = 1;
    // No offset is negative, so the first click can't count as the second of a double click.
    r->clickLoc = -1;
    r->inPort = port;
    r->txFont = port->txFont;
    r->txSize = port->txSize;
    r->txFace = port->txFace;
    r->hStyle = styles;
    TextPort measure;
    FontInfo info = measure.PortInfo();
    if (styled) {
        // Negative values tell LineMetrics to take heights from the runs.
        r->lineHeight = r->fontAscent = -1;
        TEStyle style{};
        style.font = port->txFont;
        style.size = port->txSize;
        style.face = uint8_t(port->txFace);
        style = measure.Measured(style);
        auto* header = TbxDerefAs<StyleHeader>(styles);
        header->count = 1;
        // The run's start is already 0 from the clearing.
        reinterpret_cast<StyleRun*>(header + 1)->style = style;
    } else {
        r->lineHeight = int16_t(info.ascent + info.descent + info.leading);
        r->fontAscent = info.ascent;
    }
    return te;
}

// Digits, letters and bytes from 128 up make words; blanks, punctuation and control bytes break
// them.
bool DefaultWordBreak(const uint8_t* text, int16_t offset) {
    uint8_t c = text[offset];
    bool word = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 128;
    return !word;
}

// The word around the offset: the bytes between two break bytes, or the
// break byte itself.
void WordAt(TEHandle te, int32_t offset, int32_t* start, int32_t* end) {
    const TERec* r = Record(te);
    const uint8_t* text = TbxDeref(r->hText);
    TEWordBreakProc isBreak = r->wordBreak ? r->wordBreak : DefaultWordBreak;
    int32_t length = r->teLength;
    int32_t at = offset;
    // At the text's end, or right behind a word, the word before is meant: in "one two" offset 3
    // is the blank, so the search starts at 2 and finds 0 to 3.
    if (at >= length || (at > 0 && isBreak(text, int16_t(at)) && !isBreak(text, int16_t(at - 1)))) --at;
    // Reached with an empty text, where there is no byte to test.
    if (at < 0) {
        *start = *end = 0;
        return;
    }
    if (isBreak(text, int16_t(at))) {
        *start = at;
        *end = at + 1;
        return;
    }
    int32_t s = at, e = at + 1;
    while (s > 0 && !isBreak(text, int16_t(s - 1))) --s;
    while (e < length && !isBreak(text, int16_t(e))) ++e;
    *start = s;
    *end = e;
}

int32_t PointOffset(TEHandle te, Point point) {
    View v(te);
    return v.OffsetAt(point);
}

// --- Styles ---

TEStyle Restyled(TEStyle style, int16_t mode, const TextStyle& with, bool removeFace, TextPort& port) {
    if (mode & kTEDoFont) style.font = with.tsFont;
    if (mode & kTEDoFace) {
        // A face of 0 means plain and clears the bits; adding no bits would change nothing.
        if (with.tsFace == 0)
            style.face = 0;
        else if (removeFace)
            style.face = uint8_t(style.face & ~with.tsFace);
        else
            style.face = uint8_t(style.face | with.tsFace);
    }
    if (mode & kTEDoSize) style.size = with.tsSize;
    // Adds a difference, which may be negative; the result stays at 1 or more, as 0 would mean the
    // default size.
    if (mode & kTEAddSize) style.size = int16_t(std::clamp<int32_t>(style.size + with.tsSize, 1, 32767));
    if (mode & kTEDoColor) style.color = with.tsColor;
    style.filler = 0;
    // The new font, size or face has other heights, which the line layout reads from the run.
    return port.Measured(style);
}

// The runs of [a, b) (a caret: the style at it), starts relative to a.
std::vector<StyleRun> RangeRuns(const Model& m, int32_t a, int32_t b) {
    // For runs at 0, 4 and 9 the range [6, 12) gives starts 0 and 3: the run at 4 is cut to begin
    // at 6, and 9 - 6 is 3.
    if (a >= b) return {StyleRun{0, CaretStyle(m, a)}};
    std::vector<StyleRun> out;
    for (size_t k = RunAt(m.runs, a); k < m.runs.size() && m.runs[k].start < b; ++k)
        out.push_back(StyleRun{std::max(m.runs[k].start, a) - a, m.runs[k].style});
    return out;
}

// Applies a style scrap (host order, bounded by its size) to [a, b) of the
// model.
void ApplyScrap(Model& m, int32_t a, int32_t b, const uint8_t* scrap, int32_t size) {
    if (!scrap || size < kStyleScrapHeader) return;
    int16_t declared;
    std::memcpy(&declared, scrap, 2);
    // The declared count is cut to the runs that fit in the given size, and a negative one counts
    // as 0, so the copy below stays inside the scrap.
    int32_t count = std::clamp<int32_t>(declared, 0, (size - kStyleScrapHeader) / int32_t(sizeof(StyleRun)));
    std::vector<StyleRun> runs{size_t(count), StyleRun{}};
    if (count) std::memcpy(runs.data(), scrap + kStyleScrapHeader, sizeof(StyleRun) * size_t(count));
    int32_t length = int32_t(m.text.size());
    a = std::clamp<int32_t>(a, 0, length);
    b = std::clamp<int32_t>(b, a, length);
    TextPort port;
    for (int32_t i = 0; i < count; ++i) {
        // Added in 64 bits, because a start from the scrap may be large enough to overflow 32.
        int64_t s = std::clamp<int64_t>(int64_t(a) + runs[size_t(i)].start, a, b);
        // A run reaches to the next one's start, the last to b. Bytes before the first run's start
        // keep their style.
        int64_t e = i + 1 < count ? std::clamp<int64_t>(int64_t(a) + runs[size_t(i) + 1].start, a, b) : b;
        if (s >= e) continue;
        TEStyle style = runs[size_t(i)].style;
        style.filler = 0;
        // Heights are measured afresh with the fonts present here; those in the scrap are not
        // used.
        style = port.Measured(style);
        ChangeRange(m, int32_t(s), int32_t(e), [&](const TEStyle&) { return style; });
    }
}

// The count, then the runs as they lie in memory, in host order. StyleScrapToResource makes the
// form for the desk scrap.
std::vector<uint8_t> ScrapBytes(const std::vector<StyleRun>& runs) {
    std::vector<uint8_t> bytes(size_t(kStyleScrapHeader) + sizeof(StyleRun) * runs.size());
    int16_t count = int16_t(runs.size());
    std::memcpy(bytes.data(), &count, 2);
    if (!runs.empty()) std::memcpy(bytes.data() + kStyleScrapHeader, runs.data(), sizeof(StyleRun) * runs.size());
    return bytes;
}

// High byte first; Get16 is the reverse.
void Put16(std::vector<uint8_t>* out, uint16_t value) {
    out->push_back(uint8_t(value >> 8));
    out->push_back(uint8_t(value));
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// The desk scrap's text (and runs) into the TextEdit scrap.
OSErr TakeDeskScrap(bool withStyles) {
    TextEditScrap& scrap = TbxTextEditScrap();
    // Noted before anything can fail, so Paste doesn't try the same desk scrap again.
    scrap.deskCount = TbxInfoScrap();
    scrap.text.clear();
    scrap.styles.clear();
    // Without a handle this asks for the length; a negative answer means there is no text.
    int32_t length = TbxGetScrap(0, kTextType, nullptr);
    if (length < 0) return noTypeErr;
    Handle data = TbxNewHandle(0);
    if (!data) return memFullErr;
    if (TbxGetScrap(data, kTextType, nullptr) == length && length > 0)
        scrap.text.assign(TbxDeref(data), TbxDeref(data) + length);
    if (withStyles) {
        int32_t size = TbxGetScrap(data, kStyleType, nullptr);
        if (size > 0) StyleScrapFromResource(TbxDeref(data), size, &scrap.styles);
    }
    TbxDisposeHandle(data);
    return noErr;
}

void Paste(TEHandle te, bool withStyles) {
    if (!te) return;
    TextEditScrap& scrap = TbxTextEditScrap();
    // A different count means the desk scrap has changed since the TextEdit scrap was filled, so
    // the newer contents are fetched first.
    if (TbxInfoScrap() != scrap.deskCount) TakeDeskScrap(withStyles);
    Model m = Load(te);
    int32_t n = int32_t(scrap.text.size());
    if (int64_t(m.text.size()) - (m.selEnd - m.selStart) + n > kTEMaxLength) return;
    int32_t a = m.selStart;
    TEStyle typed = CaretStyle(m, a);
    // The bytes go in with the caret's style first; the scrap's runs are then laid over them, so
    // bytes they don't cover still have a style.
    ReplaceBytes(m, a, m.selEnd, scrap.text.data(), n, m.hasTyping ? &typed : nullptr);
    if (withStyles && m.styled && !scrap.styles.empty())
        ApplyScrap(m, a, a + n, scrap.styles.data(), int32_t(scrap.styles.size()));
    m.selStart = m.selEnd = a + n;
    Apply(te, m, a);
}

} // namespace

// In the units of TbxTickCount, against which TbxTEIdle measures the blink.
uint32_t TbxGetCaretTime() { return 30; }

TEHandle TbxTENew(const Rect* destRect, const Rect* viewRect) { return NewRecord(destRect, viewRect, false); }

TEHandle TbxTEStyleNew(const Rect* destRect, const Rect* viewRect) { return NewRecord(destRect, viewRect, true); }

OSErr TbxTESetText(const void* text, int32_t length, TEHandle te) {
    if (!te) return paramErr;
    length = text ? std::clamp<int32_t>(length, 0, kTEMaxLength) : 0;
    Model m = Load(te);
    const auto* bytes = static_cast<const uint8_t*>(text);
    m.text.assign(bytes, bytes + length);
    // The whole new text takes the style the old one began with.
    m.runs = {StyleRun{0, m.runs.front().style}};
    m.hasTyping = false;
    m.selStart = m.selEnd = length;
    // Nothing is drawn here; the new text appears with the next update or redraw.
    return Commit(te, m);
}

void TbxTESetSelect(int32_t start, int32_t end, TEHandle te) {
    if (te) Select(te, start, end);
}

// The handle stays the record's own: it mustn't be disposed of by the caller, and the next Commit
// replaces it.
Handle TbxTEGetText(TEHandle te) { return te ? Record(te)->hText : 0; }

void TbxTEDispose(TEHandle te) {
    if (!te) return;
    // Text and styles go first, as their handles are read from the record that is freed last.
    if (Handle text = Record(te)->hText) TbxDisposeHandle(text);
    if (Handle styles = Record(te)->hStyle) TbxDisposeHandle(styles);
    TbxDisposeHandle(te);
}

void TbxTECalText(TEHandle te) {
    // Writing the record back unchanged breaks its lines again, which is needed after destRect's
    // width or crOnly has changed. It doesn't draw.
    if (te) Commit(te, Load(te));
}

void TbxTEKey(int16_t key, TEHandle te) {
    if (!te) return;
    TERec* r = Record(te);
    int32_t s = r->selStart, e = r->selEnd;
    const int c = key & 0xFF;
    switch (c) {
    case 8: {
        // A caret at the start has no byte before it to remove.
        if (s == e && s == 0) return;
        Model m = Load(te);
        int32_t from = s == e ? s - 1 : s;
        ReplaceBytes(m, from, e, nullptr, 0, nullptr);
        m.selStart = m.selEnd = from;
        Apply(te, m, from);
        return;
    }
    case 28:
        // A caret moves one byte left, and Select holds it at 0; a selection collapses to its
        // start.
        Select(te, s == e ? s - 1 : s, s == e ? s - 1 : s);
        return;
    case 29:
        // The mirror of the case above: one byte right, or to the selection's end.
        Select(te, s == e ? e + 1 : e, s == e ? e + 1 : e);
        return;
    case 30:
    case 31: {
        int32_t target;
        {
            View v(te);
            // Up counts from the selection's start, down from its end. The caret goes to the
            // offset nearest its old x on the neighbouring line; up from the first line goes to 0,
            // down from the last to the text's end.
            int32_t from = c == 30 ? s : e;
            int32_t line = v.LineOf(from);
            int32_t x = v.X(from);
            if (c == 30)
                target = line == 0 ? 0 : v.OffsetInLine(line - 1, x);
            else
                target = line + 1 >= v.Count() ? v.length : v.OffsetInLine(line + 1, x);
        }
        Select(te, target, target);
        return;
    }
    default: {
        uint8_t byte = uint8_t(c);
        ReplaceSelection(te, &byte, 1, nullptr);
    }
    }
}

void TbxTEDelete(TEHandle te) {
    if (!te) return;
    Model m = Load(te);
    // A bare caret deletes nothing here, unlike the backspace key.
    if (m.selStart == m.selEnd) return;
    int32_t a = m.selStart;
    ReplaceBytes(m, a, m.selEnd, nullptr, 0, nullptr);
    m.selStart = m.selEnd = a;
    Apply(te, m, a);
}

void TbxTEInsert(const void* text, int32_t length, TEHandle te) {
    if (!te || length <= 0 || !text) return;
    Model m = Load(te);
    if (int64_t(m.text.size()) + length > kTEMaxLength) return;
    int32_t a = m.selStart;
    ReplaceBytes(m, a, a, static_cast<const uint8_t*>(text), length, nullptr);
    // The text goes in before the selection, which moves along and still covers the same bytes: 5
    // to 8 becomes 8 to 11 after three bytes.
    m.selStart += length;
    m.selEnd += length;
    Apply(te, m, a);
}

void TbxTEStyleInsert(const void* text, int32_t length, Handle scrap, TEHandle te) {
    if (!te || length <= 0 || !text) return;
    Model m = Load(te);
    if (int64_t(m.text.size()) + length > kTEMaxLength) return;
    const int32_t a = m.selStart;
    ReplaceBytes(m, a, a, static_cast<const uint8_t*>(text), length, nullptr);
    // The inserted bytes take the scrap's runs, starts relative to them.
    if (scrap && TbxIsValidHandle(scrap) && m.styled) ApplyScrap(m, a, a + length, TbxDeref(scrap), TbxGetHandleSize(scrap));
    m.selStart += length;
    m.selEnd += length;
    Apply(te, m, a);
}

Handle TbxTEGetStyleHandle(TEHandle te) { return te ? Record(te)->hStyle : 0; }

void TbxTEGetStyleAt(int16_t offset, TextStyle* style, int16_t* lineHeight, int16_t* ascent, TEHandle te) {
    if (!te || !style) return;
    const Model m = Load(te);
    const int32_t at = std::clamp<int32_t>(offset, 0, int32_t(m.text.size()));
    // Looks at the byte at the offset, not the one before it as CaretStyle does, and ignores a
    // pending typing style.
    const TEStyle s = m.runs[RunAt(m.runs, at)].style;
    style->tsFont = s.font;
    style->tsFace = s.face;
    style->filler = 0;
    style->tsSize = s.size;
    style->tsColor = s.color;
    if (lineHeight) *lineHeight = s.lineHeight;
    if (ascent) *ascent = s.ascent;
}

Handle TbxGetStylScrap(TEHandle te) {
    if (!te || !Record(te)->hStyle) return 0;
    Model m = Load(te);
    // At a caret this is one run with the style that typing would take. The handle returned is the
    // caller's to dispose of.
    std::vector<uint8_t> bytes = ScrapBytes(RangeRuns(m, m.selStart, m.selEnd));
    Handle scrap = TbxNewHandle(int32_t(bytes.size()));
    if (scrap) std::memcpy(TbxDeref(scrap), bytes.data(), bytes.size());
    return scrap;
}

OSErr TbxTEApplyStyleScrap(int32_t rangeStart, int32_t rangeEnd, Handle scrap, bool redraw, TEHandle te) {
    if (!te || !scrap || !TbxIsValidHandle(scrap)) return paramErr;
    // A monostyled record can't hold runs, so there is nothing to apply and that is no error.
    if (!Record(te)->hStyle) return noErr;
    Model m = Load(te);
    ApplyScrap(m, rangeStart, rangeEnd, TbxDeref(scrap), TbxGetHandleSize(scrap));
    OSErr err = Commit(te, m);
    if (err == noErr && redraw) Redraw(te, std::clamp<int32_t>(rangeStart, 0, int32_t(m.text.size())), -1);
    return err;
}

void TbxTESetStyle(int16_t mode, const TextStyle* style, bool redraw, TEHandle te) {
    if (!te || !style) return;
    TextPort port;
    TERec* r = Record(te);
    if (!r->hStyle) {
        // One style for the whole text.
        TEStyle mono = MonoRuns(r)[0].style;
        // Toggling removes the face when all the asked bits are already set, and adds it
        // otherwise.
        mono = Restyled(mono, int16_t(mode & ~kTEDoToggle), *style, (mode & kTEDoToggle) && (mono.face & style->tsFace) == style->tsFace, port);
        r = Record(te);
        // Written into the record directly, because Commit stores no runs for a monostyled record;
        // the Commit below then breaks the lines for the new widths.
        r->txFont = mono.font;
        r->txSize = mono.size;
        r->txFace = mono.face;
        r->lineHeight = mono.lineHeight;
        r->fontAscent = mono.ascent;
        Commit(te, Load(te));
        if (redraw) Redraw(te, 0, -1);
        return;
    }
    Model m = Load(te);
    // With no text selected the change is kept as the typing style, so no byte changes its look
    // and nothing is redrawn.
    if (m.selStart == m.selEnd) {
        TEStyle current = CaretStyle(m, m.selStart);
        bool remove = (mode & kTEDoToggle) && (current.face & style->tsFace) == style->tsFace;
        m.typing = Restyled(current, mode, *style, remove, port);
        m.hasTyping = true;
        Commit(te, m);
        return;
    }
    // Keeps the face bits that all the selected runs share. With one bold and one plain run, a
    // bold toggle finds no common bit and makes both bold; the next toggle removes it from both.
    uint8_t common = 0xFF;
    for (const StyleRun& run : RangeRuns(m, m.selStart, m.selEnd)) common &= run.style.face;
    bool remove = (mode & kTEDoToggle) && (common & style->tsFace) == style->tsFace;
    ChangeRange(m, m.selStart, m.selEnd, [&](const TEStyle& old) { return Restyled(old, mode, *style, remove, port); });
    if (Commit(te, m) == noErr && redraw) Redraw(te, m.selStart, -1);
}

bool TbxTEContinuousStyle(int16_t* mode, TextStyle* style, TEHandle te) {
    if (!te || !mode || !style) return false;
    Model m = Load(te);
    std::vector<StyleRun> runs = RangeRuns(m, m.selStart, m.selEnd);
    // The first run gives the answers, and a mode bit is cleared as soon as another run differs
    // from it.
    const TEStyle& first = runs.front().style;
    int16_t asked = *mode;
    style->tsFont = first.font;
    style->tsSize = first.size;
    style->tsColor = first.color;
    style->tsFace = first.face;
    style->filler = 0;
    for (const StyleRun& run : runs) {
        const TEStyle& s = run.style;
        if (s.font != first.font) *mode &= ~kTEDoFont;
        if (s.size != first.size) *mode &= ~kTEDoSize;
        if (s.face != first.face) *mode &= ~kTEDoFace;
        if (s.color.red != first.color.red || s.color.green != first.color.green || s.color.blue != first.color.blue)
            *mode &= ~kTEDoColor;
        // Keeps the faces common to the runs: bold beside bold italic clears kTEDoFace but still
        // reports bold.
        style->tsFace &= s.face;
    }
    return *mode == asked;
}

void TbxTESetAlignment(int16_t just, TEHandle te) {
    // Alignment shifts lines but doesn't move their breaks, so no new layout is needed; the view
    // isn't redrawn here.
    if (te) Record(te)->just = just;
}

int16_t TbxTEGetOffset(Point point, TEHandle te) { return te ? int16_t(PointOffset(te, point)) : 0; }

Point TbxTEGetPoint(int16_t offset, TEHandle te) {
    if (!te) return Point{0, 0};
    View v(te);
    int32_t at = std::clamp<int32_t>(offset, 0, v.length);
    int32_t line = v.LineOf(at);
    // The vertical part is the bottom of the line, not its baseline.
    return Point{int16_t(v.g.tops[size_t(line) + 1]), int16_t(v.X(at))};
}

int32_t TbxTEGetHeight(int32_t endLine, int32_t startLine, TEHandle te) {
    if (!te) return 0;
    View v(te);
    int32_t lines = std::max(1, v.g.lines);
    if (startLine > endLine) std::swap(startLine, endLine);
    startLine = std::clamp(startLine, 1, lines);
    endLine = std::clamp(endLine, 1, lines);
    return v.g.tops[size_t(endLine)] - v.g.tops[size_t(startLine) - 1];
}

void TbxTEClick(Point point, bool extend, TEHandle te) {
    if (!te) return;
    TERec* r = Record(te);
    int32_t at = PointOffset(te, point);
    uint32_t now = TbxTickCount();
    // A second click counts when it falls on the same offset soon enough. The unsigned difference
    // stays right when the tick count wraps around.
    bool twice = !extend && r->clickLoc == at && now - r->clickTime < TbxGetDblTime();
    int32_t anchorStart = at, anchorEnd = at, start = at, end = at;
    if (twice) {
        WordAt(te, at, &anchorStart, &anchorEnd);
        start = anchorStart;
        end = anchorEnd;
    } else if (extend) {
        int32_t s = r->selStart, e = r->selEnd;
        // The end farther from the click stays put. With 4 to 10 selected, a click at 6 holds 10
        // and gives 6 to 10, while a click at 8 holds 4 and gives 4 to 8.
        int32_t anchor = at <= s ? e : at >= e ? s : (at - s < e - at ? e : s);
        anchorStart = anchorEnd = anchor;
        start = std::min(anchor, at);
        end = std::max(anchor, at);
    }
    r = Record(te);
    r->clickTime = now;
    // After a double click the place is forgotten, so a third click starts over as a single one.
    r->clickLoc = int16_t(twice ? -1 : at);
    r->selPoint = point;
    Select(te, start, end);
    // Tracking: the selection follows the pointer until the button is up
    // or the click loop says to stop.
    while (TbxStillDown()) {
        TEClickLoopProc loop = Record(te)->clickLoop;
        if (loop && !loop(te)) break;
        Point where;
        TbxGetMouse(&where);
        {
            // The conversion needs the record's port current; the block puts the other port back
            // before the selection is drawn.
            PortSwitch port(te);
            if (port.ok) TbxGlobalToLocal(&where);
        }
        int32_t to = PointOffset(te, where);
        // After a double click the selection grows by whole words and keeps the word first
        // clicked, whichever way the pointer goes.
        if (twice) {
            int32_t ws, we;
            WordAt(te, to, &ws, &we);
            start = std::min(anchorStart, ws);
            end = std::max(anchorEnd, we);
        } else {
            start = std::min(anchorStart, to);
            end = std::max(anchorEnd, to);
        }
        Select(te, start, end);
    }
}

void TbxTESetClickLoop(TEClickLoopProc proc, TEHandle te) {
    if (te) Record(te)->clickLoop = proc;
}

void TbxTESetWordBreak(TEWordBreakProc proc, TEHandle te) {
    if (te) Record(te)->wordBreak = proc;
}

void TbxTEActivate(TEHandle te) {
    if (!te || Record(te)->active) return;
    TERec* r = Record(te);
    // Set before Redraw, because DrawLines shows the highlight or the caret just for an active
    // record.
    r->active = 1;
    r->caretState = 1;
    r->caretTime = TbxTickCount();
    Redraw(te, r->selStart, r->selEnd);
}

void TbxTEDeactivate(TEHandle te) {
    if (!te || !Record(te)->active) return;
    TERec* r = Record(te);
    r->active = 0;
    r->caretState = 0;
    Redraw(te, r->selStart, r->selEnd);
}

void TbxTEIdle(TEHandle te) {
    if (!te) return;
    TERec* r = Record(te);
    // Blinking concerns a bare caret in an active record; a selection stays as it is.
    if (!r->active || r->selStart != r->selEnd) return;
    uint32_t now = TbxTickCount();
    if (now - r->caretTime < TbxGetCaretTime()) return;
    r->caretState = r->caretState ? 0 : 1;
    r->caretTime = now;
    Redraw(te, r->selStart, r->selStart);
}

void TbxTEUpdate(const Rect* rect, TEHandle te) {
    if (!te || !rect) return;
    PortSwitch port(te);
    if (!port.ok) return;
    // Unlike Redraw this doesn't erase, so the highlight is inverted over what the area already
    // holds.
    NoteSelRect(te);
    DrawLines(te, *rect);
}

void TbxTEAutoView(bool on, TEHandle te) {
    if (te) Record(te)->autoView = on ? 1 : 0;
}

void TbxTESelView(TEHandle te) {
    if (!te || !Record(te)->autoView) return;
    int32_t dh = 0, dv = 0;
    {
        // Works out the shift that brings the selection's start into view; the block ends the View
        // before the scroll moves destRect.
        View v(te);
        const Rect& view = v.r->viewRect;
        int32_t line = v.LineOf(v.r->selStart);
        int32_t top = v.g.tops[size_t(line)], bottom = v.g.tops[size_t(line) + 1];
        int32_t x = v.X(v.r->selStart);
        if (top < view.top)
            dv = view.top - top;
        else if (bottom > view.bottom)
            dv = std::max<int32_t>(view.bottom - bottom, view.top - top);
        if (x < view.left)
            dh = view.left - x;
        else if (x >= view.right)
            dh = view.right - 1 - x;
    }
    if (dh || dv) TbxTEScroll(int16_t(dh), int16_t(dv), te);
}

void TbxTEScroll(int16_t dh, int16_t dv, TEHandle te) {
    if (!te || (dh == 0 && dv == 0)) return;
    TERec* r = Record(te);
    // The text moves under a fixed viewRect. Its width stays the same, so the line breaks still
    // hold and a redraw of the view is enough.
    TbxOffsetRect(&r->destRect, dh, dv);
    TbxOffsetRect(&r->selRect, dh, dv);
    Redraw(te, 0, -1);
}

void TbxTECopy(TEHandle te) {
    if (!te) return;
    Model m = Load(te);
    if (m.selStart == m.selEnd) return;
    TextEditScrap& scrap = TbxTextEditScrap();
    scrap.text.assign(m.text.begin() + m.selStart, m.text.begin() + m.selEnd);
    scrap.styles.clear();
    if (m.styled) {
        scrap.styles = ScrapBytes(RangeRuns(m, m.selStart, m.selEnd));
        // A styled copy goes on to the desk scrap at once; a monostyled one stays in the TextEdit
        // scrap until TbxTEToScrap is called.
        TbxTEToScrap();
    }
    // Marks the TextEdit scrap as current, so the next Paste uses it and doesn't fetch the desk
    // scrap over it.
    scrap.deskCount = TbxInfoScrap();
}

void TbxTECut(TEHandle te) {
    if (!te || Record(te)->selStart == Record(te)->selEnd) return;
    // Must come before the deletion, which removes the bytes it copies.
    TbxTECopy(te);
    TbxTEDelete(te);
}

void TbxTEPaste(TEHandle te) { Paste(te, false); }

void TbxTEStylePaste(TEHandle te) { Paste(te, true); }

OSErr TbxTEToScrap() {
    TextEditScrap& scrap = TbxTextEditScrap();
    // Clears the desk scrap first, so that older data of other types doesn't stay beside the new
    // text.
    TbxZeroScrap();
    OSErr err = TbxPutScrap(int32_t(scrap.text.size()), kTextType, scrap.text.data());
    if (err == noErr && !scrap.styles.empty()) {
        std::vector<uint8_t> styl;
        StyleScrapToResource(scrap.styles.data(), int32_t(scrap.styles.size()), &styl);
        err = TbxPutScrap(int32_t(styl.size()), kStyleType, styl.data());
    }
    // Noted after the last put, so that this own change doesn't look like someone else's to Paste.
    scrap.deskCount = TbxInfoScrap();
    return err;
}

OSErr TbxTEFromScrap() { return TakeDeskScrap(false); }

int32_t TbxTEGetScrapLength() { return int32_t(TbxTextEditScrap().text.size()); }

void TbxTESetScrapLength(int32_t length) {
    // A greater length pads the scrap with zero bytes, a smaller one cuts it off. The style runs
    // are left as they are.
    TbxTextEditScrap().text.resize(size_t(std::clamp<int32_t>(length, 0, kTEMaxLength)));
}

// Writes the count and then 20 bytes per run, high byte first and field by field, so the result
// doesn't depend on the host's byte order. A missing or too short scrap gives an empty result.
void StyleScrapToResource(const uint8_t* scrap, int32_t size, std::vector<uint8_t>* out) {
    out->clear();
    if (!scrap || size < kStyleScrapHeader) return;
    int16_t declared;
    std::memcpy(&declared, scrap, 2);
    int32_t count = std::clamp<int32_t>(declared, 0, (size - kStyleScrapHeader) / int32_t(sizeof(StyleRun)));
    Put16(out, uint16_t(count));
    for (int32_t i = 0; i < count; ++i) {
        StyleRun run;
        std::memcpy(&run, scrap + kStyleScrapHeader + sizeof(StyleRun) * size_t(i), sizeof run);
        Put16(out, uint16_t(uint32_t(run.start) >> 16));
        Put16(out, uint16_t(run.start));
        Put16(out, uint16_t(run.style.lineHeight));
        Put16(out, uint16_t(run.style.ascent));
        Put16(out, uint16_t(run.style.font));
        out->push_back(run.style.face);
        out->push_back(run.style.filler);
        Put16(out, uint16_t(run.style.size));
        Put16(out, run.style.color.red);
        Put16(out, run.style.color.green);
        Put16(out, run.style.color.blue);
    }
}

// The reverse of StyleScrapToResource: reads the fields high byte first and leaves a host-order
// scrap in `out`. Data too short for a header gives false and an empty `out`; a count larger than
// the data holds is cut to the whole runs present.
bool StyleScrapFromResource(const uint8_t* data, int32_t size, std::vector<uint8_t>* out) {
    out->clear();
    if (!data || size < kStyleScrapHeader) return false;
    int32_t count = std::clamp<int32_t>(int16_t(Get16(data)), 0, (size - kStyleScrapHeader) / int32_t(sizeof(StyleRun)));
    std::vector<StyleRun> runs{size_t(count), StyleRun{}};
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = data + kStyleScrapHeader + sizeof(StyleRun) * size_t(i);
        StyleRun& run = runs[size_t(i)];
        run.start = int32_t(uint32_t(Get16(p)) << 16 | Get16(p + 2));
        run.style.lineHeight = int16_t(Get16(p + 4));
        run.style.ascent = int16_t(Get16(p + 6));
        run.style.font = int16_t(Get16(p + 8));
        run.style.face = p[10];
        run.style.filler = p[11];
        run.style.size = int16_t(Get16(p + 12));
        run.style.color = RGBColor{Get16(p + 14), Get16(p + 16), Get16(p + 18)};
    }
    *out = ScrapBytes(runs);
    return true;
}
