/*
 * Compiles resource source text into SourceResource records. Each line is split into tokens and
 * handed to the reader of the block it lies in: a resource body, a form, a syntax graph, or the
 * top level between blocks. The state between lines sits in one SourceReader per text, while
 * finished resources, syntax blocks and declared types gather in a ResourceSourceSet that several
 * files can share. CompleteResourceSources has to run after all files are parsed, because it
 * checks the syntax blocks against the command names and turns them into one 'SYNT' 0 resource.
 * The first error ends the parse, with file and line in its message.
 */
#include "tools/rescomp/ResourceSource.h"

#include "tools/rescomp/FormSource.h"
#include "tools/rescomp/MacRomanText.h"
#include "tools/rescomp/ResourceFileIO.h"
#include "tools/rescomp/ResourceTypes.h"

#include <algorithm>
#include <cstdio>

namespace {

// One token of a source line.
struct Token {
    // Double quotes give Quoted, single quotes give CharLiteral. The kind is kept because the text
    // alone cannot tell the keyword end from a quoted "end".
    enum Kind { Word, Quoted, CharLiteral } kind;
    std::string text; // the word, or the literal's bytes in the Macintosh set
};

// The state of reading one source: where we are and the resource being built.
struct SourceReader {
    // These three are references to the caller's objects, which must outlive the reader.
    const std::string& fileName;
    ResourceSourceSet& set;
    std::string& error;
    int line = 0;
    bool inResource = false;
    // At most one of the two flags is set in a body: the data of a string list is built from
    // listItems at its end, while other lines append to current.data at once, so a mixture would
    // have no defined order.
    bool isStringList = false; // the body used `string` lines
    bool hasFields = false;    // the body used any other line
    std::vector<std::string> listItems;
    SourceResource current;
    // inResource is set as well while a form is read, so inForm must be asked first.
    bool inForm = false; // the resource is a `form` block
    FormStreamBuilder form;
    bool inSyntax = false;
    SyntaxBlock syntax;
    // Runs parallel to syntax.nodes, one entry for each node. The values are filled in at the
    // block's end, when it is known whether another node follows.
    std::vector<uint8_t> syntaxDefaults; // per node: kDefaultNext, kDefaultSecond

    SourceReader(const std::string& name, ResourceSourceSet& sources, std::string& message)
        : fileName(name), set(sources), error(message) {}

    // Answers false so that callers can write "return reader.Fail(...)". The line reported is the
    // current one, and callers move it first when the trouble began elsewhere.
    bool Fail(const std::string& message) {
        error = fileName + ":" + std::to_string(line) + ": " + message;
        return false;
    }
};

// Answers -1 for anything but a hex digit. ReadNumber uses it for decimal digits too and rejects
// values from 10 up by comparing with the base.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted literal starting at line[pos] (the quote); pos moves past
// the closing quote. Plain text is converted from UTF-8, escapes give bytes.
bool ReadLiteral(SourceReader& reader, std::string_view line, size_t& pos, std::string& bytes) {
    char quote = line[pos++];
    bytes.clear();
    std::string pending; // UTF-8 text not converted yet
    // Converts the collected plain text as a whole, because a UTF-8 character can span several
    // bytes. The value 0xFFFFFFFF in bad stands for malformed input rather than a character.
    auto flush = [&]() {
        std::string mac;
        uint32_t bad = 0;
        if (!Utf8ToMacRoman(pending, mac, bad)) {
            if (bad == 0xFFFFFFFF) return reader.Fail("malformed UTF-8 in a quoted text");
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(bad));
            return reader.Fail(std::string("character ") + code +
                               " has no place in the Macintosh character set");
        }
        bytes += mac;
        pending.clear();
        return true;
    };
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == quote) return flush();
        if (c != '\\') {
            pending.push_back(c);
            continue;
        }
        // Text before the escape is converted first, which keeps the order and keeps escape bytes
        // out of the UTF-8 conversion. \x8A is the Macintosh byte 0x8A itself and would be
        // malformed as UTF-8.
        if (!flush()) return false;
        // A backslash as the line's last character falls through to the "not closed" error below.
        if (pos >= line.size()) break;
        char e = line[pos++];
        switch (e) {
        case '\\':
        case '"':
        case '\'':
            bytes.push_back(e);
            break;
        case 'r':
            bytes.push_back('\r');
            break;
        case 'n':
            bytes.push_back('\n');
            break;
        case 't':
            bytes.push_back('\t');
            break;
        case '0':
            bytes.push_back('\0');
            break;
        case 'x': {
            // Exactly two digits are taken: \x414 gives the byte 0x41 and then the plain character
            // 4. The bounds are tested for each digit, so a line that stops early is an error and
            // not a read past its end.
            int hi = pos < line.size() ? HexValue(line[pos]) : -1;
            int lo = pos + 1 < line.size() ? HexValue(line[pos + 1]) : -1;
            if (hi < 0 || lo < 0) return reader.Fail("\\x needs two hex digits");
            bytes.push_back(char(hi * 16 + lo));
            pos += 2;
            break;
        }
        default:
            return reader.Fail(std::string("unknown escape \\") + e);
        }
    }
    return reader.Fail("quoted text is not closed on its line");
}

