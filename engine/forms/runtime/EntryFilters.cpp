// Entry filters: parsing a filter into its segments and template, keeping
// the caret on entry positions while the user types or clicks, and turning
// an object's current value into the text of its entry.
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/db/Records.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Shared by the entry code: MoveForward sets entryComplete when the caret passes the last entry
// position, and noSelection makes ApplyEntryFilterToText leave the selection as it is.
EntryTextState gEntryText;

namespace {

// The four arrow codes are consecutive, and HandleEntryFilterKey relies on that when it tests for
// the range from left to down.
constexpr int16_t kBackspace = 8, kLeftArrow = 28, kRightArrow = 29, kUpArrow = 30, kDownArrow = 31;
constexpr int16_t kDeleteKey = 127;
constexpr int32_t kWholeText = 30000;
// Without a maximum, an entry text stops growing a little below the record's limit.
constexpr int32_t kUnfilteredLimit = 32699;

void AllowAll(uint8_t* set) { std::memset(set, 0xFF, 32); }
// A set has one bit per character code in 32 bytes, with the bytes in reverse order: 'A' (65) is
// bit 1 of byte 31 - 8 = 23. IsEntryCharacterAllowed reads the same layout, so the two must change
// together.
void Allow(uint8_t* set, uint8_t c) { set[31 - c / 8] |= uint8_t(1u << (c % 8)); }
void AllowRange(uint8_t* set, uint8_t from, uint8_t to) {
    // The counter is an int so that a range ending at 255 stops; a byte would wrap to 0 and loop
    // on. A range whose start is above its end adds nothing.
    for (int c = from; c <= to; ++c) Allow(set, uint8_t(c));
}

// A quoted class list from just after its opening quote: characters
// separated by ";", "x-y" every code from x to y. Answers the position after
// the closing quote.
int ParseClassList(const uint8_t* t, int n, int i, uint8_t* set) {
    // For 0-9;. followed by the closing quote, the first turn adds the ten digits and skips the
    // ";", and the second adds the period. Without a closing quote the list runs to the end of the
    // filter, and the answer is n.
    std::memset(set, 0, 32);
    while (i < n && t[i] != '"') {
        uint8_t a = t[i++];
        // A "-" makes a range only when a real end character follows it. Before a ";" or the
        // closing quote it is taken on the next turn as a plain character, so "a-" allows both "a"
        // and "-".
        if (i + 1 < n && t[i] == '-' && t[i + 1] != '"' && t[i + 1] != ';') {
            AllowRange(set, a, t[i + 1]);
            i += 2;
        } else {
            Allow(set, a);
        }
        if (i < n && t[i] == ';') ++i;
    }
    return i < n ? i + 1 : i;
}

// first and last are positions in the template, counted from 0 and both included. The set is
// copied, so a later class in the same filter doesn't alter the segments already made.
EntryFilterSegment MakeSegment(uint8_t kind, int16_t first, int16_t last, uint8_t placeholder, const uint8_t* set,
                               bool upper) {
    EntryFilterSegment s{};
    s.kind = kind;
    s.first = first;
    s.last = last;
    s.placeholder = placeholder;
    std::memcpy(s.allowed, set, 32);
    s.upperCase = upper ? 1 : 0;
    return s;
}

// The pointer leads into a relocatable block, so the functions here fetch it again after TextEdit
// calls instead of keeping it.
TERec* Record(TEHandle te) { return TbxDerefAs<TERec>(te); }

uint8_t* TextBytes(TEHandle te) {
    Handle h = Record(te)->hText;
    return h ? TbxDeref(h) : nullptr;
}

// Applied before a character is tested against the class, so that a "q" typed where only capitals
// are allowed is accepted as "Q".
uint8_t UpperCased(const EntryFilterSegment* s, uint8_t c) {
    if (s->upperCase) UpperCaseShortText(&c, 1);
    return c;
}

// The entry segment holding the position, -1 none.
int16_t EntrySegmentAt(Handle segments, int32_t pos) {
    for (int16_t i = 0, n = EntryFilterSegmentCount(segments); i < n; ++i) {
        const EntryFilterSegment* s = EntryFilterSegmentAt(segments, i);
        if (s->kind == kEntrySegment && pos >= s->first && pos <= s->last) return i;
    }
    return -1;
}

// The first entry segment starting after the position, -1 none.
int16_t NextEntrySegment(Handle segments, int32_t pos) {
    for (int16_t i = 0, n = EntryFilterSegmentCount(segments); i < n; ++i) {
        const EntryFilterSegment* s = EntryFilterSegmentAt(segments, i);
        // A position of -1 finds the filter's first entry segment, which is how filling in a
        // template starts. The segment of a set-only filter begins at -1 itself and is not found.
        if (s->kind == kEntrySegment && s->first > pos) return i;
    }
    return -1;
}

// The last entry segment ending before the position, -1 none.
int16_t PreviousEntrySegment(Handle segments, int32_t pos) {
    for (int16_t i = EntryFilterSegmentCount(segments); i-- > 0;) {
        const EntryFilterSegment* s = EntryFilterSegmentAt(segments, i);
        if (s->kind == kEntrySegment && s->last < pos && s->last >= 0) return i;
    }
    return -1;
}

// With the template "(___) ___" the entry segments are 1 to 3 and 6 to 8. From 2 the caret goes to
// 3, from 3 it jumps the literal to 6, and from 8 there is nowhere left: the entry is marked
// complete and the caret goes to the end, 9.
int32_t MoveForward(Handle segments, TEHandle te, int32_t pos) {
    int16_t s = EntrySegmentAt(segments, pos);
    if (s >= 0 && pos + 1 <= EntryFilterSegmentAt(segments, s)->last) return pos + 1;
    int16_t next = NextEntrySegment(segments, pos);
    if (next >= 0) return EntryFilterSegmentAt(segments, next)->first;
    gEntryText.entryComplete = true;
    return Record(te)->teLength;
}

// In the same template 6 goes back to 3, and 9, past the end, goes back to 8. At position 1 there
// is no earlier entry position, so the caret stays there.
int32_t MoveBackward(Handle segments, int32_t pos) {
    int16_t s = EntrySegmentAt(segments, pos);
    if (s >= 0 && pos - 1 >= EntryFilterSegmentAt(segments, s)->first) return pos - 1;
    int16_t previous = PreviousEntrySegment(segments, s >= 0 ? EntryFilterSegmentAt(segments, s)->first : pos);
    if (previous >= 0) return EntryFilterSegmentAt(segments, previous)->last;
    return pos;
}

// One character is deleted and one inserted, so the text keeps its length and the segments'
// positions stay true. The selection ends up after the new character; HandleEntryFilterKey sets it
// right with RestCaret.
void ReplaceCharacterAt(TEHandle te, int32_t pos, uint8_t c) {
    if (pos < 0 || pos >= Record(te)->teLength) return;
    TbxTESetSelect(pos, pos + 1, te);
    TbxTEDelete(te);
    TbxTEInsert(&c, 1, te);
}

// Selects the one character at the position, so the caret covers the place to be filled next, and
// notes the position in the filter's header word.
void RestCaret(Handle segments, TEHandle te, int32_t pos) {
    SetEntryFilterWord(segments, int16_t(pos));
    TbxTESetSelect(pos, pos + 1, te);
}

} // namespace

