// StringObject: the string of the whole system.
//
// One interface over three character kinds (CharacterKind: 0 Macintosh set,
// 1 Windows ANSI, 2 UTF-16; -1 as an argument means the string's own kind)
// and two kinds of storage (a buffer of fixed capacity, or a relocatable
// handle without a practical limit; BufferStrings.h and HandleStrings.h).
// A string is also a typed value of code 8.
//
// A string never reports an overflow: characters beyond its capacity are
// dropped. A string in a non-zero state is in error and always empty.
// Positions are 1-based. Conversions between the kinds, case mapping and
// comparison go through the Collation object.
//
// The characters field is the buffer address for buffer strings and the
// length for handle strings, so it is a union (an address does not fit in
// 32 bits here).
#pragma once

#include "framework/foundation/DataObject.h"

#include <cstdint>

enum : int32_t {
    kOwnKind = -1,
    kMacKind = 0,
    kAnsiKind = 1,
    kUnicodeKind = 2,
};

// StringClassCode: the concrete classes CreateStringOfClass makes.
enum : int32_t {
    kUnicodeBufferClass = 1,
    kUnicodeHandleClass = 2,
    kMacBufferClass = 3,
    kMacHandleClass = 4,
    kAnsiBufferClass = 5,
    kAnsiHandleClass = 6,
};

class ResourceFile;
class Stream;

// ParseTime's answer for a text that is no time.
constexpr int32_t kInvalidTime = INT32_MIN;

class StringObject : public DataValue {
public:
    explicit StringObject(int32_t capacity) : DataValue(nullptr), capacity_(capacity) {
        characters_.buffer = nullptr;
    }

    // The stream form: the length, then the kind and the characters with their
    // terminating zero (ValueStreams.cpp).
    int32_t ReadFromStream(Stream* stream, int32_t parameter) override;
    int32_t WriteToStream(Stream* stream, int32_t parameter) override;

    // --- DataObject operations ---
    bool IsValue() override { return true; }
    // A non-zero state empties the string first.
    void SetState(uint8_t state, int32_t index) override;
    void Clear() override;
    int32_t GetTypeCode() override { return kStringType; }
    // The readings and writings of the text as numbers, times and dates.
    bool GetBoolean(int32_t index) override;
    int16_t GetShort(int32_t index) override;
    int32_t GetLong(int32_t index) override;
    int64_t GetLong64(int32_t index) override;
    int32_t GetTime(int32_t index) override;
    double GetReal(int32_t index) override;
    void GetDate(DateTriple* date, int32_t index) override;
    void AssignTo(DataObject* target, int32_t) override { target->SetFromString(this, -1); }
    void GetText(StringObject* out, StringObject* format, int32_t index) override;
    void AssignNativeTo(DataObject* target, int32_t) override { target->SetFromString(this, -1); }
    void SetBoolean(uint8_t value, int32_t index) override;
    void SetShort(int16_t value, int32_t index) override;
    void SetLong(int32_t value, int32_t index) override;
    void SetLong64(int64_t value, int32_t index) override;
    void SetTime(int32_t seconds, int32_t index) override;
    void SetReal(double value, int32_t index) override;
    void SetDate(const DateTriple& date, int32_t index) override;
    void ConvertFrom(DataObject* source, int32_t index) override;
    void SetFromString(StringObject* source, int32_t) override { CopyFrom(source); }
    void SetFromValue(DataObject* source, int32_t index) override;
    // Another string is compared directly, any other value through its text.
    int32_t Compare(DataObject* other, int32_t flags, int32_t index) override;
    // UTF-16: a 16-bit length and the characters; 8-bit: a length byte and the
    // characters in ANSI; at most 255 characters. Both advance by GetFlatSize.
    const uint8_t* Unflatten(const uint8_t* source, int32_t index) override;
    uint8_t* Flatten(uint8_t* destination, int32_t index) override;
    int32_t GetFlatSize() override;

