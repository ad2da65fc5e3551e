/*
 * Runs the web server's text routines on small inputs and compares the bytes that come back:
 * character translation and escaping, URL decoding, searching, reply building, address and hex
 * formatting, opening of URLs. Translate and Decode wrap the handle-based calls so that the tests
 * can work with std::string. Translation depends on the state returned by UseProcess and on the
 * lead byte table, so a test sets the mode, tables and flags before it translates. Several tests
 * work out the expected result with a slower byte-by-byte method.
 */
#include "engine/web/WebText.h"

#include <gtest/gtest.h>


#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/lang/CompiledCode.h"
#include "engine/core/Errors.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/web/tests/WebFixture.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/ShellExecute.h"

namespace {

using WebTextTest = WebTest;

// The size goes along with the bytes, so zero bytes inside the text are translated too. The
// returned handle belongs to the caller and is released once its text is copied out.
std::string Translate(const std::string& text, int16_t mode) {
    Handle h = TranslateToIso(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), mode);
    std::string out = HandleText(h);
    TbxDisposeHandle(h);
    return out;
}

// Decoding leaves the input handle with the caller, so both handles are released here.
std::string Decode(const std::string& text) {
    Handle in = TextHandle(text);
    Handle out = DecodeUrlText(in);
    std::string result = HandleText(out);
    TbxDisposeHandle(in);
    TbxDisposeHandle(out);
    return result;
}

// HTML text gets decimal references and URL text gets percent escapes, both made from the
// translated byte: 0x8E becomes 0xE9, which is 233, so &#233; or %E9. URL text keeps "/" and "?"
// but escapes ":" and "&". Plain mode translates without escaping, so "<" stays.
TEST_F(WebTextTest, TranslationEscapesByMode) {
    struct Case {
        std::string in;
        int16_t mode;
        std::string out;
    } cases[] = {
        {"a b&c", kIsoUrlText, "a%20b%26c"},
        {"<a>", kIsoHtmlText, "&#60;a&#62;"},
        {"x=\"1%\"", kIsoHtmlText, "x&#61;&#34;1&#37;&#34;"},
        {"/p?q:r", kIsoUrlText, "/p?q%3Ar"},
        {"\x7f", kIsoUrlText, "%7F"},
        // The engine's e-acute (0x8E) is ISO-8859-1's 0xE9.
        {"\x8e", kIsoHtmlText, "&#233;"},
        {"\x8e", kIsoUrlText, "%E9"},
        {"\x8e<", kIsoPlain, "\xe9<"},
    };
    for (const Case& c : cases) EXPECT_EQ(Translate(c.in, c.mode), c.out) << c.in << " mode " << c.mode;
}

TEST_F(WebTextTest, ProcessSettingsChooseTablesAndRawCharacters) {
    WebRequestState& web = UseProcess();
    web.RawHighCharacters = 1;
    // Raw: the byte passes untranslated and unescaped in HTML text only.
    EXPECT_EQ(Translate("\x8e", kIsoHtmlText), "\x8e");
    // URL text ignores the raw setting: the byte is still translated to 0xE9 and then escaped.
    EXPECT_EQ(Translate("\x8e", kIsoUrlText), "%E9");
    // Another mode translates through the process's own table.
    web.RawHighCharacters = 0;
    web.CharsetMode = 8;
    // An identity table with one change shows which table was used: "a" comes out as "b", and 0x8E
    // stays 142 and is escaped with that number.
    for (int i = 0; i < 256; ++i) web.ToIsoTable[i] = uint8_t(i);
    web.ToIsoTable[uint8_t('a')] = 'b';
    EXPECT_EQ(Translate("a\x8e", kIsoHtmlText), "b&#142;");
}

