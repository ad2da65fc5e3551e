// Entry filters on a text pane: the number filters under two locales, the
// editing keys no character-mode filter refuses, the pattern table (masks,
// runs, typing, moving, erasing, values shown and read back), clicks in
// pattern mode, and the pattern reader's fuzz campaign.
#include "framework/views/text/EntryFilters.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/controls/tests/ControlFixture.h"
#include "framework/views/tests/ViewFixture.h"
#include "framework/views/text/TextPane.h"
#include "framework/views/text/tests/FilterPatternFuzz.h"
#include "framework/views/text/tests/TextPaneProbe.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/win32/LocaleInfo.h"

#include <random>
#include <string>
#include <utility>

namespace {

// Widens byte by byte through uint8_t, so a byte above 127 does not turn into a sign-extended
// character.
std::u16string U16(const char* text) {
    std::u16string out;
    for (; *text; ++text) out.push_back(char16_t(uint8_t(*text)));
    return out;
}

// Keeps only the low byte of each character, which is enough for the ASCII masks compared here.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(char(c));
    return out;
}

// Mac virtual keys the tests press.
enum : uint8_t {
    kMacTab = 48,
    kMacReturn = 36,
    kMacEnter = 76,
    kMacLeft = 123,
    kMacRight = 124,
    kMacDown = 125,
    kMacUp = 126,
    kMacBackspace = 51,
    kMacDelete = 117,
};

// Gives each test a fresh text pane inside a sample control, already the target. Without that,
// SetSelection would do nothing, since the pane takes a selection only while it is the target and
// shown.
class EntryFilters : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        window = OpenWindow(300, 120);
        host = new CommandHost(window);
        control = new SampleControl(host, 0, 10, 10);
        control->SetSize(200, 24, false);
        RectShape frame(2, 2, 196, 20);
        pane = new TextPane(control, &frame);
        pane->SetFocusMember(true);
        ASSERT_TRUE(pane->RequestTarget());
    }
    // The locale entries are reset before the environment reads them again; in the other order a
    // test's separators would stay in the environment for the next test.
    void TearDown() override {
        win32::ResetLocaleInfo();
        GetSystemEnvironment()->ReadLocaleSettings();
        TermTextPaneModule();
        EventQueueReset();
        ViewFixture::TearDown();
    }
    // Changes the entries and makes the environment read them. Number filters keep the separators
    // they were made with, so call this before making the filter under test.
    static void SetLocale(const char* decimal, const char* thousands) {
        win32::SetLocaleInfoEntry(win32::LOCALE_SDECIMAL, decimal);
        win32::SetLocaleInfoEntry(win32::LOCALE_STHOUSAND, thousands);
        GetSystemEnvironment()->ReadLocaleSettings();
    }
    void Show(const char* text) { ShowPaneText(pane, text); }
    std::string Text() { return PaneText(pane); }
    std::string Value() { return PaneValue(pane); }
    // Goes through the filter, unlike SetText: a pattern with a mask shows the value inside it,
    // and one without drops the characters it refuses.
    void SetValue(const char* text) {
        MacString255 s;
        s.SetFromMacText(text);
        pane->SetValueText(&s);
    }
    std::pair<int32_t, int32_t> Sel() { return PaneSelection(pane); }
    // Hides the fixture base's Press, which makes a mouse event, so a test that clicks has to name
    // ViewFixture::Press in full.
    int32_t Press(uint8_t macKey, uint8_t ch = 0, uint16_t modifiers = 0) {
        return PressKey(window, macKey, ch, modifiers);
    }
    // Every character is sent with key code 0, so the filter has only the character to judge by,
    // not an editing key.
    int32_t Type(char c) { return Press(0, uint8_t(c)); }

    WindowView* window = nullptr;
    CommandHost* host = nullptr;
    SampleControl* control = nullptr;
    TextPane* pane = nullptr;
};

