// The byte order of the engine's own resource types: the command syntax
// graphs by their own walk, the described types by their swap descriptions.
#include "engine/util/resources/EngineResourceByteOrder.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Host-order (least significant byte first) pieces of a buffer.
void Put16(Bytes& b, int16_t v) {
    uint8_t raw[2];
    std::memcpy(raw, &v, 2);
    b.insert(b.end(), raw, raw + 2);
}
void Put32(Bytes& b, int32_t v) {
    uint8_t raw[4];
    std::memcpy(raw, &v, 4);
    b.insert(b.end(), raw, raw + 4);
}

Bytes Flip(int16_t direction, const char (&type)[5], Bytes data, uint8_t* known = nullptr) {
    uint8_t k = FlipEngineResourceByteOrder(direction, MakeFourCharCode(type), int32_t(data.size()), data.data());
    if (known) *known = k;
    return data;
}

// The keywords of the description language come from the engine's file.
class EngineResourceByteOrder : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUtilState();
        TbxResetResources();
        ASSERT_GE(TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE), 1);
        // The settings: a count and that many 16-bit entries. A table: a
        // long and a short. No description 53 (for 'QBNX').
        std::string text = "CustEntry 52\rshort\rend\r"
                           "CustSettings 51\rshort count\rarray count CustEntry\rend\r"
                           "Tabs 120\rlong\rshort\rend\r";
        ASSERT_EQ(ParseByteSwapDescriptions(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size())),
                  noErr);
    }
    void TearDown() override {
        TbxResetResources();
        ResetUtilState();
    }
};

// Three commands: two nodes, none, one. Every 16-bit and 32-bit field turns
// round; the bytes of a node stay in place.
TEST_F(EngineResourceByteOrder, SyntaxGraphsTurnRoundFieldByField) {
    Bytes host;
    Put32(host, 3);
    Put32(host, 16), Put32(host, 44), Put32(host, 48);
    Put16(host, 2), Put16(host, 0);
    host.insert(host.end(), {4, 0}), Put16(host, -1), host.insert(host.end(), {0, 0, 1, 0}), Put16(host, 2),
        Put16(host, -1);
    host.insert(host.end(), {1, 0}), Put16(host, 0x0102), host.insert(host.end(), {1, 1, 0, 0}), Put16(host, -1),
        Put16(host, 0x0304);
    Put16(host, 0), Put16(host, 0);
    Put16(host, 1), Put16(host, 0);
    host.insert(host.end(), {11, 0}), Put16(host, 2), host.insert(host.end(), {0, 0, 0, 0}), Put16(host, -1),
        Put16(host, -1);
    ASSERT_EQ(host.size(), 64u);
    const Bytes file = {
        0, 0, 0, 3, 0, 0, 0, 16, 0, 0, 0, 44, 0, 0, 0, 48,                // count, offsets
        0, 2, 0, 0,                                                     // command 1
        4, 0, 0xFF, 0xFF, 0, 0, 1, 0, 0, 2, 0xFF, 0xFF,                 //
        1, 0, 0x01, 0x02, 1, 1, 0, 0, 0xFF, 0xFF, 0x03, 0x04,           //
        0, 0, 0, 0,                                                     // command 2: its head only
        0, 1, 0, 0,                                                     // command 3
        11, 0, 0, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,                //
    };
    uint8_t known = 0;
    EXPECT_EQ(Flip(0, "SYNT", host, &known), file);
    EXPECT_EQ(known, 1);
    EXPECT_EQ(Flip(1, "SYNT", file), host);
}