// --- The parsed filter ---

int16_t EntryFilterSegmentCount(Handle segments) {
    // The count in the header is held to the number of segments the block has room for, so a wrong
    // count can't lead past its end. A null or too short handle counts as no filter.
    if (!segments || TbxGetHandleSize(segments) < kEntryFilterHeaderSize) return 0;
    int16_t count;
    std::memcpy(&count, TbxDeref(segments), 2);
    int32_t room = (TbxGetHandleSize(segments) - kEntryFilterHeaderSize) / int32_t(sizeof(EntryFilterSegment));
    return int16_t(std::clamp<int32_t>(count, 0, room));
}

// Gives null for an index out of range. The pointer leads into the handle's block and lasts only
// until that block moves.
EntryFilterSegment* EntryFilterSegmentAt(Handle segments, int16_t i) {
    if (i < 0 || i >= EntryFilterSegmentCount(segments)) return nullptr;
    return reinterpret_cast<EntryFilterSegment*>(TbxDeref(segments) + kEntryFilterHeaderSize) + i;
}

bool IsEntryCharacterAllowed(const EntryFilterSegment* segment, uint8_t c) {
    return (segment->allowed[31 - c / 8] >> (c % 8)) & 1;
}

// Such a filter names a character class but no positions, as "&9" does. It limits what may be
// typed but has no template, so the callers treat its text almost like unfiltered text.
bool IsSetOnlyFilter(Handle segments) {
    return EntryFilterSegmentCount(segments) == 1 && EntryFilterSegmentAt(segments, 0)->first == -1;
}

