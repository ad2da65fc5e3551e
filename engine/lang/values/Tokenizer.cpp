/*
 * Turns the text of a formula or code line into token records in a code handle. TokenizeFormula
 * copies the text into a Reader and runs one of two scanners, for single-byte or for double-byte
 * text; the second finds its symbols through a string list. Both pass names to ResolveName, which
 * tries its lookups in a fixed order, ends with a plain variable, and keeps a name it cannot store
 * faithfully as unresolved text. The single-byte scanner also uses the shared substitution table,
 * so that must be set before text relying on it is read. TokenizeText runs the same path and gives
 * the first token.
 */
#include "engine/services/TextTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/lang/Tokenizer.h"

#include "engine/services/EngineResources.h"
#include "engine/db/Structure.h"
#include "engine/core/MethodTables.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/core/Variables.h"
#include "engine/lang/Commands.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/core/resources/ResourceModules.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Six single bytes without padding, copied directly from the six-byte rows of the table, so
// neither order nor types may change. The kind is the number of characters replaced: 1, 2 or 3.
struct SubstitutionEntry {
    uint8_t result, spare, kind, first, second, third;
};

// The tokenizer's tables: the 'w2mT' substitutions.
struct TokenizerState {
    // Ten entries of six bytes are the 60 bytes at which SetSubstitutionTable stops reading.
    SubstitutionEntry substitutions[10] = {};
    int count = 0;
};
TokenizerState gTokenizer;

// A text of 80 characters makes a record of 6 + 2 * 40 = 86 bytes, which still fits the 88 of a
// token.
constexpr int kMaxName = 80;

// Decides which characters may start an ordinary name and which may stand inside a "$" or
// interprocess name. Once started, an ordinary name runs on to a stop character instead, so it may
// hold more than these.
bool IsNameChar(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (c >= 128 && c <= 159) || c == 167 || c == 174 || c == 190 || c == 206 || c == 207 || c == 216 ||
           (c >= 218 && c <= 223);
}

bool IsStopChar(uint8_t c) { return IsTokenStopChar(c); }

} // namespace

// Space (32), apostrophe (39), colon (58) and the square brackets (91, 93) are not among the
// stops, so "[Orders]Line'Price" is read as one name. ReadName deals with ":=" itself.
bool IsTokenStopChar(uint8_t c) {
    switch (c) {
    case 0: case 34: case 35: case 37: case 38: case 40: case 41: case 42: case 43: case 45: case 47:
    case 59: case 60: case 61: case 62: case 92: case 94: case 96: case 123: case 124: case 125:
    case 160: case 164: case 165: case 177: case 178: case 179: case 200: case 201: case 212: case 215:
        return true;
    default: return false;
    }
}

namespace {

// The separator is a Pascal string; its first character stands after the length byte.
uint8_t DecimalSeparator() { return GetTextTables().IntlDecimalPoint[1]; }

// A digit: in double-byte mode, of any of the system's three ranges of ten
// digit codes that lie below 256.
bool IsDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return true;
    if (!gUtil.DoubleByteMode) return false;
    for (uint16_t zero : GetTextTables().DigitZeroChars)
        if (zero < 256 && c >= zero && c <= zero + 9) return true;
    return false;
}

// The text being read, its position, and the call's settings.
struct Reader {
    // Not owned: it points into the copy that TokenizeFormula holds for the length of the scan.
    const uint8_t* text;
    int32_t length;
    int32_t position = 0;
    Handle code;
    Handle definition;
    // When set, a field written without its table gets table number 0 instead of a default one.
    bool noDefaultTable;

    // Zero is kept for positions outside the text, so looking ahead needs no bounds check; that is
    // why a real zero byte is turned into 1.
    uint8_t At(int32_t i) const {
        if (i < 0 || i >= length) return 0;
        return text[i] == 0 ? 1 : text[i];
    }
    uint8_t Peek(int offset = 0) const { return At(position + offset); }
    bool AtEnd() const { return position >= length; }
    // The character at the position (a zero byte reads as 1), advancing.
    uint8_t ReadNextTextChar() { return At(position++); }
    // The next character with the substitutions applied.
    uint8_t Next() {
        uint8_t c = ReadNextTextChar();
        // The first entry that fits wins, so where two share a first character, the longer one
        // must stand earlier to be seen before a kind 1 entry. The result is not substituted
        // again.
        for (int i = 0; i < gTokenizer.count; ++i) {
            const SubstitutionEntry& e = gTokenizer.substitutions[i];
            if (c != e.first) continue;
            if (e.kind == 1) return e.result;
            if (e.kind == 2 && Peek() == e.second) {
                ++position;
                return e.result;
            }
            if (e.kind == 3 && Peek() == e.second && Peek(1) == e.third) {
                position += 2;
                return e.result;
            }
        }
        return c;
    }
    // Characters up to the closing one (consumed) or the end, at most 80 kept.
    void Delimited(uint8_t closing, uint8_t* out) {
        out[0] = 0;
        while (!AtEnd()) {
            uint8_t c = ReadNextTextChar();
            if (c == closing) break;
            // Characters past the limit are still read, so the position ends behind the closing
            // one and the rest is not taken for code.
            if (out[0] < kMaxName) out[++out[0]] = c;
        }
    }
};

void Append(Reader& r, const CodeToken& token) { AppendTokenGrowing(r.code, &token); }

// Starts from zeros, so a padding byte taken in by an even record size has a fixed value: a name
// of 2 characters fills 5 of its 6 bytes.
CodeToken Simple(uint8_t kind) {
    CodeToken t{};
    t.kind = kind;
    return t;
}

