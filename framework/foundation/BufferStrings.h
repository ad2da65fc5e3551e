// Buffer strings and the fixed-capacity strings.
//
// A buffer string works in a buffer owned by its creator: a length prefix
// (one byte, or one 16-bit word for UTF-16), capacity characters and one
// terminating zero unit, so capacity + 2 units in all. A fixed-capacity
// string is a buffer string with its buffer inline in the object, usually a
// local object with nothing to release.
#pragma once

// Included by StringObject.h.

// What the buffer strings of every kind do alike; Unit is the character unit.
template <class Kind, typename Unit> class BufferStringOf : public Kind {
public:
    BufferStringOf(Unit* buffer, int32_t capacity, bool initialise) : Kind(capacity) {
        this->characters_.buffer = reinterpret_cast<uint8_t*>(buffer);
        if (initialise) this->Clear();
    }

    void SetEmpty(bool) override {
        Units()[0] = 0;
        Units()[1] = 0;
    }
    int32_t GetLength() override { return Units()[0]; }
    void* LockChars() override { return Units() + 1; }
    void UnlockChars() override {}
    const char16_t* PlainUnicodeUnits(int32_t* length) override {
        if constexpr (sizeof(Unit) == 2) {
            if (this->state_ == 0) {
                *length = Units()[0];
                return reinterpret_cast<const char16_t*>(Units() + 1);
            }
        }
        (void)length;
        return nullptr;
    }
    bool SetLength(int32_t length) override {
        if (length < 0 || length > this->capacity_) return false;
        Units()[0] = Unit(length);
        Units()[length + 1] = 0;
        return true;
    }

protected:
    Unit* Units() { return reinterpret_cast<Unit*>(this->characters_.buffer); }
};

// A bare buffer string's clone works over the same buffer (the two share
// the characters).
class MacBufferString : public BufferStringOf<MacString, uint8_t> {
public:
    using BufferStringOf::BufferStringOf;
    DataObject* Clone() override;
    int32_t GetClassCode() override { return kMacBufferClass; }
};

class AnsiBufferString : public BufferStringOf<AnsiString, uint8_t> {
public:
    using BufferStringOf::BufferStringOf;
    DataObject* Clone() override;
    int32_t GetClassCode() override { return kAnsiBufferClass; }
};

class UnicodeBufferString : public BufferStringOf<UnicodeString, char16_t> {
public:
    using BufferStringOf::BufferStringOf;
    DataObject* Clone() override;
    int32_t GetClassCode() override { return kUnicodeBufferClass; }
};

// The inline buffer of a fixed-capacity string, a base placed before the
// string so that it exists before the string takes its address.
template <typename Unit, int N> struct FixedBuffer {
    Unit chars[N + 2];
};

// A fixed-capacity string of N characters over the buffer string Base. It
// is made empty, from a zero-terminated ANSI text, or as a copy of any string
// (a copy holds its own characters); its clone is a copy of its own class.
template <class Self, class Base, typename Unit, int N>
class FixedString : private FixedBuffer<Unit, N>, public Base {
public:
    FixedString() : Base(this->chars, N, true) { MarkDirect(); }
    explicit FixedString(const char* ansiText) : Base(this->chars, N, true) {
        MarkDirect();
        this->SetFromText(ansiText, kAnsiKind);
    }
    explicit FixedString(const StringObject& other) : Base(this->chars, N, true) {
        MarkDirect();
        this->CopyFrom(const_cast<StringObject*>(&other));
    }
    FixedString(const FixedString& other) : Base(this->chars, N, true) {
        MarkDirect();
        this->CopyFrom(const_cast<FixedString*>(&other));
    }
    FixedString& operator=(const FixedString& other) {
        this->CopyFrom(const_cast<FixedString*>(&other));
        return *this;
    }
    DataObject* Clone() override { return new Self(static_cast<const Self&>(*this)); }

private:
    void MarkDirect() { this->directKind_ = uint8_t(1 + this->Base::GetCharKind()); }
};

#define QZ_FIXED_STRING(Name, Base, Unit, N)                                                  \
    class Name final : public FixedString<Name, Base, Unit, N> {                              \
    public:                                                                                    \
        using FixedString::FixedString;                                                        \
    }

QZ_FIXED_STRING(AnsiString4, AnsiBufferString, uint8_t, 4);
QZ_FIXED_STRING(AnsiString8, AnsiBufferString, uint8_t, 8);
QZ_FIXED_STRING(AnsiString15, AnsiBufferString, uint8_t, 15);
QZ_FIXED_STRING(AnsiString31, AnsiBufferString, uint8_t, 31);
QZ_FIXED_STRING(AnsiString40, AnsiBufferString, uint8_t, 40);
QZ_FIXED_STRING(AnsiString255, AnsiBufferString, uint8_t, 255);
QZ_FIXED_STRING(MacString4, MacBufferString, uint8_t, 4);
QZ_FIXED_STRING(MacString8, MacBufferString, uint8_t, 8);
QZ_FIXED_STRING(MacString15, MacBufferString, uint8_t, 15);
QZ_FIXED_STRING(MacString31, MacBufferString, uint8_t, 31);
QZ_FIXED_STRING(MacString40, MacBufferString, uint8_t, 40);
QZ_FIXED_STRING(MacString63, MacBufferString, uint8_t, 63);
QZ_FIXED_STRING(MacString80, MacBufferString, uint8_t, 80);
QZ_FIXED_STRING(MacString255, MacBufferString, uint8_t, 255);
QZ_FIXED_STRING(UnicodeString4, UnicodeBufferString, char16_t, 4);
QZ_FIXED_STRING(UnicodeString8, UnicodeBufferString, char16_t, 8);
QZ_FIXED_STRING(UnicodeString15, UnicodeBufferString, char16_t, 15);
QZ_FIXED_STRING(UnicodeString31, UnicodeBufferString, char16_t, 31);
QZ_FIXED_STRING(UnicodeString40, UnicodeBufferString, char16_t, 40);
QZ_FIXED_STRING(UnicodeString80, UnicodeBufferString, char16_t, 80);
QZ_FIXED_STRING(UnicodeString255, UnicodeBufferString, char16_t, 255);

#undef QZ_FIXED_STRING

// UnicodeString63 is also made from a length-prefixed ANSI string.
class UnicodeString63 final : public FixedString<UnicodeString63, UnicodeBufferString, char16_t, 63> {
public:
    using FixedString::FixedString;
    explicit UnicodeString63(const uint8_t* ansiPascal) {
        SetFromPascalOfKind(ansiPascal, kAnsiKind);
    }
};
