/*
 * Reads, writes and checks the packed token records of a code handle: a header holding a byte
 * count, then records whose length follows from their first bytes. SizeByRule gives that length to
 * the reading, writing and checking code, so a new kind or a changed size must be entered there.
 * Readers stop at the stated count or the handle's data, whichever ends first; writers make room,
 * copy the record and raise the count last. PeekToken avoids copying where it can, so its answer
 * may lie in the handle, a process slot or the shared ring, and lasts only briefly.
 */
#include "engine/lang/TokenizedCode.h"

#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Processes.h"
#include "engine/lang/Commands.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The ring of decoded reals that PeekToken hands out, with its rotating
// index, and the end token used when no process runs.
struct TokenRing {
    // The index moves on before a slot is written, so a pointer to a slot holds until the
    // sixteenth later store reuses it.
    CodeToken slots[16];
    uint8_t index = 0;
    CodeToken endToken;
};
TokenRing gRing;

int16_t ReadShortAt(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Looks at no more than the first eight bytes of r, so a zero-padded head serves as well as the
// whole record. Zero means there is no record to step over.
int32_t SizeByRule(const uint8_t* r, bool oldLayout) {
    uint8_t kind = r[0];
    switch (kind) {
    case kOperatorToken:
    case kCommandToken:
    case kParameterToken: return 4;
    case kConstantToken:
        switch (r[2]) {
        // Four bytes of head, a length byte and the characters, rounded up to an even size: length
        // 3 gives 6 + 2 * 1 = 8 bytes, length 4 gives 10 with one byte spare.
        case kStringConstant: return 6 + 2 * (r[4] / 2);
        // The head and a ten-byte extended number; in memory the token holds a double instead, so
        // reals are converted both ways.
        case kRealConstant: return 14;
        case kDateConstant: return 10;
        case kLongConstant:
        case kTimeConstant: return 8;
        case kEightByteConstant: return 12;
        default: return 4; // no defined size: the head alone, so a walk moves on
        }
    case kFieldToken: {
        // A negative level count is taken as 0, so the size never falls below 8; two levels give 8
        // + 2 * 2 = 12.
        int32_t levels = std::max<int16_t>(ReadShortAt(r + 6), 0);
        if (oldLayout) levels = std::min(levels, int32_t(kMaxFieldLevels));
        return 8 + 2 * levels;
    }
    case kVariableToken:
    case kLocalToken:
    case kInterprocessToken:
        // The old layout has two fixed sizes: a length byte up to 5 takes 8 bytes, a greater one
        // 14. In the current layout length 5 also takes 8, but length 6 takes 10.
        if (oldLayout) return r[2] < 6 ? 8 : 14;
        return 4 + 2 * (r[2] / 2);
    case kMethodToken:
    case kRoutineToken:
        if (oldLayout) return 18;
        return 4 + 2 * (r[2] / 2);
    case kNamedConstantToken: return oldLayout ? 0 : 4 + 2 * (r[2] / 2);
    case kCommentToken:
    case kUnresolvedToken: return 6 + 2 * (r[4] / 2);
    default: return kind == kReservedToken || kind > kLastTokenKind ? 0 : 2;
    }
}

// These are the kinds for which SizeByRule gives 0; the two must stay in step, or a walk could
// stand still on a record.
bool IsEndKind(uint8_t kind, bool oldLayout) {
    return kind == kReservedToken || kind > kLastTokenKind || (oldLayout && kind == kNamedConstantToken);
}

int32_t CodeDataSize(Handle code) {
    if (!code) return 0;
    int32_t size = TbxGetHandleSize(code) - kCodeHeaderSize;
    return size > 0 ? size : 0;
}

// Where reading stops: the byte count, never beyond the handle's data.
int32_t ReadLimit(Handle code) { return std::min(CodeByteCount(code), CodeDataSize(code)); }

// The slot is cleared at each call, so a token handed out from it earlier is overwritten by the
// next one.
CodeToken* ProcessEndToken() {
    ProcessRecord* process = CurrentProcessRecord();
    CodeToken* token = process ? reinterpret_cast<CodeToken*>(process->tokenSlot) : &gRing.endToken;
    std::memset(token, 0, sizeof *token);
    token->kind = kEndToken;
    return token;
}

void SetEnd(CodeToken* token) {
    std::memset(token, 0, sizeof *token);
    token->kind = kEndToken;
}

// A token copied cut to its 88 bytes keeps lengths that fit in what was
// copied, so no reader of the copy walks past it.
void FitLengths(CodeToken* token) {
    // The limits are what 88 bytes leave after the fixed part: 88 - 5 = 83 characters for a text,
    // 88 - 3 = 85 for a name, (88 - 8) / 2 = 40 levels for a field path.
    switch (token->kind) {
    case kConstantToken:
        if (token->constant.subtype == kStringConstant) token->constant.text[0] = std::min<uint8_t>(token->constant.text[0], 83);
        break;
    case kVariableToken:
    case kMethodToken:
    case kRoutineToken:
    case kLocalToken:
    case kInterprocessToken:
    case kNamedConstantToken: token->name[0] = std::min<uint8_t>(token->name[0], 85); break;
    case kCommentToken:
    case kUnresolvedToken: token->comment.text[0] = std::min<uint8_t>(token->comment.text[0], 83); break;
    case kFieldToken: token->field.levels = std::min<int16_t>(token->field.levels, 40); break;
    default: break;
    }
}

// Decodes the record at *position into *token; answers its stored size
// (0 at the end).
int32_t DecodeRecord(Handle code, CodeToken* token, int32_t position, bool oldLayout) {
    int32_t limit = ReadLimit(code);
    // Out of range the answer is 0, so the position stays and reading again gives the end token
    // again.
    if (position < 0 || position >= limit) {
        SetEnd(token);
        return 0;
    }
    const uint8_t* record = TbxDeref(code) + kCodeHeaderSize + position;
    int32_t available = CodeDataSize(code) - position;
    // Near the handle's end fewer than eight bytes may be left; the missing ones count as zero.
    uint8_t head[8] = {};
    std::memcpy(head, record, size_t(std::min<int32_t>(available, 8)));
    if (IsEndKind(head[0], oldLayout)) {
        SetEnd(token);
        // A stored end record is stepped over, unlike running out of data, which leaves the
        // position alone.
        return 2;
    }
    int32_t size = SizeByRule(head, oldLayout);
    std::memset(token, 0, sizeof *token);
    std::memcpy(token, record, size_t(std::min({size, int32_t(kTokenRecordSize), available})));
    if (token->kind == kConstantToken && token->constant.subtype == kRealConstant) {
        // The plain copy above left extended bytes where the double belongs, so the number is read
        // again from the record and replaced.
        uint8_t extended[10] = {};
        std::memcpy(extended, record + 4, size_t(std::clamp<int32_t>(available - 4, 0, 10)));
        double value;
        MacExtendedToDouble(extended, &value);
        token->constant.real = value;
    }
    if (oldLayout && token->kind == kFieldToken) token->field.levels = std::clamp<int16_t>(token->field.levels, 0, kMaxFieldLevels);
    if (size > kTokenRecordSize || size > available) FitLengths(token);
    // The full size is answered even when the copy was cut; the position may then pass the limit,
    // where the next read gives the end.
    return size;
}

uint8_t ReadWith(Handle code, CodeToken* token, int32_t* position, bool oldLayout) {
    *position += DecodeRecord(code, token, *position, oldLayout);
    return token->kind;
}

// The stored form of a token: its bytes, with the real in extended form.
int32_t EncodeRecord(const CodeToken* token, uint8_t* record) {
    int32_t size = SizeByRule(reinterpret_cast<const uint8_t*>(token), false);
    // A token too long for one record is refused, not cut, and both appenders treat 0 as nothing
    // to write.
    if (size == 0 || size > kTokenRecordSize) return 0;
    if (token->kind == kConstantToken && token->constant.subtype == kRealConstant) {
        std::memcpy(record, token, 4);
        DoubleToMacExtended(token->constant.real, record + 4);
    } else {
        std::memcpy(record, token, size_t(size));
    }
    return size;
}

// The caller must already have made room for count + size bytes after the header; count is the
// byte count before the append.
void WriteRecord(Handle code, int32_t count, const uint8_t* record, int32_t size) {
    std::memcpy(TbxDeref(code) + kCodeHeaderSize + count, record, size_t(size));
    SetCodeByteCount(code, count + size);
}

// The highest byte count a code handle can say.
constexpr int32_t kMaxByteCount = 0xFFFE;

uint16_t ReadWord(Handle code, int offset) {
    uint16_t v;
    std::memcpy(&v, TbxDeref(code) + offset, 2);
    return v;
}

void WriteWord(Handle code, int offset, uint16_t v) { std::memcpy(TbxDeref(code) + offset, &v, 2); }

bool FieldPathValid(Handle definition, const CodeToken& token) {
    const auto& f = token.field;
    if (f.table < 0 || f.field < 0 || f.levels < 0 || f.levels > kMaxFieldLevels) return false;
    if (f.table > GetTableCount()) return false;
    // Table 0 means that the numbers belong to the definition passed in; a table number from 1
    // replaces it.
    if (f.table > 0) definition = GetTableDefinition(f.table);
    else if (!definition) return true; // nothing to check the numbers against
    if (!definition) return false;
    int16_t number = f.field;
    if (number > FieldCountOf(definition)) return false;
    for (int16_t level = 0; level < f.levels; ++level) {
        // A field number of 0 is accepted without levels, but there is no descriptor to take for
        // it, so a path must start from 1 or higher.
        if (number < 1) return false;
        const uint8_t* descriptor = FieldDescriptorOf(definition, number);
        if (descriptor[kFieldType] != kFieldSubtableType) return false;
        Handle subtable;
        std::memcpy(&subtable, descriptor + kFieldSubtable, sizeof subtable);
        number = f.path[level];
        if (!subtable || number < 1 || number > FieldCountOf(subtable)) return false;
        definition = subtable;
    }
    return true;
}

// Disposes the code handles as well as the list that holds them, so the caller must drop its own
// copy of the list handle afterwards.
void DisposeCodeList(Handle list, int16_t count) {
    if (!list) return;
    // A negative count marks the current layout: its size is the same.
    int32_t n = std::min<int32_t>(std::abs(int32_t(count)), TbxGetHandleSize(list) / 4);
    for (int32_t i = 0; i < n; ++i) {
        Handle h;
        std::memcpy(&h, TbxDeref(list) + 4 * i, 4);
        if (h) TbxDisposeHandle(h);
    }
    TbxDisposeHandle(list);
}

} // namespace

