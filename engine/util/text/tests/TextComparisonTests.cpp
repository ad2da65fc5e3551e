/*
 * Covers text comparison, from plain order and '@' wildcards to double-byte weights and the
 * collation tables behind them. A comparison gives 0 for equal, 1 when the first text sorts later
 * and 2 when it sorts earlier. The sort order, the wildcard flag, the utility state and the
 * international tables are global, so the base fixture resets them before and after each test. One
 * derived fixture points the weights at its own arrays, and the other opens the engine's resource
 * file before the tables are loaded.
 */
#include "engine/services/InternationalTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/services/EngineSettings.h"
#include "engine/util/UtilState.h"
#include "engine/util/text/TextComparison.h"
#include "framework/foundation/Collation.h"
#include "framework/foundation/ResourceFlip.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class TextComparison : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUtilState();
        ForgetDoubleByteWeights();
        LoadInternationalTables();
        SetSortOrder(0);
        WildcardEndsOnly = 0;
    }
    void TearDown() override {
        ResetUtilState();
        ForgetDoubleByteWeights();
        LoadInternationalTables();
        SetSortOrder(0);
        WildcardEndsOnly = 0;
        TbxResetInternationalSettings();
    }
    // Reloading the tables keeps the double-byte set-up, and a test may have
    // pointed the weights at arrays of its own that are gone once it ends.
    static void ForgetDoubleByteWeights() {
        InternationalTables& t = GetInternationalTables();
        for (const uint16_t*& w : t.weights) w = nullptr;
        t.doubleByteCollation = t.korean = 0;
    }
    static void SetSortOrder(int16_t order) { std::memcpy(CustomSettings() + kSortOrderOffset, &order, 2); }
    // Lengths are passed separately and as 16 bits, so the texts need no terminator and must stay
    // below 32768 bytes. The second text is the one that may hold the pattern.
    static int16_t Compare(const std::string& a, const std::string& b, bool wildcard) {
        return CompareText(reinterpret_cast<const uint8_t*>(a.data()), reinterpret_cast<const uint8_t*>(b.data()),
                           int16_t(a.size()), int16_t(b.size()), wildcard);
    }
};