// The header word has two uses. For a filter with a template it is the caret's position; for a
// set-only filter HandleEntryFilterKey reads it as the maximum length, with 0 for none. The code
// that stores a caret position therefore returns early for set-only filters.
int16_t EntryFilterWord(Handle segments) {
    int16_t word = 0;
    if (segments && TbxGetHandleSize(segments) >= kEntryFilterHeaderSize) std::memcpy(&word, TbxDeref(segments) + 2, 2);
    return word;
}

void SetEntryFilterWord(Handle segments, int16_t word) {
    if (segments && TbxGetHandleSize(segments) >= kEntryFilterHeaderSize) std::memcpy(TbxDeref(segments) + 2, &word, 2);
}

Handle ParseEntryFilterText(const uint8_t* source, uint8_t* outTemplate) {
    uint8_t filter[256] = {0};
    if (source) std::memcpy(filter, source, source[0] + 1u);
    // A filter that begins with "|" is the name of a stored format, which is replaced by its text
    // before parsing.
    if (filter[0] && filter[1] == '|') ResolveNamedFormat(filter, filter, 256);
    std::vector<EntryFilterSegment> segments;
    uint8_t tmpl[257] = {0};
    uint8_t placeholder = '_';
    uint8_t set[32];
    AllowAll(set);
    bool upper = false;
    const int n = filter[0];
    const uint8_t* t = filter + 1;
    // A template longer than 255 characters is cut, as its length byte can't count further.
    auto add = [&](uint8_t c) {
        if (tmpl[0] < 255) tmpl[++tmpl[0]] = c;
    };
    // Placeholder, class and upper case are running settings: each holds for the segments after it
    // until changed. "&9###-####" gives a digit segment at 0 to 2, a literal at 3 and a digit
    // segment at 4 to 7, with the template "___-____".
    for (int i = 0; i < n;) {
        const uint8_t c = t[i];
        if (c == '!') {
            if (i + 1 < n) placeholder = t[i + 1];
            i += 2;
        } else if (c == '#') {
            const int start = tmpl[0];
            for (; i < n && t[i] == '#'; ++i) add(placeholder);
            // A segment is made only if characters were added. Once the template is full, further
            // positions are dropped, so no segment points past its end.
            if (tmpl[0] > start)
                segments.push_back(
                    MakeSegment(kEntrySegment, int16_t(start), int16_t(tmpl[0] - 1), placeholder, set, upper));
        } else if (c == '&' || c == '~') {
            // Both marks choose a class; "~" also turns typed letters into capitals, and a later
            // "&" ends that. An unknown class letter is skipped and the previous class stays.
            upper = c == '~';
            if (++i >= n) break;
            switch (t[i++]) {
            case '9': std::memset(set, 0, 32); AllowRange(set, '0', '9'); break;
            case 'A': std::memset(set, 0, 32); AllowRange(set, 'A', 'Z'); break;
            case 'a':
                std::memset(set, 0, 32);
                AllowRange(set, 'A', 'Z');
                AllowRange(set, 'a', 'z');
                break;
            case '@':
                std::memset(set, 0, 32);
                AllowRange(set, '0', '9');
                AllowRange(set, 'A', 'Z');
                AllowRange(set, 'a', 'z');
                break;
            case '"': i = ParseClassList(t, n, i, set); break;
            default: break;
            }
        } else {
            const int start = tmpl[0];
            for (; i < n && t[i] != '#' && t[i] != '&' && t[i] != '!' && t[i] != '~'; ++i) add(t[i]);
            if (tmpl[0] > start)
                segments.push_back(
                    MakeSegment(kLiteralSegment, int16_t(start), int16_t(tmpl[0] - 1), placeholder, set, upper));
        }
    }
    // A filter that sets only a class or a placeholder made no segments; it gets a single one at
    // -1, which IsSetOnlyFilter looks for. An empty filter stays at zero segments.
    if (segments.empty() && n > 0) segments.push_back(MakeSegment(kEntrySegment, -1, -1, placeholder, set, upper));
    const int32_t size = kEntryFilterHeaderSize + int32_t(segments.size() * sizeof(EntryFilterSegment));
    // Cleared memory leaves the header word at 0, which for a set-only filter means no maximum
    // length. The caller owns the handle and disposes it.
    Handle h = TbxNewHandleClear(size);
    if (h) {
        const int16_t count = int16_t(segments.size());
        std::memcpy(TbxDeref(h), &count, 2);
        if (!segments.empty())
            std::memcpy(TbxDeref(h) + kEntryFilterHeaderSize, segments.data(),
                        segments.size() * sizeof(EntryFilterSegment));
    }
    // The template is a Pascal string followed by a zero byte where there is room, so 256 bytes
    // are enough for the caller's buffer.
    if (outTemplate) {
        std::memcpy(outTemplate, tmpl, tmpl[0] + 1u);
        if (tmpl[0] < 255) outTemplate[tmpl[0] + 1] = 0;
    }
    return h;
}

