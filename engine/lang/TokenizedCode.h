// Tokenized code: how every formula, method line and object script is kept
// and run. A code handle holds a 16-byte header and a packed stream of
// token records, each of even length, in native byte order (little-endian
// here, as stored code written on this kind of machine holds it, so stored
// code reads unchanged).
//
// Header: +0 capacity while the tokenizer appends (0 in finished code; in a
// method line of the linked form the next line's number), +2 token byte
// count (-1 marks a compiled-formula stub, whose 32-bit words at +16 and +20
// are the compiled code's reference and frame value), +4/+6 words and
// +8/+12 longs that cloning keeps (in a linked-form line +4 is the line to
// run when the condition holds and byte +6 the condition flag).
//
// Readers never fail: past the byte count, on a reserved or invalid kind,
// they yield the end token (kind 8), so a loop over tokens always stops.
// The byte count is read as an unsigned 16-bit number (0xFFFF being the
// stub), so code that grew past 32767 bytes still reads to its end and is
// refused by ValidateTokens with 32700.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Token kinds.
enum : uint8_t {
    kOperatorToken = 0,
    kCommandToken = 1,
    kConstantToken = 2,
    kFieldToken = 3,
    kOpenParenToken = 4,
    kCloseParenToken = 5,
    kSeparatorToken = 6,
    kAssignToken = 7,
    kEndToken = 8,
    kVariableToken = 9,
    kReservedToken = 10,
    kMethodToken = 11,
    kComputedNameToken = 12,
    kParameterToken = 13,
    kWhileToken = 14,
    kEndWhileToken = 15,
    kIfToken = 16,
    kElseToken = 17,
    kEndIfToken = 18,
    kCaseToken = 19,
    kCaseBranchToken = 20,
    kEndCaseToken = 21,
    kRoutineToken = 22,
    kCommentToken = 23,
    kOpenBraceToken = 24,
    kCloseBraceToken = 25,
    kLocalToken = 26,
    kUnresolvedToken = 27,
    kDereferenceToken = 28,
    kForToken = 29,
    kEndForToken = 30,
    kRepeatToken = 31,
    kUntilToken = 32,
    kOpenCharIndexToken = 33,
    kCloseCharIndexToken = 34,
    kInterprocessToken = 35,
    kNamedConstantToken = 36,
    kLastTokenKind = 36,
};

// Constant subtypes (the value types they become).
enum : uint8_t {
    kStringConstant = 0,
    kRealConstant = 1,
    kDateConstant = 4,
    kLongConstant = 9,
    kTimeConstant = 11,
    kEightByteConstant = 25,
};

constexpr int32_t kCodeHeaderSize = 16;
constexpr int kCodeCapacityOffset = 0;
constexpr int kCodeCountOffset = 2;
constexpr int32_t kNewCodeSize = 24;
constexpr int kTokenRecordSize = 88;
constexpr int kMaxStringConstant = 80;
constexpr int kMaxNameLength = 31;
constexpr int kMaxFieldLevels = 5;
constexpr uint16_t kCompiledStubCount = 0xFFFF;
// The first byte of an encoded routine or constant reference name.
constexpr uint8_t kEncodedNameMark = 2;

// One decoded token: the stored record's layout (the per-kind views below
// share it), except that a real constant holds an 8-byte double where the
// stored record has the 10-byte extended real. Names and texts are
// length-prefixed; a name read from damaged code may claim more characters
// than its view holds, so readers copy it with a size. The record is packed:
// copy a multi-byte field (the real above all) before binding a reference
// or a pointer to it.
#pragma pack(push, 2)
struct CodeToken {
    uint8_t kind;
    uint8_t spare;
    union {
        uint8_t body[86];
        // 0: operator code 0-24.
        struct {
            uint8_t code;
            uint8_t spare;
        } op;
        // 1: command number; 13: parameter number (-1 indirect, 0 the bare sign).
        int16_t number;
        // 2: subtype, spare, then the value.
        struct {
            uint8_t subtype;
            uint8_t spare;
            union {
                uint8_t text[84]; // subtype 0: a length-prefixed string of at most 80
                double real;
                int16_t date[3]; // day, month, year
                int32_t integer; // long and time (seconds)
                int64_t eightByte;
            };
        } constant;
        // 3: field number (0: the table itself), table number (0: the
        // context's), subtable level count and the subtable path.
        struct {
            int16_t field;
            int16_t table;
            int16_t levels;
            int16_t path[40];
        } field;
        // 9, 11, 22, 26, 35, 36: the name (or an encoded reference).
        uint8_t name[86];
        // 23, 27: two spare bytes, then the text (at most 80 characters).
        struct {
            uint8_t spare[2];
            uint8_t text[84];
        } comment;
    };
};
#pragma pack(pop)
static_assert(sizeof(CodeToken) == kTokenRecordSize, "a token record is 88 bytes");

