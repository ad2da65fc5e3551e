/*
 * Keeps the users and groups of a structure in memory as one handle per record and moves them to
 * and from two 'PAQZ' resources, 0 for the main tables and 1 for the second ones. Reading copies
 * the resource, unscrambles the copy if asked and cuts it into records; storing joins the records
 * into one block, scrambles it if asked and replaces or adds the resource. Two layouts can be
 * read, but only the marked one is written. The soundness test runs the same reader and throws its
 * tables away, so it accepts what loading accepts.
 */
#include "engine/db/DatabaseOpen.h"
#include "engine/db/UsersAndGroups.h"

#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/db/Passwords.h"
#include "engine/db/Users.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Random.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr FourCharCode kPAQZ = MakeFourCharCode("PAQZ");
// Read as a signed word this is negative (-24416), so it cannot be mistaken for the user count
// that opens the older layout.
constexpr uint16_t kUsersMarker = 0xA0A0;
constexpr int16_t kUsersErrorText = 7;
constexpr int16_t kUsersWriteContext = 9;

// Emptying the vector as well means a second call cannot dispose of the same handles again.
void FreeAll(std::vector<Handle>& table) {
    for (Handle h : table)
        if (h) TbxDisposeHandle(h);
    table.clear();
}

// Reads one resource's tables; false after a damaged resource or a failed
// allocation (what was read so far is freed).
bool ReadTables(const uint8_t* data, int32_t size, std::vector<Handle>& users,
                std::vector<Handle>& groups) {
    // An empty resource is valid and stands for no users and no groups.
    if (size == 0) return true;
    int32_t at = 0;
    // Each read checks the bytes left before it moves on, so a cut-off resource ends in false
    // rather than a read past the end.
    auto word = [&](int16_t* out) {
        if (at + 2 > size) return false;
        std::memcpy(out, data + at, 2);
        at += 2;
        return true;
    };
    int16_t first = 0, userCount = 0, groupCount = 0;
    if (!word(&first)) return false;
    bool marked = uint16_t(first) == kUsersMarker;
    if (marked) {
        if (!word(&userCount)) return false;
    } else {
        userCount = first;
    }
    if (!word(&groupCount) || userCount < 0 || groupCount < 0) return false;
    int32_t stored = marked ? kUserRecordSize : kOldUserRecordSize;
    // All user records are measured at once, in 64 bits, so the loop below needs no check of its
    // own.
    if (int64_t(userCount) * stored > size - at) return false;
    for (int16_t u = 0; u < userCount; ++u, at += stored) {
        // Cleared because an older record supplies only 96 of the bytes: 0 to 67 stay in place, 68
        // to 95 go to 84 to 111, and the gap between reads as 0.
        Handle record = TbxNewHandleClear(kUserRecordSize);
        if (!record) {
            FreeAll(users);
            return false;
        }
        uint8_t* r = TbxDeref(record);
        const uint8_t* s = data + at;
        if (marked) {
            std::memcpy(r, s, kUserRecordSize);
        } else {
            // The older record keeps its first 68 bytes in place; its last 28
            // move to 84.
            std::memcpy(r, s, 68);
            std::memcpy(r + 84, s + 68, 28);
        }
        users.push_back(record);
    }
    for (int16_t g = 0; g < groupCount; ++g) {
        int16_t members = 0;
        int32_t recordSize = 0;
        // A group is preceded by its member count and takes two bytes per member beyond the fixed
        // part, so 3 members add 6 bytes. The size is checked before the record is allocated or
        // copied.
        if (!word(&members) || members < 0 ||
            (recordSize = kGroupRecordSize + 2 * members) > size - at) {
            FreeAll(users);
            FreeAll(groups);
            return false;
        }
        Handle record = TbxNewHandle(recordSize);
        if (!record) {
            FreeAll(users);
            FreeAll(groups);
            return false;
        }
        std::memcpy(TbxDeref(record), data + at, size_t(recordSize));
        at += recordSize;
        groups.push_back(record);
    }
    return true;
}

// Reads 'PAQZ' id into the tables; false when it failed (a missing
// resource counts as a failure only for the main tables).
bool LoadOne(int16_t id, uint8_t unscramble, std::vector<Handle>& users,
             std::vector<Handle>& groups) {
    Handle resource = GetResource(kPAQZ, id, 0);
    if (!resource) return id != 0;
    ClearResourceReleased(resource);
    int32_t size = TbxGetHandleSize(resource);
    // Works on a copy, so the resource itself keeps its stored, possibly scrambled bytes.
    std::vector<uint8_t> copy(TbxDeref(resource), TbxDeref(resource) + size);
    if (unscramble && size) ScrambleWithKeyOf(copy.data(), size, nullptr);
    bool ok = ReadTables(copy.data(), size, users, groups);
    ReleaseResource(resource);
    return ok;
}