void Operator(Reader& r, uint8_t code) {
    CodeToken t = Simple(kOperatorToken);
    t.op.code = code;
    Append(r, t);
}

// A longer name is cut to kMaxNameLength, the most ValidateTokens accepts; where a cut would
// change the meaning, the caller tests the length first.
void NameToken(Reader& r, uint8_t kind, const uint8_t* name) {
    CodeToken t = Simple(kind);
    CopyPString(name, t.name, kMaxNameLength + 1);
    Append(r, t);
}

// Comments and unresolved texts share one layout, so both are filled through the comment member.
void TextToken(Reader& r, uint8_t kind, const uint8_t* text) {
    CodeToken t = Simple(kind);
    CopyPString(text, t.comment.text, kMaxName + 1);
    Append(r, t);
}

// Shortens the string in place by its length byte; a string of spaces becomes empty.
void TrimEnd(uint8_t* s, bool nonBreaking) {
    while (s[0] && (s[s[0]] == ' ' || (nonBreaking && s[s[0]] == 202))) --s[0];
}

// --- Lookups: each gives the last matching position ---

int16_t FindTableByName(const uint8_t* name) {
    // The loop does not stop at a match: if tables 2 and 5 both fit the name, 5 is the answer.
    int16_t found = 0;
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        uint8_t table[32];
        GetTableName(t, table);
        if (ComparePStringsWildcard(table, name) == 0) found = t;
    }
    return found;
}

int16_t FindFieldByName(Handle definition, const uint8_t* name) {
    // Without a definition no bare field name can match, so text read without a table finds fields
    // only behind a table in brackets.
    if (!definition) return 0;
    int16_t found = 0;
    for (int16_t f = 1; f <= FieldCountOf(definition); ++f) {
        uint8_t field[32];
        CopyPString(FieldDescriptorOf(definition, f), field, 32);
        if (ComparePStringsWildcard(field, name) == 0) found = f;
    }
    return found;
}

int16_t FindKeyword(const uint8_t* name) {
    int16_t found = 0;
    // The position in this list of twelve picks the token kind in ResolveName, so the list and the
    // kinds array there must keep the same order.
    for (int16_t k = 1; k <= 12; ++k) {
        uint8_t word[256];
        GetIndexedString(word, 34, k);
        if (word[0] && ComparePStringsWildcard(word, name) == 0) found = k;
    }
    return found;
}

// The field number must already be known to exist in the definition, as its descriptor is taken
// without a check.
Handle SubtableOf(Handle definition, int16_t field) {
    const uint8_t* d = FieldDescriptorOf(definition, field);
    if (d[kFieldType] != kFieldSubtableType) return 0;
    Handle sub;
    std::memcpy(&sub, d + kFieldSubtable, sizeof sub);
    return sub;
}

// The current table of the running process comes before the number of the definition passed in.
int16_t DefaultTable(const Reader& r) {
    if (r.noDefaultTable) return 0;
    if (ProcessRecord* p = CurrentProcessRecord()) return p->currentTable;
    return r.definition ? TableNumberOf(r.definition) : 0;
}

// Both ends are counted from 1 and included; a start past the end gives an empty string.
void Substring(const uint8_t* s, int from, int to, uint8_t* out) {
    out[0] = 0;
    for (int i = from; i <= to && i <= s[0]; ++i) out[++out[0]] = s[i];
}

int FindChar(const uint8_t* s, uint8_t c, int from = 1) {
    for (int i = from; i <= s[0]; ++i)
        if (s[i] == c) return i;
    return 0;
}

// "[Table]Field" or "Field": the table (0 when not named) and the field.
bool ResolveFieldPart(const Reader& r, const uint8_t* part, int16_t* table, int16_t* field, Handle* definition) {
    uint8_t name[256];
    *table = 0;
    if (part[0] >= 1 && part[1] == '[') {
        // In "[Orders]Total" the closing bracket is at 8, so the table is characters 2 to 7 and
        // the field starts at 9.
        int close = FindChar(part, ']', 2);
        if (!close) return false;
        Substring(part, 2, close - 1, name);
        *table = FindTableByName(name);
        if (!*table) return false;
        *definition = GetTableDefinition(*table);
        Substring(part, close + 1, part[0], name);
        // A table name alone is a valid reference, told by field 0; a field name that is not found
        // also gives 0 but answers false.
        if (name[0] == 0) {
            *field = 0;
            return true;
        }
    } else {
        *definition = r.definition;
        CopyPString(part, name, 256);
    }
    *field = FindFieldByName(*definition, name);
    return *field != 0;
}

