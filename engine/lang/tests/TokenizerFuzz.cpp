// Fuzz targets of the tokenizer and the detokenizer. Built into the unit
// tests (driven there by deterministic mutations of the corpus) and, with
// QZ_FUZZ and clang, as libFuzzer programs of their own.
//
// The detokenizer, given any bytes as code: never crashes nor reads past the
// handle (its tail is poisoned), gives a text handle sized to the texts of
// its tokens, finds a token at any offset, validates to 0 or one of its
// codes, and leaves no handle behind.
//
// The tokenizer, given any text: its tokens validate (32700 only past 32767
// bytes); the text they show tokenizes to the same tokens (two reals are the
// same when they show the same, a non-finite real is let be), and showing
// and reading those again changes nothing at all; no handle stays behind.
#include "engine/services/InternationalTables.h"
#include "engine/lang/tests/TokenizerFuzz.h"

#include "engine/services/EngineResources.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/core/MethodTables.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/Variables.h"
#include "engine/plugins/PluginHost.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/lang/text/FormulaText.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/Memory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct FuzzFixture {
    bool started = false;
    Handle methods = 0;
};
FuzzFixture gFixture;

void PutName(uint8_t* out, const char* name) {
    out[0] = uint8_t(std::strlen(name));
    std::memcpy(out + 1, name, out[0]);
}

// A constant of the interprocess table with its group and index words.
void DefineConstant(const char* name, int16_t group, uint16_t index, int32_t value) {
    uint8_t n[32];
    PutName(n, name);
    TypedValue v{};
    v.type = kLongType;
    WriteValueField(reinterpret_cast<uint8_t*>(&v), 2, value);
    StoreNamedConstant(n, &v, group, int16_t(index));
}

Handle NewCode() { return TbxNewHandleClear(kNewCodeSize); }

Handle Tokenize(const uint8_t* text, int32_t length) {
    Handle code = NewCode();
    Handle h = TbxNewHandle(length);
    if (!code || !h) {
        if (code) TbxDisposeHandle(code);
        if (h) TbxDisposeHandle(h);
        return 0;
    }
    if (length) std::memcpy(TbxDeref(h), text, size_t(length));
    TokenizeFormula(TokenizerFuzzDefinition(), code, h, length, 0);
    TbxDisposeHandle(h);
    return code;
}

Handle Detokenize(Handle code) {
    Handle text = 0;
    DetokenizeCode(TokenizerFuzzDefinition(), code, &text, -1, nullptr, nullptr);
    return text;
}

std::string Shown(const CodeToken& token) {
    uint8_t text[256];
    TokenToText(TokenizerFuzzDefinition(), &token, text, 256, nullptr, nullptr);
    return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}

// Token by token: the kinds and stored bytes agree, but for real constants,
// which agree when they show the same (or when one is not finite).
bool SameTokens(Handle a, Handle b, bool exact) {
    int32_t pa = 0, pb = 0;
    for (;;) {
        int32_t startA = pa, startB = pb;
        CodeToken ta, tb;
        uint8_t ka = ReadToken(a, &ta, &pa), kb = ReadToken(b, &tb, &pb);
        if (ka != kb) return false;
        if (ka == kEndToken) return true;
        if (!exact && ka == kConstantToken && ta.constant.subtype == kRealConstant &&
            tb.constant.subtype == kRealConstant) {
            double x = ta.constant.real, y = tb.constant.real;
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            if (Shown(ta) != Shown(tb)) return false;
            continue;
        }
        int32_t size = pa - startA;
        if (pb - startB != size) return false;
        if (std::memcmp(TbxDeref(a) + kCodeHeaderSize + startA, TbxDeref(b) + kCodeHeaderSize + startB,
                        size_t(size)) != 0)
            return false;
    }
}