bool Tokenize(SourceReader& reader, std::string_view line, std::vector<Token>& tokens) {
    tokens.clear();
    size_t pos = 0;
    while (pos < line.size()) {
        char c = line[pos];
        // Carriage returns count as blanks, so lines ending in CR LF read like those ending in LF.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++pos;
        } else if (c == '#') {
            // A comment starts only outside quotes, since literals are consumed whole by
            // ReadLiteral. That is why 'STR#' can be written unescaped.
            break;
        } else if (c == '"' || c == '\'') {
            Token token{c == '"' ? Token::Quoted : Token::CharLiteral, {}};
            if (!ReadLiteral(reader, line, pos, token.text)) return false;
            tokens.push_back(std::move(token));
        } else {
            size_t start = pos;
            // A word also ends at a quote or a #, even without a blank: u8'A' gives the word u8
            // and the literal 'A'.
            while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' &&
                   line[pos] != '\r' && line[pos] != '#' && line[pos] != '"' && line[pos] != '\'')
                ++pos;
            tokens.push_back({Token::Word, std::string(line.substr(start, pos - start))});
        }
    }
    return true;
}

// Reads a number token: decimal (with an optional minus), 0x hex, or a
// character literal of exactly `width` bytes. The value must lie in
// [low, high].
bool ReadNumber(SourceReader& reader, const Token& token, int width, int64_t low, int64_t high,
                int64_t& value) {
    if (token.kind == Token::CharLiteral) {
        if (int(token.text.size()) != width)
            return reader.Fail("character literal '" + token.text + "' must have " +
                               std::to_string(width) + " byte(s) here");
        value = 0;
        // The first character becomes the highest byte: 'AB' at width 2 is 0x41 * 256 + 0x42 =
        // 16706.
        for (char c : token.text)
            value = (value << 8) | uint8_t(c);
        // A literal with its top bit set becomes the negative number of the same bits. For i8,
        // '\xFF' is 255, above 127, so 256 is taken off and -1 remains.
        if (value > high && low < 0) value -= int64_t(1) << (8 * width); // signed widths
        return true;
    }
    if (token.kind != Token::Word) return reader.Fail("expected a number, found a quoted text");
    const std::string& s = token.text;
    bool negative = !s.empty() && s[0] == '-';
    size_t i = negative ? 1 : 0;
    int base = 10;
    // The prefix counts only when a digit position follows it. "0x" alone stays decimal and fails
    // at the x, while "-0x10" gives -16.
    if (s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) return reader.Fail("bad number '" + s + "'");
    uint64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        int digit = HexValue(s[i]);
        if (digit < 0 || digit >= base) return reader.Fail("bad number '" + s + "'");
        magnitude = magnitude * base + digit;
        // Tested after every digit, so the 64-bit sum cannot overflow however long the word is.
        // 4294967295 passes, 4294967296 is refused here before the caller's range is looked at.
        if (magnitude > 0xFFFFFFFFull) return reader.Fail("number '" + s + "' is too large");
    }
    value = negative ? -int64_t(magnitude) : int64_t(magnitude);
    if (value < low || value > high)
        return reader.Fail("value " + s + " does not fit in " + std::to_string(width * 8) +
                           (low < 0 ? " signed" : " unsigned") + " bits");
    return true;
}

// Writes the low `width` bytes, highest first, which is the file order of resource data. Negative
// values arrive as 64-bit two's complement and are cut down: -2 at width 2 gives FF FE.
void AppendBigEndian(std::vector<uint8_t>& data, uint64_t value, int width) {
    for (int k = width - 1; k >= 0; --k)
        data.push_back(uint8_t(value >> (8 * k)));
}