TEST_F(TextComparison, PlainOrder) {
    struct Case {
        const char *a, *b;
        int16_t expected;
    } cases[] = {{"abc", "abc", 0}, {"abd", "abc", 1}, {"ab", "abc", 2}, {"abc", "ab", 1}, {"ABC", "abc", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(Compare(c.a, c.b, false), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(Compare(c.a, c.b, true), c.expected) << c.a << " / " << c.b << " with the wildcard";
    }
}

TEST_F(TextComparison, TableWildcards) {
    for (const char* pattern : {"Ga@", "@den", "@rd@", "G@n", "@", "gar@", "Garden"})
        EXPECT_EQ(Compare("Garden", pattern, true), 0) << pattern;
    EXPECT_EQ(Compare("", "@", true), 0);
    EXPECT_NE(Compare("Garden", "@x@", true), 0);
    EXPECT_NE(Compare("Garden", "G@x", true), 0);
    EXPECT_EQ(Compare("Garden", "Ga@", false), 1) << "without the flag '@' is an ordinary character";
    // From here '@' is a wildcard only at the ends of the pattern, so the one inside "G@n" has to
    // match literally.
    WildcardEndsOnly = 1;
    EXPECT_NE(Compare("Garden", "G@n", true), 0);
    EXPECT_EQ(Compare("Garden", "Ga@", true), 0);
}

TEST_F(TextComparison, TwoLevelLetsCaseBreakTies) {
    InternationalTables& t = GetInternationalTables();
    t.customPair = t.defaultPair;
    // Gives each small letter the rank just after its own capital: 'a' is 97 and becomes 66, while
    // 'A' stays 65. The map copied from the default pair still treats both as the same letter, so
    // this order matters only when the mapped texts tie.
    for (int c = 0; c < 256; ++c) t.customPair.order[c] = uint8_t(c >= 'a' && c <= 'z' ? c - 31 : c);
    t.hasCustomPair = 1;
    EXPECT_NE(Compare("abc", "ABC", false), 0);
    EXPECT_EQ(Compare("abc", "ABC", false), 1);
    EXPECT_EQ(Compare("ABC", "abd", false), 2) << "the mapped characters decide first";
    EXPECT_EQ(Compare("abc", "abc", false), 0);
}

TEST_F(TextComparison, SharpSUnderSortOrder130) {
    SetSortOrder(130);
    // 0xA7 is the sharp s of the Macintosh set and has to equal "ss" on either side. The literal
    // is split because 'e' would otherwise be read as part of the hex escape.
    EXPECT_EQ(Compare("Stra\xA7" "e", "Strasse", true), 0);
    EXPECT_EQ(Compare("Strasse", "Stra\xA7" "e", true), 0);
}

TEST_F(TextComparison, EndWildcardFormsUnderSortOrder128) {
    SetSortOrder(128);
    // The nonzero results show which way a failed pattern sorts: "Ga" ends before the prefix "gar"
    // does and gives 2, while the ending "den" sorts after "dan" and gives 1.
    struct Case {
        const char *a, *b;
        int16_t expected;
    } cases[] = {{"Garden", "@RDE@", 0}, {"Garden", "@xy@", 1},  {"Garden", "gar@", 0}, {"Ga", "gar@", 2},
                 {"Garden", "@DEN", 0},  {"Garden", "@dan", 1},  {"abc", "abd", 2},     {"abc", "ABC", 0},
                 {"", "@", 0}};
    for (const Case& c : cases) EXPECT_EQ(Compare(c.a, c.b, true), c.expected) << c.a << " / " << c.b;
}

TEST_F(TextComparison, CompiledReferencesCompareByReferenceOnlyInRefMode) {
    // Byte 1 is the kind of reference, and the two differ only in byte 2, the start of the number
    // that follows it.
    uint8_t a[6] = {5, 3, 1, 0, 0, 0}, b[6] = {5, 3, 2, 0, 0, 0};
    EXPECT_EQ(CompareVariableRefs(a, b), 2);
    EXPECT_EQ(CompareVariableRefs(b, a), 1);
    EXPECT_EQ(CompareVariableRefs(a, a), 0);
    EXPECT_EQ(gUtil.VariableRefMode, 0);
    EXPECT_EQ(CompareVariableNames(a, b), 2) << "as text: byte 1 before byte 2";
    uint8_t interprocess[6] = {5, 1, 4, 0, 0, 0};
    EXPECT_EQ(CompareVariableRefs(interprocess, interprocess), 0);
    EXPECT_EQ(CompareVariableRefs(interprocess, a), 2)
        << "kind 1 is an offset from the interprocess variables, which without compiled code are nowhere (0)";
}

TEST_F(TextComparison, TextValuesLockAndRestore) {
    Handle x = TbxNewHandle(3), y = TbxNewHandle(3);
    std::memcpy(TbxDeref(x), "abc", 3);
    std::memcpy(TbxDeref(y), "a@@", 3);
    // One handle is locked beforehand and the other isn't, so the checks below show that each gets
    // its own earlier state back, and not simply an unlock.
    TbxLockHandle(y);
    // b uses two of its handle's three bytes, so its text is "a@"; the length in the value counts,
    // not the handle size.
    TextValue a{3, x}, b{2, y}, none{5, 0};
    EXPECT_EQ(CompareTextValues(&a, &b), 0);
    EXPECT_FALSE(TbxHGetState(x) & kHandleLockedBit);
    EXPECT_TRUE(TbxHGetState(y) & kHandleLockedBit);
    EXPECT_EQ(CompareTextValues(&a, &none), 1) << "a value without a handle is empty";
    // The same pair compared as equal above, because there the '@' acted as a wildcard; this test
    // for a difference takes it literally.
    EXPECT_TRUE(TextValuesDiffer(&a, &b));
    TextValue same{3, x};
    EXPECT_FALSE(TextValuesDiffer(&a, &same));
    TbxDisposeHandle(x);
    TbxDisposeHandle(y);
}

TEST_F(TextComparison, UpperCaseHelpers) {
    // 0x8E is a small e acute and 0x83 its capital in the Macintosh set, so one function drops the
    // accent and the other keeps it.
    EXPECT_EQ(UpperCaseChar(0x8E), 'E');
    EXPECT_EQ(UpperCaseCharKeepAccents(0x8E), 0x83);
    uint8_t text[] = "ab\x8E";
    UpperCaseStripText(text, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), "ABE");
    EXPECT_EQ(gUtil.NormalizedLength, 3);
    uint8_t kept[] = "ab\x8E";
    NormalizeTextForCompare(kept, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(kept)), "AB\x83");
}

// A small Japanese fixture: half-width katakana KA (0xB6) carries voiced-mark
// index 32768 + 600; KA followed by the voiced mark (222) weighs like GA.
class DoubleByte : public TextComparison {
protected:
    // The global tables will point straight into these arrays, which die with the fixture; that is
    // why TearDown has to clear the weight pointers.
    uint16_t full[kWeightTableSize] = {}, klass[kWeightTableSize] = {}, voiced[kWeightTableSize] = {};
    void SetUp() override {
        // Must come first, because the base set-up clears the weight pointers and the double-byte
        // flags assigned below.
        TextComparison::SetUp();
        for (int c = 'A'; c <= 'Z'; ++c) full[c] = klass[c] = uint16_t(c);
        full[0xB6] = klass[0xB6] = 1000; // KA
        full[0xB7] = klass[0xB7] = 1010; // KI
        full[600] = 1001;                // GA: the same class as KA, a higher full weight
        klass[600] = 1000;
        // The top bit marks a character that can take the voiced mark, and the rest, 600, is the
        // entry with the combined weights. It lies above 255, so no single byte can reach it.
        voiced[0xB6] = 32768 + 600;
        InternationalTables& t = GetInternationalTables();
        t.weights[0] = full;
        t.weights[1] = klass;
        t.weights[2] = voiced;
        t.doubleByteCollation = 1;
        TbxSetInternationalSettings({'.', 0, '/', 2, 0, 1});
        gUtil.DoubleByteMode = 1;
    }
};

