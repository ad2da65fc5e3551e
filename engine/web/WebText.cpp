/*
 * Translates web text between the engine's character set and ISO, escapes it for HTML and URLs,
 * and gives the web code its byte, handle and Pascal string helpers. CurrentTranslation picks the
 * tables and mode for each call from the running process's request state, or the engine's own 'ISO
 * ' tables, which load on first use. TranslateInto then writes the result to a growable buffer,
 * either mapping the bytes in place or emitting them through a ByteRun. The table of double-byte
 * lead bytes is shared by both directions and by the character search, and stays empty until
 * FillWebLeadBytes fills it.
 */
#include "engine/web/WebText.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/lang/CompiledCode.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/web/PageFiles.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/ShellExecute.h"

namespace {

// The 'ISO ' tables once loaded (identity where the resource is missing)
// and the lead bytes of double-byte sets.
struct WebTextState {
    bool isoLoaded = false;
    uint8_t toIso[256];
    uint8_t fromIso[256];
    // Nonzero for a byte that opens a double-byte character. EnsureIsoTables does not fill it;
    // only FillWebLeadBytes does, and it matters only when the process's charset mode is 1 to 3.
    uint8_t leadBytes[256] = {};
    // For the engine's table, which never changes once loaded: the bytes an
    // HTML text translation keeps as they are, without and with raw high
    // characters (HtmlTextUnchanged asks it of every text of a page).
    uint8_t htmlKept[2][256];
};
WebTextState gText;

// Starts from the identity table, so a missing or short resource leaves a table that changes
// nothing. A resource under 256 bytes is ignored whole, never copied in part.
void LoadIsoTable(int16_t id, uint8_t* table) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    Handle h = TbxGetResource(MakeFourCharCode("ISO "), id);
    if (h && TbxGetHandleSize(h) >= 256) std::memcpy(table, TbxDeref(h), 256);
}

bool HtmlEscaped(uint8_t c);

// Whether an HTML text translation through the table gives byte c as it is.
bool HtmlByteKept(const uint8_t* toIso, bool raw, uint8_t c) {
    // The same choice TranslateInto makes for a single byte in HTML mode. The two must change
    // together, or HtmlTextUnchanged would report a text as unchanged that the translation alters.
    const uint8_t byte = c > '~' && raw ? c : toIso[c];
    return byte == c && !(byte > '~' && !raw) && !HtmlEscaped(byte);
}

void EnsureIsoTables() {
    if (gText.isoLoaded) return;
    LoadIsoTable(0, gText.toIso);
    LoadIsoTable(1, gText.fromIso);
    // Needs toIso loaded first, since each answer is computed from it. Row 0 is for escaped high
    // characters, row 1 for raw ones; in row 0 every byte above '~' is marked as changed.
    for (int raw = 0; raw < 2; ++raw)
        for (int c = 0; c < 256; ++c) gText.htmlKept[raw][c] = HtmlByteKept(gText.toIso, raw != 0, uint8_t(c));
    // Set last, once the tables and the kept rows are complete; ResetWebText clears it, so the
    // next translation loads them again.
    gText.isoLoaded = true;
}

// The translation settings of the running process (defaults without one).
struct Translation {
    int32_t mode = 0;
    bool raw = false;
    // Both pointers are borrowed, from gText or from the running process's request state, so a
    // Translation is meant for one call and not for keeping.
    const uint8_t* toIso = nullptr;
    const uint8_t* fromIso = nullptr;
};

Translation CurrentTranslation() {
    EnsureIsoTables();
    Translation t;
    ProcessRecord* p = CurrentProcessRecord();
    if (p) {
        t.mode = p->webRequest.CharsetMode;
        t.raw = p->webRequest.RawHighCharacters != 0;
    }
    // Mode 0 means the engine's tables, even when a process is running. The raw flag is still
    // taken from the process, so it applies with either set of tables.
    if (t.mode == 0 || !p) {
        t.toIso = gText.toIso;
        t.fromIso = gText.fromIso;
    } else {
        t.toIso = p->webRequest.ToIsoTable;
        t.fromIso = p->webRequest.FromIsoTable;
    }
    return t;
}