Handle ParseEntryFilter(Handle entryAttributes, uint8_t* outTemplate) {
    uint8_t filter[256] = {0};
    if (entryAttributes && TbxGetHandleSize(entryAttributes) > int32_t(offsetof(EntryFilterRecord, filter))) {
        const int32_t room = TbxGetHandleSize(entryAttributes) - int32_t(offsetof(EntryFilterRecord, filter)) - 1;
        const EntryFilterRecord* e = TbxDerefAs<EntryFilterRecord>(entryAttributes);
        // The filter's length byte is held to what the block really contains. The text is copied
        // before parsing, which allocates and may move the block.
        filter[0] = uint8_t(std::clamp<int32_t>(e->filter[0], 0, room));
        std::memcpy(filter + 1, e->filter + 1, filter[0]);
    }
    return ParseEntryFilterText(filter, outTemplate);
}

// --- Typing and clicking ---

void ApplyEntryFilterToText(const uint8_t* characters, int32_t length, TEHandle te, Handle segments) {
    if (!te) return;
    length = std::clamp<int32_t>(length, 0, kTEMaxLength);
    // Without a template the text is taken as given, and the class isn't applied to it here; it
    // applies to keys, in HandleEntryFilterKey.
    if (EntryFilterSegmentCount(segments) == 0 || IsSetOnlyFilter(segments)) {
        const bool hadText = Record(te)->teLength > 0;
        TbxTESetText(characters, length, te);
        if (length == 0 && hadText) {
            TbxTESetSelect(0, kWholeText, te);
            TbxTEDelete(te);
        }
        if (gEntryText.noSelection) return;
        TERec* r = Record(te);
        const int32_t viewHeight = r->viewRect.bottom - r->viewRect.top;
        const int32_t lineHeight = std::max<int32_t>(1, TbxTEGetHeight(1, 1, te));
        // The height of the view decides where the caret goes. With 12-point lines, a view of 20
        // is under two lines and its text is selected whole. In a view of 60, six lines (72)
        // overflow and the caret goes to the start, while three lines (36) fit and it goes to the
        // end.
        if (viewHeight < 2 * lineHeight) TbxTESetSelect(0, kWholeText, te);
        else if (TbxTEGetHeight(Record(te)->nLines, 1, te) > viewHeight) TbxTESetSelect(0, 0, te);
        else TbxTESetSelect(kWholeText, kWholeText, te);
        return;
    }
    // From here on the edit record must already hold the template, because characters are only
    // written over its positions.
    int16_t s = NextEntrySegment(segments, -1);
    const int16_t firstSegment = s;
    int32_t pos = s >= 0 ? EntryFilterSegmentAt(segments, s)->first : 0;
    for (int32_t i = 0; i < length && s >= 0; ++i) {
        const EntryFilterSegment* segment = EntryFilterSegmentAt(segments, s);
        const uint8_t c = UpperCased(segment, characters[i]);
        // A refused character is skipped without using up a position. Pouring "555-1234" into
        // "___-____" with a digit class fills 0 to 2, jumps to 4, drops the typed "-" and fills 4
        // to 7.
        if (!IsEntryCharacterAllowed(segment, c) || pos >= Record(te)->teLength) continue;
        // Written straight into the text, which keeps its length, so TextEdit doesn't know of it
        // until TbxTECalText works out the lines again after the loop.
        TextBytes(te)[pos++] = c;
        if (pos > segment->last) {
            s = NextEntrySegment(segments, segment->last);
            if (s >= 0) pos = EntryFilterSegmentAt(segments, s)->first;
        }
    }
    TbxTECalText(te);
    const int32_t start = firstSegment >= 0 ? EntryFilterSegmentAt(segments, firstSegment)->first : kWholeText;
    // With no entry segment the start is kWholeText, so it is held to the text's length before it
    // is stored in the 16-bit word.
    SetEntryFilterWord(segments, int16_t(std::min(start, int32_t(Record(te)->teLength))));
    TbxTESetSelect(start, start + 1, te);
}

