/*
 * Turns formula tokens into display text and text into tokens, runs the formula editor, and
 * answers questions about a formula's contents. Text becomes tokens by way of TokenizeFormula,
 * which writes into a handle made zero-filled here. The checks walk a formula with ReadToken,
 * which moves a position on until it gives kind 8, the end. The kind of a token decides which part
 * of it holds data, so display, copying and checking all branch on it. Field references also have
 * a stream form, whose writer and reader must agree word for word.
 */
#include "engine/lang/text/FormulaText.h"
#include "engine/services/TextTables.h"

#include "engine/db/Structure.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/tools/editors/FormulaEditor.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/ByteStream.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/services/text/TextHelpers.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// KeywordItem maps exactly these two ranges, so a change here needs one there as well. The formula
// checks use this test too, to refuse or report keywords.
bool IsKeywordKind(uint8_t kind) { return (kind >= 14 && kind <= 21) || (kind >= 29 && kind <= 32); }

const uint8_t* Nbsp() { return GetTextTables().NonBreakingSpace; }

// The operator texts: the item of 'STR#' 104 (or of 404 when above 100, as
// item - 100) and whether it stands between non-breaking spaces.
struct OperatorText {
    int16_t item;
    bool spaced;
};
// Indexed by operator code, so the order is fixed. Code 18, for example, has item 101: Symbol
// takes item 1 of 'STR#' 404, and TokenToText sets it between non-breaking spaces. TokenToText
// lets codes up to 24 through, the last entry here.
constexpr OperatorText kOperators[25] = {
    {16, false}, {17, false}, {19, false}, {18, false}, {21, false}, {22, false}, {23, false},
    {25, false}, {26, true},  {27, true},  {20, false}, {28, false}, {29, false}, {24, false},
    {30, false}, {31, false}, {35, false}, {36, false}, {101, true}, {102, false}, {103, true},
    {104, true}, {105, true}, {106, true}, {107, true}};

const uint8_t* Symbol(int16_t item) { return item > 100 ? ShortString(404, int16_t(item - 100)) : ShortString(104, item); }

// The keyword items of 'STR#' 34 for kinds 14 to 21 and 29 to 32.
int16_t KeywordItem(uint8_t kind) {
    // Kind 29 follows on from kind 21, at index 8, and gives item 9. The caller must have tested
    // the kind with IsKeywordKind: one below 14 would index before the array.
    static const int16_t items[12] = {4, 5, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12};
    return kind <= 21 ? items[kind - 14] : items[kind - 29 + 8];
}

// Strings, dates and times get the same delimiter on both sides; the numeric constants are written
// bare, a long one in hexadecimal. An unknown subtype leaves the text empty.
void ConstantText(const CodeToken* token, uint8_t* text) {
    const auto& c = token->constant;
    text[0] = 0;
    switch (c.subtype) {
    case kStringConstant: {
        uint8_t chars[256];
        CopyPString(c.text, chars, 84);
        BuildPString(text, 256, {ShortString(104, 5), chars, ShortString(104, 5)});
        break;
    }
    case kRealConstant: RealToPlainText(c.real, text); break;
    case kDateConstant: {
        DateRecord d{c.date[0], c.date[1], c.date[2], 0};
        uint8_t date[256];
        DateToText(&d, date, 4);
        BuildPString(text, 256, {ShortString(104, 4), date, ShortString(104, 4)});
        break;
    }
    case kLongConstant: LongToHexText(c.integer, text, true); break;
    case kTimeConstant: {
        uint8_t time[256];
        SecondsToTimeText(c.integer, time, 1);
        BuildPString(text, 256, {ShortString(104, 37), time, ShortString(104, 37)});
        break;
    }
    case kEightByteConstant: Int64ToText(c.eightByte, text); break;
    default: break;
    }
}