bool ReadType(SourceReader& reader, const std::vector<Token>& tokens, size_t index, ResType& type) {
    if (index >= tokens.size()) return reader.Fail("missing resource type");
    const Token& token = tokens[index];
    // The length is counted in Macintosh bytes after conversion, so an accented letter that takes
    // two bytes in UTF-8 counts as one.
    if (token.kind != Token::CharLiteral || token.text.size() != 4)
        return reader.Fail("a resource type is four characters in single quotes, like 'STR#'");
    type = 0;
    for (char c : token.text)
        type = (type << 8) | uint8_t(c);
    return true;
}

// A type counts as usable when the type table knows it or a 'type' line was read before. The
// declarations live in the set, so those of an earlier file hold for later files parsed into the
// same set.
bool IsTypeUsable(const ResourceSourceSet& set, ResType type) {
    ResourceForm form;
    return LookUpResourceType(type, form) ||
           std::find(set.declaredTypes.begin(), set.declaredTypes.end(), type) !=
               set.declaredTypes.end();
}

// Reads the header: type, id, an optional quoted name, then attributes. Everything goes into a
// local record that replaces reader.current only when the header is right, which also clears the
// data left from the resource before.
bool StartResource(SourceReader& reader, const std::vector<Token>& tokens) {
    SourceResource resource;
    resource.file = reader.fileName;
    resource.line = reader.line;
    if (!ReadType(reader, tokens, 1, resource.type)) return false;
    if (!IsTypeUsable(reader.set, resource.type))
        return reader.Fail("unknown resource type " + FormatResType(resource.type) +
                           " (a new type needs a 'type' line)");
    if (tokens.size() < 3) return reader.Fail("missing resource id");
    int64_t id = 0;
    if (!ReadNumber(reader, tokens[2], 2, -32768, 32767, id)) return false;
    resource.id = int16_t(id);
    // The search covers the finished resources of all files in the set, so a clash between two
    // files is found and the message can name the first place.
    for (const SourceResource& other : reader.set.resources)
        if (other.type == resource.type && other.id == resource.id)
            return reader.Fail("resource " + FormatResType(resource.type) + " " +
                               std::to_string(id) + " is defined twice (first at " + other.file +
                               ":" + std::to_string(other.line) + ")");
    size_t i = 3;
    if (i < tokens.size() && tokens[i].kind == Token::Quoted) {
        if (tokens[i].text.size() > 255)
            return reader.Fail("a resource name has at most 255 bytes");
        // An empty name "" is taken as no name, just as ReadResourceFile reports a name of length
        // zero.
        resource.hasName = !tokens[i].text.empty();
        resource.name = tokens[i].text;
        ++i;
    }
    static const struct {
        const char* word;
        int16_t bit;
    } kAttributes[] = {
        {"sysheap", 64}, {"purgeable", 32}, {"locked", 16}, {"protected", 8}, {"preload", 4}};
    // Words and plain numbers may be mixed in any order, and their bits are joined: "purgeable 4"
    // gives 32 | 4 = 36, the same as "purgeable preload". Repeating a word changes nothing.
    for (; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        bool found = false;
        for (const auto& attribute : kAttributes) {
            if (token.kind == Token::Word && token.text == attribute.word) {
                resource.attributes |= attribute.bit;
                found = true;
            }
        }
        if (found) continue;
        // Only a word starting with a digit is tried as a number, so a misspelt attribute is
        // reported as unknown and not as a bad number.
        if (token.kind != Token::Word || token.text.empty() ||
            !(token.text[0] >= '0' && token.text[0] <= '9'))
            return reader.Fail("unknown attribute '" + token.text + "'");
        int64_t bits = 0;
        if (!ReadNumber(reader, token, 1, 0, 255, bits)) return false;
        resource.attributes |= int16_t(bits);
    }
    reader.current = std::move(resource);
    reader.inResource = true;
    reader.isStringList = false;
    reader.hasFields = false;
    reader.listItems.clear();
    return true;
}

bool FinishResource(SourceReader& reader) {
    SourceResource& resource = reader.current;
    // The list is written as a two-byte count, then each item with a length byte. The items "ab"
    // and "" give 00 02 02 61 62 00. A 'STR#' without any string line does not come here and stays
    // empty, without even a count.
    if (reader.isStringList) {
        if (reader.listItems.size() > 32767) return reader.Fail("a string list has too many items");
        AppendBigEndian(resource.data, reader.listItems.size(), 2);
        for (const std::string& item : reader.listItems) {
            resource.data.push_back(uint8_t(item.size()));
            resource.data.insert(resource.data.end(), item.begin(), item.end());
        }
    }
    // Moving leaves current without usable content; StartResource sets it anew before the next
    // body line can touch it.
    reader.set.resources.push_back(std::move(resource));
    reader.inResource = false;
    return true;
}