// A real that is not finite shows as no number, so code holding one is let be.
bool HasNonFiniteReal(Handle code) {
    int32_t position = 0;
    CodeToken token;
    for (uint8_t kind; (kind = ReadToken(code, &token, &position)) != kEndToken;) {
        if (kind != kConstantToken || token.constant.subtype != kRealConstant) continue;
        double x = token.constant.real;
        if (!std::isfinite(x)) return true;
    }
    return false;
}

bool AllResolved(Handle code) {
    int32_t position = 0;
    CodeToken token;
    for (uint8_t kind; (kind = ReadToken(code, &token, &position)) != kEndToken;)
        if (kind == kUnresolvedToken) return false;
    return true;
}

// The length of the texts of the tokens, with the stop characters that keep
// them apart.
int32_t ShownLength(Handle code) {
    int32_t position = 0, total = 0;
    CodeToken token;
    CodePieces pieces(TokenizerFuzzDefinition());
    while (ReadToken(code, &token, &position) != kEndToken) {
        uint8_t piece[256];
        pieces.Next(token, piece, nullptr, nullptr);
        FuzzCheck(piece[0] <= Shown(token).size() + 1, "at most one stop character leads a token's text");
        total += piece[0];
    }
    return total;
}

int16_t TokenCount(Handle code) {
    int32_t position = 0;
    int16_t count = 0;
    CodeToken token;
    while (ReadToken(code, &token, &position) != kEndToken) ++count;
    return count;
}

} // namespace

Handle TokenizerFuzzDefinition() { return GetTableDefinition(1); }