int32_t StoredTokenSize(const uint8_t* record) { return SizeByRule(record, false); }
int32_t StoredOldLayoutTokenSize(const uint8_t* record) { return SizeByRule(record, true); }

// A null or too short handle and a compiled stub count as 0 bytes, so token walks over them end at
// once.
int32_t CodeByteCount(Handle code) {
    if (!code || TbxGetHandleSize(code) < kCodeHeaderSize) return 0;
    uint16_t count = ReadWord(code, kCodeCountOffset);
    return count == kCompiledStubCount ? 0 : count;
}

// The count is stored in 16 bits, so callers keep it within kMaxByteCount, as both appenders do.
void SetCodeByteCount(Handle code, int32_t count) { WriteWord(code, kCodeCountOffset, uint16_t(count)); }

uint8_t ReadToken(Handle code, CodeToken* token, int32_t* position) { return ReadWith(code, token, position, false); }

uint8_t ReadOldLayoutToken(Handle code, CodeToken* token, int32_t* position) {
    return ReadWith(code, token, position, true);
}

// The token may point straight into the handle's data, so it must not be used after that handle
// has been moved, resized or disposed.
uint8_t PeekToken(Handle code, const CodeToken** token, int32_t* position) {
    int32_t at = *position;
    if (at < 0 || at >= ReadLimit(code)) {
        *token = ProcessEndToken();
        return kEndToken;
    }
    const uint8_t* record = TbxDeref(code) + kCodeHeaderSize + at;
    int32_t available = CodeDataSize(code) - at;
    uint8_t head[8] = {};
    std::memcpy(head, record, size_t(std::min<int32_t>(available, 8)));
    if (IsEndKind(head[0], false)) {
        *token = ProcessEndToken();
        *position += 2;
        return kEndToken;
    }
    int32_t size = SizeByRule(head, false);
    bool real = head[0] == kConstantToken && head[2] == kRealConstant;
    if (real || size > available) {
        // A real needs its double; a record cut off by the handle's end is
        // copied so that no reader walks past the handle.
        CodeToken* copy = ProcessEndToken();
        // A real only passes through the slot on its way to the ring, so two reals peeked in a row
        // do not overwrite each other.
        DecodeRecord(code, copy, at, false);
        *token = real ? StoreTokenInRing(copy) : copy;
    } else {
        *token = reinterpret_cast<const CodeToken*>(record);
    }
    *position += size;
    return (*token)->kind;
}