// A count or node count that claims more than the data holds converts what
// is there and nothing beyond it.
TEST_F(EngineResourceByteOrder, SyntaxWalkStopsAtTheEndOfTheData) {
    const struct {
        Bytes file, host;
    } cases[] = {
        {{0, 0, 0, 9, 0, 0, 0, 40, 0, 0}, {9, 0, 0, 0, 40, 0, 0, 0, 0, 0}},
        {{0, 0, 0, 1, 0, 0, 0, 8, 0, 5, 0, 0, 7, 0, 0, 1}, {1, 0, 0, 0, 8, 0, 0, 0, 5, 0, 0, 0, 7, 0, 0, 1}},
        {{0x80, 0, 0, 0}, {0, 0, 0, 0x80}},
        {{0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Flip(1, "SYNT", c.file), c.host);
        EXPECT_EQ(Flip(0, "SYNT", c.host), c.file);
    }
    uint8_t known = 0;
    EXPECT_EQ(FlipEngineResourceByteOrder(1, MakeFourCharCode("SYNT"), 0, nullptr), 1);
    EXPECT_EQ(Flip(1, "SYNT", {}, &known), Bytes{});
    EXPECT_EQ(known, 1);
}

// Any bytes at all: the walk stays inside them, and the two directions
// visit the same fields, so from file and back gives the bytes again. The
// buffers are mostly small counts, so the walks reach their descriptors.
TEST_F(EngineResourceByteOrder, AnySyntaxDataTurnsRoundInside) {
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 2000; ++round) {
        Bytes file(next() % 120);
        for (uint8_t& b : file) b = uint8_t(next() % 4 == 0 ? next() : next() % 4);
        if (file.size() >= 4 && round % 2) file[0] = file[1] = file[2] = 0, file[3] = uint8_t(next() % 8);
        Bytes host = Flip(1, "SYNT", file);
        ASSERT_EQ(Flip(0, "SYNT", host), file) << round;
    }
}

TEST_F(EngineResourceByteOrder, DescribedTypesFollowTheirDescriptions) {
    // The settings are written back with the from-file walk: the count is
    // read after its swap, so it reads 512, and the walk goes on over the
    // bytes after the two entries up to the end.
    Bytes settings;
    Put16(settings, 2), Put16(settings, 0x0102), Put16(settings, 0x0304), Put16(settings, 0x0506);
    Bytes fromFile = settings, toFile = settings;
    int32_t walked = 0;
    SwapStructureFromFile(51, fromFile.data(), 0, &walked, int32_t(fromFile.size()));
    SwapStructureToFile(51, toFile.data(), 0, &walked, int32_t(toFile.size()));
    ASSERT_NE(fromFile, toFile) << "the fixture tells the directions apart";
    EXPECT_EQ(Flip(0, "CUST", settings), fromFile);
    EXPECT_EQ(Flip(1, "CUST", settings), fromFile);

    const Bytes table = {0, 0, 1, 2, 0, 3, 9};
    EXPECT_EQ(Flip(1, "TAB#", table), (Bytes{2, 1, 0, 0, 3, 0, 9}));
    EXPECT_EQ(Flip(0, "TAB#", Flip(1, "TAB#", table)), table);

    uint8_t known = 0;
    const Bytes data = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Flip(1, "QBNX", data, &known), data) << "its description is not loaded";
    EXPECT_EQ(known, 1);
    EXPECT_EQ(Flip(0, "PICT", data, &known), data);
    EXPECT_EQ(known, 0) << "not an engine type";
    const struct {
        const char* type;
        int16_t description;
    } table7[] = {{"QBNX", 53}, {"CLAC", 112}, {"CUST", 51}, {"ENQZ", 21}, {"FGS#", 125}, {"FGa#", 137},
                  {"FGb#", 134}, {"FGdl", 129}, {"FGlp", 128}, {"FGls", 126}, {"FGpp", 127}, {"FGps", 123},
                  {"FOCU", 111}, {"Item", 110}, {"SCD#", 118}, {"StyS", 116}, {"TAB#", 120}, {"SYNT", 0},
                  {"PICT", 0}};
    for (const auto& entry : table7) {
        char type[5];
        std::memcpy(type, entry.type, 5);
        EXPECT_EQ(EngineResourceSwapDescription(MakeFourCharCode(type)), entry.description) << entry.type;
    }
}

