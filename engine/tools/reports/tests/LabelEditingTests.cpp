// Editing a label's elements: reordering, framing the selection with
// Command and a digit, duplicates that own their contents, the element
// limit and the arrow keys' smallest size.
#include "engine/tools/reports/LabelsInternal.h"
#include "engine/tools/reports/tests/LabelFiles.h"

#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class LabelEditing : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpLabelPrintSettings();
        TbxResetEnvironment();
        ASSERT_TRUE(NewLabelDocument(true));
    }
    void TearDown() override {
        ResetLabelsForTests();
        TearDownLabelPrintSettings();
    }
    // Elements 1..n are rectangles whose left edge is their number.
    void Rectangles(int n) {
        for (int i = 1; i <= n; ++i) AddSampleRectangle(int16_t(i));
        DeselectAllElements();
    }
    std::vector<int16_t> Order() {
        std::vector<int16_t> lefts;
        for (int16_t i = 1; i <= LabelDocumentPtr()->elementCount; ++i) lefts.push_back(LabelElementsPtr()[i].rect.left);
        return lefts;
    }
    void Select(std::initializer_list<int16_t> which) {
        DeselectAllElements();
        for (int16_t i : which) LabelElementsPtr()[i].selected = 1;
    }
};

TEST_F(LabelEditing, ReorderingKeepsTheSelectedElementsInTheirOrder) {
    Rectangles(5);
    Select({3, 5});
    SendToBack();
    EXPECT_EQ(Order(), (std::vector<int16_t>{3, 5, 1, 2, 4}));
    BringToFront();
    EXPECT_EQ(Order(), (std::vector<int16_t>{1, 2, 4, 3, 5}));
    Select({1});
    MoveForward();
    EXPECT_EQ(Order(), (std::vector<int16_t>{2, 1, 4, 3, 5}));
    MoveBackward();
    EXPECT_EQ(Order(), (std::vector<int16_t>{1, 2, 4, 3, 5}));
    SelectAllElements();
    SendToBack();
    EXPECT_EQ(Order(), (std::vector<int16_t>{1, 2, 4, 3, 5})) << "everything selected: nothing to reorder";
}

TEST_F(LabelEditing, CommandAndADigitFramesTheSelectionBehindIt) {
    AddSampleRectangle(0);
    LabelElementsPtr()[1].rect = Rect{10, 10, 20, 30};
    AddSampleRectangle(0);
    LabelElementsPtr()[2].rect = Rect{40, 50, 60, 90};
    AddSampleRectangle(0);
    LabelElementsPtr()[3].rect = Rect{0, 0, 5, 5};
    Select({2, 3});
    LabelElementsPtr()[1].selected = 1;
    LabelElementsPtr()[3].selected = 0;
    ApplyLabelKey('3', 0x100);
    ASSERT_EQ(LabelDocumentPtr()->elementCount, 4);
    const LabelElement& frame = LabelElementsPtr()[1];
    EXPECT_EQ(frame.kind, kLabelRectangle);
    EXPECT_EQ(frame.rect.top, 7);
    EXPECT_EQ(frame.rect.left, 7);
    EXPECT_EQ(frame.rect.bottom, 63);
    EXPECT_EQ(frame.rect.right, 93);
    EXPECT_EQ(frame.selected, 1);
    EXPECT_EQ(LabelElementsPtr()[2].selected + LabelElementsPtr()[3].selected + LabelElementsPtr()[4].selected, 0);
}

TEST_F(LabelEditing, ADuplicateKeepsItsOwnContentsAfterItsSourceIsDeleted) {
    MakeSampleLabelElements();
    Select({1, 2, 3});
    DuplicateElements();
    ASSERT_EQ(LabelDocumentPtr()->elementCount, 7);
    EXPECT_EQ(LabelElementsPtr()[5].rect.left, LabelElementsPtr()[1].rect.left + 10);
    EXPECT_EQ(LabelElementsPtr()[1].selected, 0);
    EXPECT_EQ(LabelElementsPtr()[5].selected, 1);
    Select({1, 2, 3});
    DeleteSelectedElements();
    ASSERT_EQ(LabelDocumentPtr()->elementCount, 4);
    const LabelElement* e = LabelElementsPtr();
    EXPECT_EQ(ElementText(e[2]), "Dear customer");
    ASSERT_NE(e[3].fieldList, 0u);
    EXPECT_EQ(TbxDerefAs<int16_t>(e[3].fieldList)[3], -2);
    ASSERT_NE(e[4].picture, 0u);
    EXPECT_EQ(TbxGetHandleSize(e[4].picture), 14);
}

TEST_F(LabelEditing, TheLimitAndTheSmallestSizeAreRefusedWithTheirBeeps) {
    Rectangles(500);
    EXPECT_EQ(AddShapeElement(kLabelOval, Rect{0, 0, 10, 10}, 0), 0);
    EXPECT_EQ(TbxSysBeepDurations(), std::vector<int16_t>{10});
    Select({1});
    DuplicateElements();
    EXPECT_EQ(LabelDocumentPtr()->elementCount, 500) << "a duplicate past 500 does nothing";
    EXPECT_EQ(TbxSysBeepDurations().size(), 1u);
    // Element 1 is 10 x 10: Option-left 8 times leaves 2, the ninth beeps.
    for (int i = 0; i < 8; ++i) ApplyLabelKey(28, 0x800);
    EXPECT_EQ(LabelElementsPtr()[1].rect.right - LabelElementsPtr()[1].rect.left, 2);
    ApplyLabelKey(28, 0x800);
    EXPECT_EQ(LabelElementsPtr()[1].rect.right - LabelElementsPtr()[1].rect.left, 2);
    EXPECT_EQ(TbxSysBeepDurations(), (std::vector<int16_t>{10, 5}));
    ApplyLabelKey(29, 0x100);
    EXPECT_EQ(LabelElementsPtr()[1].rect.left, 11) << "Command moves by 10";
}

} // namespace
