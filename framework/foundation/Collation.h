// Collation: the framework's one authority on characters.
//
// It converts text between the Macintosh set, the Windows ANSI code page and
// UTF-16 for the user's language, maps case, and compares strings in the
// user's locale with a trailing wildcard. Its tables are resources of the
// engine, loaded by language and owned by the object (detached from their
// file); between ANSI and the Macintosh set the western languages use two
// fixed tables built into the program.
//
// Table formats (16-bit words in host order after loading):
// - 'macu', 'winu' (8-bit to UTF-16): word 0 the sequence width w. For w = 1,
//   words 1..256 give the character of each byte. Otherwise word 1 is the
//   entry count n and entries follow from byte 4, each a UTF-16 value and the
//   byte sequence zero-padded to (w + 1) rounded down to even bytes, sorted
//   by the byte sequence.
// - 'umac', 'uwin' (UTF-16 to 8-bit): word 0 w, word 1 the range count, then
//   ascending ranges: first, last, and for each character of the range its
//   byte sequence in (w + 1) rounded down to even bytes (zero-ended when
//   shorter than w).
// - case tables: word 0 the range count, then ranges: first, last and the
//   mapped character of each.
// - 'uset': word 0 the range count, then (first, last) pairs.
#pragma once

#include "framework/foundation/RootObject.h"

#include <cstdint>
#include <vector>

class StringObject;

// SetLanguage's answer when a table is missing.
constexpr int32_t kCollationTableMissing = -8232;

enum CollationTable : int32_t {
    kMacToUnicodeTable, // 'macu'
    kUnicodeToMacTable, // 'umac'
    kAnsiToUnicodeTable, // 'winu'
    kUnicodeToAnsiTable, // 'uwin'
    kLowerCaseTable, // 'lwrn'
    kLowerCaseAlternateTable, // 'lwra'
    kUpperCaseTable, // 'uprn'
    kUpperCaseAlternateTable, // 'upra'
    kCharacterSet0Table, // 'uset' 0 to 3
    kCollationTableCount = kCharacterSet0Table + 4,
};

class Collation : public RootObject {
public:
    Collation() = default;
    ~Collation() override;

    // The resource of that type and id, detached from its file so that the
    // object owns it; 0 when there is none.
    virtual Handle LoadTable(uint32_t type, int16_t id);

    // 0, or kCollationTableMissing when a table is still missing. Tables
    // loaded earlier stay, so a later call only fills the gaps.
    int32_t SetLanguage(int32_t language);
    // -2 becomes 0, 0 the user's language, -1 the system's; answers it.
    int32_t ResolveLanguage();
    int32_t GetLanguage() const { return language_; }
    char16_t GetWildcard() const { return wildcard_; }
    Handle GetTable(CollationTable table) const { return tables_[table].handle; }

    // Conversions: cursors advance; true when the whole source was converted,
    // false when the destination was full first.
    bool MacToUnicode(const uint8_t*& source, int32_t n, char16_t*& destination, char16_t* end);
    bool AnsiToUnicode(const uint8_t*& source, int32_t n, char16_t*& destination, char16_t* end);
    bool MacTextToUnicode(const uint8_t*& source, char16_t*& destination, char16_t* end);
    bool AnsiTextToUnicode(const uint8_t*& source, char16_t*& destination, char16_t* end);
    bool UnicodeToMac(const char16_t*& source, int32_t n, uint8_t*& destination, uint8_t* end);
    bool UnicodeToAnsi(const char16_t*& source, int32_t n, uint8_t*& destination, uint8_t* end);
    bool UnicodeTextToMac(const char16_t*& source, uint8_t*& destination, uint8_t* end);
    bool UnicodeTextToAnsi(const char16_t*& source, uint8_t*& destination, uint8_t* end);
    // Single characters; 0 when the character has no counterpart.
    char16_t MacCharToUnicode(uint8_t ch);
    char16_t AnsiCharToUnicode(uint8_t ch);
    uint8_t UnicodeCharToMac(char16_t ch);
    uint8_t UnicodeCharToAnsi(char16_t ch);

