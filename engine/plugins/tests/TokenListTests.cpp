// Tokenised code a plug-in hands over in the file byte order: 162 turns it
// to the machine's order, 83 and 84 run it after turning it, and lists that
// are cut, mutated or of the older layout are refused untouched or read by
// that layout.
#include "engine/core/Variables.h"
#include "engine/lang/tests/MethodTextFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "engine/plugins/tests/PluginTokenListFuzz.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/tests/FuzzInputs.h"
#include "framework/foundation/PluginInterface.h"
#include "engine/core/Values.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Turns formulas into token lists with selector 82, puts them in file order and checks what 162
// makes of them and what 83 runs. Tests hold lists as plain byte vectors and make a handle just
// for a call, so whole lists can be compared before and after. The swap descriptions are loaded
// before each test and disposed of after it, together with the variables of process 1. Tests that
// tokenise or run code do so inside that process, and read a formula's effect back from the
// variable vSum.
class TokenLists : public MethodTextTest {
protected:
    void SetUp() override {
        MethodTextTest::SetUp();
        // The engine's stored descriptions, read as at start-up.
        ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
        ASSERT_NE(GetSwapDescription(31), nullptr);
    }
    void TearDown() override {
        RunInTestProcess(1, [] {
            Handle* table;
            int16_t* count;
            GetProcessVariableTable(&table, &count);
            DisposeVariableTable(table, count);
        });
        ResetVariableState();
        DisposeByteSwapDescriptions();
        MethodTextTest::TearDown();
    }
    static int16_t Call(int16_t selector, EngineCallbackBlock* block) {
        PluginCallback(selector, block);
        return block->result;
    }
    // A zeroed block holds no handle until a test sets one; the last check on refused lists passes
    // it as it is.
    static EngineCallbackBlock Block() {
        EngineCallbackBlock block;
        std::memset(&block, 0, sizeof block);
        return block;
    }
    static Handle HandleOf(const Bytes& bytes) {
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        return h;
    }
    static Bytes BytesOf(Handle h) { return Bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)); }
    // The plug-in token list 82 makes of a formula, as bytes.
    static Bytes ListOf(const char* formula) {
        // The text handle holds the characters alone, without a closing zero. Both it and the list
        // that 82 returns are disposed of here; a formula that gives no list comes back as an
        // empty vector.
        Handle text = TbxNewHandle(int32_t(std::strlen(formula)));
        std::memcpy(TbxDeref(text), formula, std::strlen(formula));
        EngineCallbackBlock block = Block();
        block.handle.SetHandle(text);
        Call(82, &block);
        TbxDisposeHandle(text);
        Handle list = block.long1.GetHandle();
        if (!list) return {};
        Bytes bytes = BytesOf(list);
        TbxDisposeHandle(list);
        return bytes;
    }
    static Bytes FileOrder(Bytes bytes) {
        // A failed turn is recorded as a test failure but the bytes are still returned, so lists
        // meant to be malformed beyond walking call TokenListToFileOrder directly instead.
        EXPECT_TRUE(TokenListToFileOrder(bytes.data(), bytes.size()));
        return bytes;
    }
    // The result of 162 on the bytes, and the bytes after.
    static int16_t Convert(Bytes* bytes) {
        // The bytes are read back whatever the result, so after a refusal the caller can compare
        // them with what it passed in.
        Handle h = HandleOf(*bytes);
        EngineCallbackBlock block = Block();
        block.handle.SetHandle(h);
        int16_t result = Call(162, &block);
        *bytes = BytesOf(h);
        TbxDisposeHandle(h);
        return result;
    }
    static double RealVariable(const char* name) {
        // Holds a length byte and up to 31 characters, so longer names do not fit.
        uint8_t designator[32] = {uint8_t(std::strlen(name))};
        std::memcpy(designator + 1, name, designator[0]);
        TypedValue value{};
        FetchVariable(designator, &value);
        double x = 0;
        // A variable of another type reads as 0, so an expected 0 does not by itself show that an
        // assignment ran.
        if (value.type == kRealValue) std::memcpy(&x, value.payload, 8);
        return x;
    }
};