// Plain translation both ways against a look-up of every byte: texts of
// every length around the word size with high bytes scattered in runs of
// ASCII, through tables that keep ASCII and one that changes it.
TEST_F(WebTextTest, PlainTranslationMapsEveryByteWhateverTheRunsOfAscii) {
    WebRequestState& web = UseProcess();
    web.CharsetMode = 8;
    // A fixed seed gives the same texts on each run with the same C library, so a failure can be
    // repeated.
    srand(4096);
    for (bool asciiKept : {true, false}) {
        for (int i = 0; i < 256; ++i) {
            // Both tables mirror the high half, since 383 - i and 255 - (i - 128) are equal: 128
            // becomes 255 and 142 becomes 241. No high byte maps to itself, so a skipped one shows
            // up.
            web.ToIsoTable[i] = uint8_t(i < 128 ? i : 383 - i);
            web.FromIsoTable[i] = uint8_t(i < 128 ? i : 255 - (i - 128));
        }
        // The changed letter differs by direction, "a" going out and "b" coming in, so using the
        // wrong table gives a wrong result. It also catches a shortcut that copies ASCII without
        // looking it up.
        if (!asciiKept) web.ToIsoTable[uint8_t('a')] = web.FromIsoTable[uint8_t('b')] = '#';
        for (int length = 0; length < 160; ++length) {
            std::string text(size_t(length), 'a');
            // About one byte in nine is high and the rest are a, b or c, which leaves ASCII runs
            // of varying length between the high bytes.
            for (char& c : text) c = char(rand() % 9 == 0 ? 128 + rand() % 128 : 'a' + rand() % 3);
            std::string there = text, back = text;
            for (char& c : there) c = char(web.ToIsoTable[uint8_t(c)]);
            for (char& c : back) c = char(web.FromIsoTable[uint8_t(c)]);
            ASSERT_EQ(Translate(text, kIsoPlain), there) << "length " << length << " ascii kept " << asciiKept;
            std::string inPlace = text;
            // The in-place form must give the same bytes as the form that returns a new handle.
            PlainToIsoInPlace(reinterpret_cast<uint8_t*>(inPlace.data()), length);
            ASSERT_EQ(inPlace, there) << "in place, length " << length << " ascii kept " << asciiKept;
            Handle h = TextHandle(text);
            Handle from = TranslateFromIso(h);
            ASSERT_EQ(HandleText(from), back) << "length " << length << " ascii kept " << asciiKept;
            TbxDisposeHandle(h);
            TbxDisposeHandle(from);
        }
    }
}

TEST_F(WebTextTest, LeadBytesPassWithTheirSecondByte) {
    WebRequestState& web = UseProcess();
    web.CharsetMode = 1;
    WebLeadBytes()[0x88] = 1;
    EXPECT_EQ(Translate("\x88<", kIsoPlain), "\x88<");
    // In URL text both bytes of the pair are escaped by their own values; neither goes through the
    // table.
    EXPECT_EQ(Translate("\x88<", kIsoUrlText), "%88%3C");
    // In place the pairs pass too, and a lead byte that ends the text is
    // translated like any other.
    for (int i = 0; i < 256; ++i) web.ToIsoTable[i] = uint8_t(i < 128 ? i : 383 - i);
    // In the second text the first 0x8E is translated to 0xF1, 0x88 0x8E passes as a pair, and the
    // last 0x8E is translated again, giving F1 88 8E F1.
    for (const std::string text : {"\x88\x88\x88", "\x8e\x88\x8e\x8e", "a\x88", "\x88\x8e\x88"}) {
        std::string inPlace = text;
        PlainToIsoInPlace(reinterpret_cast<uint8_t*>(inPlace.data()), int32_t(inPlace.size()));
        EXPECT_EQ(inPlace, Translate(text, kIsoPlain));
    }
    // The first two bytes form a pair and the third has no partner, so it is translated: 383 - 136
    // = 247, which is 0xF7.
    EXPECT_EQ(Translate("\x88\x88\x88", kIsoPlain), "\x88\x88\xf7");
    // The "/" after the lead byte is its second byte, not a "/".
    Handle h = TextHandle("\x88/a/");
    // The result is an offset from zero: 0x88 and its "/" take 0 and 1, "a" is 2, and the first
    // real "/" is 3.
    EXPECT_EQ(FindCharInHandle('/', h, 0), 3);
    TbxDisposeHandle(h);
}

