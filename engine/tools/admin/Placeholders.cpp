#include "engine/tools/admin/Placeholders.h"

#include "platform/toolbox/Memory.h"

#include <cstring>

// Placeholder until the users-and-groups file exists: no key, so the data is left as it is.
void ScrambleWithKeyOf(void*, int32_t, const void*) {}

namespace {
// The users until the users-and-groups file exists: what tests set.
struct TestUsers {
    std::vector<Handle> records;
    std::vector<std::string> moduleNames;
} testUsers;

void SetPString(uint8_t* out, const std::string& text) {
    size_t n = text.size() < 255 ? text.size() : 255;
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text.data(), n);
}
} // namespace

// Placeholder until the users-and-groups file exists: no current user.
int16_t CurrentUserNumber = 0;
// Placeholder until the password module can be loaded: none.
uint8_t PasswordModuleActive = 0;

// Placeholder until the password module can be loaded: the user number itself.
int16_t UserNumberToListPosition(int16_t user) {
    return user;
}

// Placeholder until the password module can be loaded: the names tests set.
void GetModuleUserInfo(int16_t position, uint8_t* name, int32_t* value) {
    *value = 0;
    name[0] = 0;
    if (position >= 1 && size_t(position) <= testUsers.moduleNames.size())
        SetPString(name, testUsers.moduleNames[size_t(position - 1)]);
}

// Placeholder until the users-and-groups file exists: the records tests set.
Handle GetUserRecord(int16_t user) {
    if (user < 1 || size_t(user) > testUsers.records.size()) return 0;
    Handle record = testUsers.records[size_t(user - 1)];
    return TbxIsValidHandle(record) ? record : 0;
}

// Placeholder until the users-and-groups file exists.
void SetTestUsers(const std::vector<std::string>& recordNames,
                  const std::vector<std::string>& moduleNames) {
    for (Handle record : testUsers.records)
        if (TbxIsValidHandle(record)) TbxDisposeHandle(record);
    testUsers = TestUsers();
    for (const std::string& name : recordNames) {
        Handle record = TbxNewHandleClear(4 + 256);
        if (record) SetPString(TbxDeref(record) + 4, name);
        testUsers.records.push_back(record);
    }
    testUsers.moduleNames = moduleNames;
    CurrentUserNumber = 0;
    PasswordModuleActive = 0;
}

// --- The current user, as a language process carries it ---

// Placeholders until users and groups are loaded: no groups, no system, all rights.
void* CurrentUserGroups[2] = {nullptr, nullptr};
uint8_t NoUsersAndGroups = 1;
uint8_t CurrentUserAllRights = 1;

// Placeholder until users and groups are loaded: every user is in every group
// while there is no users-and-groups system; otherwise only a user with all rights.
bool IsCurrentUserInGroup(int16_t) {
    return NoUsersAndGroups || CurrentUserAllRights;
}

// --- Maintenance ---

namespace {
std::vector<DamagedRecordEntry> gDamagedRecords;
std::vector<int16_t> gDamagedIndexes;
} // namespace

// Placeholder until users and groups exist: everyone may.
bool CanUseDesignTools() { return true; }

// Placeholder until the maintenance tools exist: a list tests read.
void AddDamagedRecord(int16_t table, int32_t record) {
    if (record >= 18000000) return;
    for (const DamagedRecordEntry& d : gDamagedRecords)
        if (d.table == table && d.record == record) return;
    gDamagedRecords.push_back({table, record});
}

// Placeholder until the maintenance tools exist: a list tests read.
void AddDamagedIndex(int16_t index) { gDamagedIndexes.push_back(index); }

const std::vector<DamagedRecordEntry>& DamagedRecordList() { return gDamagedRecords; }
const std::vector<int16_t>& DamagedIndexList() { return gDamagedIndexes; }

void ClearDamagedRecords() { gDamagedRecords.clear(); }

void ClearDamagedLists() {
    gDamagedRecords.clear();
    gDamagedIndexes.clear();
}
