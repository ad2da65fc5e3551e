/*
 * Turns a compact text notation into tokenized code. Lex scans a string from left to right into
 * fixed-size records, Tokens appends those to a code handle through AppendToken, and Lines does
 * this for each source line and gathers the code handles in a list handle. The list owns its code
 * handles, so DisposeLines releases them before the list itself. Notation that Lex does not know
 * is reported as a test failure.
 */
#include "engine/lang/interp/tests/TestCode.h"

#include "platform/toolbox/Memory.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// One token before it is appended. Byte 0 holds the kind and the layout after it depends on that
// kind; bytes a builder does not set stay zero.
struct Record {
    uint8_t bytes[88] = {};
};

Record Simple(uint8_t kind) {
    Record r;
    r.bytes[0] = kind;
    return r;
}

// The name is stored as a length at byte 2 and characters from byte 3, so it must fit in the 85
// bytes that remain.
Record Named(uint8_t kind, const std::string& name) {
    Record r;
    r.bytes[0] = kind;
    r.bytes[2] = uint8_t(name.size());
    std::memcpy(r.bytes + 3, name.data(), name.size());
    return r;
}

// Unlike a name, the text has its length at byte 4 and its characters from byte 5, which leaves
// room for 83.
Record Texted(uint8_t kind, const std::string& text) {
    Record r;
    r.bytes[0] = kind;
    r.bytes[4] = uint8_t(text.size());
    std::memcpy(r.bytes + 5, text.data(), text.size());
    return r;
}

// Kind 2 is a constant: the subtype goes to byte 2 and the raw value, in host byte order, starts
// at byte 4.
Record Constant(uint8_t subtype, const void* value, size_t size) {
    Record r;
    r.bytes[0] = 2;
    r.bytes[2] = subtype;
    std::memcpy(r.bytes + 4, value, size);
    return r;
}

// Used for the kinds that carry just a 16-bit number, copied to bytes 2 and 3.
Record Word(uint8_t kind, int16_t number) {
    Record r;
    r.bytes[0] = kind;
    std::memcpy(r.bytes + 2, &number, 2);
    return r;
}