    // --- String operations ---
    bool IsUnicode() { return GetCharKind() == kUnicodeKind; }
    bool IsAnsi() { return GetCharKind() == kAnsiKind; }
    bool IsMac() { return GetCharKind() == kMacKind; }
    virtual bool IsHandleString() { return false; }
    virtual int32_t GetCharKind() = 0;
    int32_t GetCharSize() { return IsUnicode() ? 2 : 1; }
    virtual int32_t GetClassCode() = 0;
    virtual void SetEmpty(bool shrink) = 0;
    virtual int32_t GetLength() = 0;
    virtual void Terminate();
    // The first character (locks a handle string's handle until UnlockChars).
    virtual void* LockChars() = 0;
    virtual void UnlockChars() = 0;
    // The UTF-16 characters and length of a string in state 0 that keeps them
    // where they can be read without a lock (the buffer strings); null for
    // any other string. For readers that ask per character, such as
    // comparison, in one call.
    virtual const char16_t* PlainUnicodeUnits(int32_t* length) {
        (void)length;
        return nullptr;
    }
    virtual bool IsValidString() { return true; }
    virtual void SetFromUnicodeChars(const char16_t* chars, int32_t start, int32_t count);
    virtual void SetFromChars(const uint8_t* chars, int32_t start, int32_t count, int32_t kind);
    virtual void AppendUnicodeText(const char16_t* text);
    virtual void AppendUnicodePascal(const char16_t* text);
    virtual void AppendPascalOfKind(const uint8_t* text, int32_t kind);
    virtual void AppendTextOfKind(const char* text, int32_t kind);
    virtual void AppendCharOfKind(uint8_t ch, int32_t kind);
    virtual void AppendUnicodeChar(char16_t ch);
    virtual void Substring(int32_t start, int32_t count);
    virtual void Insert(StringObject* other, int32_t position);
    virtual void InsertChar(char16_t ch, int32_t position);
    virtual void ReplaceRange(StringObject* other, int32_t start, int32_t count);
    virtual void Delete(int32_t start, int32_t count);
    virtual int32_t Find(StringObject* other, int32_t start, uint8_t flags);
    virtual int32_t FindChar(char16_t ch, int32_t start, bool backwards);
    virtual char16_t GetCharAt(int32_t position);
    virtual void SetCharAt(int32_t position, char16_t ch);
    // False, with nothing changed, beyond the capacity (or when a handle cannot grow).
    virtual bool SetLength(int32_t length) = 0;

    int32_t GetCapacity() const { return capacity_; }
    // What SetState(0, 0) and SetEmpty(false) leave: an empty string in state 0.
    void ResetToEmpty();
    // What SetFromChars(chars, 0, count, kMacKind) leaves.
    void SetFromMacChars(const uint8_t* chars, int32_t count);

