/*
 * Checks folder lookups and full paths against a real temporary directory, then the conversion of
 * text between the two character sets.
 */
#include "platform/toolbox/Catalog.h"

#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

TEST(Catalog, FoldersAndFullPaths) {
    // The process id keeps test runs going on side by side out of each other's folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("qz_catalog_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "inner");
    FSSpec inner;
    // The file x does not exist, hence fnfErr, but the spec's parent id is filled in all the same
    // and the lookups below depend on it.
    ASSERT_EQ(TbxPathToFSSpec((folder / "inner" / "x").c_str(), &inner), fnfErr);
    uint8_t name[256];
    CInfoPBRec pb{name, -1, -1, inner.parID, 0, 0, 0};
    ASSERT_EQ(TbxPBGetCatInfo(&pb), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "inner");
    Handle path = 0;
    int16_t length = 0;
    // The first byte is the length, 5, so the text starts at file + 1 and the conversion covers
    // five bytes.
    uint8_t file[8] = {5, 'a', 0x8E, 'b', '.', 'c'}; // e acute in the Windows code page after conversion
    TbxTextMacToWin(file + 1, 5);
    EXPECT_EQ(file[2], 0xE9);
    ASSERT_EQ(TbxGetFullPath(-1, inner.parID, file, &length, &path), noErr);
    std::string text(reinterpret_cast<char*>(TbxDeref(path)), size_t(length));
    // The literal is split after E9 because the b that follows would be read as another hex digit.
    EXPECT_EQ(text, (folder / "inner").string() + "/a\xE9" "b.c");
    TbxDisposeHandle(path);
    CInfoPBRec root{name, -1, -1, kRootDirectoryId, 0, 0, 0};
    ASSERT_EQ(TbxPBGetCatInfo(&root), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "/");
    EXPECT_EQ(root.ioDrParID, 1);
    CInfoPBRec unknown{name, -1, -1, 99999, 0, 0, 0};
    EXPECT_EQ(TbxPBGetCatInfo(&unknown), dirNFErr);
    std::filesystem::remove_all(folder);
    TbxResetFiles();
}

TEST(Catalog, CharacterSetsConvertBothWays) {
    uint8_t all[256];
    for (int b = 0; b < 256; ++b) all[b] = uint8_t(b);
    TbxTextMacToWin(all, 256);
    EXPECT_EQ(all[0xA5], 0x95) << "bullet";
    EXPECT_EQ(all[0xDB], 0x80) << "euro";
    EXPECT_EQ(all['A'], 'A');
    TbxTextWinToMac(all, 256);
    int kept = 0;
    for (int b = 0; b < 256; ++b) kept += all[b] == b;
    // Bytes 0 to 127 plus at least 100 of the upper half must come back unchanged. A full 256
    // cannot be asked for, since a character such as 0xAD below turns into a question mark.
    EXPECT_GE(kept, 128 + 100) << "most of the set survives the round trip";
    uint8_t lost[1] = {0xAD}; // not equal to: no such character in the code page
    TbxTextMacToWin(lost, 1);
    EXPECT_EQ(lost[0], '?');
}

} // namespace