    // Case mapping in place through the first or the alternate table.
    bool ToUpperCase(char16_t* characters, int32_t n, bool alternate);
    bool ToLowerCase(char16_t* characters, int32_t n, bool alternate);
    char16_t UpperCaseChar(char16_t ch, bool alternate);
    char16_t LowerCaseChar(char16_t ch, bool alternate);
    bool IsInSet(int32_t k, char16_t ch);

    // -1, 0 or 1 (-2 when the platform comparison fails).
    int32_t CompareChars(char16_t a, char16_t b, bool caseMatters);
    // -1, 0 or 1; flags non-zero: case matters. A string in error sorts first.
    int32_t CompareUnicodeStrings(StringObject* a, StringObject* b, uint8_t flags);
    int32_t CompareStrings(StringObject* a, StringObject* b, uint8_t flags);
    // The same over characters (both strings in state 0).
    int32_t CompareUnicodeChars(const char16_t* a, int32_t la, const char16_t* b, int32_t lb,
                                uint8_t flags);

private:
    struct Table {
        Handle handle = 0;
        const uint16_t* words = nullptr; // set while locked
    };
    // Locks a table for an operation; unlocks it afterwards unless it was
    // locked already.
    class TableUse;

    bool Decode(CollationTable table, const uint8_t*& source, const uint8_t* sourceEnd,
                char16_t*& destination, char16_t* end);
    bool Encode(CollationTable table, const char16_t*& source, const char16_t* sourceEnd,
                uint8_t*& destination, uint8_t* end);
    char16_t MapCase(CollationTable table, char16_t ch);
    // CompareChars through the platform, every time.
    int32_t PlatformCompareChars(char16_t a, char16_t b, bool caseMatters);
    int32_t CompareInPlace(StringObject* a, int32_t la, StringObject* b, int32_t lb, uint8_t flags);

    // A one-byte encoding table as a map from each character to its byte (0
    // for none), in pages of 256 made where a character has a byte. Built at
    // the table's first encoding: the ranges are walked only then.
    struct ByteMap {
        Handle source = 0;
        int32_t words = 0;
        std::vector<uint16_t> pageOf; // by the character's high byte; page 0 is empty
        std::vector<uint8_t> bytes;
    };
    const ByteMap& ByteMapOf(CollationTable which, const TableUse& table);

    // The stand-in that serves strings before start-up (CurrentCollation).
    struct BuiltInWestern {};
    explicit Collation(BuiltInWestern) : builtInWestern_(true) {}
    friend Collation& CurrentCollation();

    int32_t language_ = -2;
    char16_t wildcard_ = u'@';
    Table tables_[kCollationTableCount];
    ByteMap byteMaps_[2]; // 'umac', 'uwin'
    // Without its tables, converts by the western set built into the program
    // instead of dropping every character above 127.
    bool builtInWestern_ = false;
};

// Creates the global object (or takes the one given, tests) and sets the
// user's language; when a table is missing it retries with 1033 (keeping
// what was loaded) and answers false.
bool InitCollation(Collation* object = nullptr);
// Destroys the global object (shutdown, tests).
void DisposeCollation();
// The global object, null before InitCollation.
Collation* GetCollation();
// The global object, or, for code that runs before start-up, a table-less
// stand-in that converts by the western set built into the program (the
// Macintosh set and code page 1252, as the western resource tables have them).
Collation& CurrentCollation();
// Tests install an object of their own (with their own LoadTable).
void SetCollation(Collation* collation);

// The table set of a language: its primary language with the default
// sub-language is tried when it is not listed; -1 when neither is.
int32_t MapLanguageToTableSet(int32_t language);

// Between ANSI and the Macintosh set, by the collation's language (1033 when
// there is no object). Same cursors and answer as the conversions above.
bool ConvertAnsiToMac(const uint8_t*& source, uint8_t*& destination, uint8_t* end, int32_t n);
bool ConvertMacToAnsi(const uint8_t*& source, uint8_t*& destination, uint8_t* end, int32_t n);
// The fixed western tables (tests, benchmarks).
const uint8_t* GetAnsiToMacTable();
const uint8_t* GetMacToAnsiTable();