// Checks that the line is a keyword followed by exactly one double-quoted text. Callers may use
// tokens[1].text afterwards.
bool NeedOneText(SourceReader& reader, const std::vector<Token>& tokens) {
    if (tokens.size() < 2) return reader.Fail("missing quoted text after '" + tokens[0].text + "'");
    if (tokens.size() > 2 || tokens[1].kind != Token::Quoted)
        return reader.Fail("'" + tokens[0].text + "' takes one quoted text");
    return true;
}

bool ReadBodyLine(SourceReader& reader, const std::vector<Token>& tokens) {
    const std::string& directive = tokens[0].text;
    std::vector<uint8_t>& data = reader.current.data;
    if (directive == "string") {
        if (reader.current.type != MakeFourCharCode("STR#"))
            return reader.Fail("'string' lines belong to 'STR#' resources");
        // The opposite order, fields after strings, is refused below once isStringList is set.
        if (reader.hasFields) return reader.Fail("'string' lines cannot follow field lines");
        // "string N text" places the item at number N: a long list with few
        // texts (messages by code) is written without its empty items.
        std::vector<Token> text = tokens;
        if (tokens.size() == 3 && tokens[1].kind == Token::Word) {
            int64_t number = 0;
            if (!ReadNumber(reader, tokens[1], 2, 1, 32767, number)) return false;
            // Numbers count from 1 and may not go back, or an item already given would be
            // overwritten. The next free number, size + 1, is allowed and leaves no gap.
            if (size_t(number) <= reader.listItems.size())
                return reader.Fail("string " + tokens[1].text + " comes after item " +
                                   std::to_string(reader.listItems.size()) + ": numbered items go upwards");
            // Fills the gap with empty items. With 2 items present, "string 5" grows the list to
            // 4, and the text pushed below becomes item 5.
            reader.listItems.resize(size_t(number) - 1);
            // Without its number the line has the plain "string text" form, so both forms share
            // the checks that follow.
            text.erase(text.begin() + 1);
        }
        if (!NeedOneText(reader, text)) return false;
        if (text[1].text.size() > 255) return reader.Fail("a string has at most 255 bytes");
        // Needed for lines without a number, whose position has not been range checked.
        if (reader.listItems.size() >= 32767) return reader.Fail("a string list has too many items");
        reader.isStringList = true;
        reader.listItems.push_back(text[1].text);
        return true;
    }
    if (reader.isStringList) return reader.Fail("field lines cannot follow 'string' lines");
    reader.hasFields = true;

    static const struct {
        const char* word;
        int width;
        int64_t low, high;
    } kNumbers[] = {{"u8", 1, 0, 0xFF},        {"u16", 2, 0, 0xFFFF},
                    {"u32", 4, 0, 0xFFFFFFFF}, {"i8", 1, -128, 127},
                    {"i16", 2, -32768, 32767}, {"i32", 4, INT32_MIN, INT32_MAX}};
    for (const auto& number : kNumbers) {
        if (directive != number.word) continue;
        if (tokens.size() < 2) return reader.Fail("missing value after '" + directive + "'");
        // One line may carry several values: "u16 1 0x203" appends 00 01 02 03. No padding is put
        // in between values or lines.
        for (size_t i = 1; i < tokens.size(); ++i) {
            int64_t value = 0;
            if (!ReadNumber(reader, tokens[i], number.width, number.low, number.high, value))
                return false;
            AppendBigEndian(data, uint64_t(value), number.width);
        }
        return true;
    }
    if (directive == "hex") {
        if (tokens.size() < 2) return reader.Fail("missing bytes after 'hex'");
        for (size_t i = 1; i < tokens.size(); ++i) {
            const std::string& digits = tokens[i].text;
            // Each word must hold whole bytes. "hex 0A0B ff" gives three bytes, but "hex 0 A" is
            // refused, as a byte cannot be split over two words.
            if (tokens[i].kind != Token::Word || digits.size() % 2 != 0)
                return reader.Fail("bad hex bytes '" + digits + "' (two digits a byte)");
            for (size_t k = 0; k < digits.size(); k += 2) {
                int hi = HexValue(digits[k]), lo = HexValue(digits[k + 1]);
                if (hi < 0 || lo < 0) return reader.Fail("bad hex bytes '" + digits + "'");
                data.push_back(uint8_t(hi * 16 + lo));
            }
        }
        return true;
    }
    if (directive == "pstr") {
        if (!NeedOneText(reader, tokens)) return false;
        if (tokens[1].text.size() > 255) return reader.Fail("a pstr has at most 255 bytes");
        // The length byte limits the text to 255 bytes; "Hi" becomes 02 48 69.
        data.push_back(uint8_t(tokens[1].text.size()));
        data.insert(data.end(), tokens[1].text.begin(), tokens[1].text.end());
        return true;
    }
    if (directive == "cstr") {
        if (!NeedOneText(reader, tokens)) return false;
        data.insert(data.end(), tokens[1].text.begin(), tokens[1].text.end());
        // The closing zero is added here. A \0 inside the text is kept as it stands, so a C reader
        // of the data would stop there.
        data.push_back(0);
        return true;
    }
    if (directive == "chars") {
        if (tokens.size() < 2) return reader.Fail("missing quoted text after 'chars'");
        for (size_t i = 1; i < tokens.size(); ++i) {
            if (tokens[i].kind != Token::Quoted) return reader.Fail("'chars' takes quoted texts");
            // The texts are joined with neither a length nor a closing zero, so "chars" suits data
            // whose length is known by other means.
            data.insert(data.end(), tokens[i].text.begin(), tokens[i].text.end());
        }
        return true;
    }
    if (directive == "zeros") {
        if (tokens.size() != 2) return reader.Fail("'zeros' takes one count");
        int64_t count = 0;
        if (!ReadNumber(reader, tokens[1], 4, 0, 0x1000000, count)) return false;
        data.insert(data.end(), size_t(count), 0);
        return true;
    }
    return reader.Fail("unknown line '" + directive + "'");
}