// A field reference: [table]field'subfield..., or the field alone for table
// 0. Field 0 of a table is the table itself: its bracketed name, which the
// tokenizer reads back as the same reference.
int16_t FieldReferenceText(Handle tableDefinition, const CodeToken* token, uint8_t* text) {
    const auto& f = token->field;
    text[0] = 0;
    uint8_t name[32];
    // A reference to table 0 has style 1 even when the definition is absent or the field number is
    // out of range; the text is then empty.
    if (f.table == 0) {
        if (tableDefinition && f.field >= 1 && f.field <= FieldCountOf(tableDefinition))
            CopyPString(FieldDescriptorOf(tableDefinition, f.field), text, 32);
        return 1;
    }
    // A table number below 0, a table without a definition or a field number outside the table
    // gives style 2 and no text.
    Handle definition = f.table > 0 ? GetTableDefinition(f.table) : 0;
    if (!definition || f.field < 0 || f.field > FieldCountOf(definition)) return 2;
    GetTableName(f.table, name);
    BuildPString(text, 256, {ShortString(104, 2), name, ShortString(104, 3)});
    if (f.field == 0) return 1;
    const uint8_t* field = FieldDescriptorOf(definition, f.field);
    uint8_t fieldName[32];
    CopyPString(field, fieldName, 32);
    // Here and in the loop, text is both the target and the first source, so BuildPString has to
    // cope with the overlap.
    BuildPString(text, 256, {text, fieldName});
    // Goes down one subtable per path entry. An entry that leads nowhere ends the walk: the text
    // keeps the part resolved so far and the style stays 1.
    for (int16_t i = 0; i < f.levels && i < kMaxFieldLevels; ++i) {
        if (field[kFieldType] != kFieldSubtableType) break;
        Handle sub = ReadValueField<Handle>(field, kFieldSubtable);
        if (!sub || f.path[i] < 1 || f.path[i] > FieldCountOf(sub)) break;
        field = FieldDescriptorOf(sub, f.path[i]);
        CopyPString(field, fieldName, 32);
        BuildPString(text, 256, {text, ShortString(104, 6), fieldName});
    }
    return 1;
}

// The command numbers that an expression may run for a tool tip: ranges of
// first and last number.
constexpr int16_t kSafeCommands[][2] = {
    {7, 25},    {29, 37},   {76, 76},   {82, 83},   {90, 91},   {94, 95},   {98, 102},  {112, 114}, {147, 147},
    {152, 152}, {178, 180}, {182, 182}, {187, 188}, {191, 191}, {195, 195}, {198, 199}, {214, 215}, {230, 230},
    {243, 244}, {246, 246}, {252, 257}, {259, 259}, {273, 276}, {278, 278}, {294, 295}, {304, 304}, {308, 308},
    {314, 315}, {322, 322}, {327, 328}, {330, 330}, {335, 335}, {338, 338}, {342, 343}, {346, 347}, {356, 356},
    {360, 360}, {362, 363}, {369, 369}, {372, 372}, {379, 380}, {388, 388}, {390, 390}, {393, 393}, {397, 398},
    {400, 400}, {404, 405}, {422, 422}, {424, 424}, {426, 426}, {428, 428}, {430, 430}, {437, 437}, {440, 441},
    {445, 447}, {449, 450}, {458, 459}, {461, 464}, {470, 470}, {476, 476}, {479, 479}, {481, 481}, {483, 486},
    {488, 495}, {538, 539}, {543, 547}, {562, 563}, {605, 605}, {608, 608}, {616, 616}, {621, 621}, {627, 627},
    {629, 629}, {633, 633}};

// Both ends of a range count: 25 and 29 are found, 26 to 28 are not. The ranges need no order, as
// they are tried one after another.
bool IsSafeCommand(int16_t command) {
    for (const auto& range : kSafeCommands)
        if (command >= range[0] && command <= range[1]) return true;
    return false;
}

Handle NewEmptyFormula(int32_t size) { return TbxNewHandleClear(size); }

} // namespace