// Every byte comes back through the plain tables and through URL encoding
// and decoding.
// The check that lets value tags skip their translation agrees with the
// translation for every byte, under the engine's tables, raw characters, a
// table that changes ASCII and a double-byte set.
TEST_F(WebTextTest, HtmlTextUnchangedOnlyWhereTheTranslationKeepsTheBytes) {
    WebRequestState& web = UseProcess();
    auto check = [](const char* setting) {
        for (int c = 0; c < 256; ++c) {
            // The byte is tried alone and between ASCII characters. Under the double-byte set this
            // matters for 0x88, which has no second byte when alone but pairs with the "9" in the
            // longer text.
            for (const std::string& text : {std::string(1, char(c)), "ab" + std::string(1, char(c)) + "9"}) {
                const bool same = Translate(text, kIsoHtmlText) == text;
                // The answer must match in both directions: a wrong yes would send text that
                // needed translation, and a wrong no would cost a needless one.
                ASSERT_EQ(HtmlTextUnchanged(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size())), same)
                    << setting << " byte " << c;
            }
        }
    };
    check("engine tables");
    web.RawHighCharacters = 1;
    check("raw");
    web.RawHighCharacters = 0;
    web.CharsetMode = 8;
    for (int i = 0; i < 256; ++i) web.ToIsoTable[i] = uint8_t(i);
    // The longer text contains a "b", so with this table it changes whatever the tested byte is.
    web.ToIsoTable[uint8_t('b')] = 'c';
    check("own table");
    // The table that turns "b" into "c" stays in place for this pass; only the mode and the lead
    // byte change.
    web.CharsetMode = 1;
    WebLeadBytes()[0x88] = 1;
    check("double-byte");
    WebLeadBytes()[0x88] = 0;
}

TEST_F(WebTextTest, EveryByteRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    for (int16_t mode : {kIsoPlain, kIsoUrlText}) {
        Handle there = TextHandle(Translate(all, mode));
        // Each mode has its own way back. URL text needs its escapes decoded as well as its
        // characters mapped back, and "%" and "+" must survive although they have a meaning in
        // encoded text.
        Handle back = mode == kIsoPlain ? TranslateFromIso(there) : DecodeUrlTextToMac(there);
        EXPECT_EQ(HandleText(back), all) << mode;
        TbxDisposeHandle(there);
        TbxDisposeHandle(back);
    }
}

TEST_F(WebTextTest, UrlDecodingNeverReadsPastTheText) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"%41%2b+", "A+ "}, {"%4", "%4"}, {"%", "%"}, {"a%zz", "a%zz"}, {"%%41", "%A"}, {"", ""},
    };
    // An escape counts only with two hex digits after it; otherwise the "%" stays and reading goes
    // on at the next character. In "%%41" the first "%" is kept and "%41" becomes "A".
    for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in;
    // The last byte of the text is a "%": nothing after it may be read.
    uint8_t bytes[3] = {'%', '4', '1'};
    // The length given is 2 although the array goes on with "1", so a read past the end would turn
    // the text into "A" instead of leaving "%4".
    Handle h = DecodeUrlTextBytes(bytes, 2);
    EXPECT_EQ(HandleText(h), "%4");
    TbxDisposeHandle(h);
}

TEST_F(WebTextTest, FindTextIgnoresCaseAcrossLargeTexts) {
    // The match starts at 32762 and runs past 32767, so an offset held in a signed 16-bit number
    // would fail here.
    std::string text(32767 - 5, 'x');
    text += "Content-Length: 3";
    Handle h = TextHandle(text);
    EXPECT_EQ(FindTextInHandle("content-length", h), 32762);
    EXPECT_EQ(FindTextInHandle("content-type", h), -1);
    TbxDisposeHandle(h);
}