// --- Syntax blocks ---

enum : uint8_t { kDefaultNext = 1, kDefaultSecond = 2 };

// A node reference: a number or `end` (none).
bool ReadNodeReference(SourceReader& reader, const std::vector<Token>& tokens, size_t& i, int16_t& value) {
    // Enters with i on the keyword and leaves it on the reference, so the caller's loop goes on
    // behind it. Only the 16-bit range is checked at this point, because a node may refer to one
    // further down that has not been read.
    if (++i >= tokens.size()) return reader.Fail("'" + tokens[i - 1].text + "' needs a node number or 'end'");
    if (tokens[i].kind == Token::Word && tokens[i].text == "end") {
        value = -1;
        return true;
    }
    int64_t number = 0;
    if (!ReadNumber(reader, tokens[i], 2, -32768, 32767, number)) return false;
    value = int16_t(number);
    return true;
}

bool StartSyntax(SourceReader& reader, const std::vector<Token>& tokens) {
    if (tokens.size() != 3 || tokens[2].kind != Token::Word)
        return reader.Fail("a syntax block starts with 'syntax', the command number and its name");
    int64_t number = 0;
    if (!ReadNumber(reader, tokens[1], 2, 1, 32767, number)) return false;
    // One command has one graph, whichever file of the set it stands in.
    for (const SyntaxBlock& other : reader.set.syntaxBlocks)
        if (other.command == number)
            return reader.Fail("command " + std::to_string(number) + " has a graph already (at " +
                               other.file + ":" + std::to_string(other.line) + ")");
    // Marks the place of the first syntax block among the resources. With three resources finished
    // before it, 'SYNT' 0 later goes to index 3. Resources are only appended during parsing, so
    // the position stays valid.
    if (reader.set.syntaxBlocks.empty()) reader.set.syntaxPosition = reader.set.resources.size();
    reader.syntax = SyntaxBlock{int32_t(number), tokens[2].text, {}, reader.fileName, reader.line};
    reader.syntaxDefaults.clear();
    reader.inSyntax = true;
    return true;
}

