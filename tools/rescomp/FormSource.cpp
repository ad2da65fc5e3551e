/*
 * Compiles source lines that describe form objects into a form's byte stream, reads such streams
 * back into lines, and can rewrite a stream as a chunked layout. Tables of Field entries drive the
 * work in each direction, so their order is the stored order. FormStreamBuilder gathers pages line
 * by line and its Finish adds the header, going over to the chunked layout when a variable's name
 * did not fit the stream. FormDescriptionBuilder sits on top of it: it places the objects of a
 * simpler description and feeds them on as source words. FormatFormStream accepts its own text
 * only after compiling it again to the same bytes.
 */
#include "tools/rescomp/FormSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// How a stored field is written.
enum class Kind : uint8_t {
    U8,          // one byte, 0..255
    I16,         // 16-bit signed
    U16,         // 16-bit unsigned
    Bytes,       // `width` raw bytes, written as hex digits
    FixedText,   // a length byte and the text in `width` bytes, zero-filled
    PaddedText,  // a length byte and the text, padded to an even length
    LongText,    // a 16-bit length and the text, padded to an even length
    PictureData, // a 32-bit size and the bytes (hex), padded to an even length
};

// PutField and ReadField use width for Bytes and FixedText alone; for a FixedText it includes the
// length byte. The initial value must be one PutField accepts, because an omitted setting is
// written from it, and must be spelled as ReadField spells it (upper-case hex, plain decimal),
// because FormatFields finds defaults by comparing text.
struct Field {
    const char* name;
    Kind kind;
    uint8_t width;
    const char* initial; // the default, as a value would be written
};

// The stored fields after the rectangle, in stream order. A grid is a
// shape with its rows and columns after it.
const Field kGridFields[] = {
    {"penwidth", Kind::I16, 2, "1"},
    {"penheight", Kind::I16, 2, "1"},
    {"fill", Kind::U8, 1, "0"},
    {"comment", Kind::U8, 1, "0"},
    {"fillpattern", Kind::Bytes, 8, "0000000000000000"},
    {"framepattern", Kind::Bytes, 8, "FFFFFFFFFFFFFFFF"},
    {"fore", Kind::I16, 2, "0"},
    {"back", Kind::I16, 2, "0"},
    {"rows", Kind::I16, 2, "1"},
    {"columns", Kind::I16, 2, "1"},
};
// A fill pattern of all ones fills with the background colour.
const Field kTextFields[] = {
    {"fillpattern", Kind::Bytes, 8, "FFFFFFFFFFFFFFFF"},
    {"face", Kind::U8, 1, "0"},
    {"byte17", Kind::U8, 1, "0"},
    {"font", Kind::I16, 2, "0"},
    {"size", Kind::I16, 2, "12"},
    {"justify", Kind::I16, 2, "0"},
    {"fore", Kind::I16, 2, "0"},
    {"back", Kind::I16, 2, "0"},
    {"text", Kind::LongText, 0, ""},
};
// The default is an empty picture, stored as a 32-bit size of 0 and no bytes.
const Field kPictureFields[] = {
    {"data", Kind::PictureData, 0, ""},
};
// The names hold 15 and 17 characters, one less than their widths. The table is a signed 16-bit
// number here, which lets FormDescriptionBuilder store it negated; a field object has just one
// unsigned byte for its table.
const Field kSubformFields[] = {
    {"option", Kind::I16, 2, "0"},
    {"byte10", Kind::U8, 1, "0"},
    {"byte11", Kind::U8, 1, "0"},
    {"table", Kind::I16, 2, "0"},
    {"listform", Kind::FixedText, 16, ""},
    {"detailform", Kind::FixedText, 18, ""},
};
// A setting called byteN sits N bytes after the start of the rectangle: the rectangle takes bytes
// 0 to 7, face is byte 8 and byte9 follows it. A row put in or taken out shifts what comes after
// it in the stream.
const Field kFieldFields[] = {
    {"face", Kind::U8, 1, "0"},
    {"byte9", Kind::U8, 1, "0"},
    {"font", Kind::I16, 2, "0"},
    {"size", Kind::I16, 2, "12"},
    {"field", Kind::I16, 2, "1"},
    {"option", Kind::U8, 1, "0"},
    {"table", Kind::U8, 1, "1"},
    {"events", Kind::U8, 1, "0"},
    {"justify", Kind::U8, 1, "0"},
    {"entry", Kind::U8, 1, "255"},
    {"byte21", Kind::U8, 1, "0"},
    {"fore", Kind::I16, 2, "0"},
    {"back", Kind::I16, 2, "0"},
    {"method", Kind::I16, 2, "0"},
    {"format", Kind::PaddedText, 0, ""},
};
// A negative size marks an interprocess variable.
const Field kVariableFields[] = {
    {"name", Kind::FixedText, 12, ""},
    {"font", Kind::I16, 2, "0"},
    {"face", Kind::U8, 1, "0"},
    {"byte23", Kind::U8, 1, "0"},
    {"size", Kind::I16, 2, "12"},
    {"option", Kind::U8, 1, "0"},
    {"justify", Kind::U8, 1, "0"},
    {"fore", Kind::I16, 2, "0"},
    {"back", Kind::I16, 2, "0"},
    {"kind", Kind::U8, 1, "0"},
    {"subkind", Kind::U8, 1, "0"},
    {"method", Kind::I16, 2, "0"},
    {"entry", Kind::U8, 1, "0"},
    {"events", Kind::U8, 1, "0"},
    {"option3", Kind::U8, 1, "0"},
    {"option4", Kind::U8, 1, "0"},
    {"option5", Kind::I16, 2, "0"},
    {"title", Kind::PaddedText, 0, ""},
};
// The entry attributes of a field or variable, after a non-zero word.
const Field kAttributeFields[] = {
    {"attr.list1", Kind::I16, 2, "-1"},
    {"attr.byte2", Kind::U8, 1, "0"},
    {"attr.byte3", Kind::U8, 1, "0"},
    {"attr.list2", Kind::I16, 2, "-1"},
    {"attr.byte6", Kind::U8, 1, "0"},
    {"attr.byte7", Kind::U8, 1, "0"},
    {"attr.list3", Kind::I16, 2, "-1"},
    {"attr.mintype", Kind::U8, 1, "5"},
    {"attr.byte11", Kind::U8, 1, "0"},
    {"attr.min", Kind::Bytes, 10, "00000000000000000000"},
    {"attr.maxtype", Kind::U8, 1, "5"},
    {"attr.byte23", Kind::U8, 1, "0"},
    {"attr.max", Kind::Bytes, 10, "00000000000000000000"},
    {"attr.enterable", Kind::U8, 1, "1"},
    {"attr.byte35", Kind::U8, 1, "0"},
    {"attr.default", Kind::FixedText, 32, ""},
    {"attr.filter", Kind::PaddedText, 0, ""},
};

// One object type: the word that opens its source line, the byte that opens it in the stream, and
// the fields stored after its rectangle. The count may be smaller than the table, which is how the
// plain shapes share the grid's.
struct ObjectKind {
    const char* word;
    uint8_t type;
    const Field* fields;
    size_t count;
    bool hasAttributes; // the tip marker and entry attributes follow
};

// Takes the count from the array itself, so a row added to a field table is picked up without a
// second edit.
template <size_t N>
constexpr ObjectKind Kinds(const char* word, uint8_t type, const Field (&fields)[N], bool attributes = false) {
    return {word, type, fields, N, attributes};
}

// The shapes use the grid's table without its last two rows, 10 - 2 = 8 fields, so rows and
// columns must stay at its end.
constexpr size_t kShapeFieldCount = std::size(kGridFields) - 2;

const ObjectKind kObjectKinds[] = {
    Kinds("field", 1, kFieldFields, true),
    {"rect", 2, kGridFields, kShapeFieldCount, false},
    {"roundrect", 3, kGridFields, kShapeFieldCount, false},
    {"oval", 4, kGridFields, kShapeFieldCount, false},
    Kinds("text", 5, kTextFields),
    {"line", 6, kGridFields, kShapeFieldCount, false},
    Kinds("variable", 9, kVariableFields, true), Kinds("picture", 10, kPictureFields),
    Kinds("subform", 11, kSubformFields),     Kinds("grid", 19, kGridFields),
    Kinds("framedtext", 20, kTextFields),
};
// A group has no entry in kObjectKinds, as it holds a rectangle and a nested object list instead
// of fields; the readers and the builder treat it on its own.
constexpr uint8_t kGroupType = 18;
// Stands where the attributes word would be and announces that a tip number comes first, with the
// attributes word after it.
constexpr int16_t kTipMarker = -2;