// The stored size of a token record from its first bytes (the kind, the
// subtype, the level count or the length byte), by the one rule every reader
// and writer shares; 0 for kinds 10 and 37-255.
int32_t StoredTokenSize(const uint8_t* record);
// The same for a record of the older layout (report documents and old
// plug-in lists carry it); 0 also for kind 36, which it did not have.
int32_t StoredOldLayoutTokenSize(const uint8_t* record);

// The unsigned token byte count of the code (0 for a stub or a handle too
// small to hold the header).
int32_t CodeByteCount(Handle code);
// Sets the token byte count word.
void SetCodeByteCount(Handle code, int32_t count);

// Copies the token at *position into *token (cut to 88 bytes, a real
// converted to a double) and advances *position by its stored size; past
// the end the token is the end token and *position stays. Answers the kind.
uint8_t ReadToken(Handle code, CodeToken* token, int32_t* position);
// The same walk without copying: *token points into the handle (valid
// until the handle moves), into the real ring for a real constant, or at
// the running process's end token.
uint8_t PeekToken(Handle code, const CodeToken** token, int32_t* position);
// Copies a real constant token into the next of the 16 ring slots; a
// peeked real stays valid until sixteen more have been peeked.
const CodeToken* StoreTokenInRing(const CodeToken* token);
// Appends the token, converting a real to its stored form; on a memory
// failure nothing is appended and the error stays in LastToolboxError.
// Kinds 10 and 37-255 (and records longer than 88 bytes) append nothing.
void AppendToken(Handle code, const CodeToken* token);
// The tokenizer's append: the handle grows by 1024 bytes of capacity at a
// time; a failed growth drops the token. False when it was dropped.
bool AppendTokenGrowing(Handle code, const CodeToken* token);

// Reads a token of the older layout (report documents carry it) as
// ReadToken does.
uint8_t ReadOldLayoutToken(Handle code, CodeToken* token, int32_t* position);
// A new code handle in the current layout holding the tokens of an
// older-layout list, with its header words 0, 4, 6, 8 and 12; 0 when memory
// fails.
Handle CloneOldLayoutCode(Handle oldCode);

// 0 when every token is well formed, else the first fault: 32700 the read
// position passed 32767; 32701 a command above the highest command number;
// 32702 a kind above 36 (or a variable's name longer than 31 characters); 32703 an operator code above 24; 32704 an unknown
// constant subtype; 32705 a field reference outside the structure (the
// table definition serves for table number 0; with none, field numbers of
// table 0 are not checked); 32706 a parameter number below -1.
int16_t ValidateTokens(Handle tableDefinition, Handle code);
// Validates each code handle of the 'CCQZ' companion resource of that id:
// 32700 when it cannot be parsed, 32707 when loading ran out of memory or a
// handle is missing. The loaded list and resource are freed afterwards.
int16_t ValidateCodeResource(Handle tableDefinition, int16_t id);
constexpr int16_t kTokensPastLimit = 32700;
constexpr int16_t kBadCommandNumber = 32701;
constexpr int16_t kBadTokenKind = 32702;
constexpr int16_t kBadOperatorCode = 32703;
constexpr int16_t kBadConstantType = 32704;
constexpr int16_t kBadFieldReference = 32705;
constexpr int16_t kBadParameterNumber = 32706;
constexpr int16_t kCodeResourceMissing = 32707;

// Forgets the real ring (tests).
void ResetTokenRing();