bool DoubleByteMode(int32_t mode) { return mode >= 1 && mode <= 3; }

const char kHexDigits[] = "0123456789ABCDEF";

bool HtmlEscaped(uint8_t c) {
    // The bytes written as numeric entities in HTML text. '%' and '=' are among them, so they too
    // come out as "&#37;" and "&#61;".
    return c == '"' || c == '%' || c == '&' || c == '<' || c == '=' || c == '>';
}
// "+" too: decoding reads it as a blank, so left bare it would not survive.
bool UrlEscaped(uint8_t c) {
    return c == ' ' || c == '+' || c == '"' || c == '%' || c == '&' || c == ':' || c == '<' || c == '=' ||
           c == '>' || c >= 127;
}

// Bytes go out through a small buffer of their own: a page is translated a
// byte at a time, and appending each byte to the growing reply on its own
// cost more than the translation.
class ByteRun {
public:
    explicit ByteRun(GrowableBuffer* out) : out_(out) {}
    // The last partial run reaches the buffer only here or in Flush, so the ByteRun must go out of
    // scope before anyone reads the buffer's length or bytes.
    ~ByteRun() { Flush(); }
    // A copy would hold the same pending bytes and append them a second time when destroyed.
    ByteRun(const ByteRun&) = delete;
    ByteRun& operator=(const ByteRun&) = delete;
    void Add(uint8_t byte) {
        if (count_ == sizeof bytes_) Flush();
        bytes_[count_++] = byte;
    }
    void Add(const uint8_t* bytes, int32_t count) {
        for (int32_t i = 0; i < count; ++i) Add(bytes[i]);
    }
    void Flush() {
        if (count_) AppendToBuffer(out_, bytes_, count_);
        count_ = 0;
    }

private:
    GrowableBuffer* out_;
    uint8_t bytes_[1024];
    int32_t count_ = 0;
};

// Writes three bytes, the high digit first and in upper case: 0xE9 becomes "%E9".
void AddPercent(ByteRun* run, uint8_t byte) {
    const uint8_t text[3] = {'%', static_cast<uint8_t>(kHexDigits[byte >> 4]),
                             static_cast<uint8_t>(kHexDigits[byte & 15])};
    run->Add(text, 3);
}

// Writes a decimal entity without leading zeros: '<' is 60 and gives "&#60;", while 105 keeps its
// middle zero as "&#105;". The longest, "&#255;", takes six of the eight bytes.
void AddEntity(ByteRun* run, uint8_t byte) {
    uint8_t text[8];
    int n = 0;
    text[n++] = '&';
    text[n++] = '#';
    if (byte >= 100) text[n++] = static_cast<uint8_t>('0' + byte / 100);
    if (byte >= 10) text[n++] = static_cast<uint8_t>('0' + byte / 10 % 10);
    text[n++] = static_cast<uint8_t>('0' + byte % 10);
    text[n++] = ';';
    run->Add(text, n);
}