const ObjectKind* KindByWord(const std::string& word) {
    for (const ObjectKind& kind : kObjectKinds)
        if (word == kind.word) return &kind;
    return nullptr;
}

const ObjectKind* KindByType(uint8_t type) {
    for (const ObjectKind& kind : kObjectKinds)
        if (kind.type == type) return &kind;
    return nullptr;
}

// Gives 10 to 15 for letters of either case and -1 for anything else. ParseNumber uses it for
// decimal digits too, so it has to refuse values at or above its base.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads decimal or 0x numbers with an optional minus sign, so "-0x10" gives -16. The whole text
// must be digits. False also comes back for a number outside low to high, and value has been
// changed by then.
bool ParseNumber(const std::string& s, int64_t low, int64_t high, int64_t& value) {
    bool negative = !s.empty() && s[0] == '-';
    size_t i = negative ? 1 : 0;
    int base = 10;
    // Asks for a digit after the prefix: a bare "0x" stays decimal and fails at the x.
    if (s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) base = 16, i += 2;
    if (i >= s.size()) return false;
    int64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        const int digit = HexDigit(s[i]);
        if (digit < 0 || digit >= base) return false;
        magnitude = magnitude * base + digit;
        // Testing inside the loop keeps magnitude within 32 bits before each multiplication, so a
        // long run of digits cannot overflow the 64-bit value.
        if (magnitude > 0xFFFFFFFFll) return false;
    }
    value = negative ? -magnitude : magnitude;
    return value >= low && value <= high;
}

// Two digits make a byte, so an odd count is refused. An empty text succeeds with no bytes, which
// the default of a picture's data relies on; fields of fixed size compare the count afterwards.
bool ParseHex(const std::string& s, std::vector<uint8_t>& bytes) {
    if (s.size() % 2) return false;
    bytes.clear();
    for (size_t k = 0; k < s.size(); k += 2) {
        const int hi = HexDigit(s[k]), lo = HexDigit(s[k + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(uint8_t(hi * 16 + lo));
    }
    return true;
}

// Writes the low bytes of the value, highest first. A negative number arrives converted to
// unsigned and keeps its two's complement form: -2 in two bytes is FF FE.
void PutBig(std::vector<uint8_t>& out, uint32_t value, int width) {
    for (int k = width - 1; k >= 0; --k)
        out.push_back(uint8_t(value >> (8 * k)));
}

// The caller passes the length of the piece just written, not the size of out, because padding
// depends on the piece alone.
void PadEven(std::vector<uint8_t>& out, size_t length) {
    if (length % 2) out.push_back(0);
}

// Appends one field's bytes from its value as written in a source line.
bool PutField(const Field& field, const FormSourceWord& value, std::vector<uint8_t>& out, std::string& error) {
    const std::string& v = value.text;
    auto fail = [&](const std::string& what) {
        error = std::string("'") + field.name + "' " + what;
        return false;
    };
    const bool textKind = field.kind == Kind::FixedText || field.kind == Kind::PaddedText || field.kind == Kind::LongText;
    // Quoting has to match the kind of field: size="12" is refused, and so is a text setting whose
    // value is not quoted.
    if (value.quoted != textKind)
        return fail(textKind ? "takes a quoted text" : "takes a number or hex bytes, not a quoted text");
    int64_t n = 0;
    std::vector<uint8_t> bytes;
    switch (field.kind) {
    case Kind::U8:
        if (!ParseNumber(v, 0, 255, n)) return fail("takes a number from 0 to 255, not '" + v + "'");
        out.push_back(uint8_t(n));
        return true;
    case Kind::I16:
        if (!ParseNumber(v, -32768, 32767, n)) return fail("takes a 16-bit signed number, not '" + v + "'");
        PutBig(out, uint32_t(n), 2);
        return true;
    case Kind::U16:
        if (!ParseNumber(v, 0, 65535, n)) return fail("takes a 16-bit unsigned number, not '" + v + "'");
        PutBig(out, uint32_t(n), 2);
        return true;
    case Kind::Bytes:
        if (!ParseHex(v, bytes) || bytes.size() != field.width)
            return fail("takes " + std::to_string(field.width) + " bytes as hex digits, not '" + v + "'");
        out.insert(out.end(), bytes.begin(), bytes.end());
        return true;
    // The unused tail is filled with zeros so the field keeps its width: "Total" in 12 bytes is
    // the length 5, five characters and six zeros.
    case Kind::FixedText:
        if (v.size() + 1 > field.width)
            return fail("holds at most " + std::to_string(field.width - 1) + " characters");
        out.push_back(uint8_t(v.size()));
        out.insert(out.end(), v.begin(), v.end());
        out.insert(out.end(), field.width - 1 - v.size(), 0);
        return true;
    // The length byte counts toward the padding: "AB" takes 3 bytes and gets a fourth, while "ABC"
    // takes 4 and gets none.
    case Kind::PaddedText:
        if (v.size() > 255) return fail("holds at most 255 characters");
        out.push_back(uint8_t(v.size()));
        out.insert(out.end(), v.begin(), v.end());
        PadEven(out, v.size() + 1);
        return true;
    // The length word is itself even, so the number of characters alone decides the pad byte.
    case Kind::LongText:
        if (v.size() > 32767) return fail("holds at most 32767 characters");
        PutBig(out, uint32_t(v.size()), 2);
        out.insert(out.end(), v.begin(), v.end());
        PadEven(out, v.size());
        return true;
    // The stored size leaves the pad byte out, so a reader has to work out the padding from an odd
    // size, as ReadField does.
    case Kind::PictureData:
        if (!ParseHex(v, bytes)) return fail("takes the picture's bytes as hex digits");
        PutBig(out, uint32_t(bytes.size()), 4);
        out.insert(out.end(), bytes.begin(), bytes.end());
        PadEven(out, bytes.size());
        return true;
    }
    return false;
}

// Marks the default as quoted for the text kinds, so that it passes the same test in PutField as a
// value from the source.
FormSourceWord DefaultOf(const Field& field) {
    const bool textKind = field.kind == Kind::FixedText || field.kind == Kind::PaddedText || field.kind == Kind::LongText;
    return {textKind, field.initial};
}

// The settings of an object line: `name=value`, or `name=` and a quoted text.
struct Setting {
    std::string name;
    FormSourceWord value;
    // Set when a setting is consumed. CompileFormObjectLine reports what is left unset at the end
    // as unknown to the object type.
    bool used = false;
};

// Splits at the first equals sign, so a value may contain others. The splitter ends a plain word
// at a quote, so a quoted value arrives as a word of its own after "name=", and this loop joins
// the two again.
bool ReadSettings(const std::vector<FormSourceWord>& words, size_t from, std::vector<Setting>& settings,
                  std::string& error) {
    for (size_t i = from; i < words.size(); ++i) {
        if (words[i].quoted) {
            error = "a quoted text must follow a 'name=' setting";
            return false;
        }
        const std::string& word = words[i].text;
        const size_t equals = word.find('=');
        if (equals == std::string::npos || equals == 0) {
            error = "expected a 'name=value' setting, found '" + word + "'";
            return false;
        }
        Setting setting{word.substr(0, equals), {false, word.substr(equals + 1)}};
        // Nothing after the equals sign is an error only when no quoted word follows; text="" is
        // therefore a valid empty text.
        if (setting.value.text.empty()) {
            if (i + 1 >= words.size() || !words[i + 1].quoted) {
                error = "'" + setting.name + "=' has no value";
                return false;
            }
            setting.value = words[++i];
        }
        // FindSetting answers the first match, so without this test a second value would be
        // dropped in silence.
        for (const Setting& other : settings)
            if (other.name == setting.name) {
                error = "'" + setting.name + "' is set twice";
                return false;
            }
        settings.push_back(std::move(setting));
    }
    return true;
}

// The pointer leads into the vector and holds only while no setting is added; the callers look
// settings up after ReadSettings has finished.
Setting* FindSetting(std::vector<Setting>& settings, const char* name) {
    for (Setting& setting : settings)
        if (setting.name == name) return &setting;
    return nullptr;
}

// Fields go out in table order whatever order the line gives them in, and a field the line leaves
// out is written with its default, so each field has its place in the stream.
bool PutFields(const Field* fields, size_t count, std::vector<Setting>& settings, std::vector<uint8_t>& out,
               std::string& error) {
    for (size_t k = 0; k < count; ++k) {
        Setting* setting = FindSetting(settings, fields[k].name);
        if (setting) setting->used = true;
        if (!PutField(fields[k], setting ? setting->value : DefaultOf(fields[k]), out, error)) return false;
    }
    return true;
}

bool PutRectangle(const std::vector<FormSourceWord>& words, std::vector<uint8_t>& out, std::string& error) {
    if (words.size() < 5) {
        error = "'" + words[0].text + "' needs its rectangle: top left bottom right";
        return false;
    }
    // Words 1 to 4 are the coordinates, word 0 being the type word; settings start at word 5.
    for (size_t i = 1; i <= 4; ++i) {
        int64_t n = 0;
        if (words[i].quoted || !ParseNumber(words[i].text, -32768, 32767, n)) {
            error = "a rectangle is four 16-bit numbers, not '" + words[i].text + "'";
            return false;
        }
        PutBig(out, uint32_t(n), 2);
    }
    return true;
}

// --- Reading a stream back ---

struct StreamReader {
    // A reference, not a copy: the stream must outlive the reader.
    const std::vector<uint8_t>& data;
    size_t at = 0;
    // Compares the position with the size first, because the subtraction would wrap round if the
    // position lay past the end.
    bool Has(size_t n) const { return at <= data.size() && data.size() - at >= n; }
    // Does no bounds check of its own; the callers ask Has for the same number of bytes
    // beforehand.
    uint32_t Big(int width) {
        uint32_t v = 0;
        for (int k = 0; k < width; ++k)
            v = v << 8 | data[at++];
        return v;
    }
};

// Two upper-case digits a byte, the spelling the field tables use for their defaults. Another
// spelling would make FormatFields write out patterns that are in fact defaults.
std::string Hex(const uint8_t* bytes, size_t count) {
    std::string out;
    char digits[4];
    for (size_t k = 0; k < count; ++k) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[k]);
        out += digits;
    }
    return out;
}

