// The clipboard functions and the list of pasteable types, over the scrap.
#include "framework/foundation/Clipboard.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/ClipboardTypeList.h"
#include "platform/toolbox/Scrap.h"

#include <gtest/gtest.h>

namespace {

// The scrap is shared by the whole program, so it is emptied before and after each test.
class Clipboard : public ::testing::Test {
protected:
    void SetUp() override { TbxResetScrap(); }
    void TearDown() override { TbxResetScrap(); }
};

TEST_F(Clipboard, TextInAndOut) {
    UnicodeString31 text;
    text.SetFromAnsiText("caf\xe9");
    MacString15 mac;
    mac.CopyFrom(&text);
    ASSERT_TRUE(CopyTextToClipboard(&mac));
    EXPECT_TRUE(IsOnClipboard(kClipboardText));
    EXPECT_FALSE(IsOnClipboard(kClipboardPicture));
    // Four characters take one byte each, the accented one included.
    EXPECT_EQ(GetClipboardSize(kClipboardText), 4);
    StringObject* back = ReadClipboardText();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->CompareString(&text, 1), 0);
    delete back;
    ClearClipboard();
    EXPECT_FALSE(IsOnClipboard(kClipboardText));
    // A type that is absent gives a negative size, which tells it apart from present but empty
    // data of size 0.
    EXPECT_LT(GetClipboardSize(kClipboardPicture), 0);
}

TEST_F(Clipboard, EmptyTextReadsAsNothing) {
    // Zero bytes still put the type on the clipboard, yet all three ways of reading it report
    // nothing.
    ASSERT_TRUE(WriteClipboardOfType(kClipboardText, "", 0));
    EXPECT_EQ(GetClipboardSize(kClipboardText), 0);
    EXPECT_EQ(ReadClipboardText(), nullptr);
    UnicodeString15 s;
    EXPECT_FALSE(ReadClipboardTextInto(&s));
    EXPECT_EQ(ReadClipboardOfType(kClipboardText), 0u);
}

TEST_F(Clipboard, TypeListCountsRegistrationsAndAvailability) {
    ClipboardTypeList list;
    WriteClipboardOfType(kClipboardText, "hi", 2);
    EXPECT_EQ(list.Refresh(), 1);
    // Positions count from 1, and one past the last available type gives 0.
    EXPECT_EQ(list.GetAvailableType(1), kClipboardText);
    EXPECT_EQ(list.GetAvailableType(2), 0u);

    list.Register(kClipboardPicture);
    // One Register and one Unregister cancel out, so the picture type is still listed afterwards.
    list.Unregister(kClipboardPicture);
    WriteClipboardOfType(kClipboardPicture, "pict", 4);
    EXPECT_EQ(list.Refresh(), 2);
    EXPECT_EQ(list.GetAvailableType(2), kClipboardPicture);
    EXPECT_EQ(list.GetAvailableType(3), 0u);

    // This one has no matching Register and takes the type off the list, although its data is
    // still on the clipboard. Removing an unknown type changes nothing.
    list.Unregister(kClipboardPicture);
    list.Unregister(MakeFourCharCode("NONE"));
    EXPECT_EQ(list.Refresh(), 1);
    EXPECT_EQ(list.GetAvailableType(2), 0u);
}

} // namespace