// Builds the text in a 256-byte buffer and cuts it to size at the end. A kind that has no case and
// is no keyword gives empty text with style and class 0. The definition matters for field tokens
// alone, where it names the fields of table 0.
void TokenToText(Handle tableDefinition, const CodeToken* token, uint8_t* out, int16_t size, int16_t* tokenClass,
                 int16_t* style) {
    uint8_t text[256], name[256];
    text[0] = 0;
    int16_t s = 0, c = 0;
    uint8_t kind = token->kind;
    // The copy is made before the kind is looked at and is cut to 82 bytes; the kinds without a
    // name simply don't use it.
    if (kind == kCommentToken || kind == kUnresolvedToken) CopyPString(token->comment.text, name, 82);
    else CopyPString(token->name, name, 82);
    switch (kind) {
    case 0:
        if (token->op.code <= 24) {
            const OperatorText& op = kOperators[token->op.code];
            if (op.spaced) BuildPString(text, 256, {Nbsp(), Symbol(op.item), Nbsp()});
            else CopyPString(Symbol(op.item), text, 256);
        }
        break;
    case 1:
        // A number below 1 has no list entry: the text stays empty, but style and class are still
        // those of a command.
        if (token->number >= 1) GetIndexedString(text, GetTextTables().KeywordStringList, token->number);
        s = 5;
        c = 1;
        break;
    case 2: ConstantText(token, text); break;
    case 3: s = FieldReferenceText(tableDefinition, token, text); break;
    case 4: CopyPString(ShortString(104, 7), text, 256); break;
    case 5: CopyPString(ShortString(104, 8), text, 256); break;
    case 6: CopyPString(ShortString(104, 1), text, 256); break;
    case 7: CopyPString(ShortString(104, 15), text, 256); break;
    case 12: CopyPString(ShortString(104, 14), text, 256); break;
    case 9:
    case 11:
        CopyPString(name, text, 256);
        s = kind == 9 ? 3 : 4;
        c = kind == 11 ? 2 : 0;
        break;
    case 13:
        CopyPString(ShortString(104, 12), text, 256);
        // With -1 the sign stands alone; with 2 it is followed by the digit 2.
        if (token->number != -1) {
            uint8_t number[16];
            LongToPString(token->number, number);
            BuildPString(text, 256, {text, number});
        }
        s = 11;
        break;
    case 22:
        GetMethodTokenName(text, token->name);
        s = 7;
        c = 3;
        break;
    case 23:
        BuildPString(text, 256, {Nbsp(), Nbsp(), ShortString(104, 11), name});
        s = 9;
        break;
    case 24: CopyPString(ShortString(104, 9), text, 256); break;
    case 25: CopyPString(ShortString(104, 10), text, 256); break;
    case 28: CopyPString(ShortString(404, 8), text, 256); break;
    case 33: CopyPString(ShortString(104, 33), text, 256); break;
    case 34: CopyPString(ShortString(104, 34), text, 256); break;
    case 26:
        BuildPString(text, 256, {ShortString(104, 12), name});
        s = 10;
        break;
    case 27:
        BuildPString(text, 256, {Nbsp(), ShortString(104, 13), name, ShortString(104, 13), Nbsp()});
        s = 8;
        break;
    case 35:
        BuildPString(text, 256, {ShortString(104, 39), name});
        s = 12;
        break;
    case 36:
        GetConstantTokenName(text, token->name);
        s = 13;
        c = 4;
        break;
    default:
        if (IsKeywordKind(kind)) {
            GetIndexedString(text, kKeywordsList, KeywordItem(kind));
            s = 6;
            c = 1;
        }
        break;
    }
    CopyPString(text, out, size);
    if (tokenClass) *tokenClass = c;
    if (style) *style = s;
}