// Quotes Macintosh-set bytes for a source line: plain ASCII as it is,
// everything else as an escape, so the text reads back as the same bytes.
std::string Quote(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char b : bytes) {
        if (b == '"' || b == '\\') {
            out += '\\';
            out += char(b);
        } else if (b < 0x20 || b >= 0x7F) {
            // The escape has exactly two digits, so a hex digit following as text is not taken
            // into it: byte 8A and then F becomes \x8AF, which splits back into the same two
            // characters.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", b);
            out += escape;
        } else {
            out += char(b);
        }
    }
    return out + "\"";
}

// Reads one field's value out of the stream as a source line writes it.
bool ReadField(const Field& field, StreamReader& r, FormSourceWord& value) {
    value.quoted = false;
    value.text.clear();
    size_t length = 0;
    switch (field.kind) {
    case Kind::U8:
        if (!r.Has(1)) return false;
        value.text = std::to_string(r.Big(1));
        return true;
    case Kind::I16:
        if (!r.Has(2)) return false;
        value.text = std::to_string(int16_t(r.Big(2)));
        return true;
    case Kind::U16:
        if (!r.Has(2)) return false;
        value.text = std::to_string(r.Big(2));
        return true;
    case Kind::Bytes:
        if (!r.Has(field.width)) return false;
        value.text = Hex(&r.data[r.at], field.width);
        r.at += field.width;
        return true;
    case Kind::FixedText:
        // A length byte that points past the field's own width is refused. The bytes behind the
        // text are skipped here without a look; FormatFormStream notices them when it compiles its
        // text again.
        if (!r.Has(field.width) || size_t(r.data[r.at]) + 1 > field.width) return false;
        value.quoted = true;
        value.text.assign(reinterpret_cast<const char*>(&r.data[r.at + 1]), r.data[r.at]);
        r.at += field.width;
        return true;
    case Kind::PaddedText:
        // Asks for the length byte and the characters but not yet the pad byte, which the test
        // after the step forward covers.
        if (!r.Has(1) || !r.Has(1 + size_t(r.data[r.at]))) return false;
        length = r.data[r.at];
        value.quoted = true;
        value.text.assign(reinterpret_cast<const char*>(&r.data[r.at + 1]), length);
        r.at += 1 + length + ((length + 1) % 2);
        return r.at <= r.data.size();
    case Kind::LongText:
        if (!r.Has(2)) return false;
        length = r.Big(2);
        // The same limit as in PutField, so a text accepted here can be compiled again.
        if (length > 32767 || !r.Has(length)) return false;
        value.quoted = true;
        value.text.assign(reinterpret_cast<const char*>(&r.data[r.at]), length);
        r.at += length + length % 2;
        return r.at <= r.data.size();
    case Kind::PictureData:
        if (!r.Has(4)) return false;
        length = r.Big(4);
        if (!r.Has(length)) return false;
        value.text = Hex(&r.data[r.at], length);
        r.at += length + length % 2;
        return r.at <= r.data.size();
    }
    return false;
}

void AppendSetting(const char* name, const FormSourceWord& value, std::string& line) {
    line += ' ';
    line += name;
    line += '=';
    line += value.quoted ? Quote(value.text) : value.text;
}

// Leaves out fields that hold their default, which PutFields fills in again when the line is
// compiled. A rect with default values is written as its word and its four coordinates.
bool FormatFields(const Field* fields, size_t count, StreamReader& r, std::string& line) {
    for (size_t k = 0; k < count; ++k) {
        FormSourceWord value;
        if (!ReadField(fields[k], r, value)) return false;
        const FormSourceWord initial = DefaultOf(fields[k]);
        if (value.text != initial.text) AppendSetting(fields[k].name, value, line);
    }
    return true;
}

bool FormatRectangle(StreamReader& r, std::string& line) {
    if (!r.Has(8)) return false;
    for (int k = 0; k < 4; ++k)
        line += ' ' + std::to_string(int16_t(r.Big(2)));
    return true;
}

// The object lines of one list, up to and including its end; false when the
// bytes hold something the block cannot write.
bool FormatObjectList(StreamReader& r, int indent, int depth, std::string& out) {
    // Groups nest by recursion, so this limit keeps damaged or extreme data from using up the call
    // stack.
    if (depth > 64) return false;
    const std::string pad(size_t(indent), ' ');
    while (true) {
        if (!r.Has(2)) return false;
        const uint8_t type = r.data[r.at];
        const uint8_t second = r.data[r.at + 1];
        r.at += 2;
        // The byte after the type is written as 0 by the compiler and has no place in a source
        // line, so another value cannot be expressed.
        if (second != 0) return false;
        if (type == 0) return true;
        std::string line;
        if (type == kGroupType) {
            line = pad + "group";
            if (!FormatRectangle(r, line)) return false;
            out += line + "\n";
            // The inner call returns after taking the group's own end marker, so the loop goes on
            // with the object after the group.
            if (!FormatObjectList(r, indent + 4, depth + 1, out)) return false;
            out += pad + "end group\n";
            continue;
        }
        const ObjectKind* kind = KindByType(type);
        if (!kind) return false;
        line = pad + kind->word;
        if (!FormatRectangle(r, line) || !FormatFields(kind->fields, kind->count, r, line)) return false;
        if (kind->hasAttributes) {
            if (!r.Has(2)) return false;
            // The word is 0 for no attributes, another number for a block that follows, or the
            // marker. The bytes FF FE 00 07 00 01 give " tip=7" and then a word of 1 that
            // announces a block.
            int16_t word = int16_t(r.Big(2));
            if (word == kTipMarker) {
                if (!r.Has(4)) return false;
                line += " tip=" + std::to_string(int16_t(r.Big(2)));
                word = int16_t(r.Big(2));
            }
            if (word != 0) {
                // A word of 1 is left unwritten when "attr." settings follow, since
                // CompileFormObjectLine supplies 1 for them.
                if (word != 1) line += " attributes=" + std::to_string(word);
                const size_t before = line.size();
                if (!FormatFields(kAttributeFields, std::size(kAttributeFields), r, line)) return false;
                // A block with every default still needs a word to say it is there.
                if (line.size() == before && word == 1) line += " attributes=1";
            }
        }
        out += line + "\n";
    }
}