// Maps every byte through the table in place. Tables leave ASCII as it is
// almost always, and pages and replies are mostly ASCII: a long text then
// has its runs of ASCII bytes passed over eight at a time.
void MapBytesInPlace(uint8_t* bytes, int32_t length, const uint8_t* table) {
    static const auto identity = [] {
        std::array<uint8_t, 128> low{};
        for (int i = 0; i < 128; ++i) low[size_t(i)] = uint8_t(i);
        return low;
    }();
    int32_t i = 0;
    // The quick path is right only if the table leaves bytes 0 to 127 alone, since the skipped
    // bytes are never looked up. Short texts go straight to the plain loop, where comparing the
    // table would not pay.
    if (length >= 64 && std::memcmp(table, identity.data(), identity.size()) == 0) {
        while (i < length) {
            // Whole pages are plain text: 32 bytes are looked at a time.
            for (uint64_t words[4]; i + 32 <= length; i += 32) {
                // Copied with memcpy because the text need not be aligned for 64-bit reads. A set
                // top bit in any byte of the four words means there is something to translate.
                std::memcpy(words, bytes + i, 32);
                if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) break;
            }
            for (uint64_t word = 0; i + 8 <= length; i += 8) {
                std::memcpy(&word, bytes + i, 8);
                if (word & 0x8080808080808080ull) break;
            }
            if (i >= length) break;
            // Reached when the next eight bytes hold a high byte or fewer than eight remain. One
            // byte is mapped and the scan resumes, so ASCII bytes ahead of the high one may pass
            // through the table, which leaves them as they are.
            bytes[i] = table[bytes[i]];
            ++i;
        }
        return;
    }
    for (; i < length; ++i) bytes[i] = table[bytes[i]];
}

void TranslateInto(GrowableBuffer* out, const uint8_t* bytes, int32_t length, int16_t mode) {
    const Translation t = CurrentTranslation();
    const bool doubleByte = DoubleByteMode(t.mode);
    // With double-byte text this path would map the halves of a pair through the table and destroy
    // the character, so those modes take the loop below.
    if (mode == kIsoPlain && !doubleByte) {
        // One byte for one: the bytes go in whole and are translated where
        // they lie.
        const int32_t at = out->length;
        // The offset was noted before the append and the handle is dereferenced only after it,
        // because growing the buffer can move its block.
        if (AppendToBuffer(out, bytes, length) != noErr || !out->handle) return;
        MapBytesInPlace(reinterpret_cast<uint8_t*>(TbxDeref(out->handle)) + at, length, t.toIso);
        return;
    }
    ByteRun run(out);
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t c = bytes[i];
        // A pair is copied untranslated, or written as two percent escapes in a URL. A lead byte
        // that ends the text has no partner and is treated as a single byte.
        if (doubleByte && gText.leadBytes[c] && i + 1 < length) {
            if (mode == kIsoUrlText) {
                AddPercent(&run, c);
                AddPercent(&run, bytes[i + 1]);
            } else {
                run.Add(bytes + i, 2);
            }
            ++i;
            continue;
        }
        uint8_t byte = t.toIso[c];
        // Raw high characters skip the table altogether in HTML text; the plain and URL modes
        // still translate them.
        if (mode == kIsoHtmlText && c > '~' && t.raw) byte = c;
        if (mode == kIsoHtmlText) {
            // The test is on the translated byte, so a character the table turns into '<' or '&'
            // is escaped as well.
            if ((byte > '~' && !t.raw) || HtmlEscaped(byte)) AddEntity(&run, byte);
            else run.Add(byte);
        } else if (mode == kIsoUrlText) {
            if (UrlEscaped(byte)) AddPercent(&run, byte);
            else run.Add(byte);
        } else {
            run.Add(byte);
        }
    }
}

// A buffer's bytes as a handle of their own (null on a memory error).
Handle TakeBuffer(GrowableBuffer* buffer) {
    // On an error the partial text is freed rather than returned, so a caller gets a complete text
    // or null. Otherwise the trimmed handle belongs to the caller.
    if (buffer->error || !buffer->handle) {
        FreeBuffer(buffer);
        return 0;
    }
    return TrimBuffer(buffer);
}

Handle TranslateHandle(Handle text, int16_t mode) {
    if (!text) return 0;
    // Locked because a pointer into the text is used while the result is allocated and grown.
    TbxLockHandle(text);
    Handle result = TranslateToIso(reinterpret_cast<const uint8_t*>(TbxDeref(text)),
                                   TbxGetHandleSize(text), mode);
    TbxUnlockHandle(text);
    return result;
}

uint8_t LowerAscii(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

}  // namespace

