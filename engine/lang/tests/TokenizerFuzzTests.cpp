// Drives the tokenizer's and the detokenizer's fuzz targets with the corpus,
// its truncations and deterministic mutations, and random bytes; and holds
// the round trip of the corpus itself.
#include "engine/services/TextTables.h"
#include "engine/lang/tests/TokenizerFuzz.h"

#include "engine/core/Errors.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/toolbox/Memory.h"

#include <string>
#include <vector>

namespace {

class TokenizerFuzz : public EngineText {
protected:
    void SetUp() override {
        EngineText::SetUp();
        LoadTextTables();
        StartTokenizerFuzz();
    }
    void TearDown() override {
        EndTokenizerFuzz();
        ResetErrorReporting();
        EngineText::TearDown();
    }
    static Handle Code(const std::string& text) {
        Handle code = TbxNewHandleClear(kNewCodeSize);
        Handle h = TbxNewHandle(int32_t(text.size()));
        std::memcpy(TbxDeref(h), text.data(), text.size());
        TokenizeFormula(TokenizerFuzzDefinition(), code, h, int32_t(text.size()), 0);
        TbxDisposeHandle(h);
        return code;
    }
    static std::string Text(Handle code) {
        Handle text = 0;
        DetokenizeCode(TokenizerFuzzDefinition(), code, &text, -1, nullptr, nullptr);
        std::string s(reinterpret_cast<char*>(TbxDeref(text)), size_t(TbxGetHandleSize(text)));
        TbxDisposeHandle(text);
        return s;
    }
};

// Every line of the corpus shows as text that reads back as the very same
// tokens, and resolves every name it should.
TEST_F(TokenizerFuzz, TheCorpusReadsBackAsTheSameTokens) {
    for (const std::string& text : TokenizerCorpus()) {
        Handle first = Code(text);
        std::vector<uint8_t> before(TbxDeref(first), TbxDeref(first) + TbxGetHandleSize(first));
        std::string shown = Text(first);
        Handle second = Code(shown);
        std::vector<uint8_t> after(TbxDeref(second), TbxDeref(second) + TbxGetHandleSize(second));
        EXPECT_EQ(before, after) << text << " shown as " << shown;
        EXPECT_EQ(ValidateTokens(TokenizerFuzzDefinition(), first), 0) << text;
        TbxDisposeHandle(first);
        TbxDisposeHandle(second);
    }
}

// Code made in a handle that held other bytes is byte for byte the code made
// in a cleared one: the bytes kept past the tokens are stored with the code,
// so none of them may be left as the handle's memory had them.
TEST_F(TokenizerFuzz, TheCodeDoesNotDependOnWhatTheHandleHeld) {
    for (const std::string& text : TokenizerCorpus()) {
        Handle fresh = Code(text);
        Handle used = TbxNewHandle(1024);
        std::memset(TbxDeref(used), 0xA5, 1024);
        std::memset(TbxDeref(used), 0, kCodeHeaderSize);
        Handle h = TbxNewHandle(int32_t(text.size()));
        std::memcpy(TbxDeref(h), text.data(), text.size());
        TokenizeFormula(TokenizerFuzzDefinition(), used, h, int32_t(text.size()), 0);
        TbxDisposeHandle(h);
        EXPECT_EQ(std::vector<uint8_t>(TbxDeref(fresh), TbxDeref(fresh) + TbxGetHandleSize(fresh)),
                  std::vector<uint8_t>(TbxDeref(used), TbxDeref(used) + TbxGetHandleSize(used)))
            << text;
        TbxDisposeHandle(fresh);
        TbxDisposeHandle(used);
    }
}

TEST_F(TokenizerFuzz, AnyTextTokenizesValidlyAndReadsBack) {
    int32_t handles = TbxLiveHandleCount();
    std::vector<FuzzSeed> seeds;
    for (const std::string& text : TokenizerCorpus()) seeds.push_back({FuzzBytes(text.begin(), text.end()), {}});
    FuzzCounts counts = RunFuzzCampaign(FuzzTokenizer, seeds, 40, 1500, 20261213);
    // Both outcomes must be common, or the mutations miss the resolution.
    EXPECT_GT(counts.accepted, 2000);
    EXPECT_GT(counts.refused, 500);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

// The seeds are the corpus's code, with the size fields the header count
// and each token's length byte (or level count).
TEST_F(TokenizerFuzz, AnyBytesDetokenizeWithinTheHandle) {
    int32_t handles = TbxLiveHandleCount();
    std::vector<FuzzSeed> seeds;
    for (const std::string& text : TokenizerCorpus()) {
        Handle code = Code(text);
        int32_t count = CodeByteCount(code);
        for (uint8_t flags : {0, 1}) {
            FuzzSeed seed{{flags, 3}, {}};
            const uint8_t* bytes = TbxDeref(code);
            if (flags & 1) {
                seed.bytes.insert(seed.bytes.end(), bytes, bytes + kCodeHeaderSize);
                seed.sizeFields.push_back(2 + kCodeCountOffset);
            }
            size_t body = seed.bytes.size();
            seed.bytes.insert(seed.bytes.end(), bytes + kCodeHeaderSize, bytes + kCodeHeaderSize + count);
            int32_t position = 0, start = 0;
            CodeToken token;
            for (uint8_t kind; (kind = ReadToken(code, &token, &position)) != kEndToken; start = position) {
                const uint8_t* r = bytes + kCodeHeaderSize + start;
                if (kind == kConstantToken && r[2] == kStringConstant) seed.sizeFields.push_back(body + start + 4);
                if (kind == kCommentToken || kind == kUnresolvedToken) seed.sizeFields.push_back(body + start + 4);
                if (kind == kFieldToken) seed.sizeFields.push_back(body + start + 6);
                if (kind == kVariableToken || kind == kLocalToken || kind == kInterprocessToken ||
                    kind == kMethodToken || kind == kRoutineToken || kind == kNamedConstantToken)
                    seed.sizeFields.push_back(body + start + 2);
            }
            seeds.push_back(seed);
        }
        TbxDisposeHandle(code);
    }
    for (const FuzzSeed& seed : seeds) EXPECT_EQ(FuzzDetokenizer(seed.bytes.data(), seed.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FuzzDetokenizer, seeds, 60, 2000, 20261214);
    EXPECT_GT(counts.accepted, 2000);
    EXPECT_GT(counts.refused, 2000);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

} // namespace