// Keeps only the kind, the subtype and the real, so it suits real constants alone.
const CodeToken* StoreTokenInRing(const CodeToken* token) {
    gRing.index = uint8_t((gRing.index + 1) & 15);
    CodeToken& slot = gRing.slots[gRing.index];
    std::memset(&slot, 0, sizeof slot);
    slot.kind = token->kind;
    slot.constant.subtype = token->constant.subtype;
    slot.constant.real = token->constant.real;
    return &slot;
}

void ResetTokenRing() { gRing = TokenRing{}; }

// Sizes the handle to fit at each append and reports nothing: a caller learns of a failure from an
// unchanged byte count.
void AppendToken(Handle code, const CodeToken* token) {
    uint8_t record[kTokenRecordSize];
    int32_t size = EncodeRecord(token, record);
    if (!size || !code) return;
    int32_t count = CodeByteCount(code);
    if (count + size > kMaxByteCount) return;
    if (SetHandleSizeChecked(code, kCodeHeaderSize + count + size + 4) != noErr) return;
    WriteRecord(code, count, record, size);
}

bool AppendTokenGrowing(Handle code, const CodeToken* token) {
    uint8_t record[kTokenRecordSize];
    int32_t size = EncodeRecord(token, record);
    if (!size || !code) return false;
    int32_t count = CodeByteCount(code);
    if (count + size > kMaxByteCount) return false;
    int32_t capacity = ReadWord(code, kCodeCapacityOffset);
    // Grows in steps of 1024 with 20 bytes to spare: with capacity 1024, count 1000 and size 8,
    // 1028 are wanted and the handle goes to 2048.
    while (capacity < count + size + 20) {
        int32_t raised = capacity + 1024;
        if (raised > 0xFFFF || SetHandleSizeChecked(code, raised) != noErr) return false;
        capacity = raised;
        WriteWord(code, kCodeCapacityOffset, uint16_t(capacity));
    }
    // The capacity word is only a statement in the header, so the real handle size has the last
    // word before bytes are copied.
    if (TbxGetHandleSize(code) < kCodeHeaderSize + count + size) return false;
    WriteRecord(code, count, record, size);
    return true;
}