// Reads one node: its parameter kind as an operator symbol, a number or a name, then the option
// words. The node is stored with its flags for defaults, and FinishSyntax supplies the references
// that the line left open.
bool ReadNode(SourceReader& reader, const std::vector<Token>& tokens) {
    if (tokens.size() < 2) return reader.Fail("'node' needs a parameter kind");
    SyntaxNode node;
    node.line = reader.line;
    size_t i = 1;
    int kind = -1;
    if (tokens[1].kind == Token::Word && tokens[1].text == "op") {
        if (tokens.size() < 3 || tokens[2].kind != Token::Quoted)
            return reader.Fail("'op' needs an operator symbol in double quotes");
        // The flag asks for a kind by its operator symbol; the call with false below looks among
        // the names.
        kind = ParameterKindByName(tokens[2].text, true);
        if (kind < 0) return reader.Fail("no parameter kind takes the operator \"" + tokens[2].text + "\"");
        i = 2;
    } else if (tokens[1].kind == Token::Word && !tokens[1].text.empty() && tokens[1].text[0] >= '0' &&
               tokens[1].text[0] <= '9') {
        int64_t number = 0;
        if (!ReadNumber(reader, tokens[1], 1, 0, 255, number)) return false;
        kind = int(number);
    } else {
        kind = ParameterKindByName(tokens[1].text, false);
        if (kind < 0) return reader.Fail("unknown parameter kind '" + tokens[1].text + "'");
    }
    node.kind = uint8_t(kind);
    // A plain node goes on to the node after it unless the line says otherwise. The flag is
    // dropped by 'next' and exchanged by 'repeat'.
    uint8_t defaults = kDefaultNext;
    std::vector<std::string> seen;
    // i stands on the last token of the kind, 1 or 2 with 'op', so the step comes first. Words
    // that take a value move i on themselves, so seen collects keywords and not their values.
    for (++i; i < tokens.size(); ++i) {
        const std::string& word = tokens[i].text;
        if (tokens[i].kind != Token::Word) return reader.Fail("unexpected quoted text in a node line");
        for (const std::string& before : seen)
            if (before == word) return reader.Fail("'" + word + "' is given twice");
        seen.push_back(word);
        // The whole list is searched for each word, so the conflict is found whether 'repeat'
        // comes before or after the others.
        bool repeat = std::find(seen.begin(), seen.end(), "repeat") != seen.end();
        bool routed = std::find(seen.begin(), seen.end(), "transition") != seen.end() ||
                      std::find(seen.begin(), seen.end(), "next") != seen.end() ||
                      std::find(seen.begin(), seen.end(), "second") != seen.end();
        if (repeat && routed) return reader.Fail("'repeat' sets the transition, next and second itself");
        if (word == "alt") {
            if (!ReadNodeReference(reader, tokens, i, node.alternative)) return false;
        } else if (word == "optional") {
            node.optional = 1;
        } else if (word == "more") {
            node.needsMore = 1;
        } else if (word == "repeat") {
            node.transition = 1;
            // A repeating node reaches the following node through second, not next, so this
            // default takes the place of the other one.
            defaults = kDefaultSecond;
        } else if (word == "transition") {
            if (++i >= tokens.size()) return reader.Fail("'transition' needs a number");
            int64_t number = 0;
            if (!ReadNumber(reader, tokens[i], 1, 0, 255, number)) return false;
            node.transition = uint8_t(number);
        } else if (word == "next") {
            if (!ReadNodeReference(reader, tokens, i, node.next)) return false;
            defaults &= uint8_t(~kDefaultNext);
        } else if (word == "second") {
            if (!ReadNodeReference(reader, tokens, i, node.second)) return false;
        } else {
            return reader.Fail("unknown word '" + word + "' in a node line");
        }
    }
    reader.syntax.nodes.push_back(node);
    reader.syntaxDefaults.push_back(defaults);
    return true;
}

// The block's end: the defaults that depend on the following node, then the
// graph's checks.
bool FinishSyntax(SourceReader& reader) {
    std::vector<SyntaxNode>& nodes = reader.syntax.nodes;
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Nodes are numbered from 1, so the node after index i has number i + 2. In a block of
        // three, the nodes at index 0 and 1 get 2 and 3, and the last gets -1, the value of 'end'.
        int16_t following = i + 1 < nodes.size() ? int16_t(i + 2) : int16_t(-1);
        if (reader.syntaxDefaults[i] & kDefaultNext) nodes[i].next = following;
        if (reader.syntaxDefaults[i] & kDefaultSecond) nodes[i].second = following;
    }
    std::string message;
    int line = 0;
    // The graph is checked only after the defaults are set, as it is not complete before.
    if (!CheckSyntaxGraph(reader.syntax, message, line)) {
        // The message should point at the place the check names, not at the block's 'end' line.
        reader.line = line;
        return reader.Fail("command " + std::to_string(reader.syntax.command) + ": " + message);
    }
    reader.set.syntaxBlocks.push_back(std::move(reader.syntax));
    reader.inSyntax = false;
    return true;
}

bool ReadSyntaxLine(SourceReader& reader, const std::vector<Token>& tokens) {
    const std::string& keyword = tokens[0].text;
    if (keyword == "node") return ReadNode(reader, tokens);
    if (keyword == "end") {
        if (tokens.size() > 1) return reader.Fail("'end' takes nothing after it");
        return FinishSyntax(reader);
    }
    return reader.Fail("expected 'node' or 'end' in a syntax block, found '" + keyword + "'");
}

} // namespace