Handle TranslateToIso(const uint8_t* bytes, int32_t length, int16_t mode) {
    // The block starts at the text's own size (what a plain translation
    // gives) and grows by the usual steps when escapes need more: value
    // tags and headers are short, and a first step of 4 KB cut back at the
    // end cost more than their translation.
    GrowableBuffer out;
    Handle h = NewHandleChecked(length > 0 ? length : 0);
    if (!h) return 0;
    InitBufferWithLength(&out, 0, h, 0);
    TranslateInto(&out, bytes, length, mode);
    return TakeBuffer(&out);
}

bool HtmlTextUnchanged(const uint8_t* bytes, int32_t length) {
    const Translation t = CurrentTranslation();
    // The engine's table is in use only in mode 0 or without a process, so no double-byte pairs
    // can occur and the precomputed row answers with one lookup a byte.
    if (t.toIso == gText.toIso) {
        const uint8_t* kept = gText.htmlKept[t.raw ? 1 : 0];
        for (int32_t i = 0; i < length; ++i)
            if (!kept[bytes[i]]) return false;
        return true;
    }
    const bool doubleByte = DoubleByteMode(t.mode);
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t c = bytes[i];
        if (doubleByte && gText.leadBytes[c] && i + 1 < length) {
            ++i;  // the pair passes as it is
            continue;
        }
        if (!HtmlByteKept(t.toIso, t.raw, c)) return false;
    }
    return true;
}

Handle TranslateFromIso(Handle text) {
    if (!text) return 0;
    // TbxHandToHand replaces the handle in result with a copy, so the caller's text stays
    // untouched and the copy is the caller's to dispose of. Double-byte modes return that copy
    // untranslated.
    Handle result = text;
    if (TbxHandToHand(&result) != noErr) return 0;
    const Translation t = CurrentTranslation();
    if (DoubleByteMode(t.mode)) return result;
    MapBytesInPlace(reinterpret_cast<uint8_t*>(TbxDeref(result)), TbxGetHandleSize(result), t.fromIso);
    return result;
}

Handle UrlEscapeHandle(Handle text) { return TranslateHandle(text, kIsoUrlText); }
Handle TranslateHandleToIso(Handle text) { return TranslateHandle(text, kIsoPlain); }
Handle HtmlEscapeHandle(Handle text) { return TranslateHandle(text, kIsoHtmlText); }
Handle HtmlEscape(const uint8_t* bytes, int32_t length) { return TranslateToIso(bytes, length, kIsoHtmlText); }
Handle PlainToIso(const uint8_t* bytes, int32_t length) { return TranslateToIso(bytes, length, kIsoPlain); }

void PlainToIsoInPlace(uint8_t* bytes, int32_t length) {
    const Translation t = CurrentTranslation();
    if (!DoubleByteMode(t.mode)) {
        MapBytesInPlace(bytes, length, t.toIso);
        return;
    }
    // The length cannot change here: pairs are stepped over and single bytes are mapped one for
    // one. A lone lead byte at the end is mapped like a single byte.
    for (int32_t i = 0; i < length; ++i) {
        if (gText.leadBytes[bytes[i]] && i + 1 < length) ++i;
        else bytes[i] = t.toIso[bytes[i]];
    }
}

