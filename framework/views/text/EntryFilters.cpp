/*
 * Decides which typed characters reach a text pane and, for masked entry, where they land. In
 * character mode a key is offered to AcceptChar and then passed to the pane's plain key handling.
 * In pattern mode one editable position is highlighted at a time, typed over, and the highlight
 * moves on past literals. A pattern filter parses its pattern into ordered runs and a mask of the
 * same length, which its position searches share. Its SetText merges a value into that mask, and
 * its GetText takes the editable characters back out.
 */
#include "framework/views/text/EntryFilters.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/text/TextPane.h"

#include <algorithm>

namespace {

std::u16string TextOf(StringObject* string) {
    std::u16string text;
    if (!string) return text;
    text.resize(size_t(std::max(string->GetLength(), 0)));
    // The second resize trims the buffer to the number of characters actually copied. Negative
    // results become 0, since converting them to size_t would ask for an enormous string.
    text.resize(size_t(std::max(string->CopyUnicodeCharacters(text.data(), 0, int32_t(text.size())), 0)));
    return text;
}

void Assign(StringObject* string, const std::u16string& text) {
    if (text.empty()) string->SetEmpty(false);
    else string->SetFromUnicodeChars(text.data(), 0, int32_t(text.size()));
}

} // namespace

// --- The base filter ---

void CharFilter::SetText(TextPane* pane, StringObject* value) { pane->SetText(value); }

void CharFilter::GetText(TextPane* pane, StringObject* value) { pane->GetText(value); }

// Navigation and deletion keys skip AcceptChar, which judges only characters. A refused character
// answers 1; otherwise the pane's own answer is returned.
int32_t CharFilter::HandleKey(KeyEvent* key, TextPane* pane) {
    if (IsPatternMode()) return HandlePatternKey(key, pane);
    switch (key->keyCode) {
    case kKeyTab:
    case kKeyReturn:
    case kKeyLeftArrow:
    case kKeyRightArrow:
    case kKeyUpArrow:
    case kKeyDownArrow:
    case kKeyBackspace:
    case kKeyDelete:
    case kKeyEnter: return pane->HandleKeyPlain(key);
    default: break;
    }
    char16_t c = key->character;
    if (!AcceptChar(&c, pane->GetSelectionStart())) return 1;
    // The filter's possibly changed character goes into a copy, leaving the caller's event as it
    // was.
    KeyEvent accepted = *key;
    accepted.character = c;
    return pane->HandleKeyPlain(&accepted);
}

// A negative position means that no editable position was found, and the caller's answer is
// returned with the selection unchanged. Otherwise exactly one character is highlighted and the
// answer is 0.
int32_t CharFilter::HighlightOr(TextPane* pane, int32_t p, int32_t answerWhenNone) {
    if (p < 0) return answerWhenNone;
    pane->SetSelection(p, p + 1);
    return 0;
}

int32_t CharFilter::TypeOver(TextPane* pane, int32_t p, char16_t character) {
    // One position is replaced, so the shown text keeps the mask's length.
    pane->SetSelection(p, p + 1);
    // Goes directly to plain handling, so a placeholder can be written even where the run's class
    // would refuse it.
    KeyEvent typed(character, 0, false, false, false);
    return pane->HandleKeyPlain(&typed);
}

// The selection start s is the current mask position. With the pattern (###) ### the editable
// positions are 1 to 3 and 6 to 8: typing at 3 moves the highlight to 6, Left from 6 goes back to
// 3, and Right from 8 finds nothing and answers 2.
int32_t CharFilter::HandlePatternKey(KeyEvent* key, TextPane* pane) {
    int32_t s = pane->GetSelectionStart();
    int32_t p = 0;
    switch (key->keyCode) {
    case kKeyTab:
    case kKeyReturn:
    case kKeyUpArrow:
    case kKeyDownArrow:
    case kKeyEnter: return pane->HandleKeyPlain(key);
    case kKeyLeftArrow:
        p = s - 1;
        PreviousEditablePosition(&p);
        return HighlightOr(pane, p, 3);
    case kKeyRightArrow:
        p = s + 1;
        NextEditablePosition(&p);
        return HighlightOr(pane, p, 2);
    // Erasing writes the placeholder over the position instead of removing a character, which
    // would shift the literals after it.
    case kKeyBackspace: return TypeOver(pane, s, PlaceholderAt(s));
    case kKeyDelete:
        // Delete acts on the next editable position after s, and answers 1 when there is none.
        p = s + 1;
        NextEditablePosition(&p);
        if (p < 0) return 1;
        return TypeOver(pane, p, PlaceholderAt(p));
    default: break;
    }
    char16_t c = key->character;
    if (!AcceptChar(&c, s)) return 1;
    // The highlight advances only if the pane took the character; any nonzero answer is reported
    // as a refusal.
    if (TypeOver(pane, s, c) != 0) return 1;
    p = s + 1;
    NextEditablePosition(&p);
    return HighlightOr(pane, p, 2);
}

