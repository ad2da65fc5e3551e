// Home, End, word steps and shift extension for text edit records
// (engine/util/Drawing.h).
#include "engine/util/Drawing.h"

#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cctype>

// Turns an editing key into a new selection in a TextEdit record, or passes the key to the
// toolbox. HandleTextEditKey copies out the selection, works out new ends with the character and
// word step functions, and sets them once at the end. The anchor, the end that Shift keeps fixed,
// lives in gTextKeys between calls. There is one such state for all records, so a key for another
// record starts a new anchor.
TextKeyState gTextKeys;

namespace {

enum : int16_t {
    kHomeKey = 1,
    kEndKey = 4,
    kHelpKey = 5,
    kPageUpKey = 11,
    kPageDownKey = 12,
    kFunctionKey = 16,
    kLeftKey = 28,
    kRightKey = 29,
    kUpKey = 30,
    kDownKey = 31,
};
constexpr int16_t kCommandModifier = 0x0100;
constexpr int16_t kShiftModifier = 0x0200;

// Dereferences with no null check, so te must be a live record. The pointer is fetched anew after
// toolbox calls, since a handle's block may move.
TERec* Record(Handle te) { return TbxDerefAs<TERec>(te); }

// The record's text, locked for a scan and given back in its state.
class LockedText {
public:
    explicit LockedText(Handle te) : handle(Record(te)->hText) {
        if (!handle) return;
        // Restoring the saved state, rather than simply unlocking, keeps a handle locked if its
        // owner had already locked it.
        state = TbxHGetState(handle);
        TbxLockHandle(handle);
        text = reinterpret_cast<const uint8_t*>(TbxDeref(handle));
    }
    ~LockedText() {
        if (handle) TbxHSetState(handle, state);
    }
    // A copy would restore the handle's state twice, the first time while the other object still
    // uses text.
    LockedText(const LockedText&) = delete;
    LockedText& operator=(const LockedText&) = delete;
    Handle handle;
    uint8_t state = 0;
    const uint8_t* text = nullptr;
};

// A positive type means a later byte of a multi-byte character, where a caret would split it.
bool SecondByte(const uint8_t* text, int16_t offset) { return TbxCharacterByteType(text, offset, -2) > 0; }

// Whether the byte is a word character by the record's word-break
// procedure (a byte that ends a word is not), else letters and digits.
bool IsWordByte(const TERec* record, const uint8_t* text, int16_t offset) {
    if (record->wordBreak) return !record->wordBreak(text, offset);
    // Bytes from 0x80 up count as letters, so accented or multi-byte text is not broken into
    // pieces.
    return std::isalnum(text[offset]) || text[offset] >= 0x80;
}

} // namespace

int16_t PreviousCharOffset(int16_t offset, Handle textEdit) {
    int16_t length = Record(textEdit)->teLength;
    // The step is clamped in 32 bits, so offset 0 gives -1 and then 0. With a two-byte character
    // at 3 and 4, offset 5 gives 4, a second byte, and the loop backs up to 3.
    int16_t n = int16_t(std::clamp<int32_t>(offset - 1, 0, length));
    LockedText locked(textEdit);
    if (!locked.text) return n;
    while (n > 0 && SecondByte(locked.text, n)) --n;
    return n;
}

int16_t NextCharOffset(int16_t offset, Handle textEdit) {
    int16_t length = Record(textEdit)->teLength;
    int16_t n = int16_t(std::clamp<int32_t>(offset + 1, 0, length));
    LockedText locked(textEdit);
    if (!locked.text) return n;
    while (n < length && SecondByte(locked.text, n)) ++n;
    return n;
}

int16_t PreviousWordOffset(int16_t offset, Handle textEdit) {
    const TERec* record = Record(textEdit);
    int16_t n = std::clamp<int16_t>(offset, 0, record->teLength);
    LockedText locked(textEdit);
    if (!locked.text) return n;
    while (n > 0 && locked.text[n - 1] == ' ') --n;
    // Without this return the next line would read the byte at -1.
    if (n == 0) return n;
    // The byte before the caret sets the class of the run to cross, so punctuation forms runs of
    // its own. In "one  two", offset 8 goes to 5; from there the spaces are skipped to 3 and the
    // word to 0.
    bool word = IsWordByte(record, locked.text, int16_t(n - 1));
    while (n > 0 && IsWordByte(record, locked.text, int16_t(n - 1)) == word && locked.text[n - 1] != ' ') --n;
    return n;
}

int16_t NextWordOffset(int16_t offset, Handle textEdit) {
    const TERec* record = Record(textEdit);
    int16_t length = record->teLength;
    int16_t n = std::clamp<int16_t>(offset, 0, length);
    LockedText locked(textEdit);
    if (!locked.text) return n;
    while (n < length && locked.text[n] == ' ') ++n;
    if (n >= length) return n;
    // Spaces are skipped first, so the step lands after a run, not before the next one: in "one
    // two", 0 goes to 3 and 3 goes to 8.
    bool word = IsWordByte(record, locked.text, n);
    while (n < length && IsWordByte(record, locked.text, n) == word && locked.text[n] != ' ') ++n;
    return n;
}