// Checks both the number and its turn. The builder writes a count of pages into the header and no
// numbers, so a skipped or repeated page could not be stored.
bool ReadPageNumber(const std::vector<FormSourceWord>& words, int expected, std::string& error) {
    int64_t n = 0;
    if (words.size() != 2 || words[1].quoted || !ParseNumber(words[1].text, 1, 32767, n)) {
        error = "'page' takes the page's number";
        return false;
    }
    if (n != expected) {
        error = "page " + words[1].text + " comes where page " + std::to_string(expected) +
                " is due: pages are numbered from 1 in order";
        return false;
    }
    return true;
}

} // namespace

// Builds type, zero byte, rectangle, fields and, for fields and variables, the tip and attributes.
// When it answers false, bytes may hold part of an object, so the caller must drop them.
bool CompileFormObjectLine(const std::vector<FormSourceWord>& words, std::vector<uint8_t>& bytes,
                           std::string& error) {
    bytes.clear();
    if (words.empty() || words[0].quoted) {
        error = "an object line starts with its type word";
        return false;
    }
    const ObjectKind* kind = KindByWord(words[0].text);
    if (!kind) {
        error = "unknown object type '" + words[0].text +
                "' (field, variable, text, framedtext, rect, roundrect, oval, line, grid, picture, subform, group)";
        return false;
    }
    bytes.push_back(kind->type);
    bytes.push_back(0);
    if (!PutRectangle(words, bytes, error)) return false;
    std::vector<Setting> settings;
    if (!ReadSettings(words, 5, settings, error)) return false;
    if (!PutFields(kind->fields, kind->count, settings, bytes, error)) return false;
    if (kind->hasAttributes) {
        // Looked up only for types that have attributes; on another type "tip" stays unused and is
        // reported as an unknown setting.
        if (Setting* tip = FindSetting(settings, "tip")) {
            tip->used = true;
            int64_t n = 0;
            if (tip->value.quoted || !ParseNumber(tip->value.text, -32768, 32767, n)) {
                error = "'tip' takes a help tip number";
                return false;
            }
            PutBig(bytes, uint32_t(int16_t(kTipMarker)), 2);
            PutBig(bytes, uint32_t(n), 2);
        }
        int64_t word = 0;
        bool block = false;
        // Tests whether the name begins with "attr."; the word "attributes" does not match,
        // because its fifth letter is not a dot.
        for (const Setting& setting : settings)
            block = block || setting.name.rfind("attr.", 0) == 0;
        if (Setting* given = FindSetting(settings, "attributes")) {
            given->used = true;
            if (given->value.quoted || !ParseNumber(given->value.text, -32768, 32767, word)) {
                error = "'attributes' takes a 16-bit number";
                return false;
            }
            // A word of 0 tells the reader that no block follows, so settings for the block would
            // be lost.
            if (word == 0 && block) {
                error = "'attributes=0' says there are none, but 'attr.' settings are given";
                return false;
            }
        } else if (block) {
            word = 1;
        }
        PutBig(bytes, uint32_t(word), 2);
        // One "attr." setting is enough to store the whole block, with defaults for the fields not
        // given. A filter that is left out still takes two bytes, a zero length and its pad.
        if (word != 0 && !PutFields(kAttributeFields, std::size(kAttributeFields), settings, bytes, error))
            return false;
    }
    // Has to come last, as used is set step by step while fields, tip and attributes are written.
    for (const Setting& setting : settings)
        if (!setting.used) {
            error = "'" + words[0].text + "' has no setting '" + setting.name + "'";
            return false;
        }
    return true;
}

// Takes one source line at a time and keeps the state between calls: whether a page is open, how
// deep the groups go and which page came last. Objects are accepted inside an open page only; an
// empty line changes nothing.
bool FormStreamBuilder::AddLine(const std::vector<FormSourceWord>& words, std::string& error) {
    if (words.empty()) return true;
    // A quoted first word counts as no keyword, so "page" in quotes does not open a page. The
    // conditional makes a temporary string, which the reference keeps alive to the end of the
    // function.
    const std::string& keyword = words[0].quoted ? std::string() : words[0].text;
    if (keyword == "page") {
        if (inPage_) {
            error = "page " + std::to_string(lastPage_) + " has no 'end page'";
            return false;
        }
        if (!ReadPageNumber(words, lastPage_ + 1, error)) return false;
        // Counts at the opening of a page, so lastPage_ is also the page count that Finish puts
        // into the header.
        ++lastPage_;
        inPage_ = true;
        return true;
    }
    if (!inPage_) {
        error = "objects go inside 'page N' ... 'end page'";
        return false;
    }
    if (keyword == "end") {
        if (words.size() != 2 || words[1].quoted || (words[1].text != "page" && words[1].text != "group")) {
            error = "inside a form, 'end' is followed by 'page' or 'group'";
            return false;
        }
        if (words[1].text == "group") {
            if (groupDepth_ == 0) {
                error = "'end group' without a group";
                return false;
            }
            --groupDepth_;
        } else if (groupDepth_ > 0) {
            error = "a group is left open at 'end page'";
            return false;
        } else {
            inPage_ = false;
        }
        // An object of type 0 ends the innermost list, whether that is a group or the page.
        pages_.push_back(0);
        pages_.push_back(0);
        return true;
    }
    if (keyword == "group") {
        if (words.size() != 5) {
            error = "'group' takes its rectangle and nothing more";
            return false;
        }
        pages_.push_back(kGroupType);
        pages_.push_back(0);
        if (!PutRectangle(words, pages_, error)) return false;
        ++groupDepth_;
        return true;
    }
    // The object is compiled apart from pages_, so a refused line adds nothing to the stream.
    std::vector<uint8_t> bytes;
    if (keyword != "variable") {
        if (!CompileFormObjectLine(words, bytes, error)) return false;
        pages_.insert(pages_.end(), bytes.begin(), bytes.end());
        return true;
    }
    // A name longer than the stream holds is kept aside and the stream
    // gets none in its place.
    std::vector<FormSourceWord> line = words;
    std::string longName;
    // Looks for the first "name=" followed by a quoted word. The search starts at word 5 because
    // the type word and the rectangle come before the settings.
    for (size_t i = 5; i < line.size(); ++i) {
        if (line[i].quoted) continue;
        FormSourceWord* value = nullptr;
        if (line[i].text == "name=" && i + 1 < line.size() && line[i + 1].quoted) value = &line[i + 1];
        if (!value) continue;
        if (value->text.size() > kLongVariableNameLength) {
            error = "'name' holds at most " + std::to_string(kLongVariableNameLength) + " characters";
            return false;
        }
        if (value->text.size() > kStreamVariableNameLength) {
            // The quoted word stays in the line with its text emptied, so the stream stores a name
            // of length 0 and the full name travels in longNames_.
            longName = value->text;
            value->text.clear();
        }
        break;
    }
    if (!CompileFormObjectLine(line, bytes, error)) return false;
    pages_.insert(pages_.end(), bytes.begin(), bytes.end());
    // One entry for each variable, empty when the name fitted the stream. ChunkedFormWriter counts
    // variables in the same order to find its entry, so leaving out the short ones would give
    // names to the wrong objects.
    longNames_.push_back(longName);
    anyLongName_ = anyLongName_ || !longName.empty();
    return true;
}

// An open group needs no test of its own, because 'end page' is refused while a group is open and
// the page then still counts as open.
bool FormStreamBuilder::Finish(std::vector<uint8_t>& stream, std::string& error) {
    if (inPage_) {
        error = "page " + std::to_string(lastPage_) + " has no 'end page'";
        return false;
    }
    stream.clear();
    stream.push_back(kFormSourceVersion);
    stream.push_back(kFormSourceVersion);
    PutBig(stream, uint32_t(lastPage_), 2);
    stream.insert(stream.end(), pages_.begin(), pages_.end());
    // Without long names the plain stream is the result. Otherwise it serves as the input of the
    // chunked layout and is replaced after that has succeeded.
    if (!anyLongName_) return true;
    std::vector<uint8_t> chunked;
    if (!WriteChunkedForm(stream, longNames_, chunked, error)) return false;
    stream.swap(chunked);
    return true;
}