void CharFilter::HandleClick(EventRecord* event, TextPane* pane) {
    pane->TrackClick(event);
    if (!IsPatternMode()) return;
    // Starting one position back lets a click behind the last character still find it. With (###)
    // ### a start of 9 highlights 8, a start of 5 moves on to 6, and a start of 0 gives 1.
    int32_t p = pane->GetSelectionStart() - 1;
    NextEditablePosition(&p);
    if (p >= 0) pane->SetSelection(p, p + 1);
}

// --- Number filters ---

NumberFilter::NumberFilter(bool sign, bool decimal) : allowsSign(sign) {
    SystemEnvironment* environment = GetSystemEnvironment();
    thousandsSeparator = environment ? environment->GetThousandsSeparator() : u',';
    // A separator of 0 marks a filter without decimals, and AcceptChar tests for it before
    // comparing.
    decimalSeparator = !decimal ? 0 : environment ? environment->GetDecimalSeparator() : u'.';
}

// Each character is judged only by itself and its position. With a sign allowed, '-' passes at 0
// but not at 3, while the thousands separator passes at 3 but not at 0.
bool NumberFilter::AcceptChar(char16_t* character, int32_t position) {
    char16_t c = *character;
    if (c >= u'0' && c <= u'9') return true;
    if (position <= 0) return allowsSign && c == u'-';
    return c == thousandsSeparator || (decimalSeparator != 0 && c == decimalSeparator);
}

// The caller owns the new filter. Kinds outside -1 to -4 give null.
CharFilter* NewFilterOfKind(int32_t kind) {
    switch (kind) {
    case -1: return new SignedIntegerFilter;
    case -2: return new UnsignedIntegerFilter;
    case -3: return new SignedDecimalFilter;
    case -4: return new UnsignedDecimalFilter;
    default: return nullptr;
    }
}

// --- Pattern filter ---

bool EditableRun::Allows(char16_t c) const {
    // Both ends of a range are included, and a class with no ranges allows nothing.
    for (const CharRange& range : ranges)
        if (c >= range.lowest && c <= range.highest) return true;
    return false;
}

namespace {

// Reads a pattern left to right; the current placeholder and class apply to
// the '#' runs that follow them.
struct PatternReader {
    PatternFilter* filter;
    const char16_t* text;
    int32_t length;
    // Index into the pattern text, whereas position below counts places in the mask. Commands such
    // as !* advance only the index.
    int32_t at = 0;
    int32_t position = 0;
    char16_t placeholder = u'_';
    bool tilde = false;
    std::vector<CharRange> currentClass{{0, 0xFFFF}};

    // Only the positions the mask can show get runs.
    void AddRun(bool literal, int32_t first, int32_t count, const char16_t* literalText) {
        // Cuts a run off at the mask's capacity. Each run appends as many mask characters as it
        // covers, so a mask index is also a run position.
        int32_t last = std::min(first + count, kPatternMaskCapacity) - 1;
        if (first >= kPatternMaskCapacity || last < first) return;
        if (literal) {
            filter->runs.push_back(new LiteralRun(first, last));
            filter->mask.append(literalText, size_t(last - first + 1));
        } else {
            filter->runs.push_back(new EditableRun(first, last, placeholder, tilde, currentClass));
            filter->mask.append(size_t(last - first + 1), placeholder);
        }
    }