void HandleEntryFilterClick(Point point, bool shift, TEHandle te, Handle segments) {
    if (!te) return;
    // TextEdit handles the click first; the position it chose is then corrected to one that can be
    // filled.
    TbxTEClick(point, shift, te);
    if (EntryFilterSegmentCount(segments) == 0 || IsSetOnlyFilter(segments)) return;
    int32_t pos = Record(te)->selStart;
    if (EntrySegmentAt(segments, pos) < 0) {
        bool inLiteral = false;
        for (int16_t i = 0, n = EntryFilterSegmentCount(segments); i < n; ++i) {
            const EntryFilterSegment* s = EntryFilterSegmentAt(segments, i);
            if (s->kind == kLiteralSegment && pos >= s->first && pos <= s->last) inLiteral = true;
        }
        // A click on a literal goes to the next entry position: in "(___) ___" a click at 4 lands
        // on 6. After the last entry segment, or past the text, the caret goes to the end.
        const int16_t next = inLiteral ? NextEntrySegment(segments, pos) : -1;
        pos = next >= 0 ? EntryFilterSegmentAt(segments, next)->first : Record(te)->teLength;
    }
    RestCaret(segments, te, pos);
}

void HandleEntryFilterKey(int16_t character, TEHandle te, int16_t, Handle segments) {
    if (!te) return;
    const bool navigation = character == kBackspace || (character >= kLeftArrow && character <= kDownArrow);
    const int16_t count = EntryFilterSegmentCount(segments);
    if (count == 0 || IsSetOnlyFilter(segments)) {
        const TERec* r = Record(te);
        const int32_t maximum = count ? EntryFilterWord(segments) : 0;
        // With a maximum of 10, the tenth character is still accepted and the eleventh refused.
        // Without one, the text stops a little above kUnfilteredLimit.
        const bool full = maximum > 0 ? r->teLength >= maximum : r->teLength > kUnfilteredLimit;
        // A selection lets the key through even when the text is full, because typing replaces the
        // selected characters. Backspace and the arrows don't add text and pass as well.
        if (full && r->selStart == r->selEnd && !navigation) {
            TbxSysBeep(8);
            return;
        }
        if (count == 0) {
            TbxTEKey(character, te);
            return;
        }
        const EntryFilterSegment* s = EntryFilterSegmentAt(segments, 0);
        const uint8_t c = UpperCased(s, uint8_t(character));
        if (character == kDeleteKey) {
            // Forward delete: the selection, or the character after the caret.
            const TERec* d = Record(te);
            // With nothing selected, the character after the caret is selected first, so one
            // TextEdit call serves both cases.
            if (d->selStart == d->selEnd) TbxTESetSelect(d->selStart, d->selStart + 1, te);
            TbxTEDelete(te);
        } else if (navigation || IsEntryCharacterAllowed(s, c)) {
            // Backspace and arrows go through unchanged, without being tested against the class,
            // which need not contain them.
            TbxTEKey(navigation ? character : c, te);
        }
        return;
    }
    int32_t pos = Record(te)->selStart;
    const int16_t s = EntrySegmentAt(segments, pos);
    if (character == kRightArrow) {
        pos = MoveForward(segments, te, pos);
    } else if (character == kLeftArrow || character == kBackspace) {
        // Erasing puts the placeholder back instead of removing the character, so the template
        // keeps its shape. Past the last entry position s is -1, and Backspace only moves back.
        if (character == kBackspace && s >= 0) ReplaceCharacterAt(te, pos, EntryFilterSegmentAt(segments, s)->placeholder);
        pos = MoveBackward(segments, pos);
    } else if (character != kUpArrow && character != kDownArrow && s >= 0) {
        const EntryFilterSegment* segment = EntryFilterSegmentAt(segments, s);
        const uint8_t c = UpperCased(segment, uint8_t(character));
        // A refused character leaves text and caret as they are. An accepted one typed at 3 in
        // "(___) ___" replaces the placeholder there and takes the caret on to 6.
        if (IsEntryCharacterAllowed(segment, c)) {
            ReplaceCharacterAt(te, pos, c);
            pos = MoveForward(segments, te, pos);
        }
    }
    RestCaret(segments, te, pos);
}