bool FormatFormStream(const std::vector<uint8_t>& stream, int indent, std::string& out) {
    if (stream.size() < 4 || stream[0] != kFormSourceVersion || stream[1] != kFormSourceVersion) return false;
    StreamReader r{stream};
    r.at = 2;
    const int16_t lastPage = int16_t(r.Big(2));
    if (lastPage < 0) return false;
    const std::string pad(size_t(indent), ' ');
    // Collected apart from out, so a stream that fails late, even in the final comparison, leaves
    // the caller's text as it was.
    std::string text;
    for (int page = 1; page <= lastPage; ++page) {
        text += pad + "page " + std::to_string(page) + "\n";
        if (!FormatObjectList(r, indent + 4, 0, text)) return false;
        text += pad + "end page\n";
    }
    // Bytes after the last page belong to no line, so their presence makes the stream unfit for
    // the text form.
    if (r.at != stream.size()) return false;
    // The text must make the same bytes again (a value the lines cannot
    // carry, like bytes after a fixed text's end, fails here).
    FormStreamBuilder builder;
    std::string error;
    std::vector<uint8_t> again;
    size_t pos = 0;
    while (pos < text.size()) {
        // Quote turns a newline inside a text into an escape, so each newline found here ends a
        // line.
        const size_t end = text.find('\n', pos);
        std::vector<FormSourceWord> words;
        if (!SplitFormSourceWords(text.substr(pos, end - pos), words, error)) return false;
        if (!builder.AddLine(words, error)) return false;
        pos = end + 1;
    }
    if (!builder.Finish(again, error) || again != stream) return false;
    out += text;
    return true;
}

// --- The forms of an application description ---

bool SplitFormSourceWords(const std::string& line, std::vector<FormSourceWord>& words, std::string& error) {
    words.clear();
    size_t i = 0;
    const size_t end = line.size();
    while (i < end) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        FormSourceWord word;
        if (line[i] == '"') {
            word.quoted = true;
            bool closed = false;
            for (++i; i < end; ++i) {
                if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                // A backslash that is the last character of the line is kept as it is; the text
                // then counts as not closed.
                if (line[i] != '\\' || i + 1 >= end) {
                    word.text += line[i];
                    continue;
                }
                const char e = line[++i];
                if (e == 'x' && i + 2 < end && HexDigit(line[i + 1]) >= 0 && HexDigit(line[i + 2]) >= 0) {
                    word.text += char(HexDigit(line[i + 1]) * 16 + HexDigit(line[i + 2]));
                    i += 2;
                } else {
                    word.text += e;
                }
            }
            // The flag is needed because running out of characters and reaching the closing quote
            // both end the loop.
            if (!closed) {
                error = "a quoted text is not closed";
                return false;
            }
        } else {
            const size_t start = i;
            while (i < end && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"')
                ++i;
            word.text = line.substr(start, i - start);
        }
        words.push_back(std::move(word));
    }
    return true;
}

std::string QuoteFormSourceText(const std::string& text) {
    return Quote(text);
}

namespace {

// Reads count words from position from and does not test that they exist, so callers check the
// number of words first. Negative numbers are refused, though the rectangles of the stream allow
// them.
bool ReadCoordinates(const std::vector<FormSourceWord>& words, size_t from, int* values, size_t count,
                     std::string& error) {
    for (size_t k = 0; k < count; ++k) {
        int64_t n = 0;
        const FormSourceWord& w = words[from + k];
        if (w.quoted || !ParseNumber(w.text, 0, 32767, n)) {
            error = "a position or size is a number from 0 to 32767, not '" + w.text + "'";
            return false;
        }
        values[k] = int(n);
    }
    return true;
}

} // namespace

// Reads a line of the simpler description: type word, names or texts, then position and size. Here
// x and y come before width and height, whereas the stream stores top, left, bottom, right;
// ObjectRect does the turning round.
bool ParseFormDescriptionLine(const std::vector<FormSourceWord>& words, FormDescriptionLine& line,
                              std::string& error) {
    line = FormDescriptionLine();
    const std::string keyword = words.empty() || words[0].quoted ? std::string() : words[0].text;
    // True for a word that is there and not quoted, so it can be asked about positions past the
    // end of the line.
    auto plain = [&](size_t k) { return k < words.size() && !words[k].quoted; };
    int v[4] = {};
    if (keyword == "field") {
        // The comma operator lets one statement set the error and return false; the same form is
        // used in the rest of the parser.
        if (words.size() != 6 || !plain(1)) return error = "expected \"field FIELD X Y W H\"", false;
        if (!ReadCoordinates(words, 2, v, 4, error)) return false;
        line.kind = FormLineKind::Field;
        line.name = words[1].text;
    } else if (keyword == "label") {
        if (words.size() != 4 || !words[1].quoted) return error = "expected \"label \\\"TEXT\\\" X Y\"", false;
        if (!ReadCoordinates(words, 2, v, 2, error)) return false;
        line.kind = FormLineKind::Label;
        line.text = words[1].text;
        if (line.text.empty() || line.text.size() > 255) return error = "a label's text is 1 to 255 characters", false;
        // A label is written without a size: its width grows with the number of bytes in its text
        // and its height is fixed. FormatFormDescriptionLine leaves both out for the same reason.
        v[2] = int(line.text.size()) * kLabelCharacterWidth;
        v[3] = kLabelHeight;
    } else if (keyword == "button") {
        const char* usage = "expected \"button NAME \\\"TITLE\\\" X Y W H [accept|cancel|method METHOD]\"";
        if (words.size() < 7 || !plain(1) || !words[2].quoted) return error = usage, false;
        if (!ReadCoordinates(words, 3, v, 4, error)) return false;
        line.kind = FormLineKind::Button;
        line.name = words[1].text;
        line.text = words[2].text;
        // Seven words mean no action, eight end in accept or cancel, nine end in method and its
        // name. Another count, or a word that does not match, reaches the last branch and gives
        // the usage message.
        if (words.size() == 8 && plain(7) && words[7].text == "accept") line.action = FormButtonAction::Accept;
        else if (words.size() == 8 && plain(7) && words[7].text == "cancel") line.action = FormButtonAction::Cancel;
        else if (words.size() == 9 && plain(7) && plain(8) && words[7].text == "method") {
            line.action = FormButtonAction::Method;
            line.method = words[8].text;
        } else if (words.size() != 7) return error = usage, false;
        if (line.name.empty() || line.name.size() > kButtonNameLength)
            return error = "a button's name is 1 to " + std::to_string(kButtonNameLength) + " characters", false;
        if (line.text.size() > 255) return error = "a button's title is at most 255 characters", false;
    } else if (keyword == "subform") {
        if (words.size() != 7 || !plain(1) || !plain(2)) return error = "expected \"subform TABLE FORM X Y W H\"", false;
        if (!ReadCoordinates(words, 3, v, 4, error)) return false;
        line.kind = FormLineKind::Subform;
        line.name = words[1].text;
        line.text = words[2].text;
        if (line.text.size() > kSubformFormNameLength)
            return error = "a subform's form name is at most " + std::to_string(kSubformFormNameLength) + " characters",
                   false;
    } else if (keyword == "list-column") {
        if (words.size() != 3 || !plain(1)) return error = "expected \"list-column FIELD WIDTH\"", false;
        // Stores the width straight into v[2]. The position stays 0, because
        // FormDescriptionBuilder puts the columns side by side itself.
        if (!ReadCoordinates(words, 2, v + 2, 1, error)) return false;
        line.kind = FormLineKind::ListColumn;
        line.name = words[1].text;
        v[3] = kListLineHeight;
        // AddObject takes the inset off both sides of the stored column, so a narrower one would
        // be left with no width.
        if (v[2] <= 2 * kListColumnInset)
            return error = "a list column is wider than " + std::to_string(2 * kListColumnInset) + " pixels", false;
    } else {
        error = "unknown form line \"" + keyword + "\" (field, label, button, list-column, subform, page, object-method, "
                "form-method or end form)";
        return false;
    }
    line.x = v[0];
    line.y = v[1];
    line.width = v[2];
    line.height = v[3];
    // Placed after the branches, so it also covers sizes that were read from the line and not yet
    // compared with 0.
    if (line.width == 0 || line.height == 0) return error = "an object needs a width and a height above 0", false;
    return true;
}

