// Editing text objects: the 32760-character limit, field references kept
// whole, the height that follows the text, scaling and the style query.
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/TextObjects.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Worlds.h"

#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int32_t P = 1024;

class TextEditing : public ::testing::Test {
protected:
    void SetUp() override {
        TbxGetGWorld(&savedPort_, &savedDevice_);
        const Rect bounds{0, 0, 200, 300};
        TbxNewGWorld(&world_, 32, &bounds);
        TbxSetGWorld(world_, 0);
        area = NewArea();
    }
    void TearDown() override {
        DisposeDrawingObject(area.get(), &text);
        TbxSetGWorld(savedPort_, savedDevice_);
        TbxDisposeGWorld(world_);
    }
    void Make(const std::string& content) {
        text = NewTestTextObject(area.get(), content.c_str(), UnitsRect{-10 * P, 10 * P, -60 * P, 200 * P});
    }
    TERec* R() const { return reinterpret_cast<TERec*>(TbxDeref(TextObjectRecord(text))); }
    std::string Content() const {
        return std::string(reinterpret_cast<const char*>(TbxDeref(R()->hText)), size_t(R()->teLength));
    }
    void Select(int start, int end) { SetTextSelectionInPort(area.get(), false, int16_t(start), int16_t(end), TextObjectRecord(text)); }
    // A reference on characters start .. start + length - 1 (from 1).
    void AddReference(int16_t start, int16_t length) {
        Handle entry = NewChartHandle(kRefTexts);
        std::memcpy(TbxDeref(entry) + kRefStart, &start, 2);
        std::memcpy(TbxDeref(entry) + kRefLength, &length, 2);
        Handle list = 0;
        ASSERT_EQ(NewObjectList(0, &list), noErr);
        ASSERT_EQ(AppendObjectToList(entry, list), noErr);
        ObjectPut<int32_t>(text, kTextFieldRefs, int32_t(list));
    }
    int16_t RefStart() const {
        int16_t v;
        std::memcpy(&v, TbxDeref(GetFieldReference(text, 1)) + kRefStart, 2);
        return v;
    }
    std::unique_ptr<ChartArea> area;
    Handle text = 0;

private:
    GWorldPtr world_ = nullptr, savedPort_ = nullptr;
    GDHandle savedDevice_ = 0;
};

TEST_F(TextEditing, TheLimitBeepsAtTheFirstCharacterPast32760) {
    Make(std::string(size_t(kMaxTextObjectLength), 'a'));
    const int beeps = TbxSysBeepCount();
    Select(kMaxTextObjectLength, kMaxTextObjectLength);
    TypeTextKey(area.get(), text, 'b');
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1);
    EXPECT_EQ(R()->teLength, kMaxTextObjectLength);
    Select(100, 110);
    EXPECT_TRUE(PrepareTextReplace(area.get(), text, 10)) << "10 for 10";
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1);
}

TEST_F(TextEditing, ReferencesStayWholeMoveWithInsertsAndGoWhenCut) {
    Make("Sum: 12345 units today");
    AddReference(5, 5); // characters 5 to 9: " 1234"
    // Inserting 3 characters in front moves the reference by 3.
    Select(1, 1);
    ASSERT_TRUE(PrepareTextReplace(area.get(), text, 3));
    InsertText(area.get(), false, "abc", 3, TextObjectRecord(text));
    EXPECT_EQ(RefStart(), 8);
    // Typing inside the text after it does not move it.
    Select(20, 20);
    TypeTextKey(area.get(), text, 'z');
    EXPECT_EQ(RefStart(), 8);
    // Selecting characters 10 to 15 (inside the reference to past it) and
    // typing replaces characters 8 to 15 and removes the reference.
    const std::string before = Content();
    Select(9, 15);
    TypeTextKey(area.get(), text, 'X');
    EXPECT_EQ(Content(), before.substr(0, 7) + "X" + before.substr(15));
    EXPECT_EQ(FieldReferenceCount(text), 0);
    EXPECT_EQ(ObjectGet<int32_t>(text, kTextFieldRefs), 0) << "an emptied list goes";
}

TEST_F(TextEditing, BackspaceAfterAReferenceDeletesAllOfIt) {
    Make("Total 9999 kg");
    AddReference(7, 4); // "9999"
    Select(10, 10);
    DeleteTextKey(area.get(), text);
    EXPECT_EQ(Content(), "Total  kg");
    EXPECT_EQ(FieldReferenceCount(text), 0);
}

TEST_F(TextEditing, HeightFollowsTheTextUnlessFixedAndScalingKeepsTheFont) {
    Make("one two three four five six seven eight nine ten eleven twelve");
    LayoutTextObject(area.get(), text);
    const UnitsRect grown = GetObjectRect(text);
    EXPECT_EQ(grown.top, -10 * P) << "the top stays";
    const int32_t height = grown.top - grown.bottom;
    EXPECT_GT(height, 12 * P);
    // Fixed height: the height stays whatever the text.
    SetObjectFlags(text, uint16_t(ObjectFlags(text) | kObjectFixedHeight));
    UnitsRect fixed = grown;
    fixed.bottom = fixed.top - 5 * P;
    SetObjectRect(text, fixed);
    LayoutTextObject(area.get(), text);
    EXPECT_EQ(GetObjectRect(text).bottom, fixed.bottom);
    SetObjectFlags(text, uint16_t(ObjectFlags(text) & ~kObjectFixedHeight));
    // Twice as wide: fewer lines, the same font size.
    TextObjectStyle style;
    GetTextObjectStyle(area.get(), &style, text);
    const int16_t size = style.size;
    ScaleTextObject(area.get(), 10 * P, -10 * P, 0x20000, 0x10000, text);
    const UnitsRect scaled = GetObjectRect(text);
    EXPECT_EQ(scaled.right - scaled.left, 2 * (grown.right - grown.left));
    EXPECT_LT(scaled.top - scaled.bottom, height);
    GetTextObjectStyle(area.get(), &style, text);
    EXPECT_EQ(style.size, size);
    // A selection of two sizes reports -1, the face that all share.
    Select(0, 3);
    ::TextStyle big{0, 0, 0, 18, {0, 0, 0}};
    TbxTESetStyle(kTEDoSize, &big, false, TextObjectRecord(text));
    GetTextObjectStyle(area.get(), &style, text);
    EXPECT_EQ(style.size, -1);
    EXPECT_EQ(style.face, 0);
}

} // namespace