TEST_F(TokenLists, ListsInTheFileOrderTurnToTheMachinesOrderAndRun) {
    RunInTestProcess(1, [] {
        const Bytes host = ListOf("vSum:=vSum+3*2");
        // The plug-in header takes 32 bytes and the code header 16, so a list longer than 48 has
        // at least some token data. In the lambda a failed ASSERT leaves just the lambda.
        ASSERT_GT(host.size(), 48u);
        const Bytes file = FileOrder(host);
        uint32_t mark;
        std::memcpy(&mark, file.data(), 4);
        EXPECT_EQ(mark, kTokenListMarkSwapped);

        Bytes turned = file;
        EXPECT_EQ(Convert(&turned), 0);
        EXPECT_EQ(turned, host);
        // Bare code, without the plug-in header, turns the same way.
        Bytes bare(host.begin() + 32, host.end());
        Bytes bareFile = FileOrder(bare);
        EXPECT_NE(bareFile, bare);
        EXPECT_EQ(Convert(&bareFile), 0);
        EXPECT_EQ(bareFile, bare);

        // 83 on a list headed by the swapped mark turns it and runs it.
        const Bytes zero = FileOrder(ListOf("vSum:=0"));
        // Running vSum:=0 first gives the sum a known start, so the next list yields (0 + 3) * 2 =
        // 6.
        Handle list = HandleOf(zero);
        EngineCallbackBlock first = Block();
        first.handle.SetHandle(list);
        EXPECT_EQ(Call(83, &first), 0);
        TbxDisposeHandle(list);
        list = HandleOf(file);
        EngineCallbackBlock block = Block();
        block.handle.SetHandle(list);
        EXPECT_EQ(Call(83, &block), 0);
        EXPECT_EQ(RealVariable("vSum"), 6);
        EXPECT_EQ(BytesOf(list), host) << "the caller's list is left in the machine's order";
        EXPECT_EQ(Call(83, &block), 0) << "and runs again as it is";
        EXPECT_EQ(RealVariable("vSum"), 18) << "(6 + 3) * 2: operators apply left to right";
        TbxDisposeHandle(list);
    });
}

TEST_F(TokenLists, RefusedListsAreLeftAsTheyCame) {
    RunInTestProcess(1, [] {
        const Bytes host = ListOf("vSum:=1");
        struct Case {
            const char* what;
            Bytes file;
            int16_t result;
        };
        Bytes old = host;
        const uint32_t version = 1615;
        // The version sits at byte 4 of the plug-in header and is written in machine order, before
        // the whole list is turned.
        std::memcpy(old.data() + 4, &version, 4);
        Bytes unknown = host;
        // Byte 48, just past both headers, is the kind of the first token.
        unknown[32 + 16] = 200;
        Bytes cut = FileOrder(host);
        // 40 bytes keep the 32 of the plug-in header and 8 of the code header's 16.
        cut.resize(40);
        Bytes overCount = host;
        const uint16_t count = 4000;
        // The code's byte count is at offset 2 of the code header, byte 34 of the list; 4000
        // reaches far past the end of this short formula.
        std::memcpy(overCount.data() + 32 + 2, &count, 2);
        std::vector<Case> cases = {
            {"version below 1616", FileOrder(old), -50},
            {"a token of no known kind", {}, -50},
            {"cut inside the code header", cut, -50},
            {"a count past the data", {}, -50},
        };
        // These two lists may not walk to their end, so the turn's result is ignored and whatever
        // bytes it leaves are the input.
        cases[1].file = unknown;
        TokenListToFileOrder(cases[1].file.data(), cases[1].file.size());
        cases[3].file = overCount;
        TokenListToFileOrder(cases[3].file.data(), cases[3].file.size());
        for (const Case& c : cases) {
            Bytes bytes = c.file;
            // Convert disposes of its own handle, so an unchanged count means that 162 left none
            // behind when refusing.
            const int32_t handles = TbxLiveHandleCount();
            EXPECT_EQ(Convert(&bytes), c.result) << c.what;
            EXPECT_EQ(bytes, c.file) << c.what;
            EXPECT_EQ(TbxLiveHandleCount(), handles) << c.what;
            // 83 refuses it too, and runs nothing.
            Handle list = HandleOf(c.file);
            EngineCallbackBlock block = Block();
            block.handle.SetHandle(list);
            EXPECT_EQ(Call(83, &block), c.result) << c.what;
            TbxDisposeHandle(list);
        }
        EXPECT_EQ(RealVariable("vSum"), 0);
        EngineCallbackBlock block = Block();
        // With no handle in the block the result is -109, apart from the -50 of a malformed list.
        EXPECT_EQ(Call(162, &block), -109);
    });
}