// The reverse of ParseFormDescriptionLine: names stay plain and labels and titles are quoted, as
// the parser expects. Sizes the parser works out itself are left out.
std::string FormatFormDescriptionLine(const FormDescriptionLine& line) {
    auto at = [&](bool size) {
        std::string s = " " + std::to_string(line.x) + " " + std::to_string(line.y);
        if (size) s += " " + std::to_string(line.width) + " " + std::to_string(line.height);
        return s;
    };
    switch (line.kind) {
    case FormLineKind::Field: return "field " + line.name + at(true);
    case FormLineKind::Label: return "label " + Quote(line.text) + at(false);
    case FormLineKind::ListColumn: return "list-column " + line.name + " " + std::to_string(line.width);
    case FormLineKind::Subform: return "subform " + line.name + " " + line.text + at(true);
    case FormLineKind::Button: {
        std::string s = "button " + line.name + " " + Quote(line.text) + at(true);
        if (line.action == FormButtonAction::Accept) s += " accept";
        if (line.action == FormButtonAction::Cancel) s += " cancel";
        if (line.action == FormButtonAction::Method) s += " method " + line.method;
        return s;
    }
    }
    return std::string();
}

// Opens page 1 itself, so objects can be added at once and AddPage is needed from page 2 on. The
// words are fixed, hence the unread error.
FormDescriptionBuilder::FormDescriptionBuilder(int width, int height, bool listForm)
    : width_(width), height_(height), list_(listForm) {
    std::string unused;
    stream_.AddLine({{false, "page"}, {false, "1"}}, unused);
}

// Fills rect as top, left, bottom, right. A list column ignores its own position and starts below
// the header at listLeft, the right edge of the column before it.
void FormDescriptionBuilder::ObjectRect(const FormDescriptionLine& line, int listLeft, int rect[4]) {
    const bool column = line.kind == FormLineKind::ListColumn;
    rect[0] = column ? kListHeaderHeight : line.y;
    rect[1] = column ? listLeft : line.x;
    rect[2] = rect[0] + line.height;
    rect[3] = rect[1] + line.width;
}

// Closes the current page before passing the new page's line on, since the stream builder refuses
// a page inside a page. It also checks that the number is the next one.
bool FormDescriptionBuilder::AddPage(const std::vector<FormSourceWord>& words, std::string& error) {
    if (!stream_.AddLine({{false, "end"}, {false, "page"}}, error)) return false;
    if (!stream_.AddLine(words, error)) return false;
    ++page_;
    // Objects on different pages may share the same place, so the overlap test starts afresh.
    placed_.clear();
    return true;
}

bool FormDescriptionBuilder::AddObject(const FormDescriptionLine& line, const FormObjectNumbers& numbers,
                                       std::string& error) {
    if (line.kind == FormLineKind::ListColumn && !list_)
        return error = "list columns belong to an output form", false;
    if (line.kind == FormLineKind::ListColumn && page_ != 1)
        return error = "list columns belong to page 1", false;
    if (line.kind == FormLineKind::Field && list_)
        return error = "an output form shows its fields as list columns", false;
    Placed object;
    ObjectRect(line, listLeft_, object.rect);
    // The next column begins where this one ends: with listLeft_ at 100, a column 80 wide spans
    // 100 to 180 and moves listLeft_ to 180.
    if (line.kind == FormLineKind::ListColumn) listLeft_ = object.rect[3];
    object.what = line.kind == FormLineKind::Label     ? "label " + Quote(line.text)
                  : line.kind == FormLineKind::Subform ? "subform " + line.name
                                                       : line.name;
    // Position and size may each be up to 32767, so their sum can pass the 16 bits of a stored
    // coordinate.
    if (object.rect[2] > 32767 || object.rect[3] > 32767) return error = object.what + " lies too far out", false;
    // A form size of 0 means no limit in that direction. An edge may lie exactly on the form's
    // border.
    if ((width_ > 0 && object.rect[3] > width_) || (height_ > 0 && object.rect[2] > height_))
        return error = object.what + " lies outside the form (" + std::to_string(width_) + " by " +
                       std::to_string(height_) + ")",
               false;
    // The comparisons are strict, so objects may touch: one ending at 100 and another starting at
    // 100 do not overlap.
    for (const Placed& other : placed_)
        if (object.rect[0] < other.rect[2] && other.rect[0] < object.rect[2] && object.rect[1] < other.rect[3] &&
            other.rect[1] < object.rect[3])
            return error = object.what + " overlaps " + other.what, false;
    placed_.push_back(object);

    // From here the object is put together as the words of a source line, so it passes through the
    // same checks and defaults as a hand-written one.
    std::vector<FormSourceWord> words;
    auto plain = [&](const std::string& text) { words.push_back({false, text}); };
    auto setting = [&](const std::string& name, int value) { plain(name + "=" + std::to_string(value)); };
    auto text = [&](const std::string& name, const std::string& value) {
        plain(name + "=");
        words.push_back({true, value});
    };
    switch (line.kind) {
    case FormLineKind::Field:
    case FormLineKind::ListColumn: plain("field"); break;
    case FormLineKind::Label: plain("text"); break;
    case FormLineKind::Button: plain("variable"); break;
    case FormLineKind::Subform: plain("subform"); break;
    }
    int stored[4] = {object.rect[0], object.rect[1], object.rect[2], object.rect[3]};
    // Placement and overlap use the column's full width; the stored field is narrower by the inset
    // on both sides, which leaves a gap between neighbours.
    if (line.kind == FormLineKind::ListColumn) {
        stored[1] += kListColumnInset;
        stored[3] -= kListColumnInset;
    }
    for (int k = 0; k < 4; ++k)
        plain(std::to_string(stored[k]));
    switch (line.kind) {
    case FormLineKind::Field:
    case FormLineKind::ListColumn:
        setting("field", numbers.field);
        setting("table", numbers.table);
        if (numbers.method) setting("method", numbers.method);
        break;
    case FormLineKind::Label: text("text", line.text); break;
    case FormLineKind::Button:
        text("name", line.name);
        setting("kind", 2); // a push button
        text("title", line.text);
        // The numeric value of the action is what gets stored, so the enumeration's numbers for
        // accept and cancel are part of the form's data.
        if (line.action == FormButtonAction::Accept || line.action == FormButtonAction::Cancel)
            setting("option3", int(line.action));
        if (numbers.method) setting("method", numbers.method);
        break;
    case FormLineKind::Subform:
        setting("table", -numbers.table); // another table's records, through its relation
        text("listform", line.text);
        break;
    }
    return stream_.AddLine(words, error);
}

bool FormDescriptionBuilder::Finish(std::vector<uint8_t>& stream, std::string& error) {
    // The page has to be closed first, because Finish refuses a form with an open page.
    return stream_.AddLine({{false, "end"}, {false, "page"}}, error) && stream_.Finish(stream, error);
}

// --- The chunked layout ---

namespace {

// Big-endian chunks: an id, a 32-bit length and the body, padded to an even
// size; a group is a 'FORM' chunk whose body starts with its type.
struct ChunkOut {
    std::vector<uint8_t>& bytes;
    // Where the length words of the unfinished chunks lie, innermost last; Begin and End must pair
    // up like brackets.
    std::vector<size_t> open;

