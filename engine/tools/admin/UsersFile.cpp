// The users-and-groups file: exactly the bytes of the structure's 'PAQZ' 1
// as stored (scrambled with key B), in the file byte order (big-endian).
// An import is checked whole before anything is replaced.
#include "engine/tools/admin/UsersEditor.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/db/FileLocations.h"
#include "engine/db/Structure.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/core/Errors.h"
#include "engine/db/Passwords.h"
#include "engine/db/Users.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceWrappers.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr FourCharCode kPAQZ = MakeFourCharCode("PAQZ");
constexpr uint16_t kUsersMark = 0xA0A0;
constexpr int16_t kSavePromptList = 141, kSavePromptItem = 5;

int16_t Word(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

OSErr ReadFile(const FSSpec& file, std::vector<uint8_t>* bytes) {
    int16_t ref = 0;
    OSErr error = TbxFSpOpenDF(&file, fsRdPerm, &ref);
    if (error != noErr) return error;
    int32_t length = 0;
    error = TbxGetEOF(ref, &length);
    // A users resource is addressed with 16-bit counts: a file far past
    // what they can describe is not one.
    if (error == noErr && (length < 0 || length > (1 << 24))) error = paramErr;
    if (error == noErr && length > 0) {
        bytes->resize(size_t(length));
        int32_t count = length;
        error = TbxFSRead(ref, &count, bytes->data());
        if (error == noErr && count != length) error = eofErr;
    }
    TbxFSClose(ref);
    return error;
}

// The first table's groups lose the second-table users beyond `users` and
// the second-table groups beyond `groups`.
void DropVanishedMembers(int32_t users, int32_t groups) {
    for (Handle group : GetUserGroupTables().groups) {
        if (!group || TbxGetHandleSize(group) < kGroupMembersOffset) continue;
        int16_t count = Word(TbxDeref(group) + kGroupMemberCountOffset);
        count = int16_t(std::clamp<int32_t>(count, 0, (TbxGetHandleSize(group) - kGroupMembersOffset) / 2));
        std::vector<int16_t> kept;
        for (int16_t k = 0; k < count; ++k) {
            const int16_t member = Word(TbxDeref(group) + kGroupMembersOffset + 2 * k);
            const bool vanishedUser = member <= -11 && member > -kGroupMemberBase && -10 - member > users;
            const bool vanishedGroup = member < -kGroupMemberBase && -member - kGroupMemberBase > groups;
            if (!vanishedUser && !vanishedGroup) kept.push_back(member);
        }
        if (int16_t(kept.size()) == count) continue;
        const auto n = int16_t(kept.size());
        TbxSetHandleSize(group, kGroupMembersOffset + 2 * n);
        std::memcpy(TbxDeref(group) + kGroupMemberCountOffset, &n, 2);
        if (n) std::memcpy(TbxDeref(group) + kGroupMembersOffset, kept.data(), size_t(2 * n));
    }
}

void SwapAt(uint8_t* p, int size) { std::reverse(p, p + size); }

// Converts an unscrambled users image between host order and the file's
// (big-endian) in place, field by field: the mark and the two counts; per
// user the deleted mark and the access group (32-bit), the two rectangles,
// the uses and the date of the last use (16-bit); per group its member
// count, the count in its record, the owner and the members. The counts are
// read before (to the file) or after (from the file) their own conversion.
// False, with the data partly converted, when the walk does not end exactly
// at the end or the image is not of the current form.
bool ConvertUsersImage(uint8_t* bytes, int32_t size, bool toFile) {
    if (!bytes || size < 6) return false;
    auto word = [&](int32_t at) {
        if (!toFile) SwapAt(bytes + at, 2);
        const int16_t v = Word(bytes + at);
        if (toFile) SwapAt(bytes + at, 2);
        return v;
    };
    if (uint16_t(word(0)) != kUsersMark) return false;
    const int16_t users = word(2), groups = word(4);
    if (users < 0 || groups < 0 || int64_t(users) * kUserRecordSize > size - 6) return false;
    int32_t at = 6;
    for (int16_t u = 0; u < users; ++u, at += kUserRecordSize) {
        SwapAt(bytes + at + kUserDeletedOffset, 4);
        for (int32_t w = kUserWindowRectOffset; w < kUserGroupOffset; w += 2) SwapAt(bytes + at + w, 2);
        SwapAt(bytes + at + kUserGroupOffset, 4);
    }
    for (int16_t g = 0; g < groups; ++g) {
        if (size - at < 2 + kGroupRecordSize) return false;
        const int16_t members = word(at);
        const int16_t stored = word(at + 2 + kGroupMemberCountOffset);
        if (members < 0 || stored != members || int64_t(2) * members > size - at - 2 - kGroupRecordSize) return false;
        SwapAt(bytes + at + 2 + kGroupOwnerOffset, 2);
        for (int16_t m = 0; m < members; ++m) SwapAt(bytes + at + 2 + kGroupMembersOffset + 2 * m, 2);
        at += 2 + kGroupRecordSize + 2 * members;
    }
    return at == size;
}

} // namespace