// In the table, kinds -1 and -3 take a minus at the start while -2 and -4 refuse it, and only -3
// and -4 take the decimal separator. The thousands separator is taken after a digit but not in an
// empty text.
TEST_F(EntryFilters, NumberFiltersByKindPositionAndLocale) {
    struct Case {
        int32_t kind;
        const char* decimal;
        const char* thousands;
        const char* start; // the text before the key, the caret at its end
        char key;
        bool typed;
    };
    const Case cases[] = {
        {-1, ".", ",", "", '-', true},     {-1, ".", ",", "1", '-', false}, {-1, ".", ",", "", ',', false},
        {-1, ".", ",", "1", ',', true},    {-1, ".", ",", "1", '.', false}, {-1, ".", ",", "1", 'x', false},
        {-2, ".", ",", "", '-', false},    {-2, ".", ",", "", '.', false},  {-2, ".", ",", "12", '.', false},
        {-2, ".", ",", "", ',', false},    {-2, ".", ",", "1", ',', true},  {-2, ".", ",", "", '7', true},
        {-3, ",", ".", "1", ',', true},    {-3, ",", ".", "1", '.', true},  {-3, ",", ".", "", ',', false},
        {-3, ",", ".", "", '-', true},     {-4, ",", ".", "", '-', false},  {-4, ",", ".", "5", ',', true},
        {-4, ".", ",", "5", '.', true},    {-4, ".", ",", "5", ';', false},
    };
    for (const Case& c : cases) {
        // The locale comes first, then a new filter, since a filter left from the previous case
        // would still hold that case's separators. The pane owns each filter and deletes it.
        SetLocale(c.decimal, c.thousands);
        pane->SetFilter(NewFilterOfKind(c.kind), true);
        Show(c.start);
        int32_t end = int32_t(std::string(c.start).size());
        pane->SetSelection(end, end);
        std::string expected = std::string(c.start) + (c.typed ? std::string(1, c.key) : "");
        // An accepted key answers 0; a refused one answers 1, is left to the owner and must not
        // change the text.
        EXPECT_EQ(Type(c.key), c.typed ? 0 : 1) << c.kind << " '" << c.start << "' + " << c.key;
        EXPECT_EQ(Text(), expected) << c.kind << " '" << c.start << "' + " << c.key;
    }
    // A filter keeps the separators of its making.
    SetLocale(",", ".");
    pane->SetFilter(new SignedDecimalFilter, true);
    SetLocale(".", ",");
    Show("1");
    pane->SetSelection(1, 1);
    EXPECT_EQ(Type(','), 0);
    EXPECT_EQ(Text(), "1,");
    // The numbers on either side of the range -4 to -1 make no filter.
    EXPECT_EQ(NewFilterOfKind(0), nullptr);
    EXPECT_EQ(NewFilterOfKind(-5), nullptr);
}

// A key is judged at the start of the selection, where it will land. With all of "123" selected
// that is position 0, so the minus is allowed and replaces the digits.
TEST_F(EntryFilters, WholeSelectionStartsAtZeroAndEditingKeysAreNeverRefused) {
    pane->SetFilter(new SignedIntegerFilter, true);
    Show("123");
    pane->SelectAll();
    EXPECT_EQ(Type('-'), 0);
    EXPECT_EQ(Text(), "-");
    Show("123");
    pane->SetSelection(1, 1);
    // Cleared here so that the check after the erasing keys proves that they set it.
    pane->SetModified(false);
    // Tab, Return, Enter, Up and Down are the owner's (1) but reach the pane.
    for (uint8_t key : {kMacTab, kMacReturn, kMacEnter, kMacUp, kMacDown})
        EXPECT_EQ(Press(key, key == kMacTab ? 9 : key == kMacReturn ? 13 : 0), 1) << int(key);
    EXPECT_EQ(Text(), "123");
    // From the caret at 1, Right goes to 2 and Left back to 1. Backspace then removes the 1,
    // leaving the caret at 0, and Forward Delete removes the 2.
    EXPECT_EQ(Press(kMacRight), 0);
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{2, 2}));
    EXPECT_EQ(Press(kMacLeft), 0);
    EXPECT_EQ(Press(kMacBackspace), 0);
    EXPECT_EQ(Text(), "23");
    EXPECT_EQ(Press(kMacDelete), 0);
    EXPECT_EQ(Text(), "3");
    EXPECT_TRUE(pane->IsModified());
    // A range filter takes its bounds at any position.
    pane->SetFilter(new CharRangeFilter(u'a', u'c'), true);
    Show("");
    EXPECT_EQ(Type('b'), 0);
    // The refused d leaves the caret after the b, so the c lands next to it.
    EXPECT_EQ(Type('d'), 1);
    EXPECT_EQ(Type('c'), 0);
    EXPECT_EQ(Text(), "bc");
}