// Takes digits in either case, so '4' and 'a' give 4 * 16 + 10 = 74. A character that is no hex
// digit makes the whole result -1, which no valid pair can give.
int16_t HexDigitValue(uint8_t high, uint8_t low) {
    auto digit = [](uint8_t c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    const int h = digit(high), l = digit(low);
    if (h < 0 || l < 0) return -1;
    return static_cast<int16_t>(h * 16 + l);
}

void HexEscapeByte(uint8_t byte, uint8_t* out) {
    // The result is a Pascal string of two digits, so out needs three bytes.
    out[0] = 2;
    out[1] = static_cast<uint8_t>(kHexDigits[byte >> 4]);
    out[2] = static_cast<uint8_t>(kHexDigits[byte & 15]);
}

Handle DecodeUrlTextBytes(const uint8_t* bytes, int32_t length) {
    // Decoding never lengthens a text, so the input's length is enough room and the handle is cut
    // back at the end: "a%20b+c" goes from 7 bytes to 5.
    Handle result = TbxNewHandle(length);
    if (!result) return 0;
    uint8_t* out = reinterpret_cast<uint8_t*>(TbxDeref(result));
    int32_t n = 0;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t c = bytes[i];
        int16_t value = -1;
        // An escape counts only when both digits lie inside the text; a cut or malformed one such
        // as "%4" or "%zz" keeps its '%' as a plain character. Decoded bytes are not read again,
        // so "%2B" gives '+' and "%252F" gives "%2F".
        if (c == '%' && i + 2 < length) value = HexDigitValue(bytes[i + 1], bytes[i + 2]);
        if (c == '+') {
            out[n++] = ' ';
        } else if (value >= 0) {
            out[n++] = static_cast<uint8_t>(value);
            i += 2;
        } else {
            out[n++] = c;
        }
    }
    TbxSetHandleSize(result, n);
    return result;
}

Handle DecodeUrlText(Handle text) {
    if (!text) return 0;
    TbxLockHandle(text);
    Handle result = DecodeUrlTextBytes(reinterpret_cast<const uint8_t*>(TbxDeref(text)), TbxGetHandleSize(text));
    TbxUnlockHandle(text);
    return result;
}

Handle DecodeUrlTextToMac(Handle text) {
    Handle decoded = DecodeUrlText(text);
    if (!decoded) return 0;
    // The escapes stand for bytes of the ISO text, so they must be undone before the table is
    // applied. The intermediate handle is disposed of whether or not the translation succeeded.
    Handle result = TranslateFromIso(decoded);
    TbxDisposeHandle(decoded);
    return result;
}

OSErr AppendBytesToTextBuffer(GrowableBuffer* buffer, const uint8_t* bytes, int32_t length, int16_t kind) {
    switch (kind) {
    case kAppendHtml:
    case kAppendHtmlHandle:
    case kAppendHtmlLines:
        TranslateInto(buffer, bytes, length, kIsoHtmlText);
        break;
    case kAppendUrl:
        TranslateInto(buffer, bytes, length, kIsoUrlText);
        break;
    case kAppendPlain:
        TranslateInto(buffer, bytes, length, kIsoPlain);
        break;
    default:
        // Kinds not named above go in byte for byte, without translation or escaping.
        AppendToBuffer(buffer, bytes, length);
        break;
    }
    return buffer->error;
}

OSErr AppendToTextBuffer(GrowableBuffer* buffer, const uint8_t* text, int16_t kind) {
    return AppendBytesToTextBuffer(buffer, text + 1, text[0], kind);
}

OSErr AppendCString(GrowableBuffer* buffer, const char* text) {
    return AppendToBuffer(buffer, text, static_cast<int32_t>(std::strlen(text)));
}

OSErr AppendLine(GrowableBuffer* buffer, const char* text) {
    AppendCString(buffer, text);
    return AppendToBuffer(buffer, "\r\n", 2);
}

OSErr AppendCharToTextBuffer(GrowableBuffer* buffer, uint8_t c) { return AppendToBuffer(buffer, &c, 1); }

