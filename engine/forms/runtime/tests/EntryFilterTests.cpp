// Entry filters: the parsed segments and template, typing, clicking and the
// value kept from the entry positions.
#include "engine/forms/runtime/tests/EntryFixture.h"

#include "engine/forms/model/FormDrawing.h"
#include "engine/core/Arrays.h"
#include "engine/core/Variables.h"
#include "platform/toolbox/Environment.h"

#include <gtest/gtest.h>

namespace {

using EntryFilters = EntryTest;

// Each case parses a filter, types its keys one after another and compares the visible text, the
// value kept and the completion flag. Unfilled positions show the placeholder, and a refused key
// changes nothing.
TEST_F(EntryFilters, FilterTextsGiveTheirTemplateAndWhatTypingLeaves) {
    struct Case {
        const char* filter;
        const char* tmpl;
        const char* keys;
        const char* text;    // the entry text after typing
        const char* entered; // what GetEntryText keeps
        bool complete;
    };
    // In the first case ten digits fill the 3 + 3 + 4 entry positions and the typing steps over
    // the literals. With "&9###" the letters of "1a2b3" are refused, leaving "123". In the
    // "a-c;A-C" case "x" is refused, a, b, c, a fill the four positions in upper case, and the
    // last "b" finds no room. Placeholders at entry positions are part of the value: one "7" in
    // "!*##" gives "7*", not "7".
    const Case cases[] = {
        {"(###) ###-####", "(___) ___-____", "0123456789", "(012) 345-6789", "0123456789", true},
        {"~A###", "___", "abc", "ABC", "ABC", true},
        {"&9###", "___", "1a2b3", "123", "123", true},
        {"&9###", "___", "x", "___", "___", false},
        {"!*##", "**", "7", "7*", "7*", false},
        {"&\"-;a-f\"###", "___", "-bgz", "-b_", "-b_", false},
        {"~\"a-c;A-C\"!.##/##", "../..", "abxcab", "AB/CA", "ABCA", true},
        // Set-only: characters of the set are typed, nothing is placed.
        {"&9", "", "1a2", "12", "12", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // The flag is global and outlives a case. The third case leaves it true and the fourth
        // expects false, so without the reset an old answer could be taken for a new one.
        gEntryText.entryComplete = false;
        std::string tmpl;
        Handle segments = Filter(c.filter, &tmpl);
        EXPECT_EQ(tmpl, c.tmpl);
        TEHandle te = Entered(segments, tmpl);
        Type(te, segments, c.keys);
        EXPECT_EQ(Text(te), c.text);
        EXPECT_EQ(EntryOf(te, segments), c.entered);
        EXPECT_EQ(gEntryText.entryComplete, c.complete);
        // A set-only filter has an empty template and its text grows with each accepted key, here
        // to "12", so the fixed length is required of the other filters only.
        EXPECT_EQ(Text(te).size(), tmpl.empty() ? Text(te).size() : tmpl.size()) << "the template keeps its length";
    }
}

TEST_F(EntryFilters, SegmentsOfAPhonePatternAndASetOnlyFilter) {
    Handle phone = Filter("(###) ###-####");
    ASSERT_EQ(EntryFilterSegmentCount(phone), 6);
    const uint8_t kinds[] = {kLiteralSegment, kEntrySegment, kLiteralSegment, kEntrySegment, kLiteralSegment,
                             kEntrySegment};
    // Bounds are zero-based and inclusive, and each segment starts one past the end of the
    // previous one, covering offsets 0 to 13. Neighbouring literals share a segment: ")" and the
    // space are 4 to 5.
    const int16_t bounds[][2] = {{0, 0}, {1, 3}, {4, 5}, {6, 8}, {9, 9}, {10, 13}};
    for (int16_t i = 0; i < 6; ++i) {
        const EntryFilterSegment* s = EntryFilterSegmentAt(phone, i);
        EXPECT_EQ(s->kind, kinds[i]) << i;
        EXPECT_EQ(s->first, bounds[i][0]) << i;
        EXPECT_EQ(s->last, bounds[i][1]) << i;
    }
    Handle digits = Filter("&9");
    ASSERT_TRUE(IsSetOnlyFilter(digits));
    const EntryFilterSegment* s = EntryFilterSegmentAt(digits, 0);
    EXPECT_TRUE(IsEntryCharacterAllowed(s, '5'));
    EXPECT_FALSE(IsEntryCharacterAllowed(s, 'a'));
    // A leading "-" of a class list is a character, "a-f" a range.
    Handle list = Filter("&\"-;a-f\"#");
    // The set belongs to the segment, so the first one is asked. The quotes enclose the list and
    // ";" separates its items, so none of them is allowed as typed text, and the range a-f does
    // not take in "A".
    s = EntryFilterSegmentAt(list, 0);
    for (uint8_t c : {'-', 'a', 'c', 'f'}) EXPECT_TRUE(IsEntryCharacterAllowed(s, c)) << c;
    for (uint8_t c : {'g', 'A', ';', '"'}) EXPECT_FALSE(IsEntryCharacterAllowed(s, c)) << c;
    EXPECT_EQ(EntryFilterSegmentCount(Filter("")), 0) << "no filter text, no segments";
}

// In "(___) ___" the entry positions are 1 to 3 and 6 to 8. The steps depend on each other: every
// key starts from the caret the previous one left.
TEST_F(EntryFilters, TheCaretRestsOnEntryPositions) {
    std::string tmpl;
    Handle segments = Filter("(###) ###", &tmpl);
    TEHandle te = Entered(segments, tmpl);
    EXPECT_EQ(Caret(te), 1) << "the first entry position";
    // Backspace at the first entry position writes the placeholder; the caret stays.
    Type(te, segments, "7");
    // Typing "7" moved the caret to 2; the left arrow brings it back to 1, onto the character just
    // typed, which the backspace then replaces.
    HandleEntryFilterKey(28, te, 0, segments);
    EXPECT_EQ(Caret(te), 1);
    HandleEntryFilterKey(8, te, 0, segments);
    EXPECT_EQ(Text(te), "(___) ___");
    EXPECT_EQ(Caret(te), 1);
    // Right arrow past a segment's end goes to the next segment's start;
    // left arrow back to the previous segment's end.
    for (int i = 0; i < 3; ++i) HandleEntryFilterKey(29, te, 0, segments);
    EXPECT_EQ(Caret(te), 6);
    HandleEntryFilterKey(28, te, 0, segments);
    EXPECT_EQ(Caret(te), 3);
    // A click on a literal goes to the next entry position; past the last
    // entry segment, to the end of the text.
    const struct {
        int16_t offset;
        int16_t caret;
    } clicks[] = {{4, 6}, {2, 2}, {0, 1}};
    for (auto click : clicks) {
        Point p = TbxTEGetPoint(click.offset, te);
        // The point found for an offset is at the character's left edge; one pixel to the right
        // puts the click inside that character.
        p.h = int16_t(p.h + 1);
        HandleEntryFilterClick(p, false, te, segments);
        EXPECT_EQ(Caret(te), click.caret) << click.offset;
        // With a template the filter's word follows the caret, so it must agree with the text's
        // selection after a click. In a set-only filter the same word holds the maximum length, as
        // the next test sets it.
        EXPECT_EQ(EntryFilterWord(segments), click.caret);
    }
    Handle trailing = Filter("##)");
    TEHandle other = Entered(trailing, "__)");
    Point p = TbxTEGetPoint(2, other);
    p.h = int16_t(p.h + 1);
    HandleEntryFilterClick(p, false, other, trailing);
    // Offset 2 is the closing literal and no entry position follows, so the caret goes to 3, the
    // text's length.
    EXPECT_EQ(Caret(other), 3);
}

TEST_F(EntryFilters, ASetOnlyFilterAtItsMaximumBeepsForAllButBackspaceAndArrows) {
    Handle segments = Filter("&9");
    // Three characters are already in the text, so a maximum of 3 leaves no room: even "4", which
    // is in the set, is refused.
    SetEntryFilterWord(segments, 3);
    TEHandle te = NewText();
    TbxTESetText("123", 3, te);
    TbxTESetSelect(3, 3, te);
    // The beep count keeps running, so the test compares differences from this starting value.
    const int beeps = TbxSysBeepCount();
    for (int16_t key : {int16_t('4'), int16_t('a'), int16_t(127)}) HandleEntryFilterKey(key, te, 0, segments);
    EXPECT_EQ(TbxSysBeepCount(), beeps + 3);
    EXPECT_EQ(Text(te), "123");
    HandleEntryFilterKey(28, te, 0, segments);
    // The left arrow moved the caret from 3 to 2, so the backspace removes "2". Without a template
    // no placeholder is written and the text becomes shorter.
    HandleEntryFilterKey(8, te, 0, segments);
    EXPECT_EQ(TbxSysBeepCount(), beeps + 3);
    EXPECT_EQ(Text(te), "13");
}

} // namespace

namespace {

// A combo box's text field shows element 0 and stores what is typed there.
TEST_F(EntryFilters, AComboBoxTextFieldShowsAndStoresElementZero) {
    struct Case {
        const char* filter;
        const char* shown;
        const char* typed; // replaces the text before storing ("" keeps it)
        const char* stored;
    };
    // "~A###" has three positions, so "Kiwi" is shown as "KIW" and, left untouched, is stored that
    // way: showing a value through a filter can shorten it. "(##)" shows its literals, but only
    // the "42" of "(42)" is stored.
    const Case cases[] = {
        {"", "Kiwi", "Plum", "Plum"},
        {"~A###", "KIW", "", "KIW"},
        {"(##)", "(Ki)", "(42)", "42"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // A new variable name for every case keeps one case's stored element from being read by
        // the next.
        const std::string name = "aFruit" + std::to_string(++n);
        TypedValue array{};
        NewTextArray(&array);
        AppendTextElement(&array, Pascal("Apple").data());
        AppendTextElement(&array, Pascal("Pear").data());
        // Element 0 lies outside the appended elements, which are numbered from 1, so it is set
        // separately.
        SetTextElement(&array, 0, Pascal("Kiwi").data());
        StoreVariable(Pascal(name).data(), &array);
        Handle attributes = *c.filter ? Attributes(c.filter) : 0;
        Handle object = VariableObject(name, attributes);
        FormObjectAs<ActiveObjectRecord>(object)->kind = kComboBoxKind;
        // Without a filter the segments stay 0 and the field's text is shown and stored whole.
        Handle segments = attributes ? ParseEntryFilter(attributes, nullptr) : 0;
        TEHandle te = NewText();
        SyncArrayObjectFromVariable(object, te, segments);
        EXPECT_EQ(Text(te), c.shown);
        // This sets the text directly, not through the filter's key handling, so the typed text
        // must already have the template's shape, literals included.
        if (*c.typed) TbxTESetText(c.typed, int32_t(std::strlen(c.typed)), te);
        EXPECT_TRUE(StoreComboBoxEntry(te, object, segments));
        TypedValue stored{};
        // Element 0 is read from the variable again, because the local array was filled before the
        // entry was stored.
        FetchVariable(Pascal(name).data(), &stored);
        uint8_t text[256];
        GetTextElementAsPString(&stored, 0, text, 255);
        EXPECT_EQ(P(text), c.stored);
        if (segments) TbxDisposeHandle(segments);
    }
}

} // namespace