// Always writes the marker and full-size user records, so tables read from the older layout are
// stored in the newer one. The order matches ReadTables: marker, both counts, users, then groups.
std::vector<uint8_t> Serialise(const std::vector<Handle>& users, const std::vector<Handle>& groups) {
    std::vector<uint8_t> out;
    auto word = [&](int16_t v) {
        uint8_t b[2];
        std::memcpy(b, &v, 2);
        out.insert(out.end(), b, b + 2);
    };
    word(int16_t(kUsersMarker));
    word(int16_t(users.size()));
    word(int16_t(groups.size()));
    for (Handle h : users) {
        // A null handle or a short record is written padded with zeros, which keeps the number of
        // records equal to the count already written.
        uint8_t record[kUserRecordSize] = {};
        if (h) std::memcpy(record, TbxDeref(h), size_t(std::min(TbxGetHandleSize(h), kUserRecordSize)));
        // What follows a short start-up method name up to the field's 16th
        // byte is noise.
        uint8_t length = record[kUserStartupMethodOffset];
        // With a length of 5 the name fills bytes 1 to 5 of the field, and bytes 6 to 15 become
        // random. At 15 or more nothing is left to fill.
        if (length <= 14)
            for (int i = kUserStartupMethodOffset + 1 + length; i < kUserStartupMethodOffset + 16; ++i)
                record[i] = uint8_t(TbxRandom());
        out.insert(out.end(), record, record + kUserRecordSize);
    }
    for (Handle h : groups) {
        int32_t size = h ? TbxGetHandleSize(h) : kGroupRecordSize;
        if (size < kGroupRecordSize) size = kGroupRecordSize;
        // The member count comes from the size of the block, not from the count stored in the
        // record. Seven bytes beyond the fixed part give 3 members, and the odd byte is dropped.
        int16_t members = int16_t((size - kGroupRecordSize) / 2);
        word(members);
        std::vector<uint8_t> record(size_t(kGroupRecordSize + 2 * members), 0);
        if (h) std::memcpy(record.data(), TbxDeref(h), std::min(record.size(), size_t(TbxGetHandleSize(h))));
        // The count also stands inside the record at byte 32 and is rewritten here so that both
        // copies agree.
        std::memcpy(record.data() + 32, &members, 2);
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

OSErr StoreOne(int16_t id, const std::vector<uint8_t>& bytes, uint8_t scramble) {
    Handle data = TbxNewHandle(int32_t(bytes.size()));
    // -108 is the Toolbox's code for a full memory.
    if (!data) return -108;
    std::memcpy(TbxDeref(data), bytes.data(), bytes.size());
    // Scrambled before the resource is touched, so the resource receives only the finished bytes.
    if (scramble) ScrambleWithKeyOf(TbxDeref(data), int32_t(bytes.size()), nullptr);
    Handle existing = GetResource(kPAQZ, id, 0);
    if (existing) {
        TbxSetHandleSize(existing, int32_t(bytes.size()));
        // Asked straight after the resize and before the copy: if the block could not grow,
        // copying would run past its end.
        OSErr err = TbxMemError();
        if (err == noErr) {
            std::memcpy(TbxDeref(existing), TbxDeref(data), bytes.size());
            MarkResourceChanged(existing);
            err = ResourceManagerError();
        }
        TbxDisposeHandle(data);
        return err;
    }
    // On success the resource manager owns the handle, so it is disposed of here only when adding
    // failed.
    AddResource(data, kPAQZ, id);
    OSErr err = ResourceManagerError();
    if (err != noErr) TbxDisposeHandle(data);
    return err;
}

} // namespace

// Unscrambles in every case, so it judges a stored, scrambled resource. A missing one is sound.
bool UsersResourceIsSound(int16_t id) {
    Handle resource = GetResource(kPAQZ, id, 0);
    if (!resource) return true;
    int32_t size = TbxGetHandleSize(resource);
    std::vector<uint8_t> copy(TbxDeref(resource), TbxDeref(resource) + size);
    if (size) ScrambleWithKeyOf(copy.data(), size, nullptr);
    std::vector<Handle> users, groups;
    bool sound = ReadTables(copy.data(), size, users, groups);
    FreeAll(users);
    FreeAll(groups);
    return sound;
}

// Clears the tables first, so a failed load leaves them empty rather than stale. The second tables
// come first and fail quietly; only a failure of the main ones sets errorMark and shows an error.
void LoadUsersAndGroupsFromStructure(uint8_t unscramble) {
    ClearUserGroupTables();
    UserGroupTables& t = GetUserGroupTables();
    std::vector<Handle> users, groups;
    if (!LoadOne(1, unscramble, users, groups)) {
        FreeAll(users);
        FreeAll(groups);
    }
    t.secondUsers = std::move(users);
    t.secondGroups = std::move(groups);
    t.errorMark = 0;
    // A moved-from vector has no specified content, so both are emptied before they are filled
    // again.
    users.clear();
    groups.clear();
    if (!LoadOne(0, unscramble, users, groups)) {
        FreeAll(users);
        FreeAll(groups);
        t.errorMark = 1;
        ShowErrorText(kUsersErrorText, ResourceManagerError() ? ResourceManagerError() : OSErr(-1));
        return;
    }
    t.users = std::move(users);
    t.groups = std::move(groups);
}

void StoreUsersAndGroups(uint8_t scramble) {
    const UserGroupTables& t = GetUserGroupTables();
    OSErr err = StoreOne(0, Serialise(t.users, t.groups), scramble);
    // The second tables are written only when the main ones succeeded, so err keeps the first
    // failure.
    if (err == noErr) err = StoreOne(1, Serialise(t.secondUsers, t.secondGroups), scramble);
    if (err != noErr) ShowErrorText(kUsersWriteContext, err);
}

void SaveUsersAndGroupsToStructure() {
    StoreUsersAndGroups(1);
    // Storing changes the resources in memory, this writes them to the file, and the flush then
    // pushes the volume's buffers out. In another order the flush would miss the new bytes.
    UpdateResourceFile(StructureResourceRef);
    LastError = TbxFlushVol(nullptr, kToolboxVolume);
}
