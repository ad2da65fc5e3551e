/*
 * Implements two value kinds that wrap engine data: a fixed 38-byte pointer record kept inside the
 * object, and a byte block kept in a handle the object owns. The named form builds a variable's
 * full name, has the engine answer with a pointer record and copies it in, so nothing of the
 * engine's handle is kept. The blob owns its handle from construction to destruction, and LockData
 * and UnlockData bracket direct access to its bytes.
 */
#include "framework/foundation/EngineValues.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/HostBridgeBlock.h"
#include "framework/foundation/StringObject.h"

#include <cstdio>
#include <cstring>

namespace {

// The interprocess prefix of a variable name in the Macintosh set.
constexpr uint8_t kLozenge = 215;

} // namespace

// --- NamedVariableValue ---

NamedVariableValue::NamedVariableValue() : DataValue(record_) {}

// The base gets the address of this object's own record_, not the other's, so the two objects
// share no storage.
NamedVariableValue::NamedVariableValue(const NamedVariableValue& other) : DataValue(record_) {
    std::memcpy(record_, other.record_, kRecordSize);
    state_ = other.state_;
}

NamedVariableValue::NamedVariableValue(const uint8_t* name, int16_t index, int16_t scope)
    : DataValue(record_) {
    Resolve(name, index, scope);
}

NamedVariableValue::NamedVariableValue(StringObject* name, int16_t index, int16_t scope)
    : DataValue(record_) {
    uint8_t pascal[256];
    PutRequestText(pascal, name, kAlphaValueMax);
    Resolve(pascal, index, scope);
}

// Bytes 0-1 stay zero as the kind mark, so a first value of 7 gives GetKind 2.
NamedVariableValue::NamedVariableValue(int16_t first) : DataValue(record_) {
    std::memcpy(record_ + 2, &first, 2);
}

NamedVariableValue::NamedVariableValue(int16_t first, int16_t second) : DataValue(record_) {
    std::memcpy(record_ + 2, &first, 2);
    std::memcpy(record_ + 4, &second, 2);
}

// Asks the engine for the pointer record of the variable: a text of up to 80
// characters made of the lozenge (interprocess), the name and "{index}".
void NamedVariableValue::Resolve(const uint8_t* name, int16_t index, int16_t scope) {
    uint8_t text[81 + 8];
    int32_t n = 0;
    if (scope == 2) text[1 + n++] = kLozenge;
    for (int32_t i = 1; i <= name[0] && n < kAlphaValueMax; ++i)
        text[1 + n++] = name[i];
    // Index 0 is a real element; only negative ones add no suffix. Name "a" with index 3 and scope
    // 2 gives lozenge, "a{3}", 5 characters.
    if (index >= 0) {
        char element[16];
        int length = std::snprintf(element, sizeof element, "{%d}", int(index));
        for (int i = 0; i < length && n < kAlphaValueMax; ++i)
            text[1 + n++] = uint8_t(element[i]);
    }
    text[0] = uint8_t(n);
    EngineCallbackBlock block = NewRequestBlock();
    std::memcpy(block.text, text, size_t(n) + 1);
    Handle pointer =
        HostBridge::Call(kSelVariablePointer, &block) == 0 ? block.handle.GetHandle() : 0;
    // A refused name leaves the record zero-filled, so GetKind answers 0.
    if (!pointer) return;
    HandleManager* manager = GetHandleManager();
    int32_t size = manager->GetHandleSize(pointer);
    auto* bytes = static_cast<const uint8_t*>(manager->LockHandle(pointer));
    // A shorter answer leaves the tail of the record zero; a longer one is cut at 38 bytes.
    if (bytes) std::memcpy(record_, bytes, size_t(size < kRecordSize ? size : kRecordSize));
    manager->UnlockHandle(pointer);
    manager->DisposeHandle(pointer);
}

int16_t NamedVariableValue::Word(int32_t n) const {
    int16_t word;
    std::memcpy(&word, record_ + 2 * n, 2);
    return word;
}

// A zero first value hides the second: (0, 5) answers 0, (7, 5) answers 3.
int32_t NamedVariableValue::GetKind() const {
    if (Word(0) != 0) return 1;
    if (Word(1) != 0) return Word(2) != 0 ? 3 : 2;
    return 0;
}

Handle NamedVariableValue::GetPointerHandle() const {
    return GetHandleManager()->NewHandleFromData(record_, kRecordSize);
}

// --- BlobValue ---

BlobValue::BlobValue() : DataValue(&data_) {}

BlobValue::BlobValue(const void* address, int32_t size)
    : DataValue(&data_), size_(size < 0 ? 0 : size) {
    data_ = GetHandleManager()->NewHandleFromData(address, size_);
}

BlobValue::~BlobValue() {
    if (!data_) return;
    HandleManager* manager = GetHandleManager();
    manager->UnlockHandle(data_);
    manager->DisposeHandle(data_);
}

// The source stays locked while the constructor allocates and copies, so the address it was given
// holds.
DataObject* BlobValue::Clone() {
    if (!data_) return new BlobValue;
    BlobValue* copy = new BlobValue(LockData(), size_);
    UnlockData();
    return copy;
}

void* BlobValue::LockData() {
    return data_ ? GetHandleManager()->LockHandle(data_) : nullptr;
}

void BlobValue::UnlockData() {
    if (data_) GetHandleManager()->UnlockHandle(data_);
}