Record Op(uint8_t code) {
    Record r;
    r.bytes[0] = 0;
    r.bytes[2] = code;
    return r;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@'; }

struct Keyword {
    const char* text;
    uint8_t kind;
};
// These are matched at the start of a line only, with exactly one space inside the two-word forms.
const Keyword kKeywords[] = {{"End while", 15}, {"End if", 18}, {"End case", 21}, {"End for", 30},
                             {"Case of", 19},   {"While", 14},  {"If", 16},       {"Else", 17},
                             {"For", 29},       {"Repeat", 31}, {"Until", 32}};

// Lex takes the first entry that matches, so a longer operator must stand before any shorter one
// it begins with. With "<" ahead of "<=", the text "<=" would give codes 4 and 6 instead of 11.
const struct {
    const char* text;
    uint8_t code;
} kOperators[] = {{"^|", 18}, {">>", 20}, {"<<", 21}, {"?+", 22}, {"?-", 23}, {"??", 24}, {"*+", 14},
                  {"*/", 15}, {"<=", 11}, {">=", 12}, {"+", 0},   {"-", 1},   {"/", 2},   {"*", 3},
                  {"<", 4},   {">", 5},   {"=", 6},   {"#", 7},   {"&", 8},   {"|", 9},   {"^", 10},
                  {"\\", 16}, {"%", 17}};

// Recognizes at most one leading keyword or colon, then loops over the remaining tokens. The order
// of the branches matters: a form with a prefix has to be tested before the general digit, name
// and operator branches that would also accept its first character.
std::vector<Record> Lex(const std::string& text) {
    std::vector<Record> out;
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    skipSpace();
    for (const Keyword& k : kKeywords) {
        size_t n = std::strlen(k.text);
        // The character after the keyword must not continue a name, so "If(" starts with the
        // keyword while "Iffy" is left to be read as a process variable.
        if (text.compare(i, n, k.text) == 0 && (i + n == text.size() || !IsNameChar(text[i + n]))) {
            out.push_back(Simple(k.kind));
            i += n;
            break;
        }
    }
    // A leading colon is the case label, kind 20, unless an equals sign follows and makes it an
    // assignment.
    if (out.empty() && i < text.size() && text[i] == ':' && (i + 1 >= text.size() || text[i + 1] != '=')) {
        out.push_back(Simple(20));
        ++i;
    }
    while (true) {
        skipSpace();
        if (i >= text.size()) break;
        char c = text[i];
        auto starts = [&](const char* s) { return text.compare(i, std::strlen(s), s) == 0; };
        // Collects name characters from the given position and also moves i past them, so the
        // branches that call it do not advance i themselves.
        auto name = [&](size_t from) {
            size_t j = from;
            while (j < text.size() && IsNameChar(text[j])) ++j;
            std::string n = text.substr(from, j - from);
            i = j;
            return n;
        };
        // Tested before the operators, since "//" would otherwise come out as two divisions. The
        // rest of the line becomes the comment's text and ends the scan.
        if (starts("//")) {
            out.push_back(Texted(23, text.substr(i + 2)));
            break;
        }
        if (starts(":=")) {
            out.push_back(Simple(7));
            i += 2;
        } else if (starts("[[")) {
            out.push_back(Simple(33));
            i += 2;
        } else if (starts("]]")) {
            out.push_back(Simple(34));
            i += 2;
        } else if (starts("->")) {
            // Has to come before the operator table, which would split this into a minus and a
            // greater-than.
            out.push_back(Simple(28));
            i += 2;
        } else if (starts("<>")) {
            out.push_back(Named(35, name(i + 2)));
        } else if (starts("0x")) {
            // The "0x" test precedes the digit branch, which would take the 0 as a real and leave
            // the rest to become a name. 0x1F is stored as the long 31.
            size_t j = i + 2;
            while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j]))) ++j;
            int32_t x = int32_t(std::strtoul(text.substr(i + 2, j - i - 2).c_str(), nullptr, 16));
            out.push_back(Constant(9, &x, 4));
            i = j;
        } else if (starts("8b:")) {
            size_t j = i + 3;
            // The sign is part of the number here. A plain -3 gives operator 1 followed by the
            // real 3.
            if (text[j] == '-') ++j;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            int64_t x = std::strtoll(text.substr(i + 3, j - i - 3).c_str(), nullptr, 10);
            out.push_back(Constant(25, &x, 8));
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            // Whole numbers become reals too: 12 is stored as the eight-byte double 12.0 under
            // subtype 1.
            size_t j = i;
            while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
            double x = std::strtod(text.substr(i, j - i).c_str(), nullptr);
            out.push_back(Constant(1, &x, 8));
            i = j;
        } else if (c == '"') {
            size_t j = text.find('"', i + 1);
            // A text constant keeps subtype 0 and, unlike the other constants, puts a length byte
            // at byte 4 before its characters. The next quote closes it, as the notation has no
            // escape.
            Record r;
            r.bytes[0] = 2;
            std::string s = text.substr(i + 1, j - i - 1);
            r.bytes[4] = uint8_t(s.size());
            std::memcpy(r.bytes + 5, s.data(), s.size());
            out.push_back(r);
            i = j + 1;
        } else if (c == '!') {
            size_t j = text.find('!', i + 1);
            int d = 0, m = 0, y = 0;
            std::sscanf(text.substr(i + 1, j - i - 1).c_str(), "%d/%d/%d", &d, &m, &y);
            // Stored as day, month and year, so !31/12/2020! becomes the words 31, 12 and 2020.
            int16_t date[3] = {int16_t(d), int16_t(m), int16_t(y)};
            out.push_back(Constant(4, date, 6));
            i = j + 1;
        } else if (c == '?' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            size_t j = text.find('?', i + 1);
            int32_t x = std::atoi(text.substr(i + 1, j - i - 1).c_str());
            out.push_back(Constant(11, &x, 4));
            i = j + 1;
        } else if (c == '~') {
            size_t j = text.find('~', i + 1);
            out.push_back(Texted(27, text.substr(i + 1, j - i - 1)));
            i = j + 1;
        } else if (c == '$') {
            if (i + 1 < text.size() && text[i + 1] == '{') {
                // The number -1 marks a computed parameter. Only the dollar sign is consumed, so
                // the brace follows as a token of its own.
                out.push_back(Word(13, -1));
                ++i;
            } else if (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
                size_t j = i + 1;
                while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
                out.push_back(Word(13, int16_t(std::atoi(text.substr(i + 1, j - i - 1).c_str()))));
                i = j;
            } else {
                out.push_back(Named(26, name(i + 1)));
            }
        } else if (c == '@') {
            // This must precede the name branch, because IsNameChar accepts '@' as well.
            size_t j = i + 1;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            out.push_back(Word(1, int16_t(std::atoi(text.substr(i + 1, j - i - 1).c_str()))));
            i = j;
        } else if (starts("m:")) {
            out.push_back(Named(11, name(i + 2)));
        } else if (starts("r:")) {
            out.push_back(Named(22, name(i + 2)));
        } else if (starts("k:")) {
            out.push_back(Named(36, name(i + 2)));
        } else if (c == '[') {
            // Parses the table number, then the field and any subtable path. For [1:2/3/4] the
            // numbers are 2, 3 and 4 and the table is 1, so the words from byte 2 are field 2,
            // table 1, level count 2, then 3 and 4 from byte 8.
            size_t j = text.find(']', i);
            std::string body = text.substr(i + 1, j - i - 1);
            std::vector<int16_t> numbers;
            int16_t table = int16_t(std::atoi(body.c_str()));
            size_t colon = body.find(':');
            std::string rest = body.substr(colon + 1);
            // The last piece has no slash after it and runs to the end of rest, which sets k past
            // the end and stops the loop. At least one number is always added, so numbers[0]
            // exists.
            for (size_t k = 0; k <= rest.size();) {
                size_t slash = rest.find('/', k);
                if (slash == std::string::npos) slash = rest.size();
                numbers.push_back(int16_t(std::atoi(rest.substr(k, slash - k).c_str())));
                k = slash + 1;
            }
            Record r;
            r.bytes[0] = 3;
            int16_t levels = int16_t(numbers.size() - 1);
            std::memcpy(r.bytes + 2, &numbers[0], 2);
            std::memcpy(r.bytes + 4, &table, 2);
            std::memcpy(r.bytes + 6, &levels, 2);
            for (int16_t k = 0; k < levels; ++k) std::memcpy(r.bytes + 8 + 2 * k, &numbers[size_t(k + 1)], 2);
            out.push_back(r);
            i = j + 1;
        } else if (starts("\xC2\xA7")) {
            // The section sign takes two bytes in UTF-8, hence the step of two.
            out.push_back(Simple(12));
            i += 2;
        } else if (c == '(') {
            out.push_back(Simple(4));
            ++i;
        } else if (c == ')') {
            out.push_back(Simple(5));
            ++i;
        } else if (c == ';') {
            out.push_back(Simple(6));
            ++i;
        } else if (c == '{') {
            out.push_back(Simple(24));
            ++i;
        } else if (c == '}') {
            out.push_back(Simple(25));
            ++i;
        } else if (IsNameChar(c)) {
            out.push_back(Named(9, name(i)));
        } else {
            bool found = false;
            for (const auto& o : kOperators) {
                if (starts(o.text)) {
                    out.push_back(Op(o.code));
                    i += std::strlen(o.text);
                    found = true;
                    break;
                }
            }
            // The failure does not stop the test by itself. Scanning ends here and the tokens read
            // so far are still returned.
            if (!found) ADD_FAILURE() << "the test notation has no token at: " << text.substr(i);
            if (!found) break;
        }
    }
    return out;
}

} // namespace

