// A conversion of the structure's users and groups: groups named as members
// by a negative number -n are renumbered 15000 + n, the numbering in which
// groups are members.
#include "engine/forms/dialogs/Dialogs.h"

#include "engine/db/UsersAndGroups.h"
#include "engine/db/Users.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

int16_t LastRenumberedGroup = 0;

void RenumberGroupMembers() {
    LoadUsersAndGroupsFromStructure(1);
    for (Handle group : GetUserGroupTables().groups) {
        if (!group) continue;
        const int32_t members = (TbxGetHandleSize(group) - kGroupRecordSize) / 2;
        for (int32_t m = 0; m < members; ++m) {
            uint8_t* at = TbxDeref(group) + kGroupRecordSize + 2 * m;
            int16_t number = 0;
            std::memcpy(&number, at, 2);
            if (number >= 0) continue;
            LastRenumberedGroup = number;
            number = int16_t(15000 - number);
            std::memcpy(at, &number, 2);
        }
    }
    SaveUsersAndGroupsToStructure();
}