// A bare list of the older layout: an 18-byte method token and a long
// constant, most significant byte first. The current layout's walk meets a
// kind it does not know inside the method token, so the list is read again
// by the older layout.
TEST_F(TokenLists, OlderLayoutListsTurnByTheirOwnSizes) {
    Bytes method = {kMethodToken, 0, 3, 'F', 'o', 'o', kReservedToken, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes constant = {kConstantToken, 0, kLongConstant, 0, 0x00, 0x01, 0x02, 0x03};
    Bytes tokens = method;
    tokens.insert(tokens.end(), constant.begin(), constant.end());
    tokens.insert(tokens.end(), {kEndToken, 0});
    // A 16-byte code header whose count at offset 2 is written high byte first: 18 for the method
    // token, 8 for the constant and 2 for the end token make 28, which fits the low byte.
    Bytes file = {0, 0, 0, uint8_t(tokens.size()), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    file.insert(file.end(), tokens.begin(), tokens.end());
    Bytes bytes = file;
    ASSERT_EQ(Convert(&bytes), 0);
    Handle code = HandleOf(bytes);
    EXPECT_EQ(CodeByteCount(code), int32_t(tokens.size()));
    CodeToken token;
    int32_t position = 0;
    EXPECT_EQ(ReadOldLayoutToken(code, &token, &position), kMethodToken);
    EXPECT_EQ(position, 18);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(token.name + 1), token.name[0]), "Foo");
    EXPECT_EQ(ReadOldLayoutToken(code, &token, &position), kConstantToken);
    // The constant's bytes 00 01 02 03 came high byte first, so they read as 0x00010203 once
    // turned.
    EXPECT_EQ(token.constant.integer, 0x00010203);
    TbxDisposeHandle(code);

    // A named constant did not exist in that layout.
    Bytes named = file;
    // Byte 34, past the 16-byte header and the 18-byte method token, is the constant token's kind.
    named[16 + 18] = kNamedConstantToken;
    Bytes again = named;
    EXPECT_EQ(Convert(&again), -50);
    EXPECT_EQ(again, named);
}

TEST_F(TokenLists, FuzzedListsAreRefusedUntouchedOrConvertBack) {
    RunInTestProcess(1, [] {
        std::vector<FuzzSeed> seeds;
        for (const char* formula : {"vSum:=vSum+3*2", "ALERT(\"x\"+String(12.5))", "$n:=!2024-01-31!+?10:00:00?",
                                    "If (vSum>1)\rvSum:=0\rEnd if"}) {
            Bytes list = ListOf(formula);
            if (list.empty()) continue;
            // Each formula gives four seeds, with a leading byte of 0 or 1 and with or without the
            // 32-byte plug-in header. That leading byte is why the size field offsets below are
            // all one higher.
            for (uint8_t turn : {0, 1}) {
                for (bool bare : {false, true}) {
                    FuzzSeed seed;
                    seed.bytes = {turn};
                    seed.bytes.insert(seed.bytes.end(), list.begin() + (bare ? 32 : 0), list.end());
                    // The version, the code's byte count.
                    seed.sizeFields = bare ? std::vector<size_t>{1 + 2} : std::vector<size_t>{1 + 4, 1 + 32 + 2};
                    seeds.push_back(seed);
                }
            }
        }
        // Formulas that gave no list were skipped; eight seeds means at least two of the four were
        // tokenised.
        ASSERT_GE(seeds.size(), 8u);
        FuzzCounts counts = RunFuzzCampaign(PluginTokenListFuzzInput, seeds, 30, 200, 162);
        // Both outcomes must be common, as a campaign that refused or accepted nearly everything
        // would exercise just one side of the rule.
        EXPECT_GT(counts.accepted, 100);
        EXPECT_GT(counts.refused, 100);
    });
}

} // namespace