// Steps 1-3 of name resolution; true when a field reference was made.
// failed is set when the name looked like a field reference but did not resolve.
bool ResolveField(Reader& r, const uint8_t* name, bool* failed) {
    *failed = false;
    int apostrophe = FindChar(name, '\'');
    bool bracket = FindChar(name, '[') != 0;
    CodeToken t = Simple(kFieldToken);
    int16_t table = 0, field = 0;
    Handle definition = 0;
    if (apostrophe) {
        uint8_t part[256];
        Substring(name, 1, apostrophe - 1, part);
        // Only a field can lead to a subtable, so a bare "[Table]" before the apostrophe is
        // refused, although ResolveFieldPart accepts it.
        if (!ResolveFieldPart(r, part, &table, &field, &definition) || field == 0) return *failed = true, false;
        // For "[A]B'C'D", B is the field, C is looked up in the subtable of B and D in that of C;
        // the path then holds two numbers and levels is 2.
        Handle current = SubtableOf(definition, field);
        int from = apostrophe + 1;
        int16_t levels = 0;
        while (true) {
            // Tested before each lookup: the part just read must be a subtable, and the path must
            // have room for one more number.
            if (!current || levels >= kMaxFieldLevels) return *failed = true, false;
            int next = FindChar(name, '\'', from);
            Substring(name, from, next ? next - 1 : name[0], part);
            int16_t sub = FindFieldByName(current, part);
            if (!sub) return *failed = true, false;
            t.field.path[levels++] = sub;
            if (!next) break;
            current = SubtableOf(current, sub);
            from = next + 1;
        }
        t.field.levels = levels;
    } else if (bracket) {
        if (!ResolveFieldPart(r, name, &table, &field, &definition)) return *failed = true, false;
    } else {
        field = FindFieldByName(r.definition, name);
        // A plain name that is no field is not a failure: ResolveName goes on to commands, methods
        // and the rest.
        if (!field) return false;
    }
    t.field.field = field;
    t.field.table = table ? table : DefaultTable(r);
    Append(r, t);
    return true;
}

// The order of the steps is the order of precedence: a field hides a command of the same name, a
// command hides a method, and so on, down to a variable for what nothing else claims.
void ResolveName(Reader& r, const uint8_t* name) {
    bool failed = false;
    if (ResolveField(r, name, &failed)) return;
    // A broken field reference keeps its text; going on would turn it into a variable or another
    // item.
    if (failed) {
        TextToken(r, kUnresolvedToken, name);
        return;
    }
    if (int16_t command = FindCommandByName(name)) {
        CodeToken t = Simple(kCommandToken);
        t.number = command;
        Append(r, t);
        return;
    }
    if (int16_t method = FindMethodByName(gStructure.methodDirectory, MethodTableCount(), name)) {
        // The search counts positions from 1, the table from 0.
        const MethodTableEntry* entry = MethodTableAt(int16_t(method - 1));
        // With resource modules in use, a method whose code resource is not found is passed over,
        // and the name goes on to the later steps.
        if (!gResourceModules || FindModuleEntry(gResourceModules, MakeFourCharCode("CCQZ"), entry->resourceId)) {
            // The token takes the directory's spelling, since the comparison can match text that
            // is written differently.
            if (entry->name[0] > kMaxNameLength) TextToken(r, kUnresolvedToken, name);
            else NameToken(r, kMethodToken, entry->name);
            return;
        }
    }
    if (int16_t routine = FindRoutineByName(name)) {
        uint8_t routineName[32];
        // For a plug-in with a bundle id from 10000 to 14999 this gives the five-byte encoded name
        // instead of the visible one.
        GetRoutineName(routineName, routine);
        NameToken(r, kRoutineToken, routineName);
        return;
    }
    if (int16_t keyword = FindKeyword(name)) {
        static const uint8_t kinds[12] = {kIfToken,      kElseToken,       kEndIfToken, kWhileToken,
                                          kEndWhileToken, kCaseToken,      kCaseBranchToken, kEndCaseToken,
                                          kForToken,     kEndForToken,     kRepeatToken, kUntilToken};
        Append(r, Simple(kinds[keyword - 1]));
        return;
    }
    uint8_t constant[256];
    // The test gets a copy, and that copy goes into the token; the name itself stays as it was for
    // the steps below.
    CopyPString(name, constant, 256);
    if (name[0] <= kMaxNameLength && IsInterprocessVariableName(constant)) {
        NameToken(r, kNamedConstantToken, constant);
        return;
    }
    // Reached only when the lookups found nothing, so a field or method whose name starts with a
    // digit comes before the number.
    if (name[0] && (IsDigit(name[1]) || name[1] == DecimalSeparator())) {
        CodeToken t = Simple(kConstantToken);
        if (name[0] >= 2 && name[1] == '0' && (name[2] == 'x' || name[2] == 'X')) {
            t.constant.subtype = kLongConstant;
            t.constant.integer = HexTextToLong(name);
        } else {
            double value = 0;
            TextToReal(name, &value);
            // A number text reads no sign of its own: a negative value comes
            // from an exponent's sign taken for the number's ("._E-4"), and
            // shown it would read as a subtraction. It stays its text.
            if (std::signbit(value)) {
                TextToken(r, kUnresolvedToken, name);
                return;
            }
            // Decimal text makes a real even when it is whole, as "12" does; only the "0x" form
            // makes a long.
            t.constant.subtype = kRealConstant;
            t.constant.real = value;
        }
        Append(r, t);
        return;
    }
    // A longer name is kept as text, because cutting it could make two different names the same
    // variable.
    if (name[0] <= kMaxNameLength) NameToken(r, kVariableToken, name);
    else TextToken(r, kUnresolvedToken, name);
}

// A name from the current position (its first character already read).
void ReadName(Reader& r, uint8_t first) {
    uint8_t name[256];
    name[0] = 1;
    name[1] = first;
    bool number = IsDigit(first) || first == DecimalSeparator();
    while (!r.AtEnd()) {
        // Looks at the text directly: the substitutions apply only to characters taken through
        // Next, not inside a name.
        uint8_t c = r.Peek();
        // A number's exponent keeps its sign, as numbers show it ("2e+38").
        bool hex = name[0] >= 2 && name[1] == '0' && (name[2] | 0x20) == 'x';
        // In "2e+38" the sign follows an "e" and precedes a digit, so it stays in the number. In
        // "0x1e+3" the "e" is a hex digit, so the name ends there and "+" becomes an operator.
        bool exponentSign = number && !hex && (c == '+' || c == '-') && (name[name[0]] | 0x20) == 'e' &&
                            r.Peek(1) >= '0' && r.Peek(1) <= '9';
        if (IsStopChar(c) && c != 0 && !exponentSign) break;
        // "a:=1" ends the name at "a", while in "a:b" the colon is part of the name.
        if (c == ':' && r.Peek(1) == '=') break;
        ++r.position;
        // The rest of an overlong name is read but not kept, so that it does not turn into further
        // tokens.
        if (name[0] < kMaxName) name[++name[0]] = c;
    }
    TrimEnd(name, true);
    ResolveName(r, name);
}