bool UsersImageIsWhole(const uint8_t* bytes, int32_t size) {
    if (!bytes || size < 4) return false;
    int32_t at = 0;
    const bool marked = uint16_t(Word(bytes)) == kUsersMark;
    if (marked) {
        if (size < 6) return false;
        at = 2;
    }
    const int32_t users = Word(bytes + at), groups = Word(bytes + at + 2);
    at += 4;
    if (users < 0 || groups < 0) return false;
    const int64_t userBytes = int64_t(users) * (marked ? kUserRecordSize : kOldUserRecordSize);
    if (userBytes > size - at) return false;
    at += int32_t(userBytes);
    for (int32_t g = 0; g < groups; ++g) {
        if (size - at < 2 + kGroupRecordSize) return false;
        const int16_t members = Word(bytes + at);
        if (members < 0 || Word(bytes + at + 2 + kGroupMemberCountOffset) != members) return false;
        const int64_t record = 2 + kGroupRecordSize + 2 * int64_t(members);
        if (record > size - at) return false;
        at += int32_t(record);
    }
    return at == size;
}

OSErr ExportUsersAndGroups(const FSSpec& file) {
    StoreUsersAndGroups(1);
    OSErr error = noErr;
    std::vector<uint8_t> bytes;
    if (Handle resource = GetResource(kPAQZ, 1, 0)) {
        bytes.assign(TbxDeref(resource), TbxDeref(resource) + TbxGetHandleSize(resource));
        ReleaseResource(resource);
    } else {
        error = resNotFound;
    }
    if (error == noErr) {
        // Unscrambled, converted to the file's order, scrambled again.
        ScrambleWithKeyOf(bytes.data(), int32_t(bytes.size()), nullptr);
        if (!ConvertUsersImage(bytes.data(), int32_t(bytes.size()), true)) error = paramErr;
        ScrambleWithKeyOf(bytes.data(), int32_t(bytes.size()), nullptr);
    }
    if (error == noErr) {
        TbxFSpDelete(&file);
        error = TbxFSpCreate(&file, EngineCreatorCode, kUsersFileType, 0);
    }
    int16_t ref = 0;
    if (error == noErr) error = TbxFSpOpenDF(&file, fsRdWrPerm, &ref);
    if (error == noErr) {
        auto count = int32_t(bytes.size());
        error = TbxSetEOF(ref, 0);
        if (error == noErr && count > 0) error = TbxFSWrite(ref, &count, bytes.data());
        if (error == noErr && count != int32_t(bytes.size())) error = ioErr;
        const OSErr closed = TbxFSClose(ref);
        if (error == noErr) error = closed;
    }
    if (error != noErr) ShowErrorText(kUsersExportErrorText, error);
    return error;
}

OSErr ImportUsersAndGroups(const FSSpec& file) {
    std::vector<uint8_t> bytes;
    OSErr error = ReadFile(file, &bytes);
    if (error == noErr) {
        // Unscrambled and brought to host order, the image must walk whole;
        // the resource keeps it scrambled.
        std::vector<uint8_t> plain = bytes;
        if (!plain.empty()) ScrambleWithKeyOf(plain.data(), int32_t(plain.size()), nullptr);
        if (!ConvertUsersImage(plain.data(), int32_t(plain.size()), false) ||
            !UsersImageIsWhole(plain.data(), int32_t(plain.size())))
            error = paramErr;
        bytes = plain;
        if (!bytes.empty()) ScrambleWithKeyOf(bytes.data(), int32_t(bytes.size()), nullptr);
    }
    if (error != noErr) {
        ShowErrorText(kUsersImportErrorText, error);
        return error;
    }
    Handle resource = GetResource(kPAQZ, 1, 0);
    if (resource) {
        TbxSetHandleSize(resource, int32_t(bytes.size()));
        error = TbxMemError();
        if (error == noErr) {
            std::memcpy(TbxDeref(resource), bytes.data(), bytes.size());
            MarkResourceChanged(resource);
            error = ResourceManagerError();
        }
    } else {
        Handle data = TbxNewHandle(int32_t(bytes.size()));
        error = data ? OSErr(noErr) : OSErr(memFullErr);
        if (data) {
            std::memcpy(TbxDeref(data), bytes.data(), bytes.size());
            AddResource(data, kPAQZ, 1);
            error = ResourceManagerError();
            if (error != noErr) TbxDisposeHandle(data);
        }
    }
    if (error != noErr) {
        ShowErrorText(kUsersImportErrorText, error);
        return error;
    }
    LoadUsersAndGroupsFromStructure(1);
    const UserGroupTables& t = GetUserGroupTables();
    DropVanishedMembers(int32_t(t.secondUsers.size()), int32_t(t.secondGroups.size()));
    StoreUsersAndGroups(1);
    if (gStructure.properties) SaveStructureHeader(gStructure.properties);
    return noErr;
}

void SaveUsersAndGroups() {
    uint8_t name[256] = {0}, prompt[256] = {0};
    GetIndexedString(prompt, kSavePromptList, kSavePromptItem);
    DocumentReply reply{};
    SaveDocumentDialog(name, prompt, 1, kUsersFileType, 0, &reply, 0);
    if (reply.good) ExportUsersAndGroups(reply.location);
}

void LoadUsersAndGroups() {
    uint8_t name[256] = {0};
    DocumentReply reply{};
    static const uint8_t kNoPrompt[1] = {0};
    OpenDocumentDialog(name, kUsersFileType, 0, &reply, kNoPrompt);
    if (reply.good) ImportUsersAndGroups(reply.location);
}
