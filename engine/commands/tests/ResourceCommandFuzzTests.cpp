// Drives the resource commands' fuzz target with a resource file the
// commands write, a 'STR#' list they write and a picture index, and with
// their truncations and mutations.
#include "engine/commands/tests/FuzzLanguage.h"
#include "engine/commands/tests/ResourceCommandFuzz.h"

#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(ResourceCommandFuzz, WrittenFilesAndListsAndTheirMutations) {
    PrepareResourceCommandFuzz();
    TempFolder folder;
    const std::string path = folder / "Seed.RSR";
    FuzzInProcess([&] {
        FuzzLine("vRef:=CreateApplicationResourceFile(\"" + path + "\")");
        FuzzLine("DeclareTextArray(aSeed;3)");
        FuzzLine("aSeed{1}:=\"one\"");
        FuzzLine("aSeed{2}:=\"\"");
        FuzzLine("aSeed{3}:=\"three\"");
        FuzzLine("ArrayToStringList(aSeed;128;vRef)");
        FuzzLine("SetTextResource(129;\"a text\";vRef)");
        FuzzLine("CloseApplicationResourceFile(vRef)");
    });
    FuzzSeed file;
    file.bytes = {0};
    const std::string written = folder.Read("Seed.RSR");
    ASSERT_GT(written.size(), 16u);
    file.bytes.insert(file.bytes.end(), written.begin(), written.end());
    file.sizeFields = {1, 5, 9, 13};
    // The list in memory: a count in this machine's order, then the strings.
    FuzzSeed list;
    list.bytes = {1, 3, 0, 3, 'o', 'n', 'e', 0, 5, 't', 'h', 'r', 'e', 'e'};
    list.sizeFields = {1, 3};
    // The picture index: a count, then 34-byte entries of a name and a number.
    FuzzSeed index;
    index.bytes = {2, 2, 0};
    for (const auto& [name, number] : {std::pair<std::string, int16_t>{"One", 5}, {"Two", -3}}) {
        std::vector<uint8_t> entry(34, 0);
        entry[0] = uint8_t(name.size());
        std::memcpy(entry.data() + 1, name.data(), name.size());
        std::memcpy(entry.data() + 32, &number, 2);
        index.bytes.insert(index.bytes.end(), entry.begin(), entry.end());
    }
    index.sizeFields = {1};
    const FuzzCounts counts = RunFuzzCampaign(FuzzResourceCommands, {file, list, index}, 40, 100, 0x0E5);
    EndResourceCommandFuzz();
    EXPECT_GT(counts.accepted, 2);
    EXPECT_GT(counts.refused, 10);
}

} // namespace