// The search against a comparison at every place, over texts of few
// characters so that matches, near misses, both cases, starts past the
// text and patterns longer than the text all come up.
TEST_F(WebTextTest, FindTextAgreesWithAPlainSearch) {
    auto plain = [](const std::string& pattern, const std::string& text, int32_t start) {
        // Only A to Z are folded. 0xC1 and 0xE1 are in the alphabet to show that high bytes 32
        // apart do not count as the same letter.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        // A negative start counts as 0, and a start past the last possible place gives -1. An
        // empty pattern matches at the start itself as long as that is not beyond the end of the
        // text.
        for (int32_t i = start < 0 ? 0 : start; i + int32_t(pattern.size()) <= int32_t(text.size()); ++i) {
            size_t k = 0;
            while (k < pattern.size() && lower(text[size_t(i) + k]) == lower(pattern[k])) ++k;
            if (k == pattern.size()) return i;
        }
        return int32_t(-1);
    };
    const char alphabet[] = "aAbB\r\n:-\xC1\xE1";
    srand(139);
    for (int trial = 0; trial < 20000; ++trial) {
        std::string text(size_t(rand() % 24), ' '), pattern(size_t(rand() % 5), ' ');
        for (char& c : text) c = alphabet[rand() % 10];
        for (char& c : pattern) c = alphabet[rand() % 10];
        // Starts run from -3 to 26 while texts have at most 23 characters, so both ends are
        // overrun.
        const int32_t start = rand() % 30 - 3;
        ASSERT_EQ(FindTextInBytes(pattern.c_str(), reinterpret_cast<const uint8_t*>(text.data()),
                                  int32_t(text.size()), start),
                  plain(pattern, text, start))
            << "pattern \"" << pattern << "\" in \"" << text << "\" from " << start;
    }
}

TEST_F(WebTextTest, HandleTextGoesIntoRepliesByKind) {
    struct Case {
        int16_t kind;
        std::string out;
    } cases[] = {
        {kAppendUnchanged, "a<\r\nb\rc"},
        {kAppendHtml, "a&#60;<BR>\r\nb<BR>\r\nc"},
        {kAppendHtmlLines, "a&#60;\r\nb\r\nc"},
        {kAppendUrl, "a<<BR>\r\nb<BR>\r\nc"},
    };
    // CR LF counts as one line break, and a lone CR becomes CR LF in each kind but the unchanged
    // one. The URL kind adds <BR> yet leaves "<" as it is.
    for (const Case& c : cases) {
        GrowableBuffer buffer;
        InitBuffer(&buffer, 0, 1);
        Handle text = TextHandle("a<\r\nb\rc");
        EXPECT_EQ(AppendHandleTextToReply(&buffer, text, c.kind), noErr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(LockBufferData(&buffer)), GetBufferLength(&buffer)), c.out) << c.kind;
        TbxDisposeHandle(text);
        FreeBuffer(&buffer);
    }
}

TEST_F(WebTextTest, SegmentsAddressesAndHexDigits) {
    Handle url = TextHandle("/QZMethod/M/x");
    // Starting at 1 skips the leading "/". Each call moves the position on, so the segments must
    // be taken in order before RestOfUrl returns what is left.
    int32_t position = 1;
    uint8_t segment[256];
    NextUrlSegment(url, &position, segment);
    EXPECT_EQ(PText(segment), "QZMethod");
    NextUrlSegment(url, &position, segment);
    EXPECT_EQ(PText(segment), "M");
    Handle rest = RestOfUrl(url, position);
    EXPECT_EQ(HandleText(rest), "x");
    TbxDisposeHandle(rest);
    TbxDisposeHandle(url);

    uint8_t address[32];
    // The highest byte of the number is printed first: 0x7F is 127.
    FormatIPv4Address(0x7F000001, address);
    EXPECT_EQ(PText(address), "127.0.0.1");
    FormatIPv4Address(0xC0A8FF0A, address);
    EXPECT_EQ(PText(address), "192.168.255.10");
    uint8_t hex[4];
    HexEscapeByte(0xAF, hex);
    EXPECT_EQ(PText(hex), "AF");
    // Either case is accepted: 10 * 16 + 15 = 175. A character that is no hex digit gives -1,
    // which no valid pair can produce.
    EXPECT_EQ(HexDigitValue('a', 'F'), 0xAF);
    EXPECT_EQ(HexDigitValue('g', '0'), -1);
}

