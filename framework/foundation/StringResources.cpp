// Strings in and out of text handles and 'TEXT', 'STR ' and 'STR#' resources.
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/StringObject.h"

#include <cstring>

// The string is reset before the handle is looked at, so a null handle leaves it empty in state 0.
// The handle stays locked while p is in use, since the block of an unlocked handle may move.
void StringObject::SetFromHandle(Handle handle, int32_t kind) {
    SetState(0, 0);
    SetEmpty(false);
    if (!handle) return;
    HandleManager* manager = GetHandleManager();
    int32_t size = manager->GetHandleSize(handle);
    auto* p = static_cast<const uint8_t*>(manager->LockHandle(handle));
    if (kind == kUnicodeKind) {
        // An odd last byte is left out: 7 bytes give 3 units. The test for at least one unit keeps
        // the look at the last one inside the block, and a single zero unit there is dropped as
        // the terminator.
        int32_t units = size / 2;
        if (units >= 1) {
            char16_t last;
            std::memcpy(&last, p + 2 * (units - 1), 2);
            if (last == 0) --units;
        }
        // The handle's block need not be aligned for UTF-16: copy through units.
        for (int32_t i = 0; i < units; ++i) {
            char16_t unit;
            std::memcpy(&unit, p + 2 * i, 2);
            AppendOfKind(&unit, 1, kUnicodeKind);
        }
    } else {
        // One trailing zero at most is dropped; any before it counts as text.
        if (size >= 1 && p[size - 1] == 0) --size;
        SetFromChars(p, 0, size, kind);
    }
    manager->UnlockHandle(handle);
}

Handle StringObject::NewTextHandle(int32_t kind, bool terminate) {
    Handle handle = GetHandleManager()->NewEmptyHandle();
    if (handle) StoreInHandle(handle, kind, terminate);
    return handle;
}

// The handle is first made larger than the text should need, filled, then cut to what was written.
// Ten characters ask for 80 bytes in UTF-16 and 40 in an 8-bit kind. If that first resize fails,
// the old contents are still in place.
void StringObject::StoreInHandle(Handle handle, int32_t kind, bool terminate) {
    if (kind == kOwnKind) kind = GetCharKind();
    HandleManager* manager = GetHandleManager();
    int32_t length = GetLength();
    int32_t work = kind == kUnicodeKind ? length * 6 + 20 : length * 3 + 10;
    if (!manager->SetHandleSize(handle, work)) return;
    void* block = manager->LockHandle(handle);
    int32_t bytes = 0;
    if (kind == kUnicodeKind) {
        // Written unit by unit: the block need not be aligned for char16_t.
        int32_t units = CopyCharacters(block, work / 2 - 1, kUnicodeKind);
        bytes = units * 2;
    } else {
        bytes = CopyCharacters(block, work - 1, kind);
    }
    int32_t unit = kind == kUnicodeKind ? 2 : 1;
    // Unlocked before the resizes, which may have to move the block.
    manager->UnlockHandle(handle);
    manager->SetHandleSizeClear(handle, bytes);
    // Nothing here writes the terminator: it is the unit gained by growing again after the cut to
    // the exact size. Without that cut the unit would hold leftover working space.
    if (terminate) manager->SetHandleSizeClear(handle, bytes + unit);
}

namespace {

// The id of the named resource of the type, or the id given without a name.
int16_t IdFor(ResourceFile* file, ResType type, int16_t id, StringObject* name) {
    // An empty name counts as no name. When a name is given, the id argument is ignored, and the
    // callers take an answer of -1 as not found.
    if (name && name->GetLength() > 0) return file->GetIdByName(type, name);
    return id;
}

} // namespace

void StringObject::LoadTextResource(ResourceFile* file, int16_t id, StringObject* name) {
    SetState(0, 0);
    SetEmpty(false);
    id = IdFor(file, kResTypeText, id, name);
    if (id == -1) return;
    Handle h = file->GetResource(kResTypeText, id, nullptr);
    if (!h) return;
    auto* p = static_cast<const uint8_t*>(file->LockResource(h));
    // The whole resource is text: unlike in SetFromHandle, a zero at the end is kept as a
    // character.
    if (p) SetFromChars(p, 0, file->GetResourceSize(h), kMacKind);
    file->UnlockResource(h);
}