    // --- Operations over the virtual ones ---
    void CopyFrom(StringObject* other);
    void Append(StringObject* other);
    void AppendText(const char* text, int32_t kind);
    void AppendPascal(const uint8_t* text, int32_t kind);
    void AppendChar(uint8_t ch, int32_t kind);
    void AppendMacPascal(const uint8_t* text) { AppendPascalOfKind(text, kMacKind); }
    void SetFromChar(uint8_t ch, int32_t kind);
    void SetFromUnicodeChar(char16_t ch);
    void SetFromUnicodePascal(const char16_t* text);
    void SetFromUnicodeText(const char16_t* text);
    void SetFromText(const char* text, int32_t kind);
    void SetFromPascal(const uint8_t* text) { SetFromPascalOfKind(text, kMacKind); }
    void SetFromAnsiPascal(const uint8_t* text) { SetFromPascalOfKind(text, kAnsiKind); }
    void SetFromAnsiText(const char* text) { SetFromText(text, kAnsiKind); }
    void SetFromPascalOfKind(const uint8_t* text, int32_t kind);
    // Leaves the state as it is.
    void SetFromMacText(const char* text);
    StringObject* AssignAnsiText(const char* text);
    // A length byte and the characters in kind: at most max characters, max - 1
    // when converting.
    void GetPascal(uint8_t* buffer, int32_t max, int32_t kind);
    void GetCString(char* buffer, int32_t size, int32_t kind);
    void GetUnicodePascal(char16_t* buffer, int32_t max);
    void GetUnicodeText(char16_t* buffer, int32_t size);
    // At most max characters in kind, no prefix and no terminator; answers
    // the units written.
    int32_t CopyCharacters(void* buffer, int32_t max, int32_t kind);
    int32_t CopyMacCharacters(uint8_t* buffer, int32_t max) {
        return CopyCharacters(buffer, max, kMacKind);
    }
    int32_t CopyCharactersOfKind(void* buffer, int32_t max, int32_t kind) {
        return CopyCharacters(buffer, max, kind);
    }
    int32_t CopyUnicodeCharacters(char16_t* buffer, int32_t offset, int32_t max);
    // -1, 0 or 1; flags non-zero: case matters.
    int32_t CompareString(StringObject* other, uint8_t flags);
    int32_t ComparePascal(const uint8_t* text, int32_t kind, uint8_t flags);
    int32_t CompareText(const char* text, int32_t kind, uint8_t flags);
    int32_t CompareUnicodeText(const char16_t* text, uint8_t flags);
    int32_t CompareUnicodePascal(const char16_t* text, uint8_t flags);
    // ANSI text, case ignored.
    bool EqualsText(const char* text) { return CompareText(text, kAnsiKind, 0) == 0; }
    // Answers the search position after the last replacement, or 0 when it
    // stopped because the search string was not found.
    int32_t ReplaceAll(StringObject* search, StringObject* replacement, int32_t start, int32_t n);
    void ToUpperCase(bool alternate);
    void ToLowerCase(bool alternate);
    bool StripEnclosing(char16_t ch);
    bool StripLeading(char16_t ch);
    void ApplyNumberFormat(StringObject* format);
    void ApplyTextFormat(StringObject* format);
    void AppendValueText(DataObject* value);
    void SetFromHexBytes(const uint8_t* data, int32_t n);

    // --- Handles and resources (StringResources.cpp) ---
    // A text handle holds the characters of one kind, no prefix, optionally
    // one zero unit at the end (dropped when read).
    void SetFromHandle(Handle handle, int32_t kind);
    // A new handle holding the text (null when none could be had).
    Handle NewTextHandle(int32_t kind, bool terminate);
    // The handle is left untouched when its first resize fails.
    void StoreInHandle(Handle handle, int32_t kind, bool terminate);
    // With a name, the id is the one of the resource of that name. Missing
    // resources leave the string empty (state 0).
    void LoadTextResource(ResourceFile* file, int16_t id, StringObject* name);
    void LoadStringResource(ResourceFile* file, int16_t id, StringObject* name);
    void LoadIndexedString(ResourceFile* file, int16_t id, int16_t index, StringObject* name);
    void AppendStringResource(ResourceFile* file, int16_t id, StringObject* name);
    void AppendIndexedString(ResourceFile* file, int16_t id, int16_t index, StringObject* name);
    // Rewrite an existing 'TEXT' / 'STR ' or add a new one, in the Macintosh
    // set; answer the id, -1 when no room could be had.
    int16_t SaveTextResource(ResourceFile* file, int16_t id, StringObject* name);
    int16_t SaveStringResource(ResourceFile* file, int16_t id, StringObject* name);
    void GetHexBytes(uint8_t* buffer);
    // Writes every character, read as UTF-16, in its HTML form (a named or
    // numeric reference outside printable ASCII); the stream keeps any error.
    void WriteHtml(Stream* stream);