Handle Tokens(const std::string& text) {
    // Code starts with 24 zeroed bytes ahead of its tokens, so an empty text still gives a valid
    // handle holding just those.
    Handle code = TbxNewHandleClear(24);
    for (const Record& r : Lex(text)) AppendToken(code, reinterpret_cast<const CodeToken*>(r.bytes));
    return code;
}

Handle Lines(const std::vector<std::string>& lines, int16_t* count) {
    Handle list = TbxNewHandle(int32_t(4 * lines.size()));
    for (size_t i = 0; i < lines.size(); ++i) {
        Handle code = Tokens(lines[i]);
        // The list is dereferenced anew for each line, because Tokens allocates memory and an
        // unlocked block may move.
        std::memcpy(TbxDeref(list) + 4 * i, &code, 4);
    }
    *count = int16_t(-int16_t(lines.size()));
    return list;
}

void DisposeCode(Handle code) {
    if (code) TbxDisposeHandle(code);
}

void DisposeLines(Handle lines) {
    if (!lines) return;
    // The number of lines comes from the handle's size, so the caller need not keep the negative
    // count from Lines. Three lines make a 12-byte list and a count of -3.
    int32_t n = TbxGetHandleSize(lines) / 4;
    for (int32_t i = 0; i < n; ++i) {
        Handle code;
        std::memcpy(&code, TbxDeref(lines) + 4 * i, 4);
        DisposeCode(code);
    }
    TbxDisposeHandle(lines);
}