// The text is copied into a scratch handle because the tokenizer takes a handle. If the scratch
// cannot be had, the caller still receives the empty formula, and 0 only if that could not be made
// either. The caller owns the formula.
void TokenizeFormulaText(Handle tableDefinition, const uint8_t* text, int32_t length, Handle* tokens) {
    *tokens = NewEmptyFormula(kEmptyFormulaSize);
    if (!*tokens) return;
    Handle scratch = TbxNewHandle(length > 0 ? length : 0);
    if (!scratch) return;
    if (length > 0) std::memcpy(TbxDeref(scratch), text, size_t(length));
    // The tokenizer resolves field names without a table in the process's
    // current table: the given one for the time of the call.
    ProcessRecord* process = CurrentProcessRecord();
    int16_t savedTable = process ? process->currentTable : 0;
    if (process) process->currentTable = tableDefinition ? TableNumberOf(tableDefinition) : 0;
    TokenizeFormula(tableDefinition, *tokens, scratch, length, 0);
    if (process) process->currentTable = savedTable;
    TbxDisposeHandle(scratch);
}

void FormulaTokensToText(Handle tableDefinition, Handle tokens, Handle* text, int32_t* length) {
    *text = 0;
    *length = 0;
    // An empty formula and one that detokenizes to no handle both end at the new zero-length
    // handle below, so the caller has one to dispose of unless memory ran out.
    if (CodeByteCount(tokens) > 0) {
        DetokenizeToHandle(tableDefinition, tokens, text, -1, nullptr, nullptr, true);
        if (*text) {
            *length = TbxGetHandleSize(*text);
            return;
        }
    }
    *text = TbxNewHandle(0);
}

// Splits the text at carriage returns (13) and gives each line a formula of its own. Unlike
// TokenizeFormulaText it leaves the process's current table alone, so field names without a table
// resolve in whichever table is current. The caller owns the list and the formulas in it.
Handle TokenizeTextLines(Handle tableDefinition, const uint8_t* text, int32_t length) {
    Handle lines = TbxNewHandle(0);
    if (!lines) return 0;
    int32_t start = 0;
    // Goes one step past the text, which closes a last line that has no return after it. An empty
    // text therefore gives one entry, and a text ending in 13 gives an extra entry for the empty
    // line behind it.
    for (int32_t i = 0; i <= length; ++i) {
        bool end = i == length;
        // In double-byte mode a byte 13 ends a line only when it is a character by itself, not
        // part of a two-byte one.
        if (!end && !(text[i] == 13 && (!gUtil.DoubleByteMode || TbxCharacterByteType(text, int16_t(i), -2) == 0)))
            continue;
        Handle line = NewEmptyFormula(20);
        if (line) {
            static const int16_t rect[4] = {50, 50, 250, 350};
            // Fills bytes 8 to 15 of the 20-byte formula, which has to happen before the line is
            // tokenized into it.
            std::memcpy(TbxDeref(line) + 8, rect, sizeof rect);
            Handle scratch = TbxNewHandle(i - start);
            int32_t count = TbxGetHandleSize(lines) / 4;
            TbxSetHandleSize(lines, (count + 1) * 4);
            // The list has just been grown, so TbxMemError tells whether the new entry has room.
            // On failure the list shrinks back and the line is left out, so the entries after it
            // stand one place earlier.
            if (scratch && !TbxMemError()) {
                if (i > start) std::memcpy(TbxDeref(scratch), text + start, size_t(i - start));
                TokenizeFormula(tableDefinition, line, scratch, i - start, 0);
                std::memcpy(TbxDeref(lines) + count * 4, &line, 4);
            } else {
                TbxSetHandleSize(lines, count * 4);
                TbxDisposeHandle(line);
            }
            if (scratch) TbxDisposeHandle(scratch);
        }
        start = i + 1;
    }
    return lines;
}

