// The users-and-groups editor's dialogs: a user ("EditUser"), its new
// password ("EditPass2") and a group ("EditGroup"), with the rule of who
// may edit which record. A password is never shown: the field holds a
// fixed placeholder, and a new one is stored only as its verifier.
#include "engine/tools/admin/UsersEditor.h"

#include "engine/services/Alerts.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/db/Passwords.h"
#include "engine/db/Users.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/DateTimeText.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int16_t kEditorMessages = 1027, kDuplicateNameItem = 13;
constexpr int16_t kBeepTicks = 5;
// With the length byte, 31 characters fill the 32 bytes that UserDialog clears before it stores
// the name.
constexpr int kStartupNameLimit = 31;
// What the password field shows whatever the stored password is.
constexpr uint8_t kPasswordPlaceholder[] = "\010********";

// The designer's side: user 1, and user 0 while it has all rights.
bool DesignerSide() { return CurrentUser == 1 || (CurrentUser == 0 && AllRightsFlag); }

// Only the length byte changes; the characters past it stay in the buffer, so later copies must go
// by text[0].
void CutTo(uint8_t* text, int limit) { text[0] = uint8_t(std::min<int>(text[0], limit)); }

// Tells an untouched placeholder from a new password. A string of stars of any length counts as
// unchanged, while an empty field does not and is stored as a new, empty password.
bool OnlyStars(const uint8_t* text) {
    if (text[0] == 0) return false;
    for (int i = 1; i <= text[0]; ++i)
        if (text[i] != '*') return false;
    return true;
}

