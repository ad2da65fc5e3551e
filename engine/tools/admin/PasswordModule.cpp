/*
 * Loads an optional password library from the program's folder and passes requests to it through
 * one entry point, with a selector in a call record choosing the operation. Loading sends selector
 * 1, and the module answers later requests only if that succeeds and its identifier matches the
 * one stored in the structure, if any. The first successful checked load stores the identifier,
 * which binds the structure to that module. The user queries build on CallPasswordModule and
 * convert between the module's 1-based entries and list positions, which are one higher.
 */
#include "engine/tools/admin/PasswordModule.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/util/platform/DocumentHelpers.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Libraries.h"

#include <cstring>
#include <string>

uint8_t PasswordModuleLoaded = 0;
uint8_t PasswordModuleActive = 0;

namespace {

constexpr FourCharCode kBindingResource = MakeFourCharCode("PWxx");

struct ModuleState {
    // Null while a test entry is in use, so ForgetModule then has nothing to free.
    void* library = nullptr;
    PasswordModuleEntry entry = nullptr;
};
ModuleState gModule;

// The identifier "PWxx" 0 requires (0 when none), big-endian as stored.
int16_t RequiredIdentifier() {
    Handle h = GetResource(kBindingResource, 0, 0);
    // A missing or short resource reads as 0, which means that no particular module is required.
    if (!h || TbxGetHandleSize(h) < 2) return 0;
    const uint8_t* p = TbxDeref(h);
    // The first byte is the high one: 0x12 0x34 gives 0x1234, or 4660.
    return int16_t(uint16_t(p[0] << 8 | p[1]));
}

void RecordIdentifier(int16_t identifier) {
    Handle h = TbxNewHandle(2);
    if (!h) return;
    TbxDeref(h)[0] = uint8_t(uint16_t(identifier) >> 8);
    TbxDeref(h)[1] = uint8_t(identifier);
    AddResource(h, kBindingResource, 0);
    if (ResourceManagerError() != noErr) {
        TbxDisposeHandle(h);
        return;
    }
    // Asks for the file to be updated at once rather than leaving the new binding as a pending
    // change.
    UpdateResourceFile(StructureResourceRef);
}

// Clears the entry along with the library, since the pointer is useless once the library is freed.
// It does not send selector 2; UnloadPasswordModule does that first.
void ForgetModule() {
    if (gModule.library) FreeLibraryHandle(gModule.library);
    gModule = ModuleState{};
    PasswordModuleLoaded = PasswordModuleActive = 0;
}

} // namespace

// A result of 0 also covers "no module found and none required", so PasswordModuleLoaded tells
// whether one is in use.
int16_t LoadPasswordModule(uint8_t skipBindingCheck) {
    const int16_t previous = CurrentResourceFile();
    ForgetModule();
    const int16_t required = skipBindingCheck ? 0 : RequiredIdentifier();
    // An absent module is an error only when the structure is bound to one.
    auto missing = [&] { return required != 0 ? kPasswordModuleRefused : int16_t(0); };
    int16_t result = 0;
    // Only the program's own folder: a module beside a structure would be
    // code that any data folder could bring in.
    std::string folder = win32::GetProgramFolder();
    std::string path = folder.empty() ? std::string() : folder + "/" + kPasswordModuleFile;
    uint8_t name[256] = {0};
    // A length byte holds at most 255; a longer path leaves the name empty and is handled like a
    // missing module.
    if (!path.empty() && path.size() <= 255) {
        name[0] = uint8_t(path.size());
        std::memcpy(name + 1, path.data(), path.size());
    }
    void* library = name[0] ? LoadLibraryFromPString(name) : nullptr;
    auto entry = library ? reinterpret_cast<PasswordModuleEntry>(GetLibraryProc(library, kPasswordModuleEntryName))
                         : nullptr;
    // A library without the expected entry point is released and then counts as missing.
    if (library && !entry) {
        FreeLibraryHandle(library);
        library = nullptr;
    }
    if (!library) {
        result = missing();
    } else {
        gModule.library = library;
        gModule.entry = entry;
        PasswordModuleCall call{};
        call.selector = 1;
        int16_t opened = entry(&call);
        if (opened != 0) {
            // The library stays bound, but answers for nobody.
            result = opened;
        } else if (required != 0 && call.identifier != required) {
            result = kPasswordModuleRefused;
        } else {
            PasswordModuleLoaded = PasswordModuleActive = 1;
            if (!skipBindingCheck && required == 0) RecordIdentifier(call.identifier);
        }
    }
    UseResourceFile(previous);
    return result;
}

void UnloadPasswordModule() {
    // Selector 2 goes only to a module in use, and before ForgetModule frees the code that handles
    // it.
    if (PasswordModuleLoaded && gModule.entry) {
        PasswordModuleCall call{};
        call.selector = 2;
        gModule.entry(&call);
    }
    ForgetModule();
}

int16_t CallPasswordModule(PasswordModuleCall* call) {
    if (!gModule.entry || !PasswordModuleLoaded) return -1;
    return gModule.entry(call);
}

int16_t ModuleAllRights(int16_t user) {
    PasswordModuleCall call{};
    call.selector = 7;
    call.value = user;
    return CallPasswordModule(&call);
}

int16_t GetModuleEntryCount() {
    PasswordModuleCall call{};
    call.selector = 5;
    // A failed call gives 0 entries, so loops over the count do nothing.
    if (CallPasswordModule(&call) != 0) return 0;
    int32_t count;
    std::memcpy(&count, &call.value, 4);
    return int16_t(count);
}

// The module writes into local buffers, which are cleared on failure so that the caller gets an
// empty name and 0. The name needs room for up to 256 bytes, its length byte included.
void GetModuleUserInfo(int16_t index, uint8_t* name, int32_t* number) {
    uint8_t buffer[256] = {0};
    int16_t value = 0;
    PasswordModuleCall call{};
    call.selector = 6;
    call.value = index;
    call.name = buffer;
    call.number = &value;
    if (CallPasswordModule(&call) != 0) {
        buffer[0] = 0;
        value = 0;
    }
    std::memcpy(name, buffer, size_t(buffer[0]) + 1);
    *number = value;
}

// Position 1 stands for no match, so entry 3 is at position 4. The first entry with the number
// wins.
int16_t UserNumberToListPosition(int16_t number) {
    const int16_t count = GetModuleEntryCount();
    uint8_t name[256];
    for (int16_t i = 1; i <= count; ++i) {
        int32_t value = 0;
        GetModuleUserInfo(i, name, &value);
        if (value == number) return int16_t(i + 1);
    }
    return 1;
}

int16_t ListPositionToUserNumber(int16_t position) {
    // Position 1 and below belong to no entry and give user number 0.
    if (position <= 1) return 0;
    uint8_t name[256];
    int32_t value = 0;
    GetModuleUserInfo(int16_t(position - 1), name, &value);
    return int16_t(value);
}

void GetModuleEntryName(int16_t number, uint8_t* name) {
    // Emptied first, so an unknown number leaves an empty name.
    name[0] = 0;
    int16_t position = UserNumberToListPosition(number);
    if (position <= 1) return;
    int32_t value = 0;
    GetModuleUserInfo(int16_t(position - 1), name, &value);
}

void UsePasswordModuleEntryForTests(PasswordModuleEntry entry) {
    // Must come before the assignment, because it resets the whole module state, entry included.
    // Passing null therefore leaves no module in use.
    ForgetModule();
    gModule.entry = entry;
    PasswordModuleLoaded = PasswordModuleActive = entry ? 1 : 0;
}
