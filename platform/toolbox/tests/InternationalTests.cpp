/*
 * Checks the text routines on Macintosh character codes: comparing, changing case, searching a
 * handle, and telling the bytes of two-byte characters apart. Strings come in two forms, a pointer
 * with a separate length or a Pascal string whose first byte is its length, and each call must get
 * the form it takes. The international settings are shared state, so the test that changes them
 * resets them at its end.
 */
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Gives the order as 0, 1 or -1. The lengths go along as 16-bit counts, so the strings need no
// terminator but must stay within 32767 bytes.
int16_t Order(const std::string& a, const std::string& b) {
    return TbxIUMagIDString(a.data(), b.data(), int16_t(a.size()), int16_t(b.size()));
}

TEST(International, OrderingIgnoresCaseAndMarks) {
    EXPECT_EQ(Order("abc", "abc"), 0);
    EXPECT_EQ(Order("abc", "ABC"), 0);
    // The literal is split because a hex escape takes in every hex digit after it, and b is one.
    EXPECT_EQ(Order("\x8A" "b", "Ab"), 0) << "a with diaeresis";
    EXPECT_EQ(Order("abd", "abc"), 1);
    // A string that is the beginning of the other sorts before it.
    EXPECT_EQ(Order("ab", "abc"), -1);
    EXPECT_EQ(Order("\xBE", "\xAE"), 0) << "ae ligature in both cases";
    EXPECT_EQ(TbxIUMagString("abc", "ABC", 3, 3), 0);
    EXPECT_NE(TbxIUMagString("abc", "abd", 3, 3), 0);
    EXPECT_EQ(TbxIUEqualString(reinterpret_cast<const uint8_t*>("\2ab"), reinterpret_cast<const uint8_t*>("\2AB")), 0);
}

TEST(International, UpperCaseModes) {
    uint8_t s[] = "\4a\x8E" "z1";
    uint8_t t[sizeof s];
    std::memcpy(t, s, sizeof s);
    // Mode 0 drops the mark as well as the case, so 0x8E becomes a plain E; mode 1 keeps it and
    // gives 0x83. Both work in place and take the length from the first byte, which the checks
    // skip.
    TbxUprText(s, 0);
    TbxUprText(t, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 1), 4), "AEZ1");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 1), 4), "A\x83Z1");
    char text[] = "\x96x";
    TbxStripUpperText(text, 2);
    EXPECT_EQ(std::string(text), "NX");
    char kept[] = "\x96x";
    TbxUppercaseText(kept, 2);
    EXPECT_EQ(std::string(kept), "\x84X");
}

TEST(International, MungerSearchesOnly) {
    Handle h = TbxNewHandle(6);
    std::memcpy(TbxDeref(h), "abcabc", 6);
    // With a null replacement the handle is only searched. The result counts from the start of the
    // block, not from the starting offset: from 2 the match is at 4. No match gives a negative
    // number.
    EXPECT_EQ(TbxMunger(h, 0, "bc", 2, nullptr, 0), 1);
    EXPECT_EQ(TbxMunger(h, 2, "bc", 2, nullptr, 0), 4);
    EXPECT_LT(TbxMunger(h, 5, "bc", 2, nullptr, 0), 0);
    EXPECT_EQ(std::memcmp(TbxDeref(h), "abcabc", 6), 0);
    TbxDisposeHandle(h);
}

TEST(International, ByteTypesFollowTheScript) {
    const char text[] = "a\x82\x60" "b";
    // The same byte is tested before and after the script changes: under the first script it is a
    // character of its own.
    EXPECT_EQ(TbxCharacterByteType(text, 1, -2), 0);
    InternationalSettings japanese{'.', 2, '/', 2, 0, 1};
    TbxSetInternationalSettings(japanese);
    EXPECT_EQ(TbxCharacterByteType(text, 0, -2), 0);
    // -1 marks the first byte of a two-byte character, 1 its second, and 0 a character of one
    // byte.
    EXPECT_EQ(TbxCharacterByteType(text, 1, -2), -1);
    EXPECT_EQ(TbxCharacterByteType(text, 2, -2), 1);
    EXPECT_EQ(TbxCharacterByteType(text, 3, -2), 0);
    EXPECT_EQ(TbxGetScriptManagerVariable(4), 2);
    EXPECT_EQ(TbxGetScriptManagerVariable(18), 1);
    uint8_t* intl = TbxDeref(TbxIUGetIntl(0));
    EXPECT_EQ(intl[7], 2);
    EXPECT_EQ(intl[9], '/');

    // Five bytes hold one single-byte and two two-byte characters; each comes out as a one-byte A,
    // so the destination must grow from 0 to 3.
    Handle source = TbxNewHandle(5), destination = TbxNewHandle(0);
    std::memcpy(TbxDeref(source), "a\x82\x60" "\x82\x81", 5);
    ASSERT_EQ(TbxTransliterateText(source, destination, smTransUpper, smMaskAscii | smMaskAscii2), 0);
    ASSERT_EQ(TbxGetHandleSize(destination), 3);
    EXPECT_EQ(std::memcmp(TbxDeref(destination), "AAA", 3), 0);
    TbxDisposeHandle(source);
    TbxDisposeHandle(destination);
    TbxResetInternationalSettings();
    EXPECT_EQ(TbxGetSysJust(), 0);
}

} // namespace

TEST(International, EqualStringHonoursItsTwoFlags) {
    auto P = [](const char* s) { return reinterpret_cast<const uint8_t*>(s); };
    struct Case {
        const char* a;
        const char* b;
        // The flags are independent: with only marksSensitive set, 0x8E still equals its capital
        // 0x83, and with only caseSensitive set it differs from E by case alone.
        bool caseSensitive, marksSensitive, equal;
    } cases[] = {
        {"\4Base", "\4BASE", false, true, true},
        {"\4Base", "\4BASE", true, true, false},
        {"\4Base", "\3Bas", false, false, false},
        {"\1\x8E", "\1e", false, false, true},  // e acute and e
        {"\1\x8E", "\1e", false, true, false},
        {"\1\x8E", "\1\x83", false, true, true}, // e acute and E acute
        {"\1\x8E", "\1E", true, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TbxEqualString(P(c.a), P(c.b), c.caseSensitive, c.marksSensitive), c.equal)
            << c.a + 1 << " " << c.b + 1 << " " << c.caseSensitive << c.marksSensitive;
}