// Decodes the command names from the first 'STR#' resource with the id kCommandNameList. Answers
// false when there is none or its data is cut short; names may then hold the items read so far and
// should not be used.
bool FindCommandNames(const std::vector<SourceResource>& resources, std::vector<std::string>& names) {
    names.clear();
    for (const SourceResource& resource : resources) {
        if (resource.type != MakeFourCharCode("STR#") || resource.id != kCommandNameList) continue;
        const std::vector<uint8_t>& data = resource.data;
        if (data.size() < 2) return false;
        size_t count = size_t(data[0]) << 8 | data[1], pos = 2;
        for (size_t k = 0; k < count; ++k) {
            // The length byte must exist before it is read, and the text must end within the data.
            // For 00 01 03 63 75 74, pos is 2 and 2 + 1 + 3 = 6 equals the size, so the name "cut"
            // is accepted. Bytes after the last counted item are ignored.
            if (pos >= data.size() || pos + 1 + data[pos] > data.size()) return false;
            names.emplace_back(reinterpret_cast<const char*>(&data[pos + 1]), data[pos]);
            pos += 1 + data[pos];
        }
        return true;
    }
    return false;
}

namespace {

// A line of a `form` block: its pages and object lines, or the block's end.
bool ReadFormLine(SourceReader& reader, const std::vector<Token>& tokens) {
    std::string message;
    // The block ends only at a line of this single word; a longer line starting with 'end' goes to
    // the form builder. Finish writes the form's data into current.data, so it has to come before
    // FinishResource moves the resource away.
    if (tokens.size() == 1 && tokens[0].text == "end") {
        if (!reader.form.Finish(reader.current.data, message)) return reader.Fail(message);
        reader.inForm = false;
        return FinishResource(reader);
    }
    std::vector<FormSourceWord> words;
    for (const Token& token : tokens) {
        // FormSourceWord knows only quoted or not quoted, so a character literal would lose its
        // kind.
        if (token.kind == Token::CharLiteral) return reader.Fail("a form line takes no character literal");
        words.push_back({token.kind == Token::Quoted, token.text});
    }
    if (!reader.form.AddLine(words, message)) return reader.Fail(message);
    return true;
}

// Routes a line by the open block. Syntax and form come before the resource test, because their
// lines have keywords of their own and an open form also counts as an open resource.
bool ReadLine(SourceReader& reader, const std::vector<Token>& tokens) {
    if (tokens.empty()) return true;
    if (tokens[0].kind != Token::Word) return reader.Fail("a line starts with a keyword");
    const std::string& keyword = tokens[0].text;
    if (reader.inSyntax) return ReadSyntaxLine(reader, tokens);
    if (reader.inForm) return ReadFormLine(reader, tokens);
    if (!reader.inResource) {
        if (keyword == "syntax") return StartSyntax(reader, tokens);
        if (keyword == "form") {
            // The header of a stored form is that of a 'FOQZ' resource.
            std::vector<Token> header = {{Token::Word, "resource"}, {Token::CharLiteral, "FOQZ"}};
            // The words after 'form' are passed on unchanged: form 12 "Main" locked is read as
            // resource 'FOQZ' 12 "Main" locked. Id, name, attributes and the check for duplicates
            // thus work as for other resources.
            header.insert(header.end(), tokens.begin() + 1, tokens.end());
            if (!StartResource(reader, header)) return false;
            reader.inForm = true;
            // A fresh builder, so that nothing of the form before gets into this one.
            reader.form = FormStreamBuilder();
            return true;
        }
        if (keyword == "resource") return StartResource(reader, tokens);
        if (keyword == "type") {
            ResType type = 0;
            if (!ReadType(reader, tokens, 1, type)) return false;
            if (tokens.size() > 2) return reader.Fail("'type' takes one type");
            // Declaring a known or already declared type is allowed and adds nothing, so several
            // files can carry the same 'type' line.
            if (!IsTypeUsable(reader.set, type)) reader.set.declaredTypes.push_back(type);
            return true;
        }
        if (keyword == "end") return reader.Fail("'end' without a resource");
        return reader.Fail("expected 'resource', 'form', 'syntax' or 'type', found '" + keyword + "'");
    }
    if (keyword == "end") {
        if (tokens.size() > 1) return reader.Fail("'end' takes nothing after it");
        return FinishResource(reader);
    }
    // Catches a forgotten 'end' at the next header, where the plain "unknown line" message would
    // mislead.
    if (keyword == "resource") return reader.Fail("the resource above has no 'end'");
    return ReadBodyLine(reader, tokens);
}

} // namespace