int16_t StringObject::SaveTextResource(ResourceFile* file, int16_t id, StringObject* name) {
    id = IdFor(file, kResTypeText, id, name);
    int32_t length = GetLength();
    // With id -1 there is nothing to look up, so the text goes on to AddResource as a new
    // resource. The same holds for an id that has no resource yet.
    Handle h = id == -1 ? 0 : file->GetResource(kResTypeText, id, nullptr);
    if (h) {
        // One byte per character, as the text is stored in the Macintosh set. A failed resize
        // gives up before anything is written.
        if (!file->SetResourceSize(h, length)) return -1;
        auto* p = static_cast<uint8_t*>(file->LockResource(h));
        CopyCharacters(p, length, kMacKind);
        file->UnlockResource(h);
        file->WriteResource(h);
        return id;
    }
    HandleManager* manager = GetHandleManager();
    // An empty text still asks for one byte, so that a null block can mean nothing but a failed
    // allocation. The size passed to AddResource is n, so the spare byte is not stored.
    auto* block = static_cast<uint8_t*>(manager->NewPointer(length > 0 ? length : 1));
    if (!block) return -1;
    int32_t n = CopyCharacters(block, length, kMacKind);
    int16_t result = file->AddResource(kResTypeText, id, name, block, n);
    manager->DisposePointer(block);
    return result;
}

void StringObject::LoadStringResource(ResourceFile* file, int16_t id, StringObject* name) {
    SetState(0, 0);
    SetEmpty(false);
    id = IdFor(file, kResTypeStr, id, name);
    // Index 0 selects the plain 'STR ' resource; LoadIndexedString passes its caller's index
    // through the same call for 'STR#' lists.
    if (id != -1) file->GetIndexedString(this, id, 0);
}

int16_t StringObject::SaveStringResource(ResourceFile* file, int16_t id, StringObject* name) {
    id = IdFor(file, kResTypeStr, id, name);
    uint8_t pascal[256];
    // The buffer holds the length byte and up to 255 characters, and a converted text is cut to
    // 254. The resource size counts the length byte too: "Hello" takes 6 bytes.
    GetPascal(pascal, 255, kMacKind);
    int32_t size = pascal[0] + 1;
    Handle h = id == -1 ? 0 : file->GetResource(kResTypeStr, id, nullptr);
    if (h) {
        if (!file->SetResourceSize(h, size)) return -1;
        std::memcpy(file->LockResource(h), pascal, size_t(size));
        file->UnlockResource(h);
        file->WriteResource(h);
        return id;
    }
    HandleManager* manager = GetHandleManager();
    void* block = manager->NewPointer(size);
    if (!block) return -1;
    std::memcpy(block, pascal, size_t(size));
    int16_t result = file->AddResource(kResTypeStr, id, name, block, size);
    manager->DisposePointer(block);
    return result;
}

void StringObject::LoadIndexedString(ResourceFile* file, int16_t id, int16_t index,
                                     StringObject* name) {
    SetState(0, 0);
    SetEmpty(false);
    id = IdFor(file, kResTypeStrList, id, name);
    if (id != -1) file->GetIndexedString(this, id, index);
}

void StringObject::AppendStringResource(ResourceFile* file, int16_t id, StringObject* name) {
    // A temporary is needed because LoadStringResource empties its target, which would lose the
    // text being appended to. A missing resource leaves the temporary empty and adds nothing.
    UnicodeString255 item;
    item.LoadStringResource(file, id, name);
    Append(&item);
}

void StringObject::AppendIndexedString(ResourceFile* file, int16_t id, int16_t index,
                                       StringObject* name) {
    UnicodeString255 item;
    item.LoadIndexedString(file, id, index, name);
    Append(&item);
}