void StartTokenizerFuzz() {
    if (gFixture.started) return;
    gFixture.started = true;
    SetTestTables({{"People", {{"Name", kFieldAlpha, 0, 0}, {"Kids", kFieldSubtableType, 0, 0},
                               {"Age", kFieldLong, 0, 0}, {"Sine", kFieldReal, 0, 0}}},
                   {"Pets", {{"Kind", kFieldAlpha, 0, 0}}}});
    Handle kids = NewTestDefinition({{"First", kFieldAlpha, 0, 0}, {"Toys", kFieldSubtableType, 0, 0}});
    LinkTestSubtable(GetTableDefinition(1), 2, kids);
    LinkTestSubtable(kids, 2, NewTestDefinition({{"Label", kFieldAlpha, 0, 0}}));

    const char* methods[] = {"Build", "Report Totals", "Build"};
    gFixture.methods = TbxNewHandleClear(int32_t(sizeof(MethodTableEntry) * 3));
    for (int i = 0; i < 3; ++i) {
        auto* entry = reinterpret_cast<MethodTableEntry*>(TbxDeref(gFixture.methods)) + i;
        PutName(entry->name, methods[i]);
        entry->resourceId = int16_t(100 + i);
    }
    gStructure.methodDirectory = gFixture.methods;
    gStructure.methodCount = 3;

    DefineConstant("Limit", 12, 1, 10);
    DefineConstant("Wide Limit", 20000, 1, 20);

    PluginRoutineTables& routines = GetPluginRoutineTables();
    routines.routines = TbxNewHandleClear(int32_t(sizeof(PluginCommandEntry) * 2));
    routines.routineCount = 2;
    PutName(reinterpret_cast<PluginCommandEntry*>(TbxDeref(routines.routines))[0].name, "SendMail");
    PutName(reinterpret_cast<PluginCommandEntry*>(TbxDeref(routines.routines))[1].name, "@Hidden");
    ResetRoutineIndex();

    // What stays loaded once used (the command index, the symbol lists) is
    // loaded before handles are counted.
    for (const std::string& text : TokenizerCorpus()) {
        Handle code = Tokenize(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
        if (!code) continue;
        Handle shown = Detokenize(code);
        if (shown) TbxDisposeHandle(shown);
        TbxDisposeHandle(code);
    }
}

void EndTokenizerFuzz() {
    if (!gFixture.started) return;
    PluginRoutineTables& routines = GetPluginRoutineTables();
    if (routines.routines) TbxDisposeHandle(routines.routines);
    routines = PluginRoutineTables{};
    ResetRoutineIndex();
    ResetCommandNameIndex();
    ResetSortedCommandList();
    if (gFixture.methods) TbxDisposeHandle(gFixture.methods);
    gStructure.methodDirectory = 0;
    gStructure.methodCount = 0;
    ResetVariableState();
    SetTestTables({});
    gFixture = FuzzFixture{};
}

int FuzzDetokenizer(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    bool ownHeader = data[0] & 1;
    int32_t tokenPosition = data[1] == 255 ? -1 : 2 * data[1];
    data += 2;
    size -= 2;
    FuzzBytes bytes(size_t(kCodeHeaderSize), 0);
    if (ownHeader) {
        size_t header = size < size_t(kCodeHeaderSize) ? size : size_t(kCodeHeaderSize);
        std::memcpy(bytes.data(), data, header);
        data += header;
        size -= header;
    } else {
        uint16_t count = uint16_t(size > 0xFFFE ? 0xFFFE : size);
        std::memcpy(bytes.data() + kCodeCountOffset, &count, 2);
    }
    bytes.insert(bytes.end(), data, data + size);

    int32_t handles = TbxLiveHandleCount();
    FuzzInput input = NewFuzzInput(bytes.data(), bytes.size());
    if (!input.handle) return 0;
    Handle code = input.handle;

    Handle text = 0;
    int32_t start = 0, length = 0;
    DetokenizeCode(TokenizerFuzzDefinition(), code, &text, tokenPosition, &start, &length);
    if (text) {
        int32_t textSize = TbxGetHandleSize(text);
        FuzzCheck(textSize == ShownLength(code), "the text handle is sized to the texts of the tokens");
        FuzzCheck((start == -1 && length == -1) || (start >= 0 && length >= 0 && start + length <= textSize),
                  "the token asked for lies in the text");
        int16_t tokens = TokenCount(code);
        for (int32_t offset : {int32_t(0), textSize / 2, textSize, textSize + 7}) {
            CodeToken token;
            int16_t number = FindTokenAtTextOffset(TokenizerFuzzDefinition(), code, offset, &token);
            FuzzCheck(number >= 1 && number <= tokens + 1, "a token is found at any offset");
        }
        TbxDisposeHandle(text);
    }
    int16_t check = ValidateTokens(TokenizerFuzzDefinition(), code);
    FuzzCheck(check == 0 || (check >= kTokensPastLimit && check <= kBadParameterNumber),
              "validation answers 0 or one of its codes");
    DisposeFuzzInput(&input);
    FuzzCheck(TbxLiveHandleCount() == handles, "no handle outlives the target");
    return check == 0 ? 1 : 0;
}

int FuzzTokenizer(const uint8_t* data, size_t size) {
    if (size > 0x7FFF) size = 0x7FFF;
    int32_t handles = TbxLiveHandleCount();
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    Handle first = TbxNewHandleClear(kNewCodeSize);
    TokenizeFormula(TokenizerFuzzDefinition(), first, input.handle, int32_t(size), 0);
    DisposeFuzzInput(&input);
    int16_t check = ValidateTokens(TokenizerFuzzDefinition(), first);
    FuzzCheck(check == 0 || (check == kTokensPastLimit && CodeByteCount(first) > 32767),
              "the tokenizer's tokens validate");
    int accepted = AllResolved(first) ? 1 : 0;
    if (HasNonFiniteReal(first)) {
        TbxDisposeHandle(first);
        FuzzCheck(TbxLiveHandleCount() == handles, "no handle outlives the target");
        return accepted;
    }

    Handle shown = Detokenize(first);
    FuzzCheck(shown != 0, "code shows as text");
    Handle second = Tokenize(TbxDeref(shown), TbxGetHandleSize(shown));
    FuzzCheck(SameTokens(first, second, false), "the text of the tokens reads as the same tokens");
    Handle shownAgain = Detokenize(second);
    Handle third = Tokenize(TbxDeref(shownAgain), TbxGetHandleSize(shownAgain));
    FuzzCheck(SameTokens(second, third, true), "showing and reading again changes nothing");
    for (Handle h : {first, shown, second, shownAgain, third}) TbxDisposeHandle(h);
    FuzzCheck(TbxLiveHandleCount() == handles, "no handle outlives the target");
    return accepted;
}

std::vector<std::string> TokenizerCorpus() {
    return {
        // Operators, one per code, and the signs between them.
        "a+b", "a-b", "a*b", "a/b", "a^b", "a<b", "a>b", "a=b", "a#b", "a & b", "a | b", "a<=b", "a>=b",
        "x\xB1y", "a*+b", "a*/b", "a\\b", "a%b", "a ^| b", "~a", "a >> b", "a << b", "a \xA0+ b", "a \xA0- b",
        "a \xA0\xA0 b", "<<>",
        // Constants.
        "\"\"", "\"a\"", "\"hi there\"", "1.5", "0x1F", "!1/2/2003!", "\xA0" "12:30:00\xA0", "\xA0" "666666\xA0", ".\xD2" "E-4",
        // Fields: the default table's, through two subtable levels, a table.
        "Name", "[People]Name", "[People]Kids'First", "[People]Kids'Toys'Label", "Kids'Toys'Label", "[People]",
        "[Pets]Kind", "[Nowhere]Thing", "Sine",
        // Calls: a command, a method, a routine, encoded references of a
        // missing routine and of a missing constant list.
        "Sine(1)", "SumField([People]Age)", "Build", "Report Totals(1;2)", "SendMail(\"x\")",
        "\xD4" "12000;2\xD4", "\xD4k12;3\xD4", "\xD4" "7\xD4",
        // Variables of every scope and their marks.
        "a:=b+1", "$1", "${", "$name", "${1}", "$65535", "\xD7shared", "\xA4(\"na\"+\"me\")", "p\xC8", "p\xC8:=3",
        "t\xB2" "1\xB3", "arr{2}:=1", "Limit", "Wide Limit",
        // Keywords and a whole method.
        "If (a=1)", "Else", "End if", "While (a<3)", "End while", "Case of", "When (a=1)", "End case",
        "For (i;1;3)", "End for", "Repeat", "Until (a>1)",
        "a:=1`note", "`only a comment",
        "If ([People]Age>=18)\rx:=Sine(a)*2+1\rElse\rx:=\"minor\"\rEnd if",
        "For (i;1;10)\rtotal:=total+arr{i}\rEnd for",
        // The interpreter's benchmark programs, line by line.
        "$s:=0x0", "$r:=0", "For($i;1;10000000)", "$s:=$s+0x3", "$r:=$r+0.5", "End for", "s:=$s", "r:=$r",
        "For($k;1;1000)", "$t:=\"\"", "For($j;1;1000)", "$t:=$t+\"a\"", "t:=$t", "a{$i}:=$i", "$s:=$s+a{$i}",
        "$0:=$1+$2", "$s:=Build($s;1)",
    };
}

#ifdef QZ_FUZZ_MAIN
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/text/TextServices.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Resources.h"

namespace {
int16_t gProgramFile = -1;

// At exit the fixture and the resources go before the memory manager's
// table does, so that the leak check at exit finds only what a run lost.
void EndProgram() {
    EndTokenizerFuzz();
    ResetUtilState();
    if (gProgramFile > 0) TbxCloseResFile(gProgramFile);
    TbxResetInternationalSettings();
}

bool PrepareProgram() {
    ResetUtilState();
    gProgramFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    if (gProgramFile < 1) return false;
    LoadInternationalTables();
    InitTextServices();
    StartTokenizerFuzz();
    std::atexit(EndProgram);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = PrepareProgram();
    if (!ready) return 0;
#ifdef QZ_DETOKENIZER_FUZZ
    FuzzDetokenizer(data, size);
#else
    FuzzTokenizer(data, size);
#endif
    return 0;
}
#endif
