// The 'XKEY' and 'XCOM' readers: each flag bit of a key entry, sub-commands
// found by name, an empty list, and a campaign over cut and damaged copies
// of good resources (entries are read only while they lie inside).
#include "framework/foundation/LinkedList.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/views/KeyResources.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/KeyEvent.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Copies the bytes in memory order instead of storing through a pointer, because fields here are
// not aligned: the first 32-bit command number starts at offset 2.
void Put16(std::vector<uint8_t>& data, int16_t value) {
    uint8_t b[2];
    std::memcpy(b, &value, 2);
    data.insert(data.end(), b, b + 2);
}

void Put32(std::vector<uint8_t>& data, int32_t value) {
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    data.insert(data.end(), b, b + 4);
}

// Host-order resources, as the resource manager hands them out.
std::vector<uint8_t> KeyResource(const std::vector<std::tuple<int32_t, uint8_t, uint8_t>>& entries,
                                 int16_t count = -1) {
    std::vector<uint8_t> data;
    // With the default of -1 the header tells the true number of entries. Any count from 0 up is
    // written as given, which lets a test claim 30000 entries over the data of two.
    Put16(data, count >= 0 ? count : int16_t(entries.size()));
    for (const auto& [command, key, flags] : entries) {
        // An entry takes 6 bytes: four of command number, one of key, one of flags.
        Put32(data, command);
        data.push_back(key);
        data.push_back(flags);
    }
    return data;
}

std::vector<uint8_t> CommandResource(const std::vector<std::pair<int32_t, std::string>>& entries) {
    std::vector<uint8_t> data;
    Put16(data, int16_t(entries.size()));
    for (const auto& [command, title] : entries) {
        Put32(data, command);
        // The title is a Pascal string in a fixed field of 32 bytes, padded with zeros. With the
        // length byte in front, at most 31 characters fit, and callers must keep to that. An entry
        // is thus 4 + 32 = 36 bytes.
        uint8_t text[32] = {};
        text[0] = uint8_t(title.size());
        std::memcpy(text + 1, title.data(), title.size());
        data.insert(data.end(), text, text + 32);
    }
    return data;
}

std::string Title(Command* command) {
    char text[256];
    command->title->GetCString(text, sizeof text, kAnsiKind);
    return text;
}