    // The class listed after '&"' up to the closing quote; false when the
    // pattern ends first.
    bool ReadCustomClass() {
        std::vector<CharRange> ranges;
        // A character is held back until the next one shows whether it starts a range. The list
        // a-f;0-9;_ gives the ranges a to f and 0 to 9, and the single character _.
        bool pending = false;
        char16_t pendingChar = 0;
        auto flush = [&] {
            if (pending) ranges.push_back({pendingChar, pendingChar});
            pending = false;
        };
        bool closed = false;
        while (at < length) {
            char16_t c = text[at++];
            if (c == u'"') {
                closed = true;
                break;
            }
            if (c == u';') {
                flush();
                continue;
            }
            // A dash forms a range only between two characters. At the start of an item or just
            // before the closing quote it is an ordinary member of the class.
            if (c == u'-' && pending && at < length && text[at] != u'"') {
                char16_t high = text[at++];
                ranges.push_back({pendingChar, high});
                pending = false;
                continue;
            }
            flush();
            pending = true;
            pendingChar = c;
        }
        flush();
        currentClass = std::move(ranges);
        return closed;
    }

    static bool EndsLiteral(char16_t c) {
        return c == u'#' || c == u'&' || c == u'@' || c == u'~' || c == u'!' || c == u'"';
    }

    // For !*&9##-## the placeholder becomes *, the class becomes digits, and the runs are editable
    // 0 to 1, literal 2 and editable 3 to 4, with the mask **-**. A command cut short by the end
    // of the pattern stops reading, and the runs already added remain.
    void Read() {
        while (at < length) {
            char16_t c = text[at];
            if (c == u'#') {
                int32_t n = 0;
                while (at < length && text[at] == u'#') ++n, ++at;
                AddRun(false, position, n, nullptr);
                position += n;
            } else if (c == u'!') {
                if (at + 1 >= length) return;
                placeholder = text[at + 1];
                at += 2;
            } else if (c == u'&' || c == u'~') {
                if (at + 1 >= length) return;
                char16_t kind = text[at + 1];
                at += 2;
                bool isTilde = c == u'~';
                switch (kind) {
                case u'9': currentClass = {{u'0', u'9'}}; break;
                case u'A': currentClass = {{u'A', u'Z'}}; break;
                case u'a': currentClass = {{u'a', u'z'}, {u'A', u'Z'}}; break;
                case u'@': currentClass = {{u'0', u'9'}, {u'a', u'z'}, {u'A', u'Z'}}; break;
                case u'"':
                    if (!ReadCustomClass()) return;
                    break;
                default: continue; // the class stays as it was
                }
                // Reached only for a recognised class; an unknown kind skips this line and leaves
                // the earlier flag in force.
                tilde = isTilde;
            } else {
                // Takes the first character unconditionally, so a stray @ or quote that ends one
                // literal begins the next and the loop keeps advancing.
                int32_t start = at++;
                while (at < length && !EndsLiteral(text[at])) ++at;
                AddRun(true, position, at - start, text + start);
                position += at - start;
            }
        }
    }
};

} // namespace

PatternFilter::PatternFilter(const char16_t* pattern, int32_t length) { ParseFilterPattern(this, pattern, length); }

PatternFilter::PatternFilter(StringObject* pattern) {
    std::u16string text = TextOf(pattern);
    ParseFilterPattern(this, text.data(), int32_t(text.size()));
}

PatternFilter::~PatternFilter() { Clear(); }

// The filter owns its runs. Mask and runs are emptied together because positions in one index the
// other.
void PatternFilter::Clear() {
    for (PatternRun* run : runs) delete run;
    runs.clear();
    mask.clear();
}

void ParseFilterPattern(PatternFilter* filter, const char16_t* pattern, int32_t length) {
    filter->Clear();
    // A null pattern or a negative length reads as an empty pattern, and a long one is cut at the
    // limit.
    PatternReader reader{filter, pattern, pattern ? std::clamp(length, 0, kPatternTextLimit) : 0};
    reader.Read();
    // A pattern of just &9 ends up here: it sets a class but adds no run, so digits are accepted
    // at any position from 0 up.
    if (filter->runs.empty()) {
        // Every position in the class, with nothing shown: character mode.
        filter->runs.push_back(new EditableRun(0, 2147483647, 0, reader.tilde, reader.currentClass));
        filter->mask.clear();
    }
}