// Each "#" adds one editable position to the mask. "&" sets what the following positions accept
// and "!" the placeholder they show; neither takes a position itself. Other plain characters, such
// as the brackets, become literals.
TEST_F(EntryFilters, PatternTable) {
    struct Case {
        const char* pattern;
        const char* mask;
        // first-last:L or E per run
        std::vector<std::pair<std::pair<int32_t, int32_t>, bool>> runs;
        const char* accepted;
        const char* refused;
        // The position at which every accepted and refused character is offered.
        int32_t at;
    };
    // Neighbouring positions share a run only while class and placeholder stay the same, so "!.":
    // in the last case starts a second run. Patterns without any position, such as "&9", give one
    // run up to 2147483647 and accept at any index, here 40. A literal position refuses even its
    // own character, as "ABC" shows with A.
    const Case cases[] = {
        {"(&9###) ###-####",
         "(___) ___-____",
         {{{0, 0}, true}, {{1, 3}, false}, {{4, 5}, true}, {{6, 8}, false}, {{9, 9}, true}, {{10, 13}, false}},
         "0123456789",
         "aZ-",
         1},
        {"!*&A##", "**", {{{0, 1}, false}}, "AMZ", "am1_", 0},
        {"&\"a-c;x\"#", "_", {{{0, 0}, false}}, "abcx", "dwy", 0},
        {"ABC", "ABC", {{{0, 2}, true}}, "", "AaB1", 0},
        {"&9", "", {{{0, 2147483647}, false}}, "09", "a-", 40},
        {"~a#&x#", "__", {{{0, 0}, false}, {{1, 1}, false}}, "aZ", "5", 1},
        {"", "", {{{0, 2147483647}, false}}, "\x01z", "", 3},
        {"&\"-x\"#!.#", "_.", {{{0, 0}, false}, {{1, 1}, false}}, "-x", "y", 0},
    };
    for (const Case& c : cases) {
        std::u16string text = U16(c.pattern);
        PatternFilter filter(text.data(), int32_t(text.size()));
        EXPECT_EQ(Narrow(filter.mask), c.mask) << c.pattern;
        // Must stop the test on a mismatch, because the loop below indexes the filter's runs by
        // the expected count.
        ASSERT_EQ(filter.runs.size(), c.runs.size()) << c.pattern;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(filter.runs[i]->first, c.runs[i].first.first) << c.pattern << " run " << i;
            EXPECT_EQ(filter.runs[i]->last, c.runs[i].first.second) << c.pattern << " run " << i;
            EXPECT_EQ(filter.runs[i]->IsLiteral(), c.runs[i].second) << c.pattern << " run " << i;
        }
        for (const char* a = c.accepted; *a; ++a) {
            // AcceptChar takes the character by address, so each check passes its own copy.
            char16_t ch = char16_t(uint8_t(*a));
            EXPECT_TRUE(filter.AcceptChar(&ch, c.at)) << c.pattern << " refuses " << *a;
        }
        for (const char* r = c.refused; *r; ++r) {
            char16_t ch = char16_t(uint8_t(*r));
            EXPECT_FALSE(filter.AcceptChar(&ch, c.at)) << c.pattern << " accepts " << *r;
        }
    }
    // Patterns are read up to 255 characters, and the mask shows 63.
    std::u16string many(400, u'#');
    PatternFilter wide(many.data(), int32_t(many.size()));
    EXPECT_EQ(wide.mask.size(), 63u);
    ASSERT_EQ(wide.runs.size(), 1u);
    // The 63 positions are numbered from 0, so the single run ends at 62.
    EXPECT_EQ(wide.runs[0]->last, 62);
    // A '!' or '&' at the very end, or an open class, ends the pattern.
    for (const char* ended : {"#!", "#&", "#~", "#&\"ab"}) {
        // The "#" before the broken end still counts, so the mask is one placeholder and nothing
        // is added for the rest.
        std::u16string t = U16(ended);
        PatternFilter f(t.data(), int32_t(t.size()));
        EXPECT_EQ(Narrow(f.mask), "_") << ended;
    }
}