// A name cut to the longest a variable name can be, without the spaces
// the cut leaves at its end (read again, they would be trimmed away).
void CutVariableName(uint8_t* name) {
    if (name[0] <= kMaxNameLength) return;
    name[0] = kMaxNameLength;
    TrimEnd(name, false);
}

// Whether the name is digits and spaces only, as a parameter number is.
bool IsParameterNumber(const uint8_t* name) {
    // An empty name passes as well. ReadDollar has dealt with an empty name before it asks, and a
    // local whose cut leaves nothing goes to UnresolvedDollar.
    for (int i = 1; i <= name[0]; ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || name[i] == ' ')) return false;
    return true;
}

// What follows "$" that names no parameter and no local: the whole text
// stays, for the code to be fixed.
void UnresolvedDollar(Reader& r, const uint8_t* name) {
    uint8_t text[256];
    // One more than the name for the "$", up to 80: a name of 80 characters keeps its first 79.
    text[0] = uint8_t(name[0] < kMaxName ? name[0] + 1 : kMaxName);
    text[1] = '$';
    std::memcpy(text + 2, name + 1, size_t(text[0] - 1));
    // Cut to 80, the text may end in spaces, which reading it again drops.
    TrimEnd(text, false);
    TextToken(r, kUnresolvedToken, text);
}

// Reads what follows the "$" and decides by its content: nothing, digits and spaces for a
// parameter, or the name of a local.
void ReadDollar(Reader& r) {
    uint8_t name[256];
    name[0] = 0;
    while (!r.AtEnd() && (IsNameChar(r.Peek()) || r.Peek() == ' ' || r.Peek() == '$')) {
        uint8_t c = r.ReadNextTextChar();
        if (name[0] < kMaxName) name[++name[0]] = c;
    }
    TrimEnd(name, false);
    CodeToken t = Simple(kParameterToken);
    if (name[0] == 0) {
        // The brace is only looked at here; the scanner reads it next and makes its own token of
        // it.
        t.number = int16_t(r.Peek() == '{' ? -1 : 0);
        Append(r, t);
        return;
    }
    if (IsParameterNumber(name)) {
        int32_t number = 0;
        // Held at 0x8000 (32768), so a long run of digits cannot overflow the sum; 32767 is the
        // last number that passes.
        for (int i = 1; i <= name[0]; ++i)
            if (name[i] != ' ') number = std::min<int32_t>(number * 10 + (name[i] - '0'), 0x8000);
        // A number past 16 bits would wrap into another parameter ("$65535"
        // into "${").
        if (number > 0x7FFF) {
            UnresolvedDollar(r, name);
            return;
        }
        t.number = int16_t(PStringToLong(name));
        Append(r, t);
        return;
    }
    uint8_t local[256];
    CopyPString(name, local, 256);
    CutVariableName(local);
    // Cut to digits, the local would show as a parameter.
    if (IsParameterNumber(local)) {
        UnresolvedDollar(r, name);
        return;
    }
    NameToken(r, kLocalToken, local);
}

// Reads name characters and spaces only, without the substitutions, so the first other character
// is left for the scanner.
void ReadInterprocess(Reader& r) {
    uint8_t name[256];
    name[0] = 0;
    while (!r.AtEnd() && (IsNameChar(r.Peek()) || r.Peek() == ' ')) {
        uint8_t c = r.ReadNextTextChar();
        if (name[0] < kMaxName) name[++name[0]] = c;
    }
    TrimEnd(name, false);
    CutVariableName(name);
    NameToken(r, kInterprocessToken, name);
}

