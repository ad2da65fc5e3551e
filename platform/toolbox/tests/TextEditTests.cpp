// The text edit record: its text, lines and selection.
#include "platform/toolbox/TextEdit.h"

#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const TERec* R(TEHandle te) { return TbxDerefAs<TERec>(te); }

std::vector<int16_t> Starts(TEHandle te) { return {R(te)->lineStarts, R(te)->lineStarts + R(te)->nLines + 1}; }

TEST(TextEdit, TextLinesAndSelection) {
    int32_t live = TbxLiveHandleCount();
    const Rect frame{5, 10, 50, 50};
    TEHandle te = TbxTENew(&frame, &frame);
    ASSERT_NE(te, 0u);
    EXPECT_EQ(R(te)->teLength, 0);
    EXPECT_EQ(R(te)->destRect.bottom, 50);

    const std::string text = "If (a)\rb:=1\rEnd if";
    ASSERT_EQ(TbxTESetText(text.data(), int32_t(text.size()), te), noErr);
    EXPECT_EQ(R(te)->teLength, int16_t(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(R(te)->hText)), text.size()), text);
    EXPECT_EQ(Starts(te), (std::vector<int16_t>{0, 7, 12, 18}));
    EXPECT_EQ(R(te)->selStart, 18) << "the end is selected";

    TbxTESetSelect(7, 11, te);
    EXPECT_EQ(R(te)->selStart, 7);
    EXPECT_EQ(R(te)->selEnd, 11);
    TbxTESetSelect(-3, 900, te);
    EXPECT_EQ(R(te)->selStart, 0);
    EXPECT_EQ(R(te)->selEnd, 18) << "kept within the text";
    TbxTESetSelect(12, 4, te);
    EXPECT_EQ(R(te)->selEnd, 12) << "never before the start";

    // No memory for the copy: the record keeps its text.
    TbxFailAllocationsAfter(0);
    EXPECT_NE(TbxTESetText("xy", 2, te), noErr);
    TbxClearAllocationFailures();
    EXPECT_EQ(R(te)->teLength, int16_t(text.size()));
    EXPECT_EQ(Starts(te).size(), 4u);

    ASSERT_EQ(TbxTESetText("", 0, te), noErr);
    EXPECT_EQ(Starts(te), (std::vector<int16_t>{0, 0}));
    TbxTEDispose(te);
    EXPECT_EQ(TbxLiveHandleCount(), live);
}

} // namespace