TEST_F(EntryFilters, TypingMovingAndErasingInPatternMode) {
    std::u16string text = U16("(&9###) ###-####");
    pane->SetFilter(new PatternFilter(text.data(), int32_t(text.size())), true);
    // An empty value shows the bare mask and highlights the first editable position: 0 holds the
    // bracket, so the selection is 1 to 2.
    SetValue("");
    EXPECT_EQ(Text(), "(___) ___-____");
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{1, 2}));
    // In pattern mode a typed character replaces the highlighted one instead of being inserted, so
    // the text keeps its length and the highlight moves on by one.
    EXPECT_EQ(Type('5'), 0);
    EXPECT_EQ(Text(), "(5__) ___-____");
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{2, 3}));
    EXPECT_EQ(Type('x'), 1) << "a letter where digits go";
    EXPECT_EQ(Text(), "(5__) ___-____");
    // Typing on a literal is refused; Right from 3 skips to 6.
    pane->SetSelection(4, 5);
    // Position 4 is the closing bracket.
    EXPECT_EQ(Type('1'), 1);
    pane->SetSelection(3, 4);
    EXPECT_EQ(Press(kMacRight), 0);
    // Positions 4 and 5 are the bracket and the space, so 6 is the next editable one.
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{6, 7}));
    EXPECT_EQ(Press(kMacLeft), 0);
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{3, 4}));
    // Past the ends: 3 at the first, 2 at the last.
    pane->SetSelection(1, 2);
    EXPECT_EQ(Press(kMacLeft), 3);
    pane->SetSelection(13, 14);
    EXPECT_EQ(Press(kMacRight), 2);
    // The answer 2 does not mean refused: the 9 is stored at 13, and only the move to a next
    // position fails.
    EXPECT_EQ(Type('9'), 2) << "typing the last position runs off the end";
    EXPECT_EQ(Text(), "(5__) ___-___9");
    // Backspace erases the highlighted position; Forward Delete the next
    // editable one.
    pane->SetSelection(1, 2);
    // The 5 at position 1 turns back into the placeholder; the characters after it do not shift.
    EXPECT_EQ(Press(kMacBackspace), 0);
    EXPECT_EQ(Text(), "(___) ___-___9");
    pane->SetSelection(12, 13);
    // The highlight is on 12, so the 9 at 13 is the one erased. From 13 there is no next editable
    // position, and the key is left to the owner.
    EXPECT_EQ(Press(kMacDelete), 0);
    EXPECT_EQ(Text(), "(___) ___-____");
    pane->SetSelection(13, 14);
    EXPECT_EQ(Press(kMacDelete), 1);
    // Tab and Return are the owner's.
    EXPECT_EQ(Press(kMacTab, 9), 1);
    // The value is shown through the mask and read back without literals.
    SetValue("5551234567");
    EXPECT_EQ(Text(), "(555) 123-4567");
    EXPECT_EQ(Value(), "5551234567");
    // The mask has 10 editable positions and a value is read back from all of them: 2 digits and 8
    // placeholders.
    SetValue("12");
    EXPECT_EQ(Value(), "12________");
}