class KeyResources : public ::testing::Test {
protected:
    void SetUp() override {
        TbxResetResources();
        file = new ToolboxResourceFile((folder / "Keys.RSR").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
    }
    void TearDown() override {
        Empty();
        delete file;
        TbxResetResources();
    }
    void Add(uint32_t type, int16_t id, const std::vector<uint8_t>& data, const char* name = nullptr) {
        UnicodeString63 n;
        if (name) n.SetFromAnsiText(name);
        // Removing first lets a test store one id again and again, as the damage campaign does
        // with 300.
        file->RemoveResourceById(type, id);
        ASSERT_EQ(file->AddResource(type, id, name ? &n : nullptr, data.data(), int32_t(data.size())), id);
    }
    // Positions start at 1. The cast is unchecked, so T must be the type made by the loader that
    // last filled the list.
    template <typename T>
    T* Item(int32_t n) {
        return reinterpret_cast<T*>(list.ValueAt(n));
    }
    // The list holds plain pointers, so each object is fetched, unlinked and only then deleted.
    // The list never points at a dead object.
    void Empty() {
        while (list.GetCount() > 0) {
            auto* object = reinterpret_cast<RootObject*>(list.ValueAt(1));
            list.RemoveAt(1, true);
            delete object;
        }
    }

    TempFolder folder;
    ToolboxResourceFile* file = nullptr;
    LinkedList list{-1};
};

TEST_F(KeyResources, EachFlagBitLandsOnItsBindingBit) {
    struct Case {
        // The resource's flag bits are in another order than the binding's: 0x80 becomes 0x01,
        // 0x40 becomes 0x04. 0x10 sets toggles instead of a flag, and 0x01 has no effect on either
        // field.
        uint8_t flag;
        uint8_t modifiers;
        uint8_t extra;
    } cases[] = {{0x80, 0x01, 0}, {0x40, 0x04, 0}, {0x20, 0x10, 0}, {0x10, 0x00, 1},
                 {0x08, 0x02, 0}, {0x04, 0x08, 0}, {0x02, 0x20, 0}, {0x01, 0x00, 0}};
    std::vector<std::tuple<int32_t, uint8_t, uint8_t>> entries;
    // Putting the flag into the command number, such as 100 + 0x80 = 228, ties each loaded binding
    // to its row, so entries in the wrong order would be noticed.
    for (const Case& c : cases) entries.emplace_back(100 + c.flag, 'K', c.flag);
    entries.emplace_back(7, 'S', 0xA8); // Ctrl and Shift, only Ctrl must match
    Add(kKeyBindingResourceType, 128, KeyResource(entries));
    ASSERT_EQ(LoadKeyBindings(&list, file, 128), 1);
    ASSERT_EQ(list.GetCount(), 9);
    for (int32_t n = 1; n <= 8; ++n) {
        KeyBinding* binding = Item<KeyBinding>(n);
        const Case& c = cases[n - 1];
        EXPECT_EQ(binding->commandId, 100 + c.flag);
        EXPECT_EQ(binding->keyCode, 'K');
        EXPECT_EQ(binding->flags, c.modifiers) << int(c.flag);
        EXPECT_EQ(binding->toggles, c.extra) << int(c.flag);
    }
    // 0xA8 is 0x80 + 0x20 + 0x08, which map to 0x01, 0x10 and 0x02, so bits combine without
    // disturbing each other.
    EXPECT_EQ(Item<KeyBinding>(9)->flags, 0x01 | 0x10 | 0x02);
}

TEST_F(KeyResources, AMissingResourceLeavesTheListAndACountPastTheDataReadsWhatIsThere) {
    Add(kKeyBindingResourceType, 128, KeyResource({{1, 'A', 0}}));
    ASSERT_EQ(LoadKeyBindings(&list, file, 128), 1);
    // A missing resource answers 0 and keeps the binding loaded before it.
    EXPECT_EQ(LoadKeyBindings(&list, file, 129), 0);
    EXPECT_EQ(list.GetCount(), 1);
    Add(kKeyBindingResourceType, 130, KeyResource({{1, 'A', 0}, {2, 'B', 0}}, 30000));
    ASSERT_EQ(LoadKeyBindings(&list, file, 130), 1);
    // Two, not three: a successful load replaces what the list held. The claimed 30000 entries end
    // where the data does.
    EXPECT_EQ(list.GetCount(), 2);
}

TEST_F(KeyResources, ACountOfZeroEmptiesTheCommandList) {
    Add(kCommandResourceType, 128, CommandResource({{1, "Open"}, {2, "Close"}}));
    ASSERT_EQ(LoadCommandList(&list, file, 128), 1);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(Title(Item<Command>(2)), "Close");
    // Only the two-byte count of 0. Unlike a missing resource, this is a successful load, so the
    // old commands go.
    Add(kCommandResourceType, 129, CommandResource({}));
    ASSERT_EQ(LoadCommandList(&list, file, 129), 1);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(KeyResources, ANegativeIdLeadsTheGroupOfTheResourceItsTitleNames) {
    // The sign marks a leader and the id is stored positive. "Align" names resource 200, whose two
    // commands become its members. "Nothing" names no resource and leads an empty group.
    Add(kCommandResourceType, 128, CommandResource({{-5, "Nothing"}, {-7, "Align"}, {9, "Last"}}));
    Add(kCommandResourceType, 200, CommandResource({{71, "Left"}, {-72, "Right"}}), "Align");
    ASSERT_EQ(LoadCommandList(&list, file, 128), 1);
    // Members follow their leader directly, giving 5, 7, 71, 72, 9: three entries plus two
    // members.
    ASSERT_EQ(list.GetCount(), 5);
    Command* five = Item<Command>(1);
    EXPECT_EQ(five->GetId(), 5);
    EXPECT_TRUE(five->IsGroupLeader());
    EXPECT_EQ(five->GetGroupMembers()->GetCount(), 0);
    Command* align = Item<Command>(2);
    EXPECT_EQ(align->GetId(), 7);
    EXPECT_EQ(align->GetGroupMembers()->GetCount(), 2);
    Command* right = Item<Command>(4);
    EXPECT_EQ(right->GetId(), 72);
    EXPECT_EQ(right->GetGroupLeader(), align);
    // Inside a group the negative sign of -72 is dropped too, but it makes no leader, so groups do
    // not nest.
    EXPECT_FALSE(right->IsGroupLeader());
    EXPECT_EQ(Title(right), "Right");
    EXPECT_EQ(Item<Command>(5)->GetId(), 9);
}

// Cut and damaged copies of good resources: whatever is read lies inside
// the data, a refused one changes nothing, and nothing is left behind.
TEST_F(KeyResources, CutAndDamagedResourcesReadOnlyWhatLiesInside) {
    std::vector<uint8_t> keys = KeyResource({{1, 'A', 0x80}, {2, 'B', 0x40}, {3, 'C', 0xFF}});
    std::vector<uint8_t> commands = CommandResource({{1, "One"}, {-2, "Two"}, {3, ":9000,2"}});
    // A fixed seed gives the same cuts and damage on each run, so a failing round can be repeated.
    std::mt19937 random(45);
    for (int round = 0; round < 200; ++round) {
        for (bool isKey : {true, false}) {
            std::vector<uint8_t> data = isKey ? keys : commands;
            if (round % 2) {
                // Odd rounds cut the data anywhere from nothing to its full length. Even rounds
                // keep the length and overwrite up to four bytes, possibly the count itself.
                data.resize(size_t(random() % (data.size() + 1)));
            } else {
                for (int k = 0; k < 4 && !data.empty(); ++k) data[random() % data.size()] = uint8_t(random());
            }
            if (round % 5 == 0 && data.size() >= 2) { // a count near the limit
                int16_t huge = 32767;
                std::memcpy(data.data(), &huge, 2);
            }
            uint32_t type = isKey ? kKeyBindingResourceType : kCommandResourceType;
            Add(type, 300, data);
            int32_t entrySize = isKey ? 6 : 36;
            // Whole entries after the two-byte count. The full key resource is 2 + 3 * 6 = 20
            // bytes and fits 3; cut to 19 bytes it fits 2.
            int32_t fit = data.size() >= 2 ? int32_t((data.size() - 2) / size_t(entrySize)) : 0;
            int32_t loaded = isKey ? LoadKeyBindings(&list, file, 300) : LoadCommandList(&list, file, 300);
            // Even data cut to nothing counts as loaded, since the resource exists. Only a missing
            // id answers 0.
            ASSERT_EQ(loaded, 1);
            // The bound is checked for keys only, as a command list can also grow by the members
            // of a group.
            if (isKey) {
                EXPECT_LE(list.GetCount(), fit) << round;
            }
            Empty();
        }
    }
    EXPECT_EQ(LoadKeyBindings(&list, file, 301), 0);
    EXPECT_EQ(list.GetCount(), 0);
}

} // namespace