// Goes through memcpy because a field inside a record's bytes need not be aligned for a 16-bit
// read.
int16_t Word(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void PutWord(uint8_t* p, int16_t v) { std::memcpy(p, &v, 2); }

// The users of both tables in list order, with their numbers.
struct ListedUser {
    // Length byte first, then the characters, copied out so that the list does not depend on the
    // record staying where it is.
    std::vector<uint8_t> name;
    int16_t number;
};
// The order matters: GroupDialog shows these names as its owner list and turns a chosen position p
// back into entry p - 1.
std::vector<ListedUser> ListedUsers() {
    std::vector<ListedUser> users;
    ForEachLiveUser([&](int16_t number, Handle record) {
        const uint8_t* name = TbxDeref(record) + kUserNameOffset;
        users.push_back({std::vector<uint8_t>(name, name + std::min<int>(name[0], kUserNameLimit) + 1), number});
        return true;
    });
    return users;
}

// Asks for the password twice and, when both entries agree, leaves it in accepted as typed. The
// caller has to use it and then wipe it.
class PasswordDialog : public EngineDialog {
public:
    PasswordDialog() : EngineDialog("EditPass2") {}
    ~PasswordDialog() override { CloseOwnForm(); }
    void WillOpen() override {
        static const uint8_t kEmpty[1] = {0};
        SetDialogText(context, "pass1", kEmpty);
        SetDialogText(context, "pass2", kEmpty);
    }
    int32_t HandleEndObject(int16_t, const uint8_t*, uint8_t cancelled, uint8_t* endOfEntry) override {
        if (!*endOfEntry || cancelled) return 0;
        uint8_t first[256] = {0}, second[256] = {0};
        // A password keeps all its characters.
        GetDialogText(context, "pass1", first);
        GetDialogText(context, "pass2", second);
        // Lengths are compared first, then the bytes, so case counts and "abc" differs from "abcd"
        // at once. Two empty entries agree and give an empty password.
        if (first[0] != second[0] || std::memcmp(first + 1, second + 1, first[0]) != 0) {
            // The two entries differ: the dialog stays.
            TbxSysBeep(kBeepTicks);
            *endOfEntry = 0;
            // The end of entry is held both in the caller's byte and in the form, so both are
            // cleared together.
            context->form.endOfEntry = 0;
            return 0;
        }
        // The copy has to come before the wiping below, which destroys both entries.
        std::memcpy(accepted, first, size_t(first[0]) + 1);
        std::memset(first, 0, sizeof first);
        std::memset(second, 0, sizeof second);
        return 1;
    }
    // Filled only when both entries agree, so it is still empty after a cancelled dialog.
    uint8_t accepted[256] = {0};
};

// Edits one user record: WillOpen copies it into the fields, and HandleEndObject writes the fields
// back on OK. Only the user's number is kept, and the record is looked up again each time.
class UserDialog : public EngineDialog {
public:
    explicit UserDialog(int16_t user) : EngineDialog("EditUser"), user_(user) {}
    ~UserDialog() override { CloseOwnForm(); }
    void WillOpen() override {
        // EditUserDialog has already made sure that this record exists, so the handle is not
        // tested here.
        const uint8_t* r = TbxDeref(GetUserRecord(user_));
        uint8_t text[256] = {0};
        std::memcpy(text, r + kUserNameOffset, size_t(std::min<int>(r[kUserNameOffset], kUserNameLimit)) + 1);
        SetDialogText(context, "UserName", text);
        SetDialogText(context, "Password", kPasswordPlaceholder);
        // The stored length is capped before the copy, so a damaged length byte cannot make it
        // read past the name's 32 bytes.
        std::memcpy(text, r + kUserStartupMethodOffset, size_t(std::min<int>(r[kUserStartupMethodOffset], kStartupNameLimit)) + 1);
        SetDialogText(context, "StartProc", text);
        // The number is turned into a length-prefixed string by hand: 12 becomes the length 2
        // followed by "12".
        const std::string uses = std::to_string(Word(r + kUserUsesOffset));
        text[0] = uint8_t(uses.size());
        std::memcpy(text + 1, uses.data(), uses.size());
        SetDialogText(context, "NbrUse", text);
        // The record keeps day, month and year at offsets 0, 2 and 4, while DateRecord starts with
        // the year, hence the reversed reads.
        const DateRecord last{Word(r + kUserLastUseOffset + 4), Word(r + kUserLastUseOffset + 2),
                              Word(r + kUserLastUseOffset), 0};
        text[0] = 0;
        // A year of 0 or less means no last use is recorded, and the field stays empty.
        if (last.year > 0) DateToText(&last, text, 0);
        SetDialogText(context, "LastUse", text);
        TypedValue groups{};
        FillPasswordModuleUserList(&groups);
        SetDialogValue(context, "ListGroup", &groups, true);
        int32_t group = 0;
        std::memcpy(&group, r + kUserGroupOffset, 4);
        // The entries are set before the selection. Without the password module and with five
        // groups in the first table, group 3 selects position 4 and group -2 selects position 8.
        SetDialogNumber(context, "ListGroup", AccessGroupToListPosition(group));
    }
    // Nothing is written to the record until the name has passed the uniqueness check, so a
    // refused OK leaves it unchanged.
    int32_t HandleEndObject(int16_t, const uint8_t* name, uint8_t cancelled, uint8_t* endOfEntry) override {
        if (!*endOfEntry) {
            // The new password only goes into this dialog's field. It reaches the record if the
            // user dialog itself is accepted, and cancelling that drops it.
            if (NameEquals(name, "bChange")) {
                PasswordDialog change;
                if (change.OpenAndRun()) SetDialogText(context, "Password", change.accepted);
                std::memset(change.accepted, 0, sizeof change.accepted);
            }
            return 0;
        }
        if (cancelled) return 0;
        uint8_t text[256] = {0};
        GetDialogText(context, "UserName", text);
        CutTo(text, kUserNameLimit);
        // The name is cut first so that it is compared as it will be stored. Passing user_ keeps
        // the user's own present name from counting as a duplicate.
        if (!IsUserNameUnique(text, user_)) {
            uint8_t message[256] = {0};
            GetIndexedString(message, kEditorMessages, kDuplicateNameItem);
            ShowAlert(message);
            *endOfEntry = 0;
            context->form.endOfEntry = 0;
            return 0;
        }
        Handle record = GetUserRecord(user_);
        // The handle is dereferenced anew for each store instead of keeping one pointer, because a
        // toolbox block may move between calls.
        std::memcpy(TbxDeref(record) + kUserNameOffset, text, size_t(text[0]) + 1);
        const int32_t group = ListPositionToAccessGroup(int16_t(GetDialogNumber(context, "ListGroup")));
        std::memcpy(TbxDeref(record) + kUserGroupOffset, &group, 4);
        GetDialogText(context, "Password", text);
        if (!OnlyStars(text)) {
            // A new password, whole: only its verifier is kept.
            ScramblePassword(TbxDeref(record) + kUserPasswordOffset, text);
        }
        // The buffer may still hold the typed password, so it is wiped before being reused for the
        // other fields.
        std::memset(text, 0, sizeof text);
        GetDialogText(context, "StartProc", text);
        CutTo(text, kStartupNameLimit);
        // The whole field is cleared first, so a shorter name leaves no tail of a longer one
        // behind.
        std::memset(TbxDeref(record) + kUserStartupMethodOffset, 0, 32);
        std::memcpy(TbxDeref(record) + kUserStartupMethodOffset, text, size_t(text[0]) + 1);
        GetDialogText(context, "NbrUse", text);
        // The characters have no terminating zero, so a string is built from the length byte for
        // atoi. Text that does not begin with a number gives 0.
        PutWord(TbxDeref(record) + kUserUsesOffset,
                int16_t(std::atoi(std::string(reinterpret_cast<char*>(text + 1), text[0]).c_str())));
        GetDialogText(context, "LastUse", text);
        DateRecord date{};
        // An empty field, or text that TextToDate rejects, leaves the stored date as it was.
        if (text[0] && TextToDate(text, &date)) {
            PutWord(TbxDeref(record) + kUserLastUseOffset, date.day);
            PutWord(TbxDeref(record) + kUserLastUseOffset + 2, date.month);
            PutWord(TbxDeref(record) + kUserLastUseOffset + 4, date.year);
        }
        return 1;
    }

private:
    int16_t user_;
};

// Edits one group record, found by its member number. The user list is taken once at construction,
// so the position read on OK refers to the same entries that were shown.
class GroupDialog : public EngineDialog {
public:
    explicit GroupDialog(int16_t member) : EngineDialog("EditGroup"), member_(member), users_(ListedUsers()) {}
    ~GroupDialog() override { CloseOwnForm(); }
    void WillOpen() override {
        const uint8_t* r = TbxDeref(GetGroupRecord(member_));
        uint8_t text[256] = {0};
        std::memcpy(text, r, size_t(std::min<int>(r[0], kUserNameLimit)) + 1);
        SetDialogText(context, "NameGroup", text);
        const std::string count = std::to_string(Word(r + kGroupMemberCountOffset));
        text[0] = uint8_t(count.size());
        std::memcpy(text + 1, count.data(), count.size());
        SetDialogText(context, "NbrUser", text);
        TypedValue owners{};
        NewTextArray(&owners);
        int32_t current = 0;
        for (size_t i = 0; i < users_.size(); ++i) {
            AppendTextElement(&owners, users_[i].name.data());
            // List positions start at 1. When the owner is not among the listed users, current
            // stays 0 and no entry is selected.
            if (users_[i].number == Word(r + kGroupOwnerOffset)) current = int32_t(i) + 1;
        }
        SetDialogValue(context, "ListGroup", &owners, true);
        SetDialogNumber(context, "ListGroup", current);
    }
    int32_t HandleEndObject(int16_t, const uint8_t*, uint8_t cancelled, uint8_t* endOfEntry) override {
        if (!*endOfEntry || cancelled) return 0;
        Handle record = GetGroupRecord(member_);
        uint8_t text[256] = {0};
        GetDialogText(context, "NameGroup", text);
        CutTo(text, kUserNameLimit);
        std::memset(TbxDeref(record), 0, 32);
        std::memcpy(TbxDeref(record), text, size_t(text[0]) + 1);
        const int32_t position = GetDialogNumber(context, "ListGroup");
        // Position 0, with no owner chosen, skips this block, so the old owner and the members
        // stay.
        if (position >= 1 && position <= int32_t(users_.size())) {
            const int16_t owner = users_[size_t(position - 1)].number;
            PutWord(TbxDeref(record) + kGroupOwnerOffset, owner);
            // The owner is always one of the members.
            const int16_t count = Word(TbxDeref(record) + kGroupMemberCountOffset);
            bool listed = false;
            for (int16_t k = 0; k < count && !listed; ++k)
                listed = Word(TbxDeref(record) + kGroupMembersOffset + 2 * k) == owner;
            if (!listed) {
                // The block grows by one 2-byte entry: with three members it must reach
                // kGroupMembersOffset + 8 bytes.
                TbxSetHandleSize(record, kGroupMembersOffset + 2 * (count + 1));
                // Entry and count are written only after the block has really grown, so the count
                // never claims a member that has no room.
                if (TbxMemError() == noErr) {
                    PutWord(TbxDeref(record) + kGroupMembersOffset + 2 * count, owner);
                    PutWord(TbxDeref(record) + kGroupMemberCountOffset, int16_t(count + 1));
                }
            }
        }
        return 1;
    }

private:
    int16_t member_;
    std::vector<ListedUser> users_;
};

} // namespace