// The descriptions the engine's file ships: each described type turns to
// file order and back to the same bytes, its counts read in host order; a
// type whose description is not shipped stays as it is.
class ShippedDescriptions : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUtilState();
        TbxResetResources();
        ASSERT_GE(TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE), 1);
        Handle swaps = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
        ASSERT_NE(swaps, 0u);
        ASSERT_EQ(ParseByteSwapDescriptions(TbxDeref(swaps), TbxGetHandleSize(swaps)), noErr);
    }
    void TearDown() override {
        DisposeByteSwapDescriptions();
        TbxResetResources();
        ResetUtilState();
    }
};

TEST_F(ShippedDescriptions, DescribedTypesTurnRound) {
    Bytes bundle;
    Put16(bundle, 2);
    Put32(bundle, 0x01020304), Put16(bundle, 0x0506), Put16(bundle, 0x0708);
    Put32(bundle, 0x11121314), Put16(bundle, 0x1516), Put16(bundle, 0x1718);
    Bytes tabs;
    Put16(tabs, 1);
    Bytes label(64, 0);
    label[0] = 3, label[1] = 'O', label[2] = 'n', label[3] = 'e';
    tabs.insert(tabs.end(), label.begin(), label.end());
    Put16(tabs, 0x0102);
    Bytes settings;
    for (int i = 0; i < 20; ++i) Put16(settings, int16_t(0x0100 + i));
    Put32(settings, 0x01020304), Put32(settings, 0x05060708);
    for (int i = 0; i < 7; ++i) Put16(settings, int16_t(0x0A00 + i));
    const struct {
        const char* type;
        Bytes host, file;
    } cases[] = {
        {"QBNX", bundle, {0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}},
        {"TAB#", tabs, {}},
    };
    for (const auto& c : cases) {
        char type[5];
        std::memcpy(type, c.type, 5);
        const Bytes file = Flip(0, type, c.host);
        if (!c.file.empty()) {
            EXPECT_EQ(file, c.file) << c.type;
        }
        EXPECT_NE(file, c.host) << c.type;
        EXPECT_EQ(Flip(1, type, file), c.host) << c.type;
    }
    const Bytes tabsInFile = Flip(0, "TAB#", tabs);
    EXPECT_EQ(Bytes(tabsInFile.begin() + 2, tabsInFile.begin() + 66), label) << "the label stays";
    // The settings: both directions take the from-file walk, which for
    // words and longs is its own inverse.
    const Bytes turned = Flip(0, "CUST", settings);
    EXPECT_EQ(turned[0], 0x01);
    EXPECT_EQ(turned[1], 0x00);
    EXPECT_EQ(turned[40], 0x01) << "the longs, most significant byte first";
    EXPECT_EQ(turned[43], 0x04);
    EXPECT_EQ(turned[turned.size() - 2], 0x0A) << "words to the end";
    EXPECT_EQ(Flip(1, "CUST", turned), settings);
    // The header of a serialised list.
    Bytes header(32, 0);
    Put32(header, 140);
    header.push_back(0xFF), header.push_back(1);
    Put16(header, 18);
    Put32(header, 0);
    Bytes file = header;
    int32_t walked = 0;
    EXPECT_EQ(SwapStructureToFile(131, file.data(), 0, &walked, int32_t(file.size())), 0);
    EXPECT_EQ(walked, 44);
    EXPECT_EQ(file[35], 140);
    EXPECT_EQ(file[36], 0xFF);
    EXPECT_EQ(file[39], 18);
    SwapStructureFromFile(131, file.data(), 0, &walked, int32_t(file.size()));
    EXPECT_EQ(file, header);
    // Types whose layout is not shipped, and pictures, stay as they are.
    const Bytes data = {1, 2, 3, 4, 5, 6};
    for (const char* type : {"StyS", "FGps", "Item", "PICT"}) {
        char t[5];
        std::memcpy(t, type, 5);
        EXPECT_EQ(Flip(0, t, data), data) << type;
    }
}

} // namespace