TEST_F(WebTextTest, UrlsOpenAsOneArgumentAndHeadlessOnlyRecorded) {
    win32::ClearShellExecuteRequests();
    const char* display = std::getenv("DISPLAY");
    // The value is copied because the pointer from getenv may not stay valid once the variable is
    // removed.
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // The leading 0x1C is the length, 28 characters. The space and the semicolon must arrive
    // inside one argument and not split the address.
    const uint8_t url[] = "\x1chttp://127.0.0.1/a b;touch x";
    EXPECT_TRUE(OpenUrlInBrowser(url));
    ASSERT_EQ(win32::ShellExecuteRequests().size(), 1u);
    EXPECT_EQ(win32::ShellExecuteRequests()[0], "http://127.0.0.1/a b;touch x");
    EXPECT_FALSE(OpenUrlInBrowser(reinterpret_cast<const uint8_t*>("")));
    // Only web, file-transfer and mail addresses, or a document that is no
    // program, are handed on; anything else does nothing and says -43.
    const std::string document = std::filesystem::temp_directory_path() / "qz_open_document.txt";
    std::ofstream(document) << "text";
    // Without execute permission the file counts as a document and not as a program.
    std::filesystem::permissions(document, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const struct {
        std::string url;
        bool opened;
    } cases[] = {
        {"HTTPS://example.com/x", true}, {"ftp://example.com/f", true}, {"mailto://someone@example.com", true},
        {document, true},               {"file:///etc/passwd", false}, {"javascript://alert(1)", false},
        {"/bin/sh", false},             {"/no/such/document", false}, {"xterm -e sh", false},
    };
    for (const auto& c : cases) {
        // Requests and error are reset for each case, so the count and the code checked below come
        // from this call alone.
        win32::ClearShellExecuteRequests();
        LastError = 0;
        uint8_t text[256];
        text[0] = uint8_t(c.url.size());
        std::memcpy(text + 1, c.url.data(), c.url.size());
        EXPECT_EQ(OpenUrlInBrowser(text), c.opened) << c.url;
        EXPECT_EQ(win32::ShellExecuteRequests().size(), c.opened ? 1u : 0u) << c.url;
        EXPECT_EQ(LastError, c.opened ? 0 : -43) << c.url;
    }
    std::filesystem::remove(document);
    if (display) setenv("DISPLAY", saved.c_str(), 1);
    win32::ClearShellExecuteRequests();
}

// A name is decoded only if "0x" or "0X" is followed by exactly ten hex digits, which give five
// bytes. The first of them is ordinary content: 03 stays in the result and is not taken as a
// length. Plain names are cut to 31 characters.
TEST_F(WebTextTest, HexNamesDecodeOnlyInCompiledMode) {
    struct Case {
        int16_t compiled;
        std::string in, out;
    } cases[] = {
        {1, "0x0341424344", "\x03" "ABCD"},
        {1, "0X09a1b2c3d4", "\x09\xA1\xB2\xC3\xD4"},
        {1, "0x41FF", "0x41FF"},                 // not ten digits: a plain name
        {1, "0x034142434445", "0x034142434445"}, // twelve digits: a plain name
        {1, "0x4G41424344", "0x4G41424344"},     // a non-digit: a plain name
        {0, "0x0341424344", "0x0341424344"},
        {1, "plain", "plain"},
        {1, std::string(40, 'n'), std::string(31, 'n')},
    };
    // The mode is a global, so it is saved here and put back after the loop.
    const int16_t saved = CompiledModeWord;
    for (const Case& c : cases) {
        CompiledModeWord = c.compiled;
        uint8_t in[256] = {uint8_t(c.in.size())}, out[256] = {};
        std::memcpy(in + 1, c.in.data(), c.in.size());
        DecodeHexPString(in, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), out[0]), c.out) << c.in;
    }
    CompiledModeWord = saved;
}

TEST_F(WebTextTest, LeadBytesComeFromTheSystemScriptOnlyWhenDoubleByte) {
    // A flag left over from before must be cleared: the fill has to write the whole table even
    // when the script is not double-byte.
    WebLeadBytes()[0x88] = 1;
    gUtil.DoubleByteMode = 0;
    FillWebLeadBytes();
    for (int b = 0; b < 256; ++b) EXPECT_EQ(WebLeadBytes()[b], 0) << b;
}

}  // namespace