// The dialog works on the caller's handle itself, so a copy is taken first; when there is no
// memory for the copy, the dialog is not run.
bool EditFormula(int16_t table, Handle* formula, int32_t argument) {
    bool created = false;
    if (!*formula) {
        *formula = NewEmptyFormula(kEmptyFormulaSize);
        if (!*formula) return false;
        created = true;
    }
    Handle backup = *formula;
    // This call replaces the handle in backup with that of a new copy, while *formula stays the
    // original.
    if (TbxHandToHand(&backup) != noErr) {
        if (created) {
            TbxDisposeHandle(*formula);
            *formula = 0;
        }
        return false;
    }
    bool accepted = RunFormulaEditorDialog(table > 0 ? GetTableDefinition(table) : 0, *formula, argument, 0, 1,
                                           MakeFourCharCode("TFRM"));
    if (!accepted) {
        if (created) {
            TbxDisposeHandle(*formula);
            *formula = 0;
        } else {
            // The old bytes go back into the same handle instead of the backup taking its place,
            // so that the handle value the caller holds stays valid.
            int32_t size = TbxGetHandleSize(backup);
            TbxSetHandleSize(*formula, size);
            if (!TbxMemError()) std::memcpy(TbxDeref(*formula), TbxDeref(backup), size_t(size));
        }
    }
    TbxDisposeHandle(backup);
    return accepted;
}

// Stops at the first token it refuses: an assignment (7), kind 10, a method call (11), a keyword,
// a kind above 36, or a command outside kSafeCommands. An empty formula is accepted at once.
bool FormulaUsesOnlySafeCommands(Handle tokens) {
    CodeToken token;
    int32_t position = 0;
    for (;;) {
        uint8_t kind = ReadToken(tokens, &token, &position);
        if (kind == 8) return true;
        if (kind == 7 || kind == 10 || kind == 11 || IsKeywordKind(kind) || kind > 36) return false;
        if (kind == 1 && !IsSafeCommand(token.number)) return false;
    }
}

// The walk just collects what occurs. The message is chosen afterwards by a fixed rank, not by
// which fault stands first in the formula.
void CheckFormulaBrackets(Handle tokens, bool assignmentIsFault, uint8_t* out) {
    // Per pair (parentheses 4/5, braces 24/25, double brackets 33/34): the
    // opening tokens pending and whether a closing one came unmatched.
    int32_t open[3] = {0, 0, 0};
    bool broken[3] = {false, false, false};
    bool spacedName = false, assignment = false, keyword = false, pointer = false;
    CodeToken token;
    int32_t position = 0;
    for (uint8_t kind; (kind = ReadToken(tokens, &token, &position)) != 8;) {
        int pair = kind == 4 || kind == 5 ? 0 : kind == 24 || kind == 25 ? 1 : kind == 33 || kind == 34 ? 2 : -1;
        if (pair >= 0) {
            // For ")(" the closing one finds nothing open and sets broken for good, then the
            // opening one stays pending: broken ranks higher, so item 3 is given. "(()" leaves one
            // pending and gives item 4. The three pairs are counted apart, whatever their order
            // among each other.
            bool opening = kind == 4 || kind == 24 || kind == 33;
            if (opening) ++open[pair];
            else if (open[pair] > 0) --open[pair];
            else broken[pair] = true;
        }
        spacedName |= kind == 27;
        assignment |= kind == 7;
        keyword |= IsKeywordKind(kind);
        pointer |= kind == 23;
    }
    int16_t item = 0;
    if (spacedName) item = 8;
    else if (assignment && assignmentIsFault) item = 9;
    else if (keyword) item = 10;
    else if (broken[0]) item = 3;
    else if (open[0]) item = 4;
    else if (broken[1]) item = 1;
    else if (open[1]) item = 2;
    else if (broken[2]) item = 5;
    else if (open[2]) item = 6;
    else if (pointer) item = 7;
    out[0] = 0;
    if (item) GetIndexedString(out, kFormulaCheckList, item);
}

