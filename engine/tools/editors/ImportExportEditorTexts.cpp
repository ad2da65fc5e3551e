/*
 * Converts delimiters between stored bytes and typed text, picks the list font, sizes fixed-width
 * columns and shortens texts to a pixel width. Texts come and go as Pascal strings in the caller's
 * buffers and are worked on as std::string in between. Writing and parsing a delimiter share the
 * form number and the separator from the indexed strings, so a change to one concerns the other.
 * No state is kept between calls.
 */
#include "engine/tools/editors/ImportExportEditors.h"

#include "engine/util/Drawing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr int16_t kListStyleTable = 430;
// In 'Stl#' 430: the first entry's font blocks, 68 bytes apart, each a font
// name, then its size and style at 66 and 67.
constexpr int32_t kListFontName = 38;
constexpr int32_t kListFontBlockSize = 68;
constexpr int32_t kListFontSize = 66;
constexpr int16_t kFormulaSymbols = 104;
constexpr int16_t kSeparatorItem = 19;

std::string Separator() {
    uint8_t text[256];
    GetIndexedString(text, kFormulaSymbols, kSeparatorItem);
    return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}

// The length byte holds at most 255, so longer text is cut there; a full-length result needs a
// buffer of 256 bytes.
void SetText(uint8_t* out, const std::string& text) {
    out[0] = uint8_t(std::min<size_t>(text.size(), 255));
    std::memcpy(out + 1, text.data(), out[0]);
}

int32_t Width(const std::string& text) {
    uint8_t p[256];
    SetText(p, text);
    return TbxStringWidth(p);
}

} // namespace

// Courier 12 plain is set first, so a missing or short resource still leaves a usable font.
void GetImportExportListFont(uint8_t* name, int16_t* size, int16_t* style) {
    static const uint8_t kCourier[] = "\x07" "courier";
    std::memcpy(name, kCourier, sizeof kCourier);
    *size = 12;
    *style = 0;
    Handle table = TbxGetResource(MakeFourCharCode("Stl#"), kListStyleTable);
    if (!table) return;
    const int32_t block = kListFontName + kListFontBlockSize * (StyleSheetUsesSystemBlock() ? 2 : 1);
    // The block must reach through its size and style bytes: one starting at 38 + 68 * 2 = 174
    // needs a resource of at least 242 bytes.
    if (TbxGetHandleSize(table) < block + kListFontSize + 2) return;
    const uint8_t* bytes = TbxDeref(table);
    // The name is cut to 63 bytes, so with its length byte it fills at most 64 bytes of the
    // caller's buffer.
    name[0] = std::min<uint8_t>(bytes[block], 63);
    std::memcpy(name + 1, bytes + block + 1, name[0]);
    *size = bytes[block + kListFontSize];
    *style = bytes[block + kListFontSize + 1];
}

void ApplyImportExportListFont(int16_t* font, int16_t* size, int16_t* face) {
    uint8_t name[256];
    GetImportExportListFont(name, size, face);
    TbxGetFNum(name, font);
}

// A zero byte ends the entry before its fourth place. Bytes 13 and 10 give 13 and 10 in form 2, 0D
// and 0A in form 3, with the separator between them; an unknown form gives an empty text.
void DelimiterText(const uint8_t* entry, uint8_t form, uint8_t* text) {
    std::string out;
    const std::string separator = Separator();
    for (int i = 0; i < 4 && entry[i]; ++i) {
        if (form == 1) {
            out += char(entry[i]);
            continue;
        }
        if (form != 2 && form != 3) break;
        if (i) out += separator;
        if (form == 2) {
            out += std::to_string(entry[i]);
        } else {
            static const char kDigits[] = "0123456789ABCDEF";
            out += kDigits[entry[i] >> 4];
            out += kDigits[entry[i] & 15];
        }
    }
    SetText(text, out);
}

// At most three pieces are read, so the fourth byte stays 0 and ends the entry for DelimiterText.
void ParseDelimiterText(const uint8_t* text, uint8_t form, uint8_t* entry) {
    std::memset(entry, 0, 4);
    if (form < 1 || form > 3) return;
    const std::string typed(reinterpret_cast<const char*>(text + 1), text[0]);
    const std::string separator = Separator();
    size_t start = 0;
    for (int n = 0; n < 3 && start <= typed.size(); ++n) {
        // An empty separator would be found at the start every time and yield only empty pieces,
        // so the whole text is then one piece.
        size_t end = separator.empty() ? std::string::npos : typed.find(separator, start);
        const std::string piece = typed.substr(start, end == std::string::npos ? std::string::npos : end - start);
        uint32_t value = 0;
        if (form == 1) {
            value = piece.empty() ? 0 : uint8_t(piece[0]);
        } else {
            for (char c : piece) {
                // A character that is no digit of the form counts as 0; hexadecimal letters count
                // only in upper case.
                int digit = 0;
                if (c >= '0' && c <= '9') digit = c - '0';
                else if (form == 3 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
                value = value * (form == 2 ? 10 : 16) + uint32_t(digit);
                value &= 0xFFFF;
            }
        }
        entry[n] = uint8_t(value);
        if (end == std::string::npos) break;
        start = end + separator.size();
    }
}

// The two parts add up to the old width and neither is empty: 25 becomes 10 and 15, 7 becomes 4
// and 3. Below 3 the outputs stay untouched.
bool SplitFixedWidthColumn(int32_t width, int32_t* kept, int32_t* created) {
    if (width < 3) return false;
    *created = width > 10 ? width - 10 : width / 2;
    *kept = width - *created;
    return true;
}

int16_t FixedWidthPanePixels(double characterWidth, int32_t characters) {
    return int16_t(characterWidth * characters + 8);
}

int16_t FixedWidthFieldPixels(int32_t characters) { return characters < 10 ? 15 : 30; }

void FitTextToWidthBy(uint8_t* text, int32_t width, const std::function<double(const std::string&)>& measure) {
    std::string s(reinterpret_cast<const char*>(text + 1), text[0]);
    if (measure(s) <= width) return;
    s.pop_back();
    // The dots' own width is set aside first. With 10 pixels a character and a width of 80, room
    // is 50, so ten letters become five and the dots.
    const int32_t room = int32_t(width - measure("..."));
    while (measure(s) > room && s.size() > 2) s.pop_back();
    SetText(text, s + "...");
}

void FitTextToWidth(uint8_t* text, int16_t width) {
    FitTextToWidthBy(text, width, [](const std::string& s) { return double(Width(s)); });
}

void ShortenDocumentPath(uint8_t* path, int16_t width) {
    const std::string whole(reinterpret_cast<const char*>(path + 1), path[0]);
    const char separator = whole.find('\\') != std::string::npos ? '\\' : '/';
    const size_t first = whole.find(separator);
    std::string shown = whole;
    if (first != std::string::npos && Width(shown) > width) {
        // The head up to the first separator stays; the folders after it
        // give way one by one.
        for (size_t next = whole.find(separator, first + 1); next != std::string::npos;
             next = whole.find(separator, next + 1)) {
            // Each pass cuts from the whole path again, so C:\A\B\f.txt becomes C:\..\B\f.txt,
            // then C:\..\f.txt.
            shown = whole.substr(0, first + 1) + ".." + whole.substr(next);
            if (Width(shown) <= width) break;
        }
    }
    SetText(path, shown);
    // Even the shortest form, or a path with a single separator, can be too wide; its end then
    // gives way to dots.
    FitTextToWidth(path, width);
}
