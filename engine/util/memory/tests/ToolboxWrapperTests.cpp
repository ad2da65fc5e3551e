#include "engine/forms/dialogs/EventResponder.h"
#include "engine/tools/debugger/MethodRef.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/ToolboxWrappers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Scrap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(ToolboxWrappers, TransliterationNeedsADoubleByteScript) {
    Handle source = TbxNewHandle(3), destination = TbxNewHandle(2);
    std::memcpy(TbxDeref(source), "abc", 3);
    std::memcpy(TbxDeref(destination), "zz", 2);
    EXPECT_EQ(TransliterateTextChecked(source, destination, -32768, 1, 0), -2500);
    EXPECT_EQ(TbxGetHandleSize(destination), 2);
    EXPECT_EQ(std::memcmp(TbxDeref(destination), "zz", 2), 0);
    EXPECT_EQ(TransliterateTextChecked(source, destination, -32768, 1, -1), 0);
    EXPECT_EQ(std::memcmp(TbxDeref(destination), "ABC", 3), 0);
    TbxDisposeHandle(source);
    TbxDisposeHandle(destination);
}

TEST(ToolboxWrappers, ScrapChangesAreNoticed) {
    const FourCharCode text = MakeFourCharCode("TEXT");
    PutScrapData(5, text, "hello");
    RememberScrapCount();
    EXPECT_FALSE(HasScrapChanged());
    EXPECT_TRUE(ScrapHasType(text));
    EXPECT_EQ(ScrapDataLength(text), 5);
    Handle h = TbxNewHandle(0);
    EXPECT_EQ(GetScrapData(h, text), 5);
    EXPECT_EQ(std::memcmp(TbxDeref(h), "hello", 5), 0);
    TbxDisposeHandle(h);
    TbxPutScrap(3, MakeFourCharCode("PICT"), "abc"); // another program
    EXPECT_TRUE(HasScrapChanged());
    ClearScrap();
    EXPECT_LT(ScrapDataLength(text), 0);
    EXPECT_FALSE(ScrapHasType(text));
}

// A text edit record with the given line starts (nLines + 1 of them).
struct Record {
    std::vector<uint8_t> block;
    Handle text;
    Record(const char* chars, std::vector<int16_t> starts) {
        int16_t length = int16_t(std::strlen(chars));
        text = TbxNewHandle(length);
        std::memcpy(TbxDeref(text), chars, size_t(length));
        block.resize(sizeof(TERec) + starts.size() * 2);
        TERec* r = te();
        r->teLength = length;
        r->hText = text;
        r->nLines = int16_t(starts.size() - 1);
        std::memcpy(r->lineStarts, starts.data(), starts.size() * 2);
    }
    ~Record() { TbxDisposeHandle(text); }
    TERec* te() { return reinterpret_cast<TERec*>(block.data()); }
};

TEST(ToolboxWrappers, LineBoundariesFromLineStartsOrReturns) {
    Record laidOut("one\rtwo\rthree", {0, 4, 8, 13});
    EXPECT_EQ(TextLineBoundary(5, 0, laidOut.te()), 4);
    EXPECT_EQ(TextLineBoundary(5, 1, laidOut.te()), 8);
    EXPECT_EQ(TextLineBoundary(0, 0, laidOut.te()), 0);
    EXPECT_EQ(TextLineBoundary(10, 1, laidOut.te()), 8) << "the end of the last line is its start";

    Record unusable("one\rtwo\rthree", {212, 20549, 0, 0});
    EXPECT_EQ(TextLineBoundary(5, 0, unusable.te()), 4);
    EXPECT_EQ(TextLineBoundary(5, 1, unusable.te()), 8);
    EXPECT_EQ(TextLineBoundary(2, 0, unusable.te()), 0);
    EXPECT_EQ(TextLineBoundary(10, 1, unusable.te()), 8) << "no return after: the start";
    EXPECT_EQ(TextLineBoundary(500, 0, unusable.te()), 8) << "the position is cut to the length";
}

TEST(ToolboxWrappers, RegistryKeepsKeysBehindClearedEntries) {
    ResetUtilState();
    int first = 1, second = 2, third = 3;
    RegisterObjectForKey(10, &first);
    RegisterObjectForKey(20, &second);
    RegisterObjectForKey(10, nullptr);
    EXPECT_EQ(FindRegisteredObject(10), nullptr);
    EXPECT_EQ(FindRegisteredObject(20), &second) << "a cleared entry is not the end of the table";
    RegisterObjectForKey(30, &third);
    EXPECT_EQ(FindRegisteredObject(30), &third);
    RegisterObjectForKey(20, &first);
    EXPECT_EQ(FindRegisteredObject(20), &first);
    ResetUtilState();
}

TEST(ToolboxWrappers, PortSaverAndRecordedCalls) {
    GrafPtr start;
    TbxGetPort(&start);
    GrafPort other{};
    TbxClearPresentationLog();
    { PortSaver same(start); }
    EXPECT_TRUE(TbxPresentationLog().empty());
    {
        PortSaver saver(&other);
        GrafPtr now;
        TbxGetPort(&now);
        EXPECT_EQ(now, &other);
    }
    GrafPtr after;
    TbxGetPort(&after);
    EXPECT_EQ(after, start);
    Rect r{1, 2, 3, 4};
    InvertRectangle(&r);
    EXPECT_EQ(TbxPresentationLog().back(), "InvertRect 1 2 3 4");

    Handle source = TbxNewHandle(3), destination = TbxNewHandle(1);
    std::memcpy(TbxDeref(source), "abc", 3);
    CopyHandleContents(source, destination);
    EXPECT_EQ(TbxPresentationLog().back().rfind("PreparePrintRecord", 0), 0u);
    EXPECT_EQ(std::memcmp(TbxDeref(destination), "abc", 3), 0);
    EXPECT_EQ(DisposeHandleGetError(source), 0);
    TbxDisposeHandle(destination);
}

TEST(ToolboxWrappers, DefaultResponderAndMethodRef) {
    EventResponder responder;
    EXPECT_FALSE(responder.HandleClick(1, 2, 3, 4));
    EXPECT_FALSE(responder.HandleKey(1, 2, 3, 4));
    EXPECT_TRUE(TrueCallback());
    MethodRef a(1, 2), b(1, 2), c(1, 3);
    EXPECT_EQ(a.GetDefaultNumber(), 871);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(a.Equals(c));
}

} // namespace
