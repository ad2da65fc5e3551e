// Entry filters: what a text pane lets the user type.
//
// A pane with a filter hands it every key, every click and every whole-text
// read or write (TextPane::SetFilter). A filter works in one of two modes:
// - character mode (no display mask): each typed character is offered to
//   AcceptChar at the selection start and typed only when accepted; the
//   editing keys (Tab, Return, Enter, the arrows, Backspace, Forward
//   Delete) are never refused;
// - pattern mode (a non-empty mask, only PatternFilter has one): the pane
//   shows the mask with literal positions that cannot be typed over; one
//   character is highlighted, typing replaces it and moves to the next
//   editable position.
//
// The number filters copy the locale's separators when they are made, so a
// later change of locale leaves an existing filter as it was.
#pragma once

#include "framework/foundation/RootObject.h"

#include <cstdint>
#include <string>
#include <vector>

class KeyEvent;
class EventRecord;
class StringObject;
class TextPane;

class CharFilter : public RootObject {
public:
    // Through the pane's own text calls.
    virtual void SetText(TextPane* pane, StringObject* value);
    virtual void GetText(TextPane* pane, StringObject* value);
    // The mask the pane shows, or none (character mode).
    virtual const std::u16string* GetDisplayMask() { return nullptr; }
    virtual void NextEditablePosition(int32_t*) {}
    virtual void PreviousEditablePosition(int32_t*) {}
    // May the character go at the position? A filter may change it.
    virtual bool AcceptChar(char16_t* character, int32_t position) = 0;

    // A key for the pane: 0 used, 1 left to the owner (refused keys too),
    // 2 and 3 (pattern mode) moved past the last or first editable position.
    int32_t HandleKey(KeyEvent* key, TextPane* pane);
    // A click in the pane: tracked, then in pattern mode the editable
    // character at or after the click is highlighted.
    void HandleClick(EventRecord* event, TextPane* pane);
    bool IsPatternMode() {
        const std::u16string* mask = GetDisplayMask();
        return mask && !mask->empty();
    }

protected:
    // The placeholder that erases position p (pattern mode).
    virtual char16_t PlaceholderAt(int32_t) { return u'_'; }

private:
    int32_t HandlePatternKey(KeyEvent* key, TextPane* pane);
    // Selects (p, p + 1) when p was moved to an editable position: 0, else
    // the answer for running off the end.
    int32_t HighlightOr(TextPane* pane, int32_t p, int32_t answerWhenNone);
    int32_t TypeOver(TextPane* pane, int32_t p, char16_t character);
};

// The number filters, by the filter kind of the 'XEDT' and 'XDRP'
// descriptions: -1 signed integer, -2 unsigned integer, -3 signed decimal,
// -4 unsigned decimal.
class NumberFilter : public CharFilter {
public:
    NumberFilter(bool allowsSign, bool allowsDecimal);
    bool AcceptChar(char16_t* character, int32_t position) override;
    char16_t thousandsSeparator;
    // 0 for the integer kinds.
    char16_t decimalSeparator;
    bool allowsSign;
};

class SignedIntegerFilter : public NumberFilter {
public:
    SignedIntegerFilter() : NumberFilter(true, false) {}
};
class UnsignedIntegerFilter : public NumberFilter {
public:
    UnsignedIntegerFilter() : NumberFilter(false, false) {}
};
class SignedDecimalFilter : public NumberFilter {
public:
    SignedDecimalFilter() : NumberFilter(true, true) {}
};
class UnsignedDecimalFilter : public NumberFilter {
public:
    UnsignedDecimalFilter() : NumberFilter(false, true) {}
};

// A new filter for a description's filter kind; none for any other kind.
CharFilter* NewFilterOfKind(int32_t kind);

// Characters between two bounds, at any position.
class CharRangeFilter : public CharFilter {
public:
    CharRangeFilter(char16_t lowest, char16_t highest) : lowest(lowest), highest(highest) {}
    bool AcceptChar(char16_t* character, int32_t) override { return *character >= lowest && *character <= highest; }
    char16_t lowest, highest;
};

struct CharRange {
    char16_t lowest, highest;
};

// Positions first to last (0-based in the shown text, both included).
class PatternRun : public RootObject {
public:
    PatternRun(int32_t first, int32_t last) : first(first), last(last) {}
    virtual bool IsLiteral() = 0;
    int32_t first, last;
};

class LiteralRun : public PatternRun {
public:
    using PatternRun::PatternRun;
    bool IsLiteral() override { return true; }
};

class EditableRun : public PatternRun {
public:
    EditableRun(int32_t first, int32_t last, char16_t placeholder, bool tilde, std::vector<CharRange> ranges)
        : PatternRun(first, last), placeholder(placeholder), tilde(tilde), ranges(std::move(ranges)) {}
    bool IsLiteral() override { return false; }
    bool Allows(char16_t c) const;
    // 0: shows nothing (the run of a pattern without '#').
    char16_t placeholder;
    // The class came with '~' (kept, not consulted).
    bool tilde;
    std::vector<CharRange> ranges;
};

// The mask's capacity: positions past it are never shown.
constexpr int32_t kPatternMaskCapacity = 63;
// Characters of a pattern that are read.
constexpr int32_t kPatternTextLimit = 255;

// A display mask with editable positions, from a pattern:
//   ###...   an editable run, one position per '#', in the current class
//   !c       the placeholder of the runs that follow becomes c
//   &9 &A &a &@   the class becomes digits, capitals, letters, letters and
//            digits ('~' in place of '&' too); &"a-c;x" lists a class
//   others   literal text, up to the next # & @ ~ ! or double quote
// A pattern that makes no run accepts its current class everywhere and has
// no mask, so it works in character mode.
class PatternFilter : public CharFilter {
public:
    PatternFilter(const char16_t* pattern, int32_t length);
    explicit PatternFilter(StringObject* pattern);
    ~PatternFilter() override;

    void SetText(TextPane* pane, StringObject* value) override;
    void GetText(TextPane* pane, StringObject* value) override;
    const std::u16string* GetDisplayMask() override { return &mask; }
    void NextEditablePosition(int32_t* position) override;
    void PreviousEditablePosition(int32_t* position) override;
    bool AcceptChar(char16_t* character, int32_t position) override;

    // The text shown for a value, and the value read back from shown text.
    std::u16string BuildDisplay(const std::u16string& value);
    std::u16string ExtractValue(const std::u16string& shown);

    std::vector<PatternRun*> runs;
    std::u16string mask;

protected:
    char16_t PlaceholderAt(int32_t position) override;

private:
    PatternRun* RunAt(int32_t position);
    void Clear();
    friend void ParseFilterPattern(PatternFilter* filter, const char16_t* pattern, int32_t length);
};

// Builds the filter's runs and mask from the pattern (at most 255
// characters are read).
void ParseFilterPattern(PatternFilter* filter, const char16_t* pattern, int32_t length);
