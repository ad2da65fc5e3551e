// The collation over the western tables of the engine's resource file.
#include "framework/foundation/Collation.h"
#include "framework/foundation/ResourceFlip.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

namespace {

// The engine's resource file open as start-up opens it, for the test's life.
class CollationResources : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(file_, 0);
        TbxSetResFileFlipProc(file_, FlipResourceData);
    }
    void TearDown() override {
        DisposeCollation();
        if (file_ > 0) TbxCloseResFile(file_);
    }
    int16_t file_ = 0;
};

TEST_F(CollationResources, LoadsTheWesternTablesAtStart) {
    EXPECT_TRUE(InitCollation());
    Collation* collation = GetCollation();
    ASSERT_NE(collation, nullptr);
    EXPECT_EQ(collation->GetLanguage(), 1033);
    EXPECT_EQ(collation->MacCharToUnicode(0x8E), 0x00E9);
    EXPECT_EQ(collation->AnsiCharToUnicode(0x80), 0x20AC);
    EXPECT_EQ(collation->UnicodeCharToMac(0x00E9), 0x8E);
    EXPECT_EQ(collation->UnicodeCharToAnsi(0x0160), 0x8A);
    EXPECT_EQ(collation->UpperCaseChar(0x00E9, false), 0x00C9);
    EXPECT_EQ(collation->LowerCaseChar(u'Q', false), u'q');
    MacString31 mac("caf\xE9");
    UnicodeString31 wide(mac);
    EXPECT_EQ(wide.GetCharAt(4), 0x00E9);
}

// Before start-up strings convert through a stand-in without tables; it must
// read and write every character as the shipped western tables do.
TEST_F(CollationResources, TheBuiltInWesternSetMatchesTheShippedTables) {
    ASSERT_TRUE(InitCollation());
    Collation* shipped = GetCollation();
    SetCollation(nullptr);
    Collation& standIn = CurrentCollation();
    ASSERT_NE(&standIn, shipped);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(standIn.MacCharToUnicode(uint8_t(b)), shipped->MacCharToUnicode(uint8_t(b))) << b;
        EXPECT_EQ(standIn.AnsiCharToUnicode(uint8_t(b)), shipped->AnsiCharToUnicode(uint8_t(b)))
            << b;
    }
    int mismatches = 0;
    for (int ch = 1; ch < 0x10000 && mismatches < 10; ++ch) {
        bool same =
            standIn.UnicodeCharToMac(char16_t(ch)) == shipped->UnicodeCharToMac(char16_t(ch)) &&
            standIn.UnicodeCharToAnsi(char16_t(ch)) == shipped->UnicodeCharToAnsi(char16_t(ch));
        if (!same) ++mismatches;
        EXPECT_TRUE(same) << "U+" << std::hex << ch;
    }
    SetCollation(shipped);
}

} // namespace