    void Id(const char* id) { bytes.insert(bytes.end(), id, id + 4); }
    void N8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void N16(uint32_t v) { PutBig(bytes, v, 2); }
    void N32(uint32_t v) { PutBig(bytes, v, 4); }
    void Put(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
    // A length byte and its characters.
    void Name(const std::string& text) {
        N8(uint32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    void Begin(const char* id) {
        Id(id);
        open.push_back(bytes.size());
        // Holds the place of the length, which is not known until End.
        N32(0);
    }
    void BeginGroup(const char* type) {
        Begin("FORM");
        Id(type);
    }
    void End() {
        const size_t at = open.back();
        open.pop_back();
        // Counts the body alone, without the id, the length word or the pad byte. A body of 3
        // bytes gets length 3 and takes up 4, and the extra byte does count in the chunk around
        // it, which is closed later.
        const uint32_t length = uint32_t(bytes.size() - at - 4);
        for (int k = 0; k < 4; ++k) bytes[at + size_t(k)] = uint8_t(length >> (24 - 8 * k));
        if (length % 2) bytes.push_back(0);
    }
};

// Where each stored field of one object starts in the stream.
struct DecodedObject {
    const ObjectKind* kind = nullptr;
    // Points at the stream itself, and the positions below are offsets into it, so the stream must
    // stay unchanged while the object is in use.
    const std::vector<uint8_t>* data = nullptr;
    size_t rect = 0;
    std::vector<std::pair<const char*, size_t>> at;
    int16_t tip = 0;
    bool attributes = false;
    size_t attributesAt = 0;

    // The names must be ones from the object type's own field table, as a name that is not there
    // gives offset 0, the start of the stream. Shape therefore asks for rows and columns on a grid
    // only.
    size_t Of(const char* name) const {
        for (const auto& [field, offset] : at)
            if (std::strcmp(field, name) == 0) return offset;
        return 0;
    }
    uint32_t U8(const char* name) const { return (*data)[Of(name)]; }
    int16_t I16(const char* name) const {
        const size_t o = Of(name);
        return int16_t((*data)[o] << 8 | (*data)[o + 1]);
    }
    const uint8_t* Bytes(const char* name) const { return data->data() + Of(name); }
};

// ReadField serves here to step over each field and check its bounds; the value it builds is
// thrown away. After success each recorded offset leads to a field that lies wholly inside the
// stream.
bool DecodeFields(const Field* fields, size_t count, StreamReader& r, DecodedObject& o) {
    for (size_t k = 0; k < count; ++k) {
        o.at.emplace_back(fields[k].name, r.at);
        FormSourceWord unused;
        if (!ReadField(fields[k], r, unused)) return false;
    }
    return true;
}

// The last 'DRAW' and 'FONT' bodies written: the reader carries them on to
// the objects after them, so each is written only when it changes.
struct ChunkedFormWriter {
    ChunkOut out;
    std::vector<uint8_t> lastDraw, lastFont;
    const std::vector<std::string>& longNames;
    // Counts the variables written so far, which is the index of the next one in longNames.
    size_t variable = 0;
    std::string& error;

    void Carried(const char* id, std::vector<uint8_t>& last, const std::vector<uint8_t>& body) {
        // The remembered body starts empty, so the first one differs and is written. Three
        // rectangles in a row with the same look share one chunk.
        if (body == last) return;
        last = body;
        out.Begin(id);
        out.Put(body.data(), body.size());
        out.End();
    }
    // Patterns, pen, the colours by code, fill, frame and the comment flag.
    void Draw(const uint8_t* fillPattern, const uint8_t* framePattern, int16_t penWidth, int16_t penHeight,
              int16_t fore, int16_t back, uint8_t fill, uint8_t comment) {
        // Two patterns of 8 bytes, four 16-bit numbers and three single bytes make 27 bytes, so
        // End adds a pad byte.
        std::vector<uint8_t> body(fillPattern, fillPattern + 8);
        body.insert(body.end(), framePattern, framePattern + 8);
        for (int16_t v : {penWidth, penHeight, fore, back}) PutBig(body, uint16_t(v), 2);
        body.insert(body.end(), {fill, 1, comment});
        Carried("DRAW", lastDraw, body);
    }
    void Font(int16_t font, int16_t size, int16_t justification, int16_t style) {
        std::vector<uint8_t> body;
        for (int16_t v : {font, size, justification, style, int16_t(-1), int16_t(0)}) PutBig(body, uint16_t(v), 2);
        Carried("FONT", lastFont, body);
    }
    void Rect(const DecodedObject& o) { out.Put(o.data->data() + o.rect, 8); }

    bool Shape(const DecodedObject& o, const char* id) {
        // The drawing state has to be written before the shape's chunk is opened: it is a chunk of
        // its own and would otherwise land inside the shape.
        Draw(o.Bytes("fillpattern"), o.Bytes("framepattern"), o.I16("penwidth"), o.I16("penheight"), o.I16("fore"),
             o.I16("back"), uint8_t(o.U8("fill")), uint8_t(o.U8("comment")));
        out.Begin(id);
        Rect(o);
        if (o.kind->type == 19) {
            out.Name("");
            out.N32(0);
            out.N16(0);
            out.N8(0);
            out.N16(uint16_t(o.I16("rows")));
            out.N16(uint16_t(o.I16("columns")));
        }
        out.End();
        return true;
    }

    // A text takes its colours as values: the standard codes and the look's
    // two are known here, the palette's are not.
    bool TextColour(int16_t code, bool back, uint32_t& value) {
        static const uint32_t kStandard[8] = {0x000000, 0xFFFFFF, 0xDD0806, 0x008011,
                                              0x0000D4, 0x02ABEA, 0xF20884, 0xFCF305};
        // The background counts black and white the other way round: code 0 turns into 1 and gives
        // white, code 1 gives black. Codes 2 to 7 mean the same on both sides.
        if (back && (code == 0 || code == 1)) code = int16_t(1 - code);
        if (code >= 0 && code <= 7) value = kStandard[code];
        else if (!back && code == 1000) value = 0xFFFFFFFF;
        else if (back && code == 1001) value = 0xFFFFFFFE;
        else {
            error = "a text in a form with long names takes colours 0 to 7 (or the look's), not " + std::to_string(code);
            return false;
        }
        return true;
    }

    bool Text(const DecodedObject& o) {
        uint32_t fore = 0, back = 0;
        // Both colours are settled before anything is written for the text, so an unsupported code
        // ends the work with its own message.
        if (!TextColour(o.I16("fore"), false, fore) || !TextColour(o.I16("back"), true, back)) return false;
        Font(o.I16("font"), o.I16("size"), o.I16("justify"), int16_t(o.U8("face")));
        out.Begin(o.kind->type == 5 ? "TEXT" : "GRPB");
        Rect(o);
        out.Put(o.Bytes("fillpattern"), 8);
        out.N8(1);
        // Points at the 16-bit length, with the characters two bytes further on. The chunk gives
        // the length 32 bits.
        const uint8_t* text = o.Bytes("text");
        const uint32_t length = uint32_t(text[0] << 8 | text[1]);
        out.N32(length);
        out.Put(text + 2, length);
        out.Name("");
        out.N8(0);
        out.N32(fore);
        out.N32(back);
        out.End();
        return true;
    }

    bool Picture(const DecodedObject& o) {
        const uint8_t* p = o.Bytes("data");
        const uint32_t length = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        // The stream's pad byte belongs to the picture as it is read.
        const uint32_t padded = (length + 1) & ~1u;
        out.Begin("PICT");
        Rect(o);
        out.N32(padded);
        out.Put(p + 4, length);
        if (padded != length) out.N8(0);
        out.End();
        return true;
    }

    // The entry attributes as the stream holds them, the default value as a
    // plain name.
    void EntryAttributes(const DecodedObject& o) {
        if (!o.attributes) return;
        const uint8_t* a = o.data->data() + o.attributesAt;
        out.Begin("SATT");
        // The first 36 bytes are the fields ahead of attr.default, copied unchanged. The default
        // has a slot of 32 bytes, so its length byte is at 36 and the filter's at 68; each is
        // copied with its length byte and characters, without filler or padding.
        out.Put(a, 36);
        out.Put(a + 36, size_t(a[36]) + 1);
        out.Put(a + 68, size_t(a[68]) + 1);
        out.End();
    }

    // The head both active chunks start with: rectangle, option, entry, a
    // spare word, help tip, method and the display format (padded even).
    void ActiveHead(const DecodedObject& o, uint32_t option, uint32_t entry, const uint8_t* format) {
        Rect(o);
        out.N8(option);
        out.N8(entry);
        out.N16(0);
        out.N16(uint16_t(o.tip));
        out.N16(uint16_t(o.I16("method")));
        // The format points at its length byte, so length + 1 bytes are copied. An even length
        // makes that an odd number, hence the extra byte.
        out.Put(format, size_t(format[0]) + 1);
        if (format[0] % 2 == 0) out.N8(0);
    }
    void ActiveCompanions(const DecodedObject& o, int16_t font, int16_t size, int16_t justification, int16_t style) {
        static const uint8_t kNoPattern[8] = {}, kFullPattern[8] = {255, 255, 255, 255, 255, 255, 255, 255};
        // Fields and variables store no patterns or pen, so fixed ones are given: an empty fill, a
        // full frame and a pen of 1 by 1. Without this the object would inherit the look of the
        // shape before it.
        Draw(kNoPattern, kFullPattern, 1, 1, o.I16("fore"), o.I16("back"), 0, 0);
        Font(font, size, justification, style);
        EntryAttributes(o);
    }

    bool Variable(const DecodedObject& o) {
        const uint8_t* streamName = o.Bytes("name");
        std::string name(reinterpret_cast<const char*>(streamName + 1), streamName[0]);
        // The stream holds an empty name where a long one was set aside, and the entry in
        // longNames takes its place; an empty entry keeps the stream's name.
        if (variable < longNames.size() && !longNames[variable].empty()) name = longNames[variable];
        // Moves on for short names too, because longNames has an entry for each variable.
        ++variable;
        int16_t size = o.I16("size");
        // The sign of the size is the mark, and the chunk has a flag for it: a stored -12 becomes
        // size 12 with the interprocess byte set to 1.
        const bool interprocess = size < 0;
        if (interprocess) size = int16_t(-size);
        const uint32_t kind = o.U8("kind") == 15 ? 0 : o.U8("kind");
        const uint32_t events = o.U8("events");
        // The stored justify byte is read as signed before it is widened, so 255 becomes -1.
        ActiveCompanions(o, o.I16("font"), size, int16_t(int8_t(o.U8("justify"))), int16_t(o.U8("face")));
        out.Begin("VAR ");
        ActiveHead(o, o.U8("option"), o.U8("entry"), o.Bytes("title"));
        // The name's slot is at least 8 bytes with its length byte. "Abc" gives a slot size of 8,
        // the length 3, three characters and four zeros; a name of 20 characters gives 21 and no
        // filler.
        const size_t nameSize = std::max<size_t>(8, name.size() + 1);
        out.N8(uint32_t(nameSize));
        out.Name(name);
        out.bytes.insert(out.bytes.end(), nameSize - 1 - name.size(), 0);
        out.N32(kind);
        out.N32(o.U8("subkind"));
        const uint8_t options[8] = {uint8_t(interprocess), 0, 0, 0, uint8_t(events), 0, uint8_t(o.U8("option3")),
                                    uint8_t(o.U8("option4"))};
        out.Put(options, 8);
        out.N16(uint16_t(o.I16("option5")));
        // The rest as the stream's reader makes it: no look or border, the
        // variable's name as the object's, the events of its event flag,
        // the focus frame for entries, combo boxes and plug-in areas.
        out.N32(0);
        out.N16(0);
        out.Name(name);
        out.N32(events ? 9961978u : 9961968u);
        // Tests the translated kind, so a stored 15, which became 0 above, gets the frame as well.
        const bool focus = kind == 0 || kind == 11 || kind == 25;
        out.N8(focus ? 3 : 0);
        out.N8(0);
        out.N8(0);
        out.N32(0);
        out.N8(0);
        out.N32(0);
        out.N8(0);
        out.End();
        return true;
    }

    bool FieldObject(const DecodedObject& o) {
        ActiveCompanions(o, o.I16("font"), o.I16("size"), int16_t(int8_t(o.U8("justify"))), int16_t(o.U8("face")));
        // A one-character format of 16 to 31 names its style by the low bits.
        uint8_t format[256];
        const uint8_t* given = o.Bytes("format");
        std::memcpy(format, given, size_t(given[0]) + 1);
        // A single character of 17, hex 11, becomes 1.
        if (format[0] == 1 && format[1] >= 16 && format[1] <= 31) format[1] &= 0x0F;
        out.Begin("FILD");
        ActiveHead(o, o.U8("option"), o.U8("entry"), format);
        out.N16(uint16_t(o.I16("field")));
        out.N16(o.U8("table"));
        out.N8(o.U8("events"));
        out.N8(0);
        out.End();
        return true;
    }

    // Picks the writer by the type byte. The subform is the one type of kObjectKinds without a
    // case, so it ends in the error.
    bool Object(const DecodedObject& o) {
        switch (o.kind->type) {
        case 1: return FieldObject(o);
        case 2: return Shape(o, "RECT");
        case 3: return Shape(o, "RRCT");
        case 4: return Shape(o, "OVAL");
        case 6: return Shape(o, "LINE");
        case 19: return Shape(o, "GRID");
        case 5:
        case 20: return Text(o);
        case 9: return Variable(o);
        case 10: return Picture(o);
        default:
            error = std::string("a form with long names cannot hold a ") + o.kind->word;
            return false;
        }
    }

    // One object list of the stream, up to its end.
    bool List(StreamReader& r, int depth) {
        // Lists call themselves for each group, so the depth is bounded here as in
        // FormatObjectList, with a smaller limit.
        if (depth > 32) return error = "groups are nested too deep", false;
        while (true) {
            if (!r.Has(2)) return error = "the form's stream ends inside a page", false;
            const uint8_t type = r.data[r.at];
            r.at += 2;
            if (type == 0) return true;
            if (type == kGroupType) {
                if (!r.Has(8)) return error = "the form's stream ends inside a group", false;
                // A group becomes two neighbours: a chunk with its rectangle, then a group chunk
                // holding its objects. The inner call takes the end marker from the stream, and
                // End then fills in the length.
                out.Begin("GRUP");
                out.Put(r.data.data() + r.at, 8);
                out.End();
                r.at += 8;
                out.BeginGroup("OBJG");
                if (!List(r, depth + 1)) return false;
                out.End();
                continue;
            }
            DecodedObject o;
            o.kind = KindByType(type);
            o.data = &r.data;
            o.rect = r.at;
            // The type is checked before its field table is used, and the rectangle's 8 bytes
            // before they are stepped over; Rect copies them later without a test.
            if (!o.kind || !r.Has(8)) return error = "the form's stream holds an unknown object", false;
            r.at += 8;
            if (!DecodeFields(o.kind->fields, o.kind->count, r, o)) return error = "an object's fields are cut", false;
            if (o.kind->hasAttributes) {
                if (!r.Has(2)) return error = "an object's fields are cut", false;
                int16_t word = int16_t(r.Big(2));
                if (word == kTipMarker) {
                    if (!r.Has(4)) return error = "an object's fields are cut", false;
                    o.tip = int16_t(r.Big(2));
                    word = int16_t(r.Big(2));
                }
                if (word != 0) {
                    o.attributes = true;
                    o.attributesAt = r.at;
                    // The attribute fields are decoded just to step over them and prove they are
                    // complete. EntryAttributes copies the raw bytes from attributesAt and relies
                    // on that.
                    DecodedObject unused;
                    if (!DecodeFields(kAttributeFields, std::size(kAttributeFields), r, unused))
                        return error = "an object's entry attributes are cut", false;
                }
            }
            if (!Object(o)) return false;
        }
    }
};

} // namespace

// Reads the stream once from front to back and writes one group chunk around the version, the page
// count and the pages. The names in longNames must be in the order of the stream's variables, one
// entry for each.
bool WriteChunkedForm(const std::vector<uint8_t>& stream, const std::vector<std::string>& longNames,
                      std::vector<uint8_t>& out, std::string& error) {
    if (stream.size() < 4 || stream[0] != kFormSourceVersion) return error = "not a form stream", false;
    std::vector<uint8_t> bytes;
    // The writer appends to the local buffer through a reference; out receives it by the swap at
    // the end, so a failure leaves out untouched.
    ChunkedFormWriter w{ChunkOut{bytes, {}}, {}, {}, longNames, 0, error};
    StreamReader r{stream};
    r.at = 2;
    const int16_t lastPage = int16_t(r.Big(2));
    w.out.BeginGroup("LAYO");
    w.out.Begin("Vers");
    w.out.N16(3);
    w.out.End();
    w.out.Begin("PAG#");
    w.out.N16(uint16_t(lastPage));
    w.out.End();
    for (int16_t page = 0; page <= lastPage; ++page) {
        // Page 0 gets its chunk but no objects, because the stream's lists start with page 1. A
        // form with two pages therefore gives three page chunks.
        if (page > 0 && !w.List(r, 0)) return false;
        w.out.Begin("PAGE");
        w.out.N16(uint16_t(page));
        w.out.End();
    }
    // Closes the outermost group. Its length covers everything written before, so this has to be
    // the last write.
    w.out.End();
    out.swap(bytes);
    return true;
}