    // --- Numbers, times and dates as text (StringConversions.cpp) ---
    // NumberTextFormat: 0 decimal; 1 fixed-point, 2 exponent, 3 general real
    // (digits -1: 14); 16 four-character code; 17 hexadecimal without leading
    // zeros; 18-21 hexadecimal of exactly 2, 4, 8 or 16 digits. Other codes
    // append nothing. The signed forms append ANSI characters, the unsigned
    // forms Macintosh characters.
    void AppendNumber(int32_t value, int32_t format);
    void AppendUnsigned(uint32_t value, int32_t format);
    void AppendNumber64(int64_t value, int32_t format);
    void AppendUnsigned64(uint64_t value, int32_t format);
    void AppendReal(double value, int32_t format, char16_t decimal, int32_t digits);
    void AppendRealLocal(double value, int32_t format, int32_t digits);
    // The set forms empty the string first and end in state 0.
    void SetFromNumber(int32_t value, int32_t format);
    void SetFromUnsigned(uint32_t value, int32_t format);
    void SetFromNumber64(int64_t value, int32_t format);
    void SetFromReal(double value, int32_t format, int32_t digits);
    void SetFromShort(int16_t value) { SetFromNumber(value, 0); }
    void SetFromLong(int32_t value) { SetFromNumber(value, 0); }
    void SetFromHexWord(uint16_t value) { SetFromNumber(value, 19); }
    void SetFromFourCharCode(uint32_t value) { SetFromUnsigned(value, 16); }
    // Readers: they never fail; characters they cannot use are skipped.
    int32_t ParseLong();
    int64_t ParseLong64();
    double ParseReal(char16_t decimal);
    uint32_t ParseHex();
    uint32_t GetFourCharCode();
    // Seconds, or kInvalidTime for a text that is no time.
    int32_t ParseTime();
    // Day, month, year; 0, 0, 0 for a text that is no date.
    void ParseDate(DateTriple* date);
    // A new value guessed from the text, or (no value found) a clone of the
    // string when clone is set, else the string itself.
    DataObject* ParseToValue(bool clone);
    void SetFromDate(const DateTriple& date, int32_t format);
    void SetFromDateValue(DataObject* date, int32_t format);
    void SetFromSeconds(int32_t seconds, int32_t format);
    void SetFromTimeValue(DataObject* time, int32_t format);

protected:
    // Appends count units of the own kind (cut to the capacity).
    void AppendOwnUnits(const void* units, int32_t count);
    // Appends count characters of kind (0, 1 or 2), converted to the own kind.
    void AppendOfKind(const void* chars, int32_t count, int32_t kind);
    // The 8-bit kind an argument names for this string.
    int32_t ByteKindOf(int32_t kind);

    friend uint8_t* GetStringChars(StringObject* string);

    int32_t capacity_;
    // 1 + the character kind of a fixed-capacity string, 0 for any other.
    // Those classes are final and keep the base behaviour of every operation
    // that fills a string, so that their buffer may be written directly.
    uint8_t directKind_ = 0;
    union {
        uint8_t* buffer; // buffer strings: the length prefix
        int32_t length;  // handle strings
    } characters_;
};

// The kind levels: 8-bit strings (Macintosh set or ANSI) and UTF-16 strings.
class ByteString : public StringObject {
public:
    using StringObject::StringObject;
};

class MacString : public ByteString {
public:
    using ByteString::ByteString;
    int32_t GetCharKind() override { return kMacKind; }
};

class AnsiString : public ByteString {
public:
    using ByteString::ByteString;
    int32_t GetCharKind() override { return kAnsiKind; }
};

class UnicodeString : public StringObject {
public:
    using StringObject::StringObject;
    int32_t GetCharKind() override { return kUnicodeKind; }
};

// A new empty string of a StringClassCode; null for any other code.
StringObject* CreateStringOfClass(int32_t code);

// Converts count characters of one kind into another (0, 1 or 2) into a
// destination of room units; answers the units written and sets *complete
// when the whole source was converted.
int32_t ConvertCharacters(const void* source, int32_t count, int32_t fromKind, void* destination,
                          int32_t room, int32_t toKind, bool* complete);

// Free helpers.
uint8_t* GetStringChars(StringObject* string);
void SetStringFromChars(StringObject* string, const void* chars, int32_t count, int32_t kind);
inline void SetStringFromMacChars(StringObject* string, const uint8_t* chars, int32_t count) {
    SetStringFromChars(string, chars, count, kMacKind);
}
void SetStringFromCText(StringObject* string, const char* text);

#include "framework/foundation/BufferStrings.h"
#include "framework/foundation/HandleStrings.h"