Handle CloneOldLayoutCode(Handle oldCode) {
    Handle code = NewHandleChecked(kNewCodeSize);
    if (!code) return 0;
    std::memset(TbxDeref(code), 0, kNewCodeSize);
    if (oldCode && TbxGetHandleSize(oldCode) >= kCodeHeaderSize) {
        // The word at 2 is not taken over: record sizes differ between the layouts, so the appends
        // below build up a byte count of their own.
        for (int offset : {0, 4, 6}) WriteWord(code, offset, ReadWord(oldCode, offset));
        std::memcpy(TbxDeref(code) + 8, TbxDeref(oldCode) + 8, 8);
    }
    CodeToken token;
    int32_t position = 0;
    // Decoding by the old sizes and encoding by the current ones changes the layout: a name of 3
    // characters shrinks from 8 bytes to 6.
    while (ReadOldLayoutToken(oldCode, &token, &position) != kEndToken) {
        int32_t before = CodeByteCount(code);
        AppendToken(code, &token);
        // An unchanged count together with a toolbox error means the append failed; a partial
        // clone is disposed, not handed out.
        if (CodeByteCount(code) == before && gUtil.LastToolboxError != noErr) {
            TbxDisposeHandle(code);
            return 0;
        }
    }
    return code;
}

int16_t ValidateTokens(Handle tableDefinition, Handle code) {
    // Every method loaded passes here, token by token: only what the checks
    // read is taken from a record, its first eight bytes as a read gives
    // them (zero past the code's end), and a field reference alone is
    // decoded whole. The code does not change meanwhile, so its limits are
    // read once.
    const int32_t limit = ReadLimit(code);
    const int32_t dataSize = CodeDataSize(code);
    CodeToken token;
    int32_t position = 0;
    for (;;) {
        if (position >= limit) return 0;
        const uint8_t* record = TbxDeref(code) + kCodeHeaderSize + position;
        const uint8_t kind = record[0];
        // A reader would take such a kind for the end; here it is reported, so damage does not
        // pass for a short method.
        if (kind > kLastTokenKind) return kBadTokenKind;
        if (kind == kReservedToken || kind == kEndToken) return 0;
        uint8_t head[8] = {};
        std::memcpy(head, record, size_t(std::min<int32_t>(dataSize - position, 8)));
        const int32_t at = position;
        position += SizeByRule(head, false);
        // 32767 still passes, 32768 does not, even when it is the last record that reaches past
        // it.
        if (position > 32767) return kTokensPastLimit;
        int16_t number;
        std::memcpy(&number, head + 2, 2);
        switch (kind) {
        case kCommandToken:
            if (number > HighestCommandNumber) return kBadCommandNumber;
            break;
        case kOperatorToken:
            // 24 is the highest operator code the tokenizer writes.
            if (head[2] > 24) return kBadOperatorCode;
            break;
        case kConstantToken:
            switch (head[2]) {
            case kStringConstant:
            case kRealConstant:
            case kDateConstant:
            case kLongConstant:
            case kTimeConstant:
            case kEightByteConstant: break;
            default: return kBadConstantType;
            }
            break;
        case kFieldToken:
            // The position already stands after this record, hence the start kept in at.
            DecodeRecord(code, &token, at, false);
            if (!FieldPathValid(tableDefinition, token)) return kBadFieldReference;
            break;
        case kParameterToken:
            // The tokenizer writes -1 for "${" and 0 for a bare "$", so both must pass.
            if (number < -1) return kBadParameterNumber;
            break;
        case kVariableToken:
        case kLocalToken:
        case kInterprocessToken:
            // The tokenizer cuts names to 31 characters: a longer one is
            // damage, counted as a bad token (a name cut short by the
            // code's end still claims its length).
            if (head[2] > kMaxNameLength) return kBadTokenKind;
            break;
        default: break;
        }
    }
}