// Together the two outputs tell three cases apart: the command occurs (true), only other commands
// occur (false and 0), or there is no command at all (false and 1).
bool FormulaCallsCommand(Handle tokens, int16_t command, int16_t* noCommand) {
    *noCommand = 1;
    CodeToken token;
    int32_t position = 0;
    for (uint8_t kind; (kind = ReadToken(tokens, &token, &position)) != 8;) {
        if (kind != 1) continue;
        *noCommand = 0;
        if (token.number == command) return true;
    }
    return false;
}

// Copies the part of the token that its kind uses and leaves the target's other bytes as they
// were, so two equal tokens need not match as blocks of memory.
void CopyFormulaToken(const CodeToken* source, CodeToken* target) {
    target->kind = source->kind;
    target->spare = source->spare;
    switch (source->kind) {
    case kOperatorToken: target->op.code = source->op.code; break;
    case kCommandToken:
    case kParameterToken: target->number = source->number; break;
    case kConstantToken: std::memcpy(target->body, source->body, sizeof target->body); break;
    case kFieldToken: {
        // The size is 6 bytes ahead of the path plus 2 per level, so 3 levels copy 12 bytes. The
        // bounds keep it between 6 and 86.
        int16_t levels = source->field.levels < 0 ? 0 : source->field.levels > 40 ? 40 : source->field.levels;
        std::memcpy(&target->field, &source->field, size_t(6 + 2 * levels));
        break;
    }
    case kVariableToken:
    case kLocalToken:
    case kInterprocessToken:
        // The name and the two reference words after it.
        std::memcpy(target->name, source->name, 36);
        break;
    case kMethodToken:
    case kRoutineToken:
    case kNamedConstantToken: std::memcpy(target->name, source->name, 32); break;
    case kCommentToken:
    case kUnresolvedToken: std::memcpy(target->body, source->body, sizeof target->body); break;
    // The end, the reserved kind and numbers past the last kind are copied whole; for the rest,
    // kind and spare are enough.
    default:
        if (source->kind == kEndToken || source->kind == kReservedToken || source->kind > kLastTokenKind) *target = *source;
        break;
    }
}

// Table 3, field 2 and a path of the one entry 4 become the words 3, 2, 1, 4. The first failing
// write ends the output. pathCount is written as given while at most 5 entries follow, so it has
// to lie between 0 and 5 for ReadFieldReference to take the reference back.
int32_t WriteFieldReference(ByteStream* stream, int16_t table, int16_t field, int16_t pathCount,
                            const int16_t* path) {
    int32_t result = stream->WriteShort(&table);
    if (table == 0) return result;
    result = stream->WriteShort(&field);
    if (result == 0) result = stream->WriteShort(&pathCount);
    for (int16_t i = 0; result == 0 && i < pathCount && i < 5; ++i) result = stream->WriteShort(&path[i]);
    return result;
}

int32_t ReadFieldReference(ByteStream* stream, Handle* tableDefinition, int16_t* field) {
    *tableDefinition = 0;
    *field = 0;
    // A scratch token, filled in just far enough for ResolveFieldPath to work on it.
    CodeToken token{};
    token.kind = kFieldToken;
    auto& reference = token.field;
    int32_t result = stream->ReadShort(&reference.table);
    // Nothing follows a table of 0, so reading on would take words that belong to the next item.
    if (result != 0 || reference.table == 0) return result;
    result = stream->ReadShort(&reference.field);
    if (result == 0) result = stream->ReadShort(&reference.levels);
    if (result != 0) return result;
    // Tested before the path is read, so after -1 the stream stands right behind the count.
    if (reference.levels < 0 || reference.levels > 5) return -1;
    for (int16_t i = 0; result == 0 && i < reference.levels; ++i) result = stream->ReadShort(&reference.path[i]);
    // A reference that no longer resolves is not a stream error: the result stays 0 and just the
    // outputs are cleared.
    if (result == 0 && !ResolveFieldPath(&token, tableDefinition, field)) {
        *tableDefinition = 0;
        *field = 0;
    }
    return result;
}