// The answer starts out as the edit record's own handle, which the caller must not dispose. Only
// when a template's literals have to be left out is a new handle made, with allocated set so that
// the caller disposes it.
void GetEntryText(TEHandle te, Handle* text, int32_t* length, bool* allocated, Handle segments, bool wholeText) {
    *allocated = false;
    *text = te ? Record(te)->hText : 0;
    *length = te ? Record(te)->teLength : 0;
    if (!te || wholeText || EntryFilterSegmentCount(segments) == 0 || IsSetOnlyFilter(segments)) return;
    std::vector<uint8_t> kept;
    const uint8_t* bytes = TextBytes(te);
    const int32_t textLength = Record(te)->teLength;
    for (int16_t i = 0, n = EntryFilterSegmentCount(segments); i < n; ++i) {
        const EntryFilterSegment* s = EntryFilterSegmentAt(segments, i);
        if (s->kind != kEntrySegment) continue;
        // Gathers the characters at entry positions: "(555) 123" gives "555123". Placeholders not
        // yet typed over stand at entry positions too and are included.
        for (int32_t p = std::max<int32_t>(s->first, 0); p <= s->last && p < textLength; ++p) kept.push_back(bytes[p]);
    }
    Handle h = TbxNewHandle(int32_t(kept.size()));
    // If there is no memory, the answers set at the start stand: the whole text with its literals,
    // not allocated.
    if (!h) return;
    if (!kept.empty()) std::memcpy(TbxDeref(h), kept.data(), kept.size());
    *text = h;
    *length = int32_t(kept.size());
    *allocated = true;
}

TEHandle NewEntryTextEdit(const Rect* rect, int16_t font, int16_t size, int16_t style) {
    TEHandle te = TbxTENew(rect, rect);
    if (!te) return 0;
    TERec* r = Record(te);
    r->txFont = font;
    r->txSize = size;
    r->txFace = style;
    // A system direction of -1 means right to left, so the text is set against the right edge.
    if (GetSystemTextDirection() == -1) TbxTESetAlignment(kTEJustRight, te);
    return te;
}

// --- An object's value as its entry text ---

