/*
 * Converts posted text into typed values and builds a linked name-value list, then checks the
 * resulting bytes. Convert sets the type, and the width for type 24, before the text goes in; At
 * reads fields from the payload by byte offset. Values that hold a handle are released with
 * DisposeValue after reading.
 */
#include "engine/web/WebValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/Values.h"
#include "engine/web/tests/WebFixture.h"
#include "platform/toolbox/Memory.h"

namespace {

using WebValueTest = WebTest;

// Copies the bytes because a field may lie at an offset unaligned for its type, such as the handle
// at offset 2.
template <typename T>
T At(const TypedValue& v, int offset) {
    T x;
    std::memcpy(&x, v.payload + offset, sizeof x);
    return x;
}

TypedValue Convert(uint8_t type, const std::string& text, int16_t width = 0) {
    TypedValue v{};
    v.type = type;
    if (type == 24) std::memcpy(v.payload, &width, 2);
    EXPECT_TRUE(TextToTypedValue(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), &v));
    return v;
}

TEST_F(WebValueTest, PostedTextBecomesEachTypeOfValue) {
    EXPECT_DOUBLE_EQ(At<double>(Convert(1, "12.5"), 0), 12.5);
    EXPECT_EQ(At<int32_t>(Convert(9, "-12a3"), 0), -123) << "digits accumulate, others are skipped";
    EXPECT_EQ(At<int16_t>(Convert(8, "42"), 0), 42);
    EXPECT_EQ(Convert(6, "1").payload[0], 1);
    EXPECT_EQ(Convert(6, "0").payload[0], 0);
    EXPECT_EQ(At<int32_t>(Convert(11, "01:02:03"), 0), 3723);
    TypedValue date = Convert(4, "3/5/1999");
    EXPECT_EQ(At<int16_t>(date, 4), 1999);
    // The width 3 stays in the first two payload bytes, byte 2 holds the length and the characters
    // start at byte 3; the six letters are cut to "abc".
    TypedValue fixed = Convert(24, "abcdef", 3);
    EXPECT_EQ(At<int16_t>(fixed, 0), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fixed.payload + 3), fixed.payload[2]), "abc");
    TypedValue blob = Convert(30, std::string("a\0b", 3));
    EXPECT_EQ(At<int32_t>(blob, 0), 3);
    EXPECT_EQ(HandleText(At<Handle>(blob, 4)), std::string("a\0b", 3));
    DisposeValue(&blob);
    TypedValue text = Convert(0, std::string(40000, 'x'));
    EXPECT_EQ(text.type, 2) << "any other type becomes text";
    EXPECT_EQ(At<int16_t>(text, 0), 32767);
    EXPECT_EQ(TbxGetHandleSize(At<Handle>(text, 2)), 32767);
    DisposeValue(&text);
}

TEST_F(WebValueTest, NameValueListsGrowAtTheFront) {
    NameValuePair* list = nullptr;
    ASSERT_TRUE(AddNameValuePair(&list, "SERVER_NAME", "QZ"));
    ASSERT_TRUE(AddNameNumber(&list, "CONTENT_LENGTH", -12));
    const uint8_t bytes[] = {'x', 0, 'y'};
    ASSERT_TRUE(AddNameValueBytes(&list, "RAW", bytes, 3));
    Handle h = TextHandle("from a handle");
    ASSERT_TRUE(AddNameHandle(&list, "H", h));
    // The handle is released before the list is read, so the pair must hold its own copy.
    TbxDisposeHandle(h);
    std::string seen;
    for (NameValuePair* p = list; p; p = p->next) seen += HandleText(p->name) + "=" + HandleText(p->value) + ";";
    // The explicit length, 16 + 8 + 19 + 15 = 58, keeps the zero byte in RAW from ending the
    // expected text.
    EXPECT_EQ(seen, std::string("H=from a handle;RAW=x\0y;CONTENT_LENGTH=-12;SERVER_NAME=QZ;", 58));
    DisposeNameValueList(&list);
    EXPECT_EQ(list, nullptr);
}

}  // namespace