void Tokenize(Reader& r) {
    while (!r.AtEnd()) {
        uint8_t c = r.Next();
        // Takes the next character only when it is the one asked for, so chained calls try the
        // spellings in turn and read nothing when none fits.
        auto follows = [&](uint8_t next) {
            if (r.Peek() != next || r.AtEnd()) return false;
            ++r.position;
            return true;
        };
        switch (c) {
        case '+': Operator(r, 0); continue;
        case '-':
            if (follows('>')) Append(r, Simple(kDereferenceToken));
            else Operator(r, 1);
            continue;
        case '/': Operator(r, follows('/') ? 20 : 2); continue;
        case '*': Operator(r, follows('+') ? 14 : follows('/') ? 15 : 3); continue;
        case '<':
            if (follows('=')) Operator(r, 11);
            else if (r.Peek() == '<' && r.Peek(1) != '>') {
                ++r.position;
                Operator(r, 21);
            } else Operator(r, 4);
            continue;
        case '>': Operator(r, follows('=') ? 12 : follows('>') ? 20 : 5); continue;
        case '=': Operator(r, 6); continue;
        case '#': Operator(r, 7); continue;
        case '&': Operator(r, 8); continue;
        case '|': Operator(r, 9); continue;
        case '^': Operator(r, follows('|') ? 18 : 10); continue;
        case '\\': Operator(r, follows('\\') ? 21 : 16); continue;
        case '%': Operator(r, 17); continue;
        case '~': Operator(r, 19); continue;
        case '?': Operator(r, follows('+') ? 22 : follows('-') ? 23 : (follows('?'), 24)); continue;
        case 177: Operator(r, 13); continue;
        case '(': Append(r, Simple(kOpenParenToken)); continue;
        case ')': Append(r, Simple(kCloseParenToken)); continue;
        case ';': Append(r, Simple(kSeparatorToken)); continue;
        case '{': Append(r, Simple(kOpenBraceToken)); continue;
        case '}': Append(r, Simple(kCloseBraceToken)); continue;
        case 164: Append(r, Simple(kComputedNameToken)); continue;
        case 178: Append(r, Simple(kOpenCharIndexToken)); continue;
        case 179: Append(r, Simple(kCloseCharIndexToken)); continue;
        case 200: Append(r, Simple(kDereferenceToken)); continue;
        case '"': {
            CodeToken t = Simple(kConstantToken);
            t.constant.subtype = kStringConstant;
            // A quote inside the text cannot be escaped: "a""b" reads as two string constants, one
            // after the other.
            r.Delimited('"', t.constant.text);
            Append(r, t);
            continue;
        }
        case '!': {
            uint8_t text[256];
            r.Delimited('!', text);
            DateRecord date{};
            // The record starts from zeros, so whatever the conversion does not fill in stays 0 in
            // the token.
            TextToDate(text, &date);
            CodeToken t = Simple(kConstantToken);
            t.constant.subtype = kDateConstant;
            t.constant.date[0] = date.day;
            t.constant.date[1] = date.month;
            t.constant.date[2] = date.year;
            Append(r, t);
            continue;
        }
        // This character opens a time and also spells three bit operators, so those pairs must be
        // tested before a delimited text is read.
        case 160: {
            if (follows('+')) Operator(r, 22);
            else if (follows('-')) Operator(r, 23);
            else if (follows(160)) Operator(r, 24);
            else {
                uint8_t text[256];
                r.Delimited(160, text);
                int32_t seconds = 0;
                TextToTime(text, &seconds);
                CodeToken t = Simple(kConstantToken);
                t.constant.subtype = kTimeConstant;
                t.constant.integer = seconds;
                Append(r, t);
            }
            continue;
        }
        case '`': {
            uint8_t text[256];
            text[0] = 0;
            // A comment takes everything to the end of the text, so nothing after it makes a
            // token. What passes 80 characters is read and dropped.
            while (!r.AtEnd()) {
                uint8_t ch = r.ReadNextTextChar();
                if (text[0] < kMaxName) text[++text[0]] = ch;
            }
            TextToken(r, kCommentToken, text);
            continue;
        }
        case 212: {
            uint8_t text[256], name[8];
            r.Delimited(212, text);
            // The call fills six bytes of name and tells by its result whether a constant or a
            // routine is meant.
            bool constant = ParseEncodedReference(text, name);
            NameToken(r, constant ? kNamedConstantToken : kRoutineToken, name);
            continue;
        }
        case '$': ReadDollar(r); continue;
        case 215: ReadInterprocess(r); continue;
        case ':':
            if (follows('=')) {
                Append(r, Simple(kAssignToken));
                continue;
            }
            ReadName(r, c);
            continue;
        default:
            // A bracket starts a name too: a table name in brackets leads a
            // field reference.
            if (IsNameChar(c) || c == DecimalSeparator() || c == '[') ReadName(r, c);
            // Other characters, such as the spaces between tokens, are passed over without a
            // token.
            continue;
        }
    }
}

int16_t ReadWordAt(const uint8_t* p);

// --- The double-byte variant ---
// Characters are one or two bytes long by the toolbox's byte-length test;
// symbols are the items of the symbol list, found through an index in byte
// order (two characters preferred to one); names end at a symbol.

struct SymbolIndex {
    // Sorted by text, each with its number in the resource list, since the scanner chooses the
    // token by that number.
    std::vector<std::pair<std::string, int16_t>> items;

