/*
 * Turns tokenized code back into readable text, for storing in a handle, for filling a TextEdit
 * record, for drawing, and for mapping a text offset to a token. The loops over code share one
 * path: ReadToken advances a position, and CodePieces::Next turns the token into a piece, prefixed
 * with a separator when it would otherwise merge with the text before it. Next remembers the
 * previous token, so a pass needs its own CodePieces and must feed it the tokens in order from the
 * start. The two name functions stand apart and expand encoded method and constant names, falling
 * back to a numeric placeholder.
 */
#include "engine/services/TextTables.h"
#include "engine/lang/Tokenizer.h"

#include "engine/services/EngineResources.h"
#include "engine/services/EngineSettings.h"
#include "engine/core/MethodTables.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/plugins/PluginHost.h"
#include "engine/util/Drawing.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/PStrings.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/lang/text/FormulaText.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/TextEdit.h"

#include <cstring>

namespace {

// Spare room added at each growth, so the handle isn't resized for every token.
constexpr int32_t kTextStep = 10000;

// Copied bytewise because the words inside a name can lie at odd addresses. The bytes are taken in
// the machine's own order.
int16_t WordAt(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// The length of 5 covers the mark and two 16-bit words, which is why callers read the words at
// offsets 2 and 4.
bool IsEncoded(const uint8_t* name) { return name[0] == 5 && name[1] == kEncodedNameMark; }

// item 38, the lead, the first number, item 1, the second number, item 38.
void Placeholder(uint8_t* out, const char* lead, int16_t first, int16_t second) {
    // The lead can have at most three characters, since l also holds the length byte.
    uint8_t a[16], b[16], l[4] = {0};
    // The words show unsigned, as the tokenizer reads them back.
    LongToPString(uint16_t(first), a);
    LongToPString(uint16_t(second), b);
    l[0] = uint8_t(std::strlen(lead));
    std::memcpy(l + 1, lead, l[0]);
    BuildPString(out, 256, {ShortString(104, 38), l, a, ShortString(104, 1), b, ShortString(104, 38)});
}

// Whether a name-like text ending in `last` would run on into a text
// starting as `next` does: a name runs through any character but a stop
// character; trailing spaces fall off it, and ":=" ends it. The
// interprocess mark alone starts a name.
bool RunsOn(uint8_t last, const uint8_t* next) {
    // A last character of 215 counts as part of a name even if it is a stop character. An empty
    // next text can't extend anything.
    if ((IsTokenStopChar(last) && last != 215) || last == ' ' || last == 202 || next[0] == 0) return false;
    int i = 1;
    while (i <= next[0] && (next[i] == ' ' || next[i] == 202)) ++i;
    // A next text of nothing but spaces adds nothing to the name.
    if (i > next[0]) return false;
    if (IsTokenStopChar(next[i])) return false;
    // Only an assignment at the very start ends the name: after "a", the text ":=" gives false
    // here, while "b" gives true.
    return !(i == 1 && next[i] == ':' && next[0] >= 2 && next[2] == '=');
}

// Whether an operator ending in `last` followed by `first` reads as a
// longer operator, an assignment or a dereference.
bool Joins(uint8_t last, uint8_t first) {
    // Pairs are judged by one character on each side: '<' before "=5" joins, '<' before "5"
    // doesn't.
    switch (last) {
    case '-': return first == '>';
    case '/': return first == '/';
    case '*': return first == '+' || first == '/';
    case '<': return first == '=' || first == '<';
    case '>': return first == '=' || first == '>';
    case '^': return first == '|';
    case '\\': return first == '\\';
    case '?': return first == '+' || first == '-' || first == '?';
    case 160: return first == '+' || first == '-' || first == 160;
    case ':': return first == '=';
    default: return false;
    }
}

} // namespace

CodePieces::CodePieces(Handle tableDefinition) : definition(tableDefinition) {}

// The piece includes the separator when there is one, so its length is what callers must count.
// Callers that need only the text pass null for displayClass and style.
void CodePieces::Next(const CodeToken& token, uint8_t* piece, int16_t* displayClass, int16_t* style) {
    uint8_t text[256];
    // The text helper names the style class its token class and the
    // display class its style.
    TokenToText(definition, &token, text, 256, style, displayClass);
    // Two texts that would read as other tokens are kept apart by the stop
    // character, which starts no token.
    bool apart = false;
    // Nothing is compared before the first visible text, or when this token has no text.
    if (previousLast && text[0]) {
        // A date or time constant closes itself, so the name test is skipped after it. The
        // operator and colon tests still apply.
        bool delimited = previousKind == kConstantToken && (previousSubtype == kDateConstant ||
                                                             previousSubtype == kTimeConstant);
        apart = (!delimited && RunsOn(previousLast, text)) ||
                (previousKind == kOperatorToken && Joins(previousLast, text[1])) ||
                (previousLast == ':' && text[1] == '=');
    }
    // Kept for DetokenizeCode, which leaves the separator out of a token's reported range.
    separated = apart;
    if (apart) BuildPString(piece, 256, {ShortString(104, 13), text});
    else CopyPString(text, piece, 256);
    // Taken from the bare text, not the piece. An empty text leaves the earlier character in
    // place, as that is still what the next text will follow.
    if (text[0]) previousLast = text[text[0]];
    previousKind = token.kind;
    previousSubtype = token.constant.subtype;
}


// A plain name is copied as it is. An encoded one holds a plugin's bundle id and a routine index,
// and gives the placeholder when either lookup returns 0.
void GetMethodTokenName(uint8_t* out, const uint8_t* encoded) {
    if (!IsEncoded(encoded)) {
        CopyPString(encoded, out, 32);
        return;
    }
    int16_t bundle = WordAt(encoded + 2), index = WordAt(encoded + 4);
    if (int16_t plugin = FindPluginByBundleId(bundle)) {
        if (const int16_t routine = FindPluginRoutine(plugin, index)) {
            // Routine numbers start at 1 and records are 76 bytes long with the name first, so
            // routine 3 is read at offset 152.
            CopyPString(TbxDeref(GetPluginRoutineTables().routines) + 76 * (routine - 1), out, 32);
            return;
        }
    }
    Placeholder(out, "", bundle, index);
}

// Give out room for 256 bytes: a list item or a placeholder is written with that limit, though a
// plain name is held to 32.
void GetConstantTokenName(uint8_t* out, const uint8_t* encoded) {
    if (!IsEncoded(encoded)) {
        CopyPString(encoded, out, 32);
        return;
    }
    int16_t group = WordAt(encoded + 2), index = WordAt(encoded + 4);
    // The lists are the structure's: its file is current for the lookup.
    int16_t saved = TbxCurResFile();
    if (gScheduler.structureResourceFile) TbxUseResFile(gScheduler.structureResourceFile);
    Handle list = GetResourceChecked(MakeFourCharCode("QZK#"), group);
    // Restored before the result is tested, so every way out leaves the caller's resource file
    // current.
    TbxUseResFile(saved);
    if (list) {
        uint8_t item[256];
        GetStringFromList(list, index, item);
        if (item[0]) {
            // Running backwards, the last cut made is at the leftmost colon: "Name:a:b" is cut to
            // "Name:a", then to "Name".
            for (int c = item[0]; c >= 1; --c)
                if (item[c] == ':') item[0] = uint8_t(c - 1);
            CopyPString(item, out, 256);
            return;
        }
    }
    Placeholder(out, "k", group, index);
}

// Gives the caller a new handle, or 0 when it can't be allocated. The range of the first token
// starting at or after tokenPosition goes to start and length; both stay -1 when tokenPosition is
// -1 or past the last token. Length is filled only when start is asked for too.
void DetokenizeCode(Handle tableDefinition, Handle code, Handle* text, int32_t tokenPosition, int32_t* start,
                    int32_t* length) {
    if (start) *start = -1;
    if (length) *length = -1;
    *text = NewHandleChecked(kTextStep);
    if (!*text) return;
    int32_t used = 0;
    CodeToken token;
    int32_t position = 0, before = 0;
    CodePieces pieces(tableDefinition);
    while (ReadToken(code, &token, &position) != kEndToken) {
        uint8_t piece[256];
        pieces.Next(token, piece, nullptr, nullptr);
        // With 9990 bytes used and a piece of 20, the handle grows to 20010.
        if (used + piece[0] > TbxGetHandleSize(*text)) SetHandleSizeChecked(*text, used + piece[0] + kTextStep);
        if (used + piece[0] <= TbxGetHandleSize(*text)) {
            // The test for -1 keeps the first match. With tokens at 0, 4 and 10, a tokenPosition
            // of 5 picks the one at 10.
            if (tokenPosition != -1 && before >= tokenPosition && start && *start == -1) {
                int skip = pieces.separated ? 1 : 0;
                *start = used + skip;
                if (length) *length = piece[0] - skip;
            }
            std::memcpy(TbxDeref(*text) + used, piece + 1, piece[0]);
            used += piece[0];
        }
        // ReadToken has moved position past this token, so it is where the next one starts.
        before = position;
    }
    // Trims the spare room, so the handle's size is the text's length, which callers rely on.
    SetHandleSizeChecked(*text, used);
}

// With keepNew, or when *text is null, the caller receives the new handle itself. Otherwise the
// text is copied into the existing handle, so other holders of that handle stay valid, and the new
// one is disposed of.
void DetokenizeToHandle(Handle tableDefinition, Handle code, Handle* text, int32_t tokenPosition, int32_t* start,
                        int32_t* length, bool keepNew) {
    Handle made = 0;
    DetokenizeCode(tableDefinition, code, &made, tokenPosition, start, length);
    if (keepNew || !*text) {
        *text = made;
        return;
    }
    // No new text was made, so the caller's old text stays as it was.
    if (!made) return;
    int32_t size = TbxGetHandleSize(made);
    if (SetHandleSizeChecked(*text, size) == noErr && size) std::memcpy(TbxDeref(*text), TbxDeref(made), size_t(size));
    TbxDisposeHandle(made);
}

// Returns the token's number counted from 1. Separators count towards the offset, matching the
// text DetokenizeCode makes.
int16_t FindTokenAtTextOffset(Handle tableDefinition, Handle code, int32_t offset, CodeToken* token) {
    CodeToken t;
    int32_t position = 0, total = 0;
    int16_t number = 0;
    CodePieces pieces(tableDefinition);
    for (;;) {
        uint8_t kind = ReadToken(code, &t, &position);
        ++number;
        // An offset beyond the text gives the end token, numbered one past the last real one.
        if (kind == kEndToken) break;
        uint8_t piece[256];
        pieces.Next(t, piece, nullptr, nullptr);
        total += piece[0];
        // An offset on the border of two pieces belongs to the earlier: with pieces of 3 and 4,
        // offset 3 gives token 1 and offset 4 gives token 2.
        if (total >= offset) break;
    }
    if (token) *token = t;
    return number;
}

int16_t MakeTextEditOfCode(Handle tableDefinition, Handle code, Handle* textEdit, int32_t tokenPosition,
                           bool create) {
    // Nothing is drawn while the record is filled: the clip is emptied, and
    // put back after (a port that had no clip region gets none).
    GrafPtr port;
    TbxGetPort(&port);
    bool hadClip = port->clipRgn != 0;
    Handle savedClip = hadClip ? TbxNewRgn() : 0;
    if (savedClip) TbxGetClip(savedClip);
    UseDefaultListFont();
    const Rect nothing{0, 0, 0, 0};
    TbxClipRect(&nothing);
    int16_t result = noErr;
    if (create) {
        const Rect frame{5, 10, 50, 50};
        *textEdit = TbxTENew(&frame, &frame);
        if (!*textEdit) result = memFullErr;
    }
    // Without create, the caller's record is filled; a null one is left alone and noErr is
    // returned.
    if (result == noErr && *textEdit) {
        Handle text = 0;
        int32_t start = -1, length = -1;
        DetokenizeCode(tableDefinition, code, &text, tokenPosition, &start, &length);
        if (!text) {
            result = memFullErr;
        } else {
            result = TbxTESetText(TbxDeref(text), TbxGetHandleSize(text), *textEdit);
            // A start of 12 and a length of 5 select 12 to 17. A start of -1 means no token was
            // found, so the selection isn't touched.
            if (result == noErr && start >= 0) TbxTESetSelect(start, start + length, *textEdit);
            TbxDisposeHandle(text);
        }
    }
    if (savedClip) {
        TbxSetClip(savedClip);
        // TbxSetClip copies the region into the port's own, so the saved one can go.
        TbxDisposeRgn(savedClip);
    } else if (!hadClip && port->clipRgn) {
        TbxDisposeRgn(port->clipRgn);
        port->clipRgn = 0;
    }
    return result;
}

// Draws from the current pen position; each piece moves the pen on to where the next begins.
void DrawCodeTokens(Handle tableDefinition, Handle code) {
    ResetPortColors();
    CodePieces pieces(tableDefinition);
    CodeToken token;
    int32_t position = 0;
    while (ReadToken(code, &token, &position) != kEndToken) {
        uint8_t piece[256];
        int16_t displayClass = 0, style = 0;
        pieces.Next(token, piece, &displayClass, &style);
        RGBColor color{};
        GetClutColor(displayClass, &color);
        TbxRGBForeColor(&color);
        // PlainCodeDisplay drops the styles but keeps the colors.
        TbxTextFace(PlainCodeDisplay ? 0 : style);
        TbxDrawText(piece + 1, 0, piece[0]);
    }
    // Color and face belong to the port, so they are reset or they would carry over into later
    // drawing.
    ResetPortColors();
    TbxTextFace(0);
}