// Loads the lines into gForms, checks them up to the first bad one and leaves the list there
// empty, whatever the result.
int16_t ValidateCodeResource(Handle tableDefinition, int16_t id) {
    LoadFormCompanionResource(id);
    int16_t result = 0;
    if (gUtil.LastToolboxError != noErr) result = kTokensPastLimit;
    else if (!gForms.companionList) result = kCodeResourceMissing;
    else {
        const int32_t lines = std::abs(int32_t(gForms.companionCount));
        int32_t n = std::min<int32_t>(lines, TbxGetHandleSize(gForms.companionList) / 4);
        if (n < lines) result = kCodeResourceMissing;
        // Lines the load already checked without a table pass again.
        if (!tableDefinition && gForms.companionTokensChecked) n = 0;
        for (int32_t i = 0; result == 0 && i < n; ++i) {
            Handle line;
            std::memcpy(&line, TbxDeref(gForms.companionList) + 4 * i, 4);
            result = line ? ValidateTokens(tableDefinition, line) : kCodeResourceMissing;
        }
    }
    // Done on the failing paths too, and cleared at once so that gForms keeps no disposed handle.
    DisposeCodeList(gForms.companionList, gForms.companionCount);
    gForms.companionList = 0;
    gForms.companionCount = 0;
    if (Handle resource = FindResourceHandle(MakeFourCharCode("CCQZ"), id)) {
        // Until it is detached the handle belongs to the resource map and must not be disposed
        // directly.
        DetachResource(resource);
        TbxDisposeHandle(resource);
    }
    return result;
}