// Parses one text into the set, adding to what is there. When it fails, resources finished before
// the error stay in the set, so the caller should not go on with it.
bool ParseResourceSource(std::string_view text, const std::string& fileName, ResourceSourceSet& set,
                         std::string& error) {
    SourceReader reader(fileName, set, error);
    std::vector<Token> tokens;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The last line may lack its newline. pos then becomes size + 1, which ends the loop.
        if (end == std::string_view::npos) end = text.size();
        ++reader.line;
        if (!Tokenize(reader, text.substr(pos, end - pos), tokens)) return false;
        if (!ReadLine(reader, tokens)) return false;
        pos = end + 1;
    }
    if (reader.inResource) {
        // The text has ended, so the error is reported at the line where the open block starts.
        reader.line = reader.current.line;
        if (reader.inForm) return reader.Fail("form " + std::to_string(reader.current.id) + " has no 'end'");
        return reader.Fail("resource " + FormatResType(reader.current.type) + " " +
                           std::to_string(reader.current.id) + " has no 'end'");
    }
    if (reader.inSyntax) {
        reader.line = reader.syntax.line;
        return reader.Fail("the syntax of command " + std::to_string(reader.syntax.command) +
                           " has no 'end'");
    }
    return true;
}

// Turns the syntax blocks of the set into the 'SYNT' 0 resource; without blocks there is nothing
// to do. It is meant to run once: a second call finds the resource made by the first and fails as
// if the source had defined it.
bool CompleteResourceSources(ResourceSourceSet& set, std::string& error) {
    if (set.syntaxBlocks.empty()) return true;
    auto fail = [&](const SyntaxBlock& block, const std::string& message) {
        error = block.file + ":" + std::to_string(block.line) + ": " + message;
        return false;
    };
    const SyntaxBlock& first = set.syntaxBlocks.front();
    for (const SourceResource& resource : set.resources)
        if (resource.type == MakeFourCharCode("SYNT") && resource.id == kSyntaxResourceId)
            return fail(first, "'SYNT' 0 is made from the syntax blocks and is also defined at " +
                                   resource.file + ":" + std::to_string(resource.line));
    std::vector<std::string> names;
    if (!FindCommandNames(set.resources, names))
        return fail(first, "syntax blocks need the command names of 'STR#' 8 as a list of strings");
    for (const SyntaxBlock& block : set.syntaxBlocks) {
        if (size_t(block.command) > names.size())
            return fail(block, "command " + std::to_string(block.command) + " is beyond the " +
                                   std::to_string(names.size()) + " names of 'STR#' 8");
        // Commands count from 1 and the vector from 0, so command 3 is compared with names[2]. The
        // name in the block serves as a check that number and name list still agree.
        const std::string& name = names[size_t(block.command) - 1];
        if (name != block.name)
            return fail(block, "command " + std::to_string(block.command) + " is named '" + name +
                                   "' in 'STR#' 8, not '" + block.name + "'");
    }
    SourceResource resource;
    resource.type = MakeFourCharCode("SYNT");
    resource.id = kSyntaxResourceId;
    resource.hasName = true;
    resource.name = kSyntaxResourceName;
    // The number of names is passed along with the blocks, as not every command needs to have a
    // graph.
    resource.data = BuildSyntaxResource(set.syntaxBlocks, int32_t(names.size()));
    resource.file = first.file;
    resource.line = first.line;
    // Inserted where the first block stood, so the order of the file follows the order of the
    // source.
    set.resources.insert(set.resources.begin() + std::ptrdiff_t(set.syntaxPosition), std::move(resource));
    return true;
}

bool ParseResourceSourceFile(const std::string& path, ResourceSourceSet& set, std::string& error) {
    std::string content;
    if (!ReadTextFile(path, content, error)) return false;
    return ParseResourceSource(content, path, set, error);
}

// Writes a type so that ReadType gets the same four bytes back. Quote and backslash are escaped,
// and bytes outside printable ASCII become \xNN, since a raw Macintosh byte would not be UTF-8.
// 0x53545223 gives 'STR#', and a byte 0xA9 is written \xA9.
std::string FormatResType(ResType type) {
    std::string out = "'";
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint8_t byte = uint8_t(type >> shift);
        if (byte == '\'' || byte == '\\') {
            out.push_back('\\');
            out.push_back(char(byte));
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out.push_back(char(byte));
        }
    }
    return out + "'";
}