TEST_F(DoubleByte, VoicedPairCountsAsOneCharacter) {
    EXPECT_EQ(Compare("\xB6\xDE", "\xB6", false), 1) << "GA sorts after KA by its full weight";
    EXPECT_EQ(Compare("\xB6\xDE" "A", "\xB6" "A", false), 1);
    // The first text is longer and GA's full weight is above KA's, yet class 1000 against 1010
    // settles the order at the first character.
    EXPECT_EQ(Compare("\xB6\xDE\xB6", "\xB7", false), 2) << "GA has KA's class, below KI";
    EXPECT_EQ(Compare("\xB6\xDE", "\xB6\xDE", false), 0);
    // As one character, GA followed by nothing matches a one-character pattern
    // of GA and not the two-character text KA, voiced mark.
    EXPECT_EQ(FindTextMatch(reinterpret_cast<const uint8_t*>("A\xB6\xDE"), reinterpret_cast<const uint8_t*>("\xB6\xDE"), 3,
                            2, 1),
              2);
    EXPECT_EQ(Compare("A\xB6\xDE" "B", "@\xB6\xDE@", true), 0);
}

// The engine's own resource file is current, as at start-up.
class EngineCollationTables : public TextComparison {
protected:
    int16_t file = -1;
    void SetUp() override {
        // The file has to be open, and its flip procedure set, before the base SetUp loads the
        // tables, since they are read from the current resource file.
        file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(file, 0) << QZ_ENGINE_RESOURCE_FILE;
        TbxSetResFileFlipProc(file, FlipResourceData);
        TextComparison::SetUp();
    }
    void TearDown() override {
        // Closing before the base TearDown means that the reload there no longer finds this file's
        // tables. The test is needed because the file may have failed to open or been closed by
        // the test itself.
        if (file > 0) TbxCloseResFile(file);
        TextComparison::TearDown();
    }
    static bool SameTable(const uint8_t* table, Handle resource) {
        return resource && TbxGetHandleSize(resource) == 256 && std::memcmp(table, TbxDeref(resource), 256) == 0;
    }
};

TEST_F(EngineCollationTables, DefaultPairIsTheFilesAndAgreesWithTheToolboxOrdering) {
    // A copy, because the reload further down replaces the tables in place and the two versions
    // are compared afterwards.
    CollationTables loaded = GetInternationalTables().defaultPair;
    EXPECT_TRUE(SameTable(loaded.map, TbxGet1Resource(MakeFourCharCode("TRI#"), 9)));
    EXPECT_TRUE(SameTable(loaded.order, TbxGet1Resource(MakeFourCharCode("TRI#"), 7)));
    EXPECT_EQ(Compare("\x8E", "E", true), 0) << "e acute and E share a character";
    EXPECT_EQ(Compare("\x8E", "f", true), 2);
    EXPECT_EQ(Compare("\xAE", "Z", true), 1) << "AE ligature ranks after Z";

    TbxCloseResFile(file);
    file = -1;
    LoadInternationalTables(); // missing now: built from the toolbox ordering
    const CollationTables& built = GetInternationalTables().defaultPair;
    EXPECT_EQ(std::memcmp(built.map, loaded.map, 256), 0);
    EXPECT_EQ(std::memcmp(built.order, loaded.order, 256), 0);
}

// The toolbox's upper case is the western upper-case table taken through the
// Macintosh set; and dropping the mark never changes the base character.
TEST_F(EngineCollationTables, ToolboxUpperCaseFollowsTheWesternCaseTable) {
    auto* western = new Collation;
    ASSERT_EQ(western->SetLanguage(1033), 0);
    for (int b = 0; b < 256; ++b) {
        char16_t ch = western->MacCharToUnicode(uint8_t(b));
        char16_t upper = western->UpperCaseChar(ch, false);
        int expected = b;
        if (upper != ch) {
            // The capital counts only if it has a byte in the Macintosh set that converts back to
            // the same character; otherwise the byte is expected to stay unchanged.
            uint8_t byte = western->UnicodeCharToMac(upper);
            if (byte && western->MacCharToUnicode(byte) == upper) expected = byte;
        }
        EXPECT_EQ(UpperCaseCharKeepAccents(uint8_t(b)), expected) << "byte " << b;
        // Raising the case first and then dropping the accent must give the same as doing both at
        // once.
        EXPECT_EQ(UpperCaseChar(UpperCaseCharKeepAccents(uint8_t(b))), UpperCaseChar(uint8_t(b))) << "byte " << b;
    }
    delete western;
}

} // namespace