namespace {

// The display format of an object: a field's format, an active object's title.
void ObjectFormat(Handle object, uint8_t* format) {
    // The format's length byte is held to the space left in the object's block, so a short block
    // can't be read past its end. An active object keeps its format in its title.
    format[0] = 0;
    const FormObjectRecord* r = FormObjectOf(object);
    if (r->type == kFieldObjectType) {
        const FieldObjectRecord* f = FormObjectAs<FieldObjectRecord>(object);
        const int32_t room = TbxGetHandleSize(object) - int32_t(offsetof(FieldObjectRecord, format)) - 1;
        format[0] = uint8_t(std::clamp<int32_t>(f->format[0], 0, room));
        std::memcpy(format + 1, f->format + 1, format[0]);
    } else if (r->type == kActiveObjectType) {
        const ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(object);
        const int32_t room = TbxGetHandleSize(object) - int32_t(offsetof(ActiveObjectRecord, title)) - 1;
        format[0] = uint8_t(std::clamp<int32_t>(a->title[0], 0, room));
        std::memcpy(format + 1, a->title + 1, format[0]);
    }
}

// The handle still belongs to the object; callers read it and don't dispose it.
Handle ObjectEntryAttributes(Handle object) {
    const FormObjectRecord* r = FormObjectOf(object);
    if (r->type == kFieldObjectType) return FormObjectAs<FieldObjectRecord>(object)->entryFilter;
    if (r->type == kActiveObjectType) return FormObjectAs<ActiveObjectRecord>(object)->entryFilter;
    return 0;
}

int16_t DateForm(const uint8_t* format, const uint8_t* tmpl, bool entering) {
    // A format whose first character is 31 or below gives the number of a date form directly;
    // other formats fall back to form 4.
    if (!entering && format[0]) return format[1] <= 31 ? format[1] : 4;
    // While entering, or without a format, the template decides. "!0##/##/####" makes
    // "00/00/0000", whose eight zeros choose form 7; other templates get form 4.
    return std::count(tmpl + 1, tmpl + 1 + tmpl[0], '0') == 8 ? 7 : 4;
}

int16_t TimeForm(const uint8_t* format, bool entering) {
    if (entering || !format[0]) return 1;
    return format[1] <= 31 ? format[1] : 1;
}

// While entering, the number appears without its display format, so that the text can be edited
// and converted back.
void NumberAsText(NumberText* number, const uint8_t* format, bool entering, std::vector<uint8_t>* out) {
    if (!entering && format[0]) FormatNumber(number, format);
    out->assign(number->text + 1, number->text + 1 + number->text[0]);
}

// The value's text for its entry; false when the value shows no text.
bool ValueText(const TypedValue* value, const uint8_t* format, const uint8_t* tmpl, bool entering,
               std::vector<uint8_t>* out) {
    // Numbers, and texts shown without a format, fill out directly and return; the other kinds
    // build a Pascal text that is copied at the end. While entering, display formats are left
    // aside. For a type with no text, out stays empty.
    out->clear();
    uint8_t text[256] = {0};
    NumberText number{};
    switch (value->type) {
    case kRealValue: {
        double d;
        std::memcpy(&d, value->payload, 8);
        RealToText(&d, &number);
        NumberAsText(&number, format, entering, out);
        return true;
    }
    case kIntegerValue: {
        int16_t n;
        std::memcpy(&n, value->payload, 2);
        LongToNumberText(n, &number);
        NumberAsText(&number, format, entering, out);
        return true;
    }
    case kLongValue: {
        int32_t n;
        std::memcpy(&n, value->payload, 4);
        LongToNumberText(n, &number);
        NumberAsText(&number, format, entering, out);
        return true;
    }
    case kDateValue: {
        DateRecord date{};
        std::memcpy(&date, value->payload, sizeof date);
        DateToText(&date, text, DateForm(format, tmpl, entering));
        break;
    }
    case kTimeValue: {
        int32_t seconds;
        std::memcpy(&seconds, value->payload, 4);
        SecondsToTimeText(seconds, text, TimeForm(format, entering));
        break;
    }
    case kBooleanValue: BooleanToText(value->payload[0] ? 1 : 0, text); break;
    case kAlphaValue:
        std::memcpy(text, value->payload, std::min<int>(value->payload[0], kAlphaValueLength) + 1u);
        if (!entering && format[0]) FormatTextWithMask(text, format);
        break;
    case kStringValue:
        std::memcpy(text, value->payload + kValueStringText, value->payload[kValueStringText] + 1u);
        break;
    case kTextValue: {
        int16_t length;
        Handle h;
        std::memcpy(&length, value->payload, 2);
        std::memcpy(&h, value->payload + 2, 4);
        if (h && length > 0) {
            // The stored length is held to the handle's real size before the copy.
            length = int16_t(std::min<int32_t>(length, TbxGetHandleSize(h)));
            out->assign(TbxDeref(h), TbxDeref(h) + length);
        }
        if (!entering && format[0]) {
            // Only the first 80 characters go through the mask, so a text shown with a format is
            // cut to what comes out of that.
            text[0] = uint8_t(std::min<size_t>(out->size(), 80));
            std::memcpy(text + 1, out->data(), text[0]);
            FormatTextWithMask(text, format);
            break;
        }
        return true;
    }
    case kEightByteValue: Int64ToText(GetEightByteValue(value), text); break;
    default: return false;
    }
    out->assign(text + 1, text + 1 + text[0]);
    return true;
}

void ShowValueInEntry(const TypedValue* value, Handle object, bool entering, TEHandle te, Handle segments) {
    uint8_t format[256], tmpl[257];
    ObjectFormat(object, format);
    // The object's own filter is parsed even when the caller supplies segments, because the
    // template comes from it. Only this handle is disposed at the end; the caller's stays its own.
    Handle own = ParseEntryFilter(ObjectEntryAttributes(object), tmpl);
    if (!segments) segments = own;
    std::vector<uint8_t> text;
    if (value) ValueText(value, format, tmpl, entering, &text);
    // The filter is left out only when an object with a display format is shown without being
    // entered, since the format then decides the look.
    const bool filtered = EntryFilterSegmentCount(segments) > 0 && (entering || !format[0]);
    if (filtered) {
        if (value && value->type == kTextValue && text.size() > 80) text.resize(80);
        // The template has to be in place first, as ApplyEntryFilterToText only overwrites its
        // entry positions. With no value, the bare template remains for the user to fill.
        if (!IsSetOnlyFilter(segments)) TbxTESetText(tmpl + 1, tmpl[0], te);
        ApplyEntryFilterToText(text.data(), int32_t(text.size()), te, segments);
    } else if (entering) {
        // An object entered takes its text as the entry rules put it there:
        // a one-line entry's text selected whole, typing replaces it.
        ApplyEntryFilterToText(text.data(), int32_t(std::min<size_t>(text.size(), kTEMaxLength)), te, segments);
        TbxTECalText(te);
    } else {
        TbxTESetText(text.data(), int32_t(std::min<size_t>(text.size(), kTEMaxLength)), te);
        TbxTECalText(te);
    }
    if (own) TbxDisposeHandle(own);
}

} // namespace