// With CurrentUser 4 and no all rights, users 4 and -11 may be edited but user 3 may not. The
// designer's side in turn is refused -11.
bool MayEditUser(int16_t user) {
    if (DesignerSide()) return user >= 1;
    // The administrator's side: the second table, and its own record.
    return user <= -11 || (user >= 1 && user == CurrentUser);
}

// Group 0 is refused on both sides.
bool MayEditGroup(int32_t group) { return DesignerSide() ? group >= 1 : group <= -1; }

// False covers both a refusal, which beeps, and a dialog that was cancelled.
bool EditUserDialog(int16_t user) {
    if (!GetUserRecord(user) || !MayEditUser(user)) {
        TbxSysBeep(kBeepTicks);
        return false;
    }
    UserDialog dialog(user);
    return dialog.OpenAndRun() != 0;
}

bool EditGroupDialog(int32_t group) {
    // Turns the access-group number into the member number used for record lookup: group 3 becomes
    // 15003 and group -2 becomes -15002.
    const auto member = int16_t(group >= 1 ? kGroupMemberBase + group : -kGroupMemberBase + group);
    if (group == 0 || !GetGroupRecord(member) || !MayEditGroup(group)) {
        TbxSysBeep(kBeepTicks);
        return false;
    }
    GroupDialog dialog(member);
    return dialog.OpenAndRun() != 0;
}
