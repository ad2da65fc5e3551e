/*
 * Implements strings whose characters live in a relocatable handle, one body of code serving
 * UTF-16, Macintosh and ANSI text. The handle holds the characters while the length is kept in the
 * object, so code that replaces or resizes one must bring the other into line. SetLength sizes the
 * handle before it records the new length; AttachHandle goes the other way and derives the length
 * from the handle's size. A pointer from LockChars holds good only until UnlockChars.
 */
#include "framework/foundation/StringObject.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"

#include <climits>
#include <cstring>

template <class Kind, typename Unit, int32_t emptySize>
HandleStringOf<Kind, Unit, emptySize>::HandleStringOf() : Kind(INT32_MAX) {
    this->characters_.length = 0;
    // emptySize counts bytes, not units: 4 bytes are two char16_t units although the length is 0,
    // so the length can't be read back from the size of a new handle.
    handle_ = GetHandleManager()->NewHandle(emptySize, 0);
}

template <class Kind, typename Unit, int32_t emptySize>
HandleStringOf<Kind, Unit, emptySize>::HandleStringOf(Handle handle) : Kind(INT32_MAX) {
    this->characters_.length = 0;
    AttachHandle(handle);
}

template <class Kind, typename Unit, int32_t emptySize>
HandleStringOf<Kind, Unit, emptySize>::HandleStringOf(StringObject& other) : Kind(INT32_MAX) {
    this->characters_.length = 0;
    handle_ = GetHandleManager()->NewHandle(0, 0);
    this->CopyFrom(&other);
}

template <class Kind, typename Unit, int32_t emptySize>
HandleStringOf<Kind, Unit, emptySize>::HandleStringOf(const HandleStringOf& other)
    : Kind(INT32_MAX) {
    handle_ = GetHandleManager()->DuplicateHandle(other.handle_);
    this->characters_.length = handle_ ? other.characters_.length : 0;
}

template <class Kind, typename Unit, int32_t emptySize>
HandleStringOf<Kind, Unit, emptySize>&
HandleStringOf<Kind, Unit, emptySize>::operator=(const HandleStringOf& other) {
    // Assigning a string to itself would otherwise dispose of the very handle that is duplicated
    // next.
    if (this == &other) return *this;
    HandleManager* manager = GetHandleManager();
    if (handle_) manager->DisposeHandle(handle_);
    handle_ = manager->DuplicateHandle(other.handle_);
    this->characters_.length = handle_ ? other.characters_.length : 0;
    return *this;
}

template <class Kind, typename Unit, int32_t emptySize>
HandleStringOf<Kind, Unit, emptySize>::~HandleStringOf() {
    if (handle_) GetHandleManager()->DisposeHandle(handle_);
}

template <class Kind, typename Unit, int32_t emptySize>
void HandleStringOf<Kind, Unit, emptySize>::SetEmpty(bool shrink) {
    this->characters_.length = 0;
    if (shrink && handle_) GetHandleManager()->SetHandleSize(handle_, emptySize);
    // The terminator is written only where a unit fits: an ANSI string shrunk to 0 bytes gets
    // none.
    if (handle_ && GetHandleManager()->GetHandleSize(handle_) >= int32_t(sizeof(Unit)))
        this->Terminate();
}

template <class Kind, typename Unit, int32_t emptySize>
void* HandleStringOf<Kind, Unit, emptySize>::LockChars() {
    return handle_ ? GetHandleManager()->LockHandle(handle_) : nullptr;
}

template <class Kind, typename Unit, int32_t emptySize>
void HandleStringOf<Kind, Unit, emptySize>::UnlockChars() {
    if (handle_) GetHandleManager()->UnlockHandle(handle_);
}

template <class Kind, typename Unit, int32_t emptySize>
bool HandleStringOf<Kind, Unit, emptySize>::SetLength(int32_t length) {
    if (length < 0 || length > this->capacity_ || !handle_) return false;
    // Worked out in 64 bits because the length may be as large as INT32_MAX: 2147483647 UTF-16
    // units would need 4294967296 bytes, which the next check refuses.
    int64_t bytes = (int64_t(length) + 1) * int64_t(sizeof(Unit));
    if (bytes > INT32_MAX) return false;
    HandleManager* manager = GetHandleManager();
    if (!manager->SetHandleSize(handle_, int32_t(bytes))) return false;
    this->characters_.length = length;
    auto* chars = static_cast<Unit*>(manager->LockHandle(handle_));
    chars[length] = 0;
    manager->UnlockHandle(handle_);
    return true;
}

template <class Kind, typename Unit, int32_t emptySize>
void HandleStringOf<Kind, Unit, emptySize>::AttachHandle(Handle handle) {
    HandleManager* manager = GetHandleManager();
    // Attaching the handle already held keeps it and only works out the length again.
    if (handle_ && handle_ != handle) manager->DisposeHandle(handle_);
    handle_ = handle;
    int32_t units = handle ? manager->GetHandleSize(handle) / int32_t(sizeof(Unit)) : 0;
    // The last unit is the terminating zero; a handle too small to hold one
    // gets it added, and an odd byte of a UTF-16 handle is not a character.
    int32_t length = units > 0 ? units - 1 : 0;
    this->characters_.length = length;
    if (handle && units == 0) SetLength(0);
    this->SetState(0, -1);
}

// The member bodies are in this source file, so a further combination of kind and unit links only
// once it is instantiated here.
template class HandleStringOf<UnicodeString, char16_t, 4>;
template class HandleStringOf<MacString, uint8_t, 2>;
template class HandleStringOf<AnsiString, uint8_t, 0>;