void SetEntryTextFromVariable(Handle object, bool entering, TEHandle te, Handle segments) {
    if (!object || !te) return;
    TypedValue value{};
    // Starts as undefined, so a variable that yields no value shows an empty entry.
    value.type = kUndefinedValue;
    uint8_t disabled = 0, modified = 0;
    FetchObjectVariableValue(object, &value, &disabled, &modified, false);
    if (IsArrayType(value.type)) {
        TypedValue element{};
        element.type = kUndefinedValue;
        int16_t current;
        // An array shows its current element, whose number lies at offset 8 of the payload. A
        // number outside 1 to the array's size picks none, and the entry is shown empty.
        std::memcpy(&current, value.payload + 8, 2);
        if (current >= 1 && current <= ArraySize(&value)) GetArrayElement(&value, current, -1, true, &element);
        ShowValueInEntry(element.type == kUndefinedValue ? nullptr : &element, object, entering, te, segments);
        // Disposed only after its text has been shown, since a text element's characters are read
        // through its handle.
        DisposeValue(&element);
        return;
    }
    ShowValueInEntry(value.type == kUndefinedValue ? nullptr : &value, object, entering, te, segments);
}

void SetEntryTextFromField(Handle definition, Handle record, Handle object, bool entering, TEHandle te,
                           Handle segments) {
    if (!object || !te || FormObjectOf(object)->type != kFieldObjectType) return;
    // Without a record the entry is still set up, with no value in it, so old text doesn't stay on
    // show.
    if (!definition || !record) {
        ShowValueInEntry(nullptr, object, entering, te, segments);
        return;
    }
    const int16_t field = FormObjectAs<FieldObjectRecord>(object)->field;
    TypedValue value{};
    value.type = kUndefinedValue;
    // The value shares the record's own handles: it is only read.
    GetFieldValue(definition, record, field, &value);
    // Pictures, booleans and blobs aren't edited as text, so the edit record is left as it was.
    if (value.type == kPictureValue || value.type == kBooleanValue || value.type == kBlobValue) return;
    ShowValueInEntry(value.type == kUndefinedValue ? nullptr : &value, object, entering, te, segments);
}