OSErr AppendHandleTextToReply(GrowableBuffer* buffer, Handle text, int16_t kind) {
    if (!text) return buffer->error;
    TbxLockHandle(text);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(text));
    const int32_t length = TbxGetHandleSize(text);
    if (kind == kAppendUnchanged) {
        // Unchanged text is tested first, so a leading byte of 1 has no special meaning for it.
        AppendToBuffer(buffer, bytes, length);
    } else if (length > 0 && bytes[0] == 1) {
        // A first byte of 1 marks page text: the mark is dropped, and the rest is translated but
        // not escaped, then run through ProcessPageText before it joins the reply.
        Handle plain = PlainToIso(bytes + 1, length - 1);
        if (plain) {
            const int32_t size = TbxGetHandleSize(plain);
            const uint8_t last = size ? reinterpret_cast<uint8_t*>(TbxDeref(plain))[size - 1] : 0;
            // Page text is handed on ending in a line break; an empty text has none either and
            // gets one.
            if (last != '\r' && last != '\n') TbxPtrAndHand("\r", plain, 1);
            ProcessPageText(plain, IncludeContext{});
            // The size is read again because the processing works on this handle and may have
            // changed its length.
            AppendToBuffer(buffer, TbxDeref(plain), TbxGetHandleSize(plain));
            TbxDisposeHandle(plain);
        } else {
            // The failed translation never touched the caller's buffer, so its error has to be set
            // here.
            buffer->error = memFullErr;
        }
    } else {
        const bool escape = kind == kAppendHtml || kind == kAppendHtmlLines;
        int32_t start = 0;
        // Each return becomes a line break in the reply: "a\r\nb" gives "a<BR>", a line end and
        // "b". The test is <= so that a text ending in a return finishes with an empty last line.
        // A line feed counts only right after a return; alone it stays in its line.
        while (start <= length) {
            int32_t end = start;
            while (end < length && bytes[end] != '\r') ++end;
            if (escape) TranslateInto(buffer, bytes + start, end - start, kIsoHtmlText);
            else AppendToBuffer(buffer, bytes + start, end - start);
            if (end >= length) break;
            AppendCString(buffer, kind == kAppendHtmlLines ? "\r\n" : "<BR>\r\n");
            start = end + 1;
            if (start < length && bytes[start] == '\n') ++start;
        }
    }
    TbxUnlockHandle(text);
    return buffer->error;
}

int32_t FindTextInBytes(const char* pattern, const uint8_t* bytes, int32_t length, int32_t start) {
    const int32_t n = static_cast<int32_t>(std::strlen(pattern));
    if (start < 0) start = 0;
    if (n == 0) return start <= length ? start : -1;
    // Also catches a pattern longer than the text, where length - n is negative, so stop below is
    // always past the first candidate.
    if (start > length - n) return -1;
    // Candidates are the places of the first character (in either case),
    // found by a scan for it rather than a comparison at every byte: whole
    // replies and headers come through here.
    const uint8_t first = LowerAscii(static_cast<uint8_t>(pattern[0]));
    const uint8_t other = first >= 'a' && first <= 'z' ? static_cast<uint8_t>(first - 32) : first;
    // One past the last place where the whole pattern still fits: with 10 bytes and a pattern of
    // 3, places 0 to 7 are tried.
    const uint8_t* const stop = bytes + (length - n) + 1;
    for (const uint8_t* at = bytes + start; at < stop; ++at) {
        // The two are equal when the character is no letter; one value is then enough and memchr
        // can find it. Only ASCII letters match in either case.
        if (first == other) {
            at = static_cast<const uint8_t*>(std::memchr(at, first, size_t(stop - at)));
            if (!at) return -1;
        } else {
            while (at < stop && *at != first && *at != other) ++at;
            if (at == stop) return -1;
        }
        if (SameTextNoCase(at + 1, pattern + 1, n - 1)) return static_cast<int32_t>(at - bytes);
    }
    return -1;
}

bool SameTextNoCase(const uint8_t* bytes, const char* text, int32_t n) {
    // Neither length is checked: the caller must know that both texts hold n bytes.
    for (int32_t i = 0; i < n; ++i)
        if (LowerAscii(bytes[i]) != LowerAscii(static_cast<uint8_t>(text[i]))) return false;
    return true;
}

int32_t FindTextInHandle(const char* pattern, Handle text) {
    if (!text) return -1;
    return FindTextInBytes(pattern, reinterpret_cast<const uint8_t*>(TbxDeref(text)), TbxGetHandleSize(text), 0);
}

