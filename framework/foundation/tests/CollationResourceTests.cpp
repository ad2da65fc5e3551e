// The collation over the western tables of the engine's resource file.
#include "framework/foundation/Collation.h"
#include "framework/foundation/ResourceFlip.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

namespace {

TEST(CollationResources, LoadsTheWesternTablesAtStart) {
    int16_t file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(file, 0);
    TbxSetResFileFlipProc(file, FlipResourceData);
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
    DisposeCollation();
    TbxCloseResFile(file);
}

} // namespace
