// Handle strings: the characters and one terminating zero unit in a
// relocatable handle of the handle manager, with no practical limit.
//
// The length is kept in the object; the handle is always exactly
// (length + 1) units after a SetLength, with no spare room, so every change
// of length resizes it once. When the handle cannot grow, the change fails
// and the string keeps its previous text. The string owns its handle.
#pragma once

// Included by StringObject.h.

#include "platform/toolbox/MacTypes.h"

// What the handle strings of every kind do alike. emptySize is the size of
// the handle of a new (or emptied with shrinking) string of the class.
template <class Kind, typename Unit, int32_t emptySize> class HandleStringOf : public Kind {
public:
    HandleStringOf();
    // Over a given handle, which the string owns from then on.
    explicit HandleStringOf(Handle handle);
    // A copy of another string of any class.
    explicit HandleStringOf(StringObject& other);
    HandleStringOf(const HandleStringOf& other);
    HandleStringOf& operator=(const HandleStringOf& other);
    ~HandleStringOf() override;

    bool IsHandleString() override { return true; }
    void SetEmpty(bool shrink) override;
    int32_t GetLength() override { return this->characters_.length; }
    void* LockChars() override;
    void UnlockChars() override;
    bool SetLength(int32_t length) override;

    // Disposes of the current handle and takes the given one; the length is
    // what the handle holds before its terminating unit (never below 0), and
    // the terminating unit is made sure of.
    void AttachHandle(Handle handle);
    Handle GetHandle() const { return handle_; }

protected:
    Handle handle_ = 0;
    uint8_t notOwned_ = 0; // always 0: the string owns its handle
};

class UnicodeHandleString final : public HandleStringOf<UnicodeString, char16_t, 4> {
public:
    using HandleStringOf::HandleStringOf;
    DataObject* Clone() override { return new UnicodeHandleString(*this); }
    int32_t GetClassCode() override { return kUnicodeHandleClass; }
};

class MacHandleString final : public HandleStringOf<MacString, uint8_t, 2> {
public:
    using HandleStringOf::HandleStringOf;
    DataObject* Clone() override { return new MacHandleString(*this); }
    int32_t GetClassCode() override { return kMacHandleClass; }
};

class AnsiHandleString final : public HandleStringOf<AnsiString, uint8_t, 0> {
public:
    using HandleStringOf::HandleStringOf;
    DataObject* Clone() override { return new AnsiHandleString(*this); }
    int32_t GetClassCode() override { return kAnsiHandleClass; }
};