int32_t FindCharInHandle(uint8_t c, Handle text, int32_t start) {
    if (!text) return -1;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(text));
    const int32_t length = TbxGetHandleSize(text);
    ProcessRecord* p = CurrentProcessRecord();
    const bool doubleByte = p && DoubleByteMode(p->webRequest.CharsetMode);
    for (int32_t i = start < 0 ? 0 : start; i < length; ++i) {
        // Compared before the lead byte test, so the second half of a pair is never taken for c.
        // This holds only if start lies on a character boundary.
        if (bytes[i] == c) return i;
        if (doubleByte && gText.leadBytes[bytes[i]]) ++i;
    }
    return -1;
}

Handle CopyHandleRange(Handle text, int32_t first, int32_t last) {
    if (!text) return 0;
    const int32_t length = TbxGetHandleSize(text);
    // Both ends are inclusive and clamped to the text. A range that ends up empty gives an empty
    // handle, while a null text gives null.
    if (first < 0) first = 0;
    if (last >= length) last = length - 1;
    const int32_t count = last >= first ? last - first + 1 : 0;
    Handle result = TbxNewHandle(count);
    if (result && count) std::memcpy(TbxDeref(result), TbxDeref(text) + first, count);
    return result;
}

void CopyBytesToPString(const uint8_t* bytes, int32_t length, uint8_t* out) {
    if (length < 0) length = 0;
    // Longer text is cut without notice; out must have room for 256 bytes unless the caller limits
    // the length.
    if (length > 255) length = 255;
    out[0] = static_cast<uint8_t>(length);
    if (length) std::memcpy(out + 1, bytes, length);
}

void CopyHandleRangeToPString(Handle text, int32_t first, int32_t last, uint8_t* out) {
    out[0] = 0;
    if (!text) return;
    const int32_t length = TbxGetHandleSize(text);
    if (first < 0) first = 0;
    if (last >= length) last = length - 1;
    if (last >= first) CopyBytesToPString(reinterpret_cast<const uint8_t*>(TbxDeref(text)) + first, last - first + 1, out);
}

void CopyHandleToPString(Handle text, uint8_t* out, int16_t maximum) {
    out[0] = 0;
    if (!text) return;
    int32_t length = TbxGetHandleSize(text);
    if (length > maximum) length = maximum;
    CopyBytesToPString(reinterpret_cast<const uint8_t*>(TbxDeref(text)), length, out);
}

Handle PStringToHandle(const uint8_t* text) {
    Handle h = TbxNewHandle(text[0]);
    if (h && text[0]) std::memcpy(TbxDeref(h), text + 1, text[0]);
    return h;
}

Handle CStringToHandle(const char* text) {
    // A null pointer counts as length 0 and gives an empty handle.
    const int32_t n = CStringLengthWeb(text);
    Handle h = TbxNewHandle(n);
    if (h && n) std::memcpy(TbxDeref(h), text, n);
    return h;
}

int32_t CStringLengthWeb(const char* text) { return text ? static_cast<int32_t>(std::strlen(text)) : 0; }

void NextUrlSegment(Handle url, int32_t* position, uint8_t* out) {
    out[0] = 0;
    if (!url) return;
    const int32_t length = TbxGetHandleSize(url);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(url));
    int32_t start = *position < 0 ? 0 : *position;
    int32_t end = start;
    while (end < length && bytes[end] != '/') ++end;
    // For "/a/b" from position 0 the calls give an empty segment, "a" and "b", with the position
    // at 1, 3 and then 4, the length. A segment over 255 bytes is cut in out, but the position
    // still moves past all of it.
    if (start < length) CopyBytesToPString(bytes + start, end - start, out);
    *position = end < length ? end + 1 : length;
}

Handle RestOfUrl(Handle url, int32_t position) {
    // Nothing left gives null here, not the empty handle CopyHandleRange would return.
    if (!url || position >= TbxGetHandleSize(url)) return 0;
    return CopyHandleRange(url, position, TbxGetHandleSize(url) - 1);
}