void HandleTextEditKey(int16_t key, int16_t modifiers, Handle textEdit) {
    if (!textEdit) return;
    const int16_t s = Record(textEdit)->selStart, e = Record(textEdit)->selEnd, length = Record(textEdit)->teLength;
    TextKeyState& k = gTextKeys;
    // An anchor at neither end is stale, as when the selection was changed elsewhere, and the
    // start takes its place.
    if (k.record != textEdit || (k.anchor != s && k.anchor != e)) {
        k.record = textEdit;
        k.anchor = s;
    }
    const bool command = modifiers & kCommandModifier, shift = modifiers & kShiftModifier;
    int16_t ns = s, ne = e;
    auto collapse = [&](int16_t at) {
        ns = ne = at;
        k.anchor = at;
    };
    // A shift-extended selection keeps its anchor and takes the new offset
    // as its other end.
    auto extend = [&](int16_t at) {
        // Ordering the two lets the moving end cross the anchor: with anchor 5, moving from 8 to 2
        // turns 5..8 into 2..5.
        ns = std::min(k.anchor, at);
        ne = std::max(k.anchor, at);
    };
    switch (key & 0xFF) {
    case kHomeKey: {
        int16_t at = command ? int16_t(0) : int16_t(TextLineBoundary(s, 0, Record(textEdit)));
        if (shift) ns = at;
        else collapse(at);
        break;
    }
    case kEndKey: {
        int16_t at = length;
        if (!command) {
            int32_t lineEnd = TextLineBoundary(e, 1, Record(textEdit)) - 1;
            // A result before e would move the end backwards, so the end of the text is taken
            // instead.
            at = lineEnd < e ? length : int16_t(lineEnd);
        }
        if (shift) ne = at;
        else collapse(at);
        break;
    }
    case kLeftKey:
        if (!command) {
            // A plain arrow on a range only collapses it to the near edge; a bare caret moves by
            // one character.
            if (!shift) collapse(s == e ? (s > 0 ? PreviousCharOffset(s, textEdit) : s) : s);
            else if (s == k.anchor) extend(PreviousCharOffset(e, textEdit));
            else if (s > 0) extend(PreviousCharOffset(s, textEdit));
        } else if (s == k.anchor) {
            int16_t at = PreviousWordOffset(e, textEdit);
            if (shift) extend(at);
            else collapse(at);
        } else {
            int16_t at = PreviousWordOffset(s, textEdit);
            if (shift) extend(at);
            else collapse(at);
        }
        break;
    case kRightKey:
        if (!command) {
            if (!shift) collapse(s == e ? (e < length ? NextCharOffset(e, textEdit) : e) : e);
            else if (s == k.anchor) {
                // When the start is the anchor the end moves, so 5..8 grows; otherwise the start
                // moves, and 3..5 with anchor 5 shrinks to 4..5.
                if (e < length) extend(NextCharOffset(e, textEdit));
            } else {
                extend(NextCharOffset(s, textEdit));
            }
        } else if (s == k.anchor) {
            int16_t at = NextWordOffset(e, textEdit);
            if (shift) extend(at);
            else collapse(at);
        } else {
            int16_t at = NextWordOffset(s, textEdit);
            if (shift) extend(at);
            else collapse(at);
        }
        break;
    case kUpKey:
    case kDownKey: {
        if (!shift) {
            k.startMoves = 0;
            TbxTEKey(key, textEdit);
            if (Record(textEdit)->selStart == Record(textEdit)->selEnd) TbxTEIdle(textEdit);
            return;
        }
        // The moving end goes through the record's own vertical move from a
        // collapsed caret; the fixed end stays.
        bool fromStart = k.startMoves || s != k.anchor;
        int16_t fixed = fromStart ? e : s;
        TbxTESetSelect(fromStart ? s : e, fromStart ? s : e, textEdit);
        TbxTEKey(key, textEdit);
        int16_t caret = Record(textEdit)->selStart;
        k.anchor = fixed;
        ns = std::min(fixed, caret);
        ne = std::max(fixed, caret);
        k.startMoves = caret < fixed;
        // Puts the old selection back, so the comparison at the end sees a real change and sets
        // the new range.
        TbxTESetSelect(s, e, textEdit);
        break;
    }
    // These keys are swallowed: the selection stays and nothing reaches the text.
    case kHelpKey:
    case kPageUpKey:
    case kPageDownKey:
    case kFunctionKey: break;
    default:
        k.startMoves = 0;
        TbxTEKey(int16_t(key & 0xFF), textEdit);
        // Returns at once, because ns and ne hold the selection from before the key and would undo
        // the caret's move.
        return;
    }
    if (ns != Record(textEdit)->selStart || ne != Record(textEdit)->selEnd) TbxTESetSelect(ns, ne, textEdit);
    if (ns == ne) TbxTEIdle(textEdit);
}
