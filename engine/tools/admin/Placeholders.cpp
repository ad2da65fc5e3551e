#include "engine/tools/admin/Placeholders.h"
#include "engine/lang/process/ProcessGlobals.h"

#include "platform/toolbox/Memory.h"

#include <map>
#include <algorithm>
#include <cstring>

// Placeholder until the users-and-groups file exists: no key, so the data is left as it is.
void ScrambleWithKeyOf(void*, int32_t, const void*) {}

namespace {
// The users until the users-and-groups file exists: what tests set.
struct TestUsers {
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

UserGroupTables& GetUserGroupTables() {
    static UserGroupTables tables;
    return tables;
}

void ClearUserGroupTables() {
    UserGroupTables& t = GetUserGroupTables();
    for (auto* table : {&t.users, &t.groups, &t.secondUsers, &t.secondGroups}) {
        for (Handle h : *table)
            if (h && TbxIsValidHandle(h)) TbxDisposeHandle(h);
        table->clear();
    }
}

// Placeholder until the password system exists: the record of the main user table.
Handle GetUserRecord(int16_t user) {
    const UserGroupTables& t = GetUserGroupTables();
    if (user < 1 || size_t(user) > t.users.size()) return 0;
    Handle record = t.users[size_t(user - 1)];
    return TbxIsValidHandle(record) ? record : 0;
}

// Placeholder until the password system exists: fills the main user table.
void SetTestUsers(const std::vector<std::string>& recordNames,
                  const std::vector<std::string>& moduleNames) {
    ClearUserGroupTables();
    UserGroupTables& t = GetUserGroupTables();
    for (const std::string& name : recordNames) {
        // 112 bytes as stored, longer when a test gives a longer name.
        Handle record = TbxNewHandleClear(int32_t(std::max<size_t>(112, 5 + name.size())));
        if (record) SetPString(TbxDeref(record) + 4, name);
        t.users.push_back(record);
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
bool IsCurrentUserInGroup(int16_t group) {
    return group == 0 || NoUsersAndGroups || CurrentUserAllRights;
}

// Placeholder until users and groups exist: a user with all rights may.
bool CanUseUserEnvironment() { return NoUsersAndGroups || CurrentUserAllRights; }

// Placeholder until users and groups exist: the number changes, and the
// rights follow it.
void SetCurrentUser(int16_t user) {
    CurrentUserNumber = user;
    CurrentUserAllRights = UserHasAllRights(user);
}

// Placeholder until stored passwords are verifiers: the field's text and the
// typed text compared over all 16 bytes, in time that does not depend on
// where they differ.
bool PasswordMatches(const uint8_t* stored, const uint8_t* typed) {
    uint8_t a[16] = {}, b[16] = {};
    const uint8_t storedLength = stored[0] < 15 ? stored[0] : 15;
    std::memcpy(a, stored, size_t(storedLength) + 1);
    a[0] = storedLength;
    if (typed[0] > 15) return false;
    std::memcpy(b, typed, size_t(typed[0]) + 1);
    uint8_t difference = 0;
    for (int i = 0; i < 16; ++i) difference = uint8_t(difference | (a[i] ^ b[i]));
    return difference == 0;
}

namespace {
std::map<int16_t, Rect> gUserWindowRects;
}

// Placeholder until user records exist: the places kept in memory.
void GetUserMainWindowRect(int16_t user, Rect* rect) {
    auto found = gUserWindowRects.find(user);
    *rect = found == gUserWindowRects.end() ? Rect{} : found->second;
}

// Placeholder until user records exist.
void SetUserMainWindowRect(int16_t user, const Rect& rect) { gUserWindowRects[user] = rect; }

// Placeholder until the alert exists: with no one to read it, nothing shows.
void ShowAccessDeniedAlert() {}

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

// Placeholder until the maintenance tools exist: the layout as they compute it.
void ComputeRecordLayout(Handle definition) {
    if (!definition || TbxGetHandleSize(definition) < 30) return;
    uint8_t* d = reinterpret_cast<uint8_t*>(TbxDeref(definition));
    d[8] = d[9] = 0;
    int16_t fields;
    std::memcpy(&fields, d, 2);
    int32_t offset = 0, previous = 1;
    for (int16_t f = 0; f < fields && 30 + 66 * (f + 1) <= TbxGetHandleSize(definition); ++f) {
        uint8_t* field = d + 30 + 66 * f;
        int32_t size;
        switch (field[32]) {
        case 0: case 6: case 8: size = 2; break;
        case 1: size = 10; break;
        case 4: size = 6; break;
        case 9: case 11: size = 4; break;
        case 25: size = 8; break;
        case 2: case 3: case 30: size = 0; d[8] = 1; break;
        case 7: size = 8; d[9] = 1; break;
        default: size = previous; break;
        }
        std::memcpy(field + 36, &offset, 4);
        offset += size;
        previous = size;
    }
    int16_t dataSize = int16_t(offset);
    std::memcpy(d + 22, &dataSize, 2);
}

// Placeholder until the password module exists: there is none.
int16_t LoadPasswordModule() { return 0; }

// Placeholder until the login dialog exists: no login is asked; no user.
int16_t AskStartupPassword(uint8_t* name, uint8_t) {
    name[0] = 0;
    return 0;
}

// Placeholder until format upgrades exist: an older format cannot be upgraded.
bool UpgradeStructureFormat() { return false; }

// Placeholder until the structure check exists: nothing to report.
int16_t CheckStructureResources() { return 0; }

// Placeholder until the password module loads: none is in use afterwards.
void UnloadPasswordModule() { PasswordModuleActive = 0; }

// Placeholder until the window reference list exists: it lists no window.
Handle FindListedWindowRef(void*) { return 0; }

// Placeholder until the structure tools exist: no subform picture, so the
// area draws its frame.
Handle NoFormObjectHandler(Handle, int16_t) {
    return 0;
}