void FormatIPv4Address(uint32_t address, uint8_t* out) {
    char text[16];
    int n = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned part = (address >> shift) & 255;
        if (part >= 100) text[n++] = static_cast<char>('0' + part / 100);
        if (part >= 10) text[n++] = static_cast<char>('0' + part / 10 % 10);
        text[n++] = static_cast<char>('0' + part % 10);
        if (shift) text[n++] = '.';
    }
    CopyBytesToPString(reinterpret_cast<const uint8_t*>(text), n, out);
}

bool OpenUrlInBrowser(const uint8_t* url) {
    std::string text(reinterpret_cast<const char*>(url + 1), url[0]);
    // Text from data must not start a program: only web, file-transfer and
    // mail addresses, or an existing document that is not itself a program.
    bool allowed = false;
    const size_t scheme = text.find("://");
    // Text with "://" is judged by its scheme alone, in any letter case. Other text is taken as a
    // path and must name a regular file with none of its execute bits set.
    if (scheme != std::string::npos) {
        std::string name = text.substr(0, scheme);
        for (char& c : name) c = char(LowerAscii(uint8_t(c)));
        allowed = name == "http" || name == "https" || name == "ftp" || name == "mailto";
    } else if (!text.empty()) {
        struct stat info;
        allowed = stat(text.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !(info.st_mode & 0111);
    }
    if (!allowed) {
        LastError = -43;
        return false;
    }
    // ShellExecute reports success with a value above 32; lower values are error codes.
    return win32::ShellExecuteA(nullptr, "open", text.c_str(), nullptr, nullptr, 1) > 32;
}

// Gives the live table, not a copy, so later fills and resets show through the pointer.
uint8_t* WebLeadBytes() { return gText.leadBytes; }

void FillWebLeadBytes() {
    // Cleared before the mode is checked, so a refill outside double-byte mode leaves no old lead
    // bytes behind.
    std::memset(gText.leadBytes, 0, sizeof gText.leadBytes);
    if (!gUtil.DoubleByteMode) return;
    for (int b = 0; b < 256; ++b) {
        const uint8_t pair[2] = {uint8_t(b), 'A'};
        // Each byte is tried with 'A' after it; -1 is the toolbox's answer for the first byte of a
        // double-byte character.
        gText.leadBytes[b] = TbxCharacterByteType(pair, 0, 0) == -1 ? 1 : 0;
    }
}

void DecodeHexPString(const uint8_t* in, uint8_t* out) {
    // A compiled variable's name is five bytes written as "0x" and exactly
    // ten digits; any other text is a plain name, so a longer or shorter
    // "0x" text can never decode into more than a name holds.
    if (CompiledModeWord != 0 && in[0] == 12 && in[1] == '0' && (in[2] == 'x' || in[2] == 'X')) {
        uint8_t bytes[5];
        bool digits = true;
        for (int i = 0; i < 5 && digits; ++i) {
            // Digits start at in[3], after the length byte and "0x", and the last pair is in[11]
            // and in[12]. So "0x0000000105" gives the bytes 0, 0, 0, 1 and 5.
            const int byte = HexDigitValue(in[3 + 2 * i], in[4 + 2 * i]);
            digits = byte >= 0;
            bytes[i] = uint8_t(byte);
        }
        // Nothing is written to out until all ten digits have proved valid, so a text that fails
        // midway can still be copied as a plain name even when in and out are the same buffer.
        if (digits) {
            out[0] = 5;
            std::memcpy(out + 1, bytes, 5);
            return;
        }
    }
    // Plain names are cut to 31 characters, so out needs 32 bytes. The copy is a memmove because
    // in and out may overlap.
    const uint8_t length = in[0] < 31 ? in[0] : 31;
    std::memmove(out + 1, in + 1, length);
    out[0] = length;
}

// Clears the lead bytes as well; unlike the 'ISO ' tables they do not come back by themselves,
// only when FillWebLeadBytes runs again.
void ResetWebText() { gText = WebTextState{}; }