// "&9" names no position, so there is no mask and the text grows and shrinks as in a plain pane,
// with each character still checked as a digit.
TEST_F(EntryFilters, CharacterModePatternDropsRefusedValueCharacters) {
    std::u16string text = U16("&9");
    pane->SetFilter(new PatternFilter(text.data(), int32_t(text.size())), true);
    SetValue("12a3");
    EXPECT_EQ(Text(), "123");
    EXPECT_EQ(Value(), "123");
    pane->SetSelection(1, 1);
    // Inserted at the caret, not written over the 2, which leaves the caret at 2. The refused b
    // does not move it, so Left ends at 1.
    EXPECT_EQ(Type('4'), 0);
    EXPECT_EQ(Type('b'), 1);
    EXPECT_EQ(Text(), "1423");
    // The arrows move the caret as in a plain pane.
    EXPECT_EQ(Press(kMacLeft), 0);
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{1, 1}));
}

TEST_F(EntryFilters, ClickInPatternModeHighlightsTheEditableCharacter) {
    std::u16string text = U16("!*&A##-##");
    pane->SetFilter(new PatternFilter(text.data(), int32_t(text.size())), true);
    SetValue("ABCD");
    // Positions 0, 1, 3 and 4 are editable and 2 is the literal dash, which the value does not
    // contain.
    EXPECT_EQ(Text(), "AB-CD");
    // Clicks near the end of the text: the caret falls at or before the
    // last position, and the position before the caret, moved to an
    // editable one, is highlighted.
    EventRecord click = ViewFixture::Press(pane->width - 2, 5);
    pane->HandleMouseDown(&click);
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{4, 5}));
    // At the left edge there is no position before the caret, so the first one is highlighted.
    click.x = 0;
    pane->HandleMouseDown(&click);
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{0, 1}));
}

// Needs no window or pane, only the pattern reader. Nothing is asserted here: a broken rule makes
// the fuzz target print a message and abort the whole test program.
TEST(FilterPatternFuzz, SeedsCutsAndRandomPatterns) {
    // The two long seeds pass the reader's limits: 300 characters are more than it reads, and 100
    // literals fill the mask before the "###" is reached.
    std::vector<std::string> seeds = {"(&9###) ###-####", "!*&A##", "&\"a-c;x\"#", "ABC", "&9", "",
                                      "~@###!.##&\"-\"#", "#&\"", "!", std::string(300, '#'),
                                      std::string(100, 'x') + "###"};
    // Splits each character low byte first, the order in which the fuzz target joins the pairs
    // again.
    auto run = [](const std::u16string& pattern) {
        std::vector<uint8_t> bytes;
        for (char16_t c : pattern) {
            bytes.push_back(uint8_t(c));
            bytes.push_back(uint8_t(c >> 8));
        }
        FilterPatternFuzzInput(bytes.data(), bytes.size());
    };
    for (const std::string& seed : seeds) {
        std::u16string pattern = U16(seed.c_str());
        // Runs every prefix, from the empty pattern to the whole seed, so a pattern is also cut
        // right after a "!" or "&" and inside an open class.
        for (size_t n = 0; n <= pattern.size(); ++n) run(pattern.substr(0, n));
    }
    // The fixed seed gives the same patterns on every run, so a failure can be repeated.
    std::mt19937 random(51);
    // Contains a zero and 0xFFFF as ordinary entries. The size is therefore taken from the array,
    // less one for the terminator, since a search for the end would stop at the zero.
    const char16_t alphabet[] = u"#!&~\"-;9Aa@x( )\0\xFFFF";
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 0 to 255. About one character in four is any 16-bit value; the others
        // come from the alphabet, so that the pattern signs turn up often.
        std::u16string pattern(random() % 256, u'#');
        for (char16_t& c : pattern)
            c = random() % 4 == 0 ? char16_t(random()) : alphabet[random() % (sizeof alphabet / 2 - 1)];
        run(pattern);
    }
}

} // namespace