    void Build() {
        items.clear();
        Handle list = TbxGetResource(MakeFourCharCode("STR#"), 104);
        // The list starts with a 16-bit count; a missing or too short resource gives no symbols.
        int16_t count = list && TbxGetHandleSize(list) >= 2 ? ReadWordAt(TbxDeref(list)) : 0;
        for (int16_t n = 1; n <= count; ++n) {
            uint8_t item[256];
            GetIndexedString(item, 104, n);
            if (item[0]) items.push_back({std::string(reinterpret_cast<char*>(item + 1), item[0]), n});
        }
        // The stable sort keeps equal texts in list order, so Lookup gives the lowest number among
        // them.
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    // Binary search; the first item of the text.
    int16_t Lookup(const std::string& text) const {
        auto at = std::lower_bound(items.begin(), items.end(), text,
                                   [](const auto& item, const std::string& t) { return item.first < t; });
        return at != items.end() && at->first == text ? at->second : 0;
    }
};

// Callers take 0 to mean that no character starts there, and stop or step on by themselves.
int16_t CharBytes(const Reader& r, int32_t at) {
    int16_t length = 0;
    CharLengthAt(r.text, at, r.length, &length);
    return length;
}

// Bytes past the end of the text come out as zeros, so a piece that runs over the end does not
// pass for a shorter symbol.
std::string Chars(const Reader& r, int32_t at, int32_t bytes) {
    std::string s;
    for (int32_t i = 0; i < bytes; ++i) s.push_back(char(r.At(at + i)));
    return s;
}

// The left shift's item among the symbols.
constexpr int16_t kShiftLeftSymbol = 43;

// The symbol at the position and its length in bytes; 0 when none.
int16_t SymbolAt(const Reader& r, const SymbolIndex& index, int32_t at, int32_t* bytes) {
    int16_t first = CharBytes(r, at);
    if (first == 0) return 0;
    int16_t second = CharBytes(r, at + first);
    // The pair is tried first, so that "<=" is not read as "<" and "=".
    if (second) {
        int16_t item = index.Lookup(Chars(r, at, first + second));
        // As in single-byte text, the left shift needs a character other
        // than ">" after it: "<<>" reads as "<", "<" and ">".
        if (item == kShiftLeftSymbol && r.At(at + first + second) == '>') item = 0;
        if (item) {
            *bytes = first + second;
            return item;
        }
    }
    *bytes = first;
    return index.Lookup(Chars(r, at, first));
}

// The symbols that stay inside a name: the table brackets, the date mark,
// the subtable apostrophe, the local mark and the tilde.
bool EndsName(int16_t item) {
    return item != 2 && item != 3 && item != 4 && item != 6 && item != 12 && item != 41;
}

// Unlike ReadName, this starts with the first character still unread.
void ReadNameDoubleByte(Reader& r, const SymbolIndex& index) {
    uint8_t name[256];
    name[0] = 0;
    bool number = IsDigit(r.Peek()) || r.Peek() == DecimalSeparator();
    bool started = false;
    while (!r.AtEnd()) {
        int32_t bytes = 0;
        int16_t item = SymbolAt(r, index, r.position, &bytes);
        // The first character is taken even when it is a symbol that ends names, so each call
        // moves forward.
        if (started && item && EndsName(item)) {
            // Items 16 and 17 are plus and minus, codes 0 and 1; after the "e" of a number and
            // before a digit they are an exponent's sign.
            bool exponentSign = number && (item == 16 || item == 17) && name[0] && (name[name[0]] | 0x20) == 'e' &&
                                IsDigit(r.Peek(bytes));
            if (!exponentSign) break;
        }
        started = true;
        int16_t length = CharBytes(r, r.position);
        if (length == 0) break;
        for (int16_t i = 0; i < length; ++i) {
            uint8_t c = r.ReadNextTextChar();
            if (name[0] + length - i <= kMaxName) name[++name[0]] = c;
        }
    }
    // The byte type is asked because the second byte of a two-byte character can have the value of
    // a space; only a single-byte one is trimmed.
    while (name[0] && (name[name[0]] == ' ' || name[name[0]] == 160) &&
           TbxCharacterByteType(name + 1, int16_t(name[0] - 1), -2) == 0)
        --name[0];
    ResolveName(r, name);
}

// Characters up to the closing symbol (consumed) or the end, at most 80 kept.
void DelimitedDoubleByte(Reader& r, const std::string& closing, uint8_t* out) {
    out[0] = 0;
    while (!r.AtEnd()) {
        // Compared only where a character starts, so the second byte of a two-byte character is
        // not taken for the closing symbol.
        if (Chars(r, r.position, int32_t(closing.size())) == closing) {
            r.position += int32_t(closing.size());
            return;
        }
        int16_t length = CharBytes(r, r.position);
        if (length == 0) return;
        for (int16_t i = 0; i < length; ++i) {
            uint8_t c = r.ReadNextTextChar();
            if (out[0] < kMaxName) out[++out[0]] = c;
        }
    }
}

// The other spellings single-byte text has for some operators, which are
// not among the symbols: "//" and two backslashes for the shifts, "?" with
// "+", "-", a second "?" or alone for the bit operators. All are plain
// ASCII, so they mean the same in double-byte text. The operator code and
// the bytes read; -1 when none starts at the position.
int16_t OtherOperatorSpelling(const Reader& r, int32_t* bytes) {
    uint8_t c = r.Peek(), next = r.Peek(1);
    bool more = r.position + 1 < r.length;
    *bytes = 2;
    if (c == '/' && more && next == '/') return 20;
    if (c == '\\' && more && next == '\\') return 21;
    if (c != '?') return -1;
    if (more && next == '+') return 22;
    if (more && next == '-') return 23;
    // In "?5" only the "?" is read, and the digit stays for the next token.
    if (!(more && next == '?')) *bytes = 1;
    return 24;
}

void TokenizeFormulaDoubleByte(Reader& r) {
    SymbolIndex index;
    index.Build();
    // Operator codes of items 16 to 31, in list order: item 18 gives kOperators[2] = 3, the code
    // of "*", and item 19 gives 2, that of "/".
    static const uint8_t kOperators[16] = {0, 1, 3, 2, 10, 4, 5, 6, 13, 7, 8, 9, 11, 12, 14, 15};
    while (!r.AtEnd()) {
        int32_t bytes = 0;
        // Asked before the symbol list, or "//" would be read as two divisions.
        int16_t spelled = OtherOperatorSpelling(r, &bytes);
        if (spelled >= 0) {
            r.position += bytes;
            Operator(r, uint8_t(spelled));
            continue;
        }
        int16_t item = SymbolAt(r, index, r.position, &bytes);
        int16_t length = CharBytes(r, r.position);
        uint8_t c = r.Peek();
        // Without a symbol, the character either starts a name or is skipped by at least one byte,
        // so the loop comes to an end.
        if (!item) {
            // A colon not followed by an equals sign starts a name, as in
            // single-byte text.
            if (length == 2 || IsNameChar(c) || IsDigit(c) || c == DecimalSeparator() || c == ':')
                ReadNameDoubleByte(r, index);
            else r.position += length ? length : 1;
            continue;
        }
        // Kept because dates, strings, times and encoded references close with the same symbol
        // that opened them.
        std::string symbol = Chars(r, r.position, bytes);
        // A table bracket is part of the name, so it is left unread and ReadNameDoubleByte takes
        // it as the first character.
        if (item == 2) {
            ReadNameDoubleByte(r, index);
            continue;
        }
        r.position += bytes;
        uint8_t text[256];
        switch (item) {
        case 1: Append(r, Simple(kSeparatorToken)); break;
        case 4: {
            DelimitedDoubleByte(r, symbol, text);
            DateRecord date{};
            TextToDate(text, &date);
            CodeToken t = Simple(kConstantToken);
            t.constant.subtype = kDateConstant;
            t.constant.date[0] = date.day;
            t.constant.date[1] = date.month;
            t.constant.date[2] = date.year;
            Append(r, t);
            break;
        }
        case 5: {
            CodeToken t = Simple(kConstantToken);
            t.constant.subtype = kStringConstant;
            DelimitedDoubleByte(r, symbol, t.constant.text);
            Append(r, t);
            break;
        }
        case 7: Append(r, Simple(kOpenParenToken)); break;
        case 8: Append(r, Simple(kCloseParenToken)); break;
        case 9: Append(r, Simple(kOpenBraceToken)); break;
        case 10: Append(r, Simple(kCloseBraceToken)); break;
        case 11: {
            text[0] = 0;
            while (!r.AtEnd()) {
                uint8_t ch = r.ReadNextTextChar();
                if (text[0] < kMaxName) text[++text[0]] = ch;
            }
            TextToken(r, kCommentToken, text);
            break;
        }
        case 12: ReadDollar(r); break;
        case 14: Append(r, Simple(kComputedNameToken)); break;
        case 15: Append(r, Simple(kAssignToken)); break;
        case 32: Append(r, Simple(kDereferenceToken)); break;
        case 33: Append(r, Simple(kOpenCharIndexToken)); break;
        case 34: Append(r, Simple(kCloseCharIndexToken)); break;
        case 35: Operator(r, 16); break;
        case 36: Operator(r, 17); break;
        case 37: {
            DelimitedDoubleByte(r, symbol, text);
            int32_t seconds = 0;
            TextToTime(text, &seconds);
            CodeToken t = Simple(kConstantToken);
            t.constant.subtype = kTimeConstant;
            t.constant.integer = seconds;
            Append(r, t);
            break;
        }
        case 38: {
            uint8_t name[8];
            DelimitedDoubleByte(r, symbol, text);
            bool constant = ParseEncodedReference(text, name);
            NameToken(r, constant ? kNamedConstantToken : kRoutineToken, name);
            break;
        }
        case 39: ReadInterprocess(r); break;
        default:
            // Items 40 to 46 follow on as codes 18 to 24, so the left shift, item 43, gives 18 +
            // 43 - 40 = 21.
            if (item >= 16 && item <= 31) Operator(r, kOperators[item - 16]);
            else if (item >= 40 && item <= 46) Operator(r, uint8_t(18 + item - 40));
            // Items 3, 6 and 13 start no token.
            break;
        }
    }
}

int16_t ReadWordAt(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

} // namespace

// Replaces the whole table; null data leaves it empty. The entries are copied, so the data need
// not outlive the call.
void SetSubstitutionTable(const uint8_t* data, int32_t size) {
    gTokenizer = TokenizerState{};
    if (!data) return;
    // Only whole rows count, ten at most: 20 bytes give 3 rows.
    int n = int(std::min<int32_t>(size, 60) / 6);
    for (int i = 0; i < n; ++i) {
        SubstitutionEntry e;
        std::memcpy(&e, data + 6 * i, 6);
        // A row with result 0 ends the table, even when more rows follow.
        if (e.result == 0) break;
        gTokenizer.substitutions[gTokenizer.count++] = e;
    }
}

void LoadSubstitutionTable() {
    Handle resource = GetResourceChecked(MakeFourCharCode("w2mT"), 128);
    if (!resource) {
        SetSubstitutionTable(nullptr, 0);
        return;
    }
    // The entries must be copied before the resource is released below.
    SetSubstitutionTable(TbxDeref(resource), TbxGetHandleSize(resource));
    TbxReleaseResource(resource);
}

// Reads the two numbers of an encoded reference and packs them into name, which needs room for six
// bytes. True when the text starts with "k", the sign of a constant.
bool ParseEncodedReference(const uint8_t* text, uint8_t* name) {
    uint8_t separator[256];
    GetIndexedString(separator, 104, 1);
    // The separator is the first item of the symbol list, with ";" used when that item is empty.
    uint8_t mark = separator[0] ? separator[1] : ';';
    int at = FindChar(text, mark);
    // The numbers are 16-bit words: longer digit runs keep their low 16 bits.
    auto digits = [&](int from, int to) {
        // Unsigned, so a long run wraps without harm to its low 16 bits: 65537 gives 1. Characters
        // that are no digits are skipped.
        uint32_t v = 0;
        for (int i = from; i <= to && i <= text[0]; ++i)
            if (text[i] >= '0' && text[i] <= '9') v = v * 10 + uint32_t(text[i] - '0');
        return int16_t(uint16_t(v));
    };
    bool constant = text[0] >= 1 && (text[1] == 'k' || text[1] == 'K');
    int16_t first, second;
    if (constant) {
        // In "k12;3" the separator is at 4, so characters 2 and 3 give 12 and the rest gives 3;
        // without a separator the second number is 0.
        first = digits(2, at ? at - 1 : text[0]);
        second = at ? digits(at + 1, text[0]) : 0;
    } else if (at) {
        first = digits(1, at - 1);
        second = digits(at + 1, text[0]);
    } else {
        first = digits(1, text[0]);
        second = 0;
    }
    // Five counts the mark and two 16-bit words, the shape in which FindRoutineByName recognises
    // an encoded name.
    name[0] = 5;
    name[1] = kEncodedNameMark;
    std::memcpy(name + 2, &first, 2);
    std::memcpy(name + 4, &second, 2);
    return constant;
}

int16_t FindCommandByName(const uint8_t* name) {
    uint8_t searched[256];
    CopyPString(name, searched, kMaxName + 1);
    int16_t list = GetTextTables().KeywordStringList;
    uint8_t marker[256];
    GetIndexedString(marker, 106, 3);
    // Binary search needs matches to lie together in name order, which a marker before the last
    // character breaks; such a name is compared with the whole list. A marker at the very end does
    // not force that.
    bool linear = marker[0] && FindChar(searched, marker[1]) != 0 && FindChar(searched, marker[1]) < searched[0];
    if (linear) {
        int16_t count = HighestCommandNumber;
        for (int16_t n = 1; n <= count; ++n) {
            uint8_t item[256];
            GetIndexedString(item, list, n);
            if (item[0] && ComparePStringsWildcard(item, searched) == 0) return n;
        }
        return 0;
    }
    Handle sorted = SortedCommandList();
    if (!sorted) return 0;
    // The sorted list holds command numbers of two bytes each, so half its size is their count.
    int16_t low = 0, high = int16_t(TbxGetHandleSize(sorted) / 2);
    while (low < high) {
        int16_t middle = int16_t((low + high) / 2);
        int16_t number = ReadWordAt(TbxDeref(sorted) + 2 * middle);
        uint8_t item[256];
        GetIndexedString(item, list, number);
        int16_t c = ComparePStringsWildcard(item, searched);
        if (c == 0) return number;
        // 1 means that the item sorts after the name, so the search goes on in the lower half;
        // this needs a list sorted by the same comparison.
        if (c == 1) high = middle;
        else low = int16_t(middle + 1);
    }
    return 0;
}

void ResetCommandNameIndex() { ResetSortedCommandList(); }

void TokenizeFormula(Handle tableDefinition, Handle code, Handle text, int32_t length, int16_t noDefaultTable) {
    if (!code) return;
    // Starts with room for typical text, or with the smaller size when that cannot be had; the
    // appends grow the handle later.
    if (SetHandleSizeChecked(code, 1024) != noErr) SetHandleSizeChecked(code, kNewCodeSize);
    if (TbxGetHandleSize(code) < kCodeHeaderSize) return;
    uint16_t capacity = uint16_t(TbxGetHandleSize(code));
    // AppendTokenGrowing decides by the stated capacity when to grow, so it must match the handle
    // before the first token is added.
    std::memcpy(TbxDeref(code), &capacity, 2);
    // Tokens from an earlier use of the handle are dropped here.
    SetCodeByteCount(code, 0);
    // The text is copied: resolving names may move handles.
    std::vector<uint8_t> chars;
    if (text && length > 0) {
        // The stated length is held to what the text handle really contains.
        length = std::min<int32_t>(length, TbxGetHandleSize(text));
        chars.assign(TbxDeref(text), TbxDeref(text) + length);
    }
    Reader r{chars.data(), int32_t(chars.size()), 0, code, tableDefinition, noDefaultTable != 0};
    if (gUtil.DoubleByteMode) TokenizeFormulaDoubleByte(r);
    else Tokenize(r);
    const int32_t count = CodeByteCount(code);
    // Gives back the unused room: only the header, the tokens and four closing bytes remain.
    SetHandleSizeChecked(code, kCodeHeaderSize + count + 4);
    std::memset(TbxDeref(code), 0, 2);
    // The four bytes past the tokens are kept and stored with the code, yet
    // no token was written there: the grown handle held whatever its memory
    // held before. They are zero, so the same text always makes the same bytes.
    if (TbxGetHandleSize(code) >= kCodeHeaderSize + count + 4)
        std::memset(TbxDeref(code) + kCodeHeaderSize + count, 0, 4);
}

void TokenizeText(const uint8_t* text, CodeToken* token) {
    Handle source = NewHandleChecked(text[0]);
    Handle code = NewHandleChecked(kNewCodeSize);
    // Set before anything can fail, so that without memory the caller still gets a valid end
    // token.
    std::memset(token, 0, sizeof *token);
    token->kind = kEndToken;
    if (source && code) {
        std::memcpy(TbxDeref(source), text + 1, text[0]);
        // No definition and no default table: a field is recognised only with its table in
        // brackets.
        TokenizeFormula(0, code, source, text[0], 1);
        int32_t position = 0;
        ReadToken(code, token, &position);
        // For other kinds the field numbers are zeroed, so a caller can read them without testing
        // the kind first.
        if (token->kind != kFieldToken) {
            token->field.field = 0;
            token->field.table = 0;
            token->field.levels = 0;
        }
    }
    // Tested one by one, since either allocation may have failed alone.
    if (source) TbxDisposeHandle(source);
    if (code) TbxDisposeHandle(code);
}