PatternRun* PatternFilter::RunAt(int32_t position) {
    for (PatternRun* run : runs)
        if (run->first <= position && position <= run->last) return run;
    return nullptr;
}

// Without runs everything is accepted. Otherwise literals and positions outside the runs are
// refused, and the cast is valid because literals have been ruled out.
bool PatternFilter::AcceptChar(char16_t* character, int32_t position) {
    if (runs.empty()) return true;
    PatternRun* run = RunAt(position);
    if (!run || run->IsLiteral()) return false;
    return static_cast<EditableRun*>(run)->Allows(*character);
}

// The search includes the given position and relies on runs being in ascending order. For (###)
// ### it turns 2 into 2, 4 into 6 and 9 into -1. An empty mask also gives -1.
void PatternFilter::NextEditablePosition(int32_t* position) {
    if (!mask.empty()) {
        for (PatternRun* run : runs) {
            if (!run->IsLiteral() && run->last >= *position) {
                *position = std::max(*position, run->first);
                return;
            }
        }
    }
    *position = -1;
}

// Mirror of the forward search, walking the runs from the end: for (###) ### it turns 5 into 3 and
// 0 into -1.
void PatternFilter::PreviousEditablePosition(int32_t* position) {
    if (!mask.empty()) {
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            if (!(*it)->IsLiteral() && (*it)->first <= *position) {
                *position = std::min(*position, (*it)->last);
                return;
            }
        }
    }
    *position = -1;
}

// A position on a literal takes the placeholder of the next editable run; past the last one the
// result is an underscore.
char16_t PatternFilter::PlaceholderAt(int32_t position) {
    for (PatternRun* run : runs)
        if (!run->IsLiteral() && run->last >= position) return static_cast<EditableRun*>(run)->placeholder;
    return u'_';
}

// Fills editable positions from the value in order: digits 12345 in (###) ### show as (123) 45_.
// Without a mask the value's own length sets the loop.
std::u16string PatternFilter::BuildDisplay(const std::u16string& value) {
    std::u16string shown;
    size_t next = 0;
    size_t count = mask.empty() ? value.size() : mask.size();
    for (size_t i = 0; i < count; ++i) {
        auto p = int32_t(i);
        PatternRun* run = RunAt(p);
        if (!mask.empty() && (!run || run->IsLiteral())) {
            shown.push_back(mask[i]);
            continue;
        }
        char16_t placeholder = run ? static_cast<EditableRun*>(run)->placeholder : 0;
        if (next < value.size()) {
            // A refused character is still used up. With a digit class, 12x45 shows as (12_) 45_,
            // while without a mask the placeholder is 0 and 1a2 becomes 12.
            char16_t c = value[next++];
            if (AcceptChar(&c, p)) {
                shown.push_back(c);
                continue;
            }
        }
        if (placeholder != 0) shown.push_back(placeholder);
    }
    return shown;
}

// Unfilled places keep their placeholder in the value, so (123) 45_ yields 12345_. Text shorter
// than the mask is read only as far as it goes.
std::u16string PatternFilter::ExtractValue(const std::u16string& shown) {
    std::u16string value;
    size_t count = mask.empty() ? shown.size() : std::min(mask.size(), shown.size());
    for (size_t i = 0; i < count; ++i) {
        PatternRun* run = RunAt(int32_t(i));
        if (run && !run->IsLiteral()) value.push_back(shown[i]);
    }
    return value;
}

void PatternFilter::SetText(TextPane* pane, StringObject* value) {
    UnicodeString255 shown;
    Assign(&shown, BuildDisplay(TextOf(value)));
    pane->SetText(&shown);
    int32_t p = 0;
    NextEditablePosition(&p);
    // Highlights the first editable position so typing can start there. Without a mask the search
    // gives -1 and the selection is left alone.
    if (p >= 0) pane->SetSelection(p, p + 1);
}

void PatternFilter::GetText(TextPane* pane, StringObject* value) {
    UnicodeString255 shown;
    pane->GetText(&shown);
    Assign(value, ExtractValue(TextOf(&shown)));
}
