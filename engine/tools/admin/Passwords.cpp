/*
 * Decides who is logged in when a database opens, and makes and checks the stored form of
 * passwords. RunOpenPasswordStep picks a path (module, damaged tables, passwords off, log-in) and
 * AskStartupPassword runs the log-in, through the module or one of two dialogs whose answers go
 * through CheckUserPassword and PasswordMatches. The outcome is left in shared globals:
 * CurrentUser, AllRightsFlag and CurrentPassword. The last is set here to an empty string or a
 * marker, not to the typed text, and LoginWasCancelled reads the marker back, so it must be
 * cleared before a new attempt.
 */
#include "engine/db/Passwords.h"

#include "engine/services/EngineMenus.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/core/Processes.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Users.h"
#include "engine/util/Drawing.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/win32/Profile.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

// Key A reads the older password form; key B is the users-and-groups key.
// Both are fixed constants of the stored format, not secrets.
const uint8_t kPasswordKeyA[12] = {11, 0x5A, 0x13, 0xC7, 0x2E, 0x91, 0x48, 0xB6, 0x0D, 0xE3, 0x7F, 0x24};
const uint8_t kUsersKeyB[11] = {10, 0x3C, 0xA5, 0x61, 0xD8, 0x17, 0x9E, 0x42, 0xF0, 0x6B, 0x85};

uint8_t CurrentPassword[kPasswordFieldSize] = {0};
// Both markers start with a character no keyboard types.
const uint8_t kCancelledLoginMarker[9] = {8, 0x01, 'c', 'a', 'n', 'c', 'e', 'l', 'd'};
// Set when the password system is off, so that this case differs from an empty password and from a
// cancelled log-in.
const uint8_t kNoPasswordMarker[9] = {8, 0x01, 'n', 'o', 'p', 'a', 's', 's', 'w'};
int32_t DefaultLoginUser = 0;

namespace {

// A verifier takes 16 bytes: the mark, the work factor, 4 bytes of salt at 2 and 10 bytes of
// digest at 6. Changing either size breaks the verifiers already stored.
constexpr int32_t kSaltSize = 4;
constexpr int32_t kDigestSize = 10;
constexpr int16_t kDefaultWorkFactor = 7;
constexpr int32_t kPropertiesNoUserList = 7;
constexpr int32_t kPropertiesSortUsers = 70;
constexpr OSErr kCancelledOpen = 3;

int16_t gWorkFactor = -1;

// Each step of the work factor doubles the iterations: 0 gives 1000 and the default 7 gives
// 128000. The caller must keep the factor within kMaximumWorkFactor, since a large one would
// overflow the shift. On false the key is not to be used.
bool DeriveKey(const uint8_t* password, const uint8_t* salt, int16_t factor, uint8_t* key) {
    const int iterations = 1000 << factor;
    return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password + 1), password[0], salt, kSaltSize, iterations,
                             EVP_sha256(), kDigestSize, key) == 1;
}

// The typed text cut to the characters the older form keeps.
void CutToOlderForm(const uint8_t* typed, uint8_t* out) {
    // The cut text goes into 16-byte buffers, length byte included, so kPasswordLimit must not
    // exceed 15.
    out[0] = std::min<uint8_t>(typed[0], kPasswordLimit);
    std::memcpy(out + 1, typed + 1, out[0]);
}

void SetCurrentPassword(const uint8_t* value) {
    std::memset(CurrentPassword, 0, sizeof CurrentPassword);
    if (value) std::memcpy(CurrentPassword, value, size_t(value[0]) + 1);
}

} // namespace

// XOR with the key repeated, so a second call with the same key restores the data. With a 10-byte
// key, data byte 9 takes the last key byte and data byte 10 the first again. Key bytes past 15 are
// ignored, and a null pointer or an empty key leaves the data as it was.
void ScrambleWithKey(void* data, int32_t length, const uint8_t* key) {
    if (!data || !key) return;
    uint8_t k[16] = {0};
    const int n = std::min<int>(key[0], 15);
    if (n == 0) return;
    std::memcpy(k + 1, key + 1, size_t(n));
    const int16_t count = int16_t(length & 0xFFFF);
    uint8_t* d = static_cast<uint8_t*>(data);
    for (int32_t i = 0; i < count; ++i) d[i] ^= k[i % n + 1];
}

void ScrambleWithKeyOf(void* data, int32_t length, const void* keyRecord) {
    ScrambleWithKey(data, length, keyRecord ? static_cast<const uint8_t*>(keyRecord) : kUsersKeyB);
}

// Read from QZ.INI once and kept; a negative gWorkFactor means that it is still to be read. The
// clamp keeps it at 0 or above, so a value given to SetPasswordWorkFactor is not replaced by the
// file's.
int16_t PasswordWorkFactor() {
    if (gWorkFactor < 0) {
        auto read = int32_t(win32::GetPrivateProfileIntA("QZ", "PasswordWorkFactor", kDefaultWorkFactor, "QZ.INI"));
        gWorkFactor = int16_t(std::clamp<int32_t>(read, 0, kMaximumWorkFactor));
    }
    return gWorkFactor;
}

void SetPasswordWorkFactor(int16_t factor) { gWorkFactor = std::clamp<int16_t>(factor, 0, kMaximumWorkFactor); }

// An empty password becomes a field of zeros, which PasswordMatches accepts only for empty typed
// text. The random salt gives the same password a different field on each call, so two fields
// cannot be compared with each other. The destination is overwritten even when the answer is
// false.
bool ScramblePassword(uint8_t* destination, const uint8_t* password) {
    uint8_t field[kPasswordFieldSize] = {0};
    bool made = true;
    if (password[0] > 0) {
        const int16_t factor = PasswordWorkFactor();
        field[0] = kVerifierMark;
        field[1] = uint8_t(factor);
        made = RAND_bytes(field + 2, kSaltSize) == 1 && DeriveKey(password, field + 2, factor, field + 6);
        if (!made) {
            // A verifier nothing matches: its work factor is past the cap.
            std::memset(field, 0, sizeof field);
            field[0] = kVerifierMark;
            field[1] = 0xFF;
        }
    }
    std::memcpy(destination, field, sizeof field);
    return made;
}

// kVerifierMark must lie outside this range, or CheckUserPassword would take a verifier for the
// older form and rewrite it at each log-in.
bool IsOlderPasswordForm(const uint8_t* stored) { return stored[0] >= 1 && stored[0] <= kPasswordLimit; }

// The first stored byte picks the form: 0 for no password, kVerifierMark for a verifier, 1 to
// kPasswordLimit for the older scrambled text. A verifier is checked against all of the typed
// text, the older form against the cut text only, so characters past the limit make no difference
// there. Any other first byte matches nothing.
bool PasswordMatches(const uint8_t* stored, const uint8_t* typed) {
    uint8_t cut[16];
    CutToOlderForm(typed, cut);
    bool match = false;
    if (stored[0] == 0) {
        match = typed[0] == 0;
    } else if (stored[0] == kVerifierMark) {
        uint8_t key[kDigestSize];
        // The factor comes from the stored bytes, so it is checked before DeriveKey shifts by it.
        if (stored[1] <= kMaximumWorkFactor && typed[0] > 0 && DeriveKey(typed, stored + 2, stored[1], key))
            match = CRYPTO_memcmp(key, stored + 6, kDigestSize) == 0;
        // A plain memset could be dropped by the optimizer, because the buffer is not read again.
        OPENSSL_cleanse(key, sizeof key);
    } else if (IsOlderPasswordForm(stored)) {
        uint8_t scrambled[16] = {0};
        std::memcpy(scrambled, cut, size_t(cut[0]) + 1);
        ScrambleWithKey(scrambled + 1, cut[0], kPasswordKeyA);
        // The length is stored in the clear; the characters are compared
        // whole, whatever the first difference.
        match = scrambled[0] == stored[0] && CRYPTO_memcmp(scrambled + 1, stored + 1, stored[0]) == 0;
        OPENSSL_cleanse(scrambled, sizeof scrambled);
    }
    OPENSSL_cleanse(cut, sizeof cut);
    return match;
}

bool LoginWasCancelled() {
    return std::memcmp(CurrentPassword, kCancelledLoginMarker, sizeof kCancelledLoginMarker) == 0;
}

// --- The log-in ---

namespace {

// The first live user (user table first) whose name the typed one matches
// with the wildcard; 0 when none.
int16_t FindUserByTypedName(const uint8_t* typed) {
    int16_t found = 0;
    ForEachLiveUser([&](int16_t user, Handle record) {
        uint8_t stored[32];
        CopyPString(TbxDeref(record) + kUserNameOffset, stored, sizeof stored);
        // The wildcard is the typed name's.
        if (ComparePStringsWildcard(stored, typed) == 0) found = user;
        // Answering false ends the walk, so a later user whose name also matches is not reached.
        return found == 0;
    });
    return found;
}

// The stored password of a user checked; an older form that matches is
// rewritten as a verifier, and the users are stored when the structure can
// be written.
bool CheckUserPassword(int16_t user, const uint8_t* typed) {
    Handle record = GetUserRecord(user);
    if (!record) return false;
    uint8_t stored[kPasswordFieldSize];
    std::memcpy(stored, TbxDeref(record) + kUserPasswordOffset, sizeof stored);
    if (!PasswordMatches(stored, typed)) return false;
    // The rewrite needs the plain text, which is at hand only while a log-in is checked. It takes
    // all of the typed text, so from then on characters past the older limit count too. If the
    // derivation fails or the file cannot be written, the older form stays and the log-in still
    // succeeds.
    if (IsOlderPasswordForm(stored) && StructureResourceRef && IsResourceFileWritable(StructureResourceRef)) {
        uint8_t fresh[kPasswordFieldSize];
        if (ScramblePassword(fresh, typed) && (record = GetUserRecord(user))) {
            std::memcpy(TbxDeref(record) + kUserPasswordOffset, fresh, sizeof fresh);
            StoreUsersAndGroups(1);
            UpdateResourceFile(StructureResourceRef);
        }
    }
    return true;
}

uint8_t PropertiesByte(int32_t offset) {
    Handle p = gStructure.properties;
    return p && TbxGetHandleSize(p) > offset ? TbxDeref(p)[offset] : 0;
}

bool Aborting() {
    const ProcessRecord* p = CurrentProcessRecord();
    return p && p->abort;
}

// The password as typed, all of it (out holds 256 bytes).
void ReadTypedPassword(DialogContext* dialog, uint8_t* out) {
    std::memset(out, 0, 256);
    GetDialogText(dialog, "password", out);
}

// "PassBootNoList": a name and a password; the user found by name. The
// answer is the user logged in, or `cancelled` set.
int16_t RunNameDialog(DialogContext* dialog, const uint8_t* presetName, bool* cancelled) {
    static const uint8_t kEmpty[1] = {0};
    BeginDialogUpdate(dialog);
    SetDialogText(dialog, "password", kEmpty);
    SetDialogText(dialog, "username", presetName ? presetName : kEmpty);
    if (presetName) SetDialogObjectEnterable(dialog, "username", 0);
    EndDialogUpdate(dialog);
    for (;;) {
        uint8_t ending[32] = {0}, wasCancelled = 0;
        int16_t ended = RunDialogModal(dialog, ending, &wasCancelled);
        // An abort counts as a cancel even when the dialog has not ended; without this test the
        // loop would go on, since only a cancel or an accepted password leaves it.
        if (Aborting() || (ended && wasCancelled)) {
            *cancelled = true;
            return 0;
        }
        if (!ended) continue;
        uint8_t typedName[256] = {0}, name[32];
        GetDialogText(dialog, "username", typedName);
        CopyPString(typedName, name, kUserNameLimit + 1);
        uint8_t password[256];
        ReadTypedPassword(dialog, password);
        const int16_t user = FindUserByTypedName(name);
        const bool accepted = user != 0 && CheckUserPassword(user, password);
        OPENSSL_cleanse(password, sizeof password);
        if (accepted) return user;
        TbxSysBeep(1);
        dialog->form.currentObjectName[0] = 0;
    }
}

// "PassBootList": the users listed, one chosen, its password typed.
int16_t RunListDialog(DialogContext* dialog, bool* cancelled) {
    static const uint8_t kEmpty[1] = {0};
    HierList list{};
    BeginDialogUpdate(dialog);
    SetDialogText(dialog, "password", kEmpty);
    FillStartupUserList(dialog, &list);
    EndDialogUpdate(dialog);
    int16_t candidate = 0;
    for (;;) {
        uint8_t ending[32] = {0}, wasCancelled = 0;
        // Unlike RunNameDialog, this loop does not skip a round in which the dialog has not ended:
        // the chosen user's password is checked then too, with a beep on failure, but success only
        // leaves the loop once the dialog has ended.
        const bool ended = RunDialogModal(dialog, ending, &wasCancelled) != 0 || Aborting();
        if (ended && (wasCancelled || Aborting())) {
            *cancelled = true;
            // The list must still be disposed of, so this does not return. The candidate may hold
            // an earlier selection; the caller goes by the cancelled flag.
            break;
        }
        uint8_t password[256];
        ReadTypedPassword(dialog, password);
        int16_t number = 0;
        if (!GetDialogListSelection(dialog, "listpass", nullptr, &number, nullptr)) number = 0;
        candidate = number;
        if (candidate != 0) {
            const bool accepted = CheckUserPassword(candidate, password);
            OPENSSL_cleanse(password, sizeof password);
            if (accepted && ended) break;
            if (!accepted) TbxSysBeep(1);
        } else {
            OPENSSL_cleanse(password, sizeof password);
            SetCurrentPassword(kEmpty);
            if (ended) break;
        }
        dialog->form.currentObjectName[0] = 0;
    }
    DisposeHierList(&list);
    return candidate;
}

} // namespace

// Each item carries its user number, which RunListDialog gets back from the selection, so sorting
// does not disturb the link between row and user. The caller disposes of the list.
void FillStartupUserList(DialogContext* dialog, HierList* list) {
    InitHierList(list, 0, kUserNameLimit + 1);
    ForEachLiveUser([&](int16_t user, Handle record) {
        uint8_t name[32];
        CopyPString(TbxDeref(record) + kUserNameOffset, name, sizeof name);
        AppendHierListItem(list, name, user, 0, 0, nullptr, 1, 1, 0, &list->firstItem, &list->lastItem);
        return true;
    });
    if (PropertiesByte(kPropertiesSortUsers)) SortHierList(list, true);
    SetDialogNumber(dialog, "listpass", HierListRef(list));
}

void AskStartupPassword(uint8_t allowDefault) {
    static const uint8_t kEmpty[1] = {0};
    Handle editMenu = TbxGetMenuHandle(kEngineEditMenuId);
    if (editMenu) DisableMenuEntry(editMenu, 0);
    TbxDrawMenuBar();
    // Both ways out of this function must call it, or the Edit menu would stay disabled.
    auto finish = [&] {
        if (editMenu) EnableMenuEntry(editMenu, 0);
        TbxDrawMenuBar();
        TbxEndModalLoop();
    };
    // The module's refusal leaves CurrentUser as it was and is reported as a cancelled log-in.
    if (PasswordModuleActive) {
        PasswordModuleCall call{};
        call.selector = 3;
        if (CallPasswordModule(&call) == 0) {
            CurrentUser = call.value;
            SetCurrentPassword(kEmpty);
        } else {
            SetCurrentPassword(kCancelledLoginMarker);
        }
        finish();
        return;
    }
    const int16_t previous = CurrentUser;
    int16_t candidate = previous;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    ReleaseCurrentMembership();
    SetCurrentPassword(kEmpty);

    bool dialogNeeded = true;
    const uint8_t* presetName = nullptr;
    uint8_t defaultName[32] = {0};
    // Holding Shift, or an allowDefault other than 1, brings the full log-in even when a default
    // user is set. A default user whose password field starts with 0 is taken without a dialog;
    // one with a password gets the name dialog with the name fixed.
    if (!ShiftKeyDown() && allowDefault == 1 && DefaultLoginUser != 0) {
        candidate = int16_t(DefaultLoginUser);
        Handle record = GetUserRecord(candidate);
        if (!record || TbxDeref(record)[kUserPasswordOffset] == 0) {
            dialogNeeded = false;
        } else {
            CopyPString(TbxDeref(record) + kUserNameOffset, defaultName, sizeof defaultName);
            presetName = defaultName;
        }
    }
    bool cancelled = false;
    if (dialogNeeded) {
        const bool nameOnly = PropertiesByte(kPropertiesNoUserList) != 0 || presetName;
        const Rect standard{};
        DialogContext* dialog = OpenDialogForm(nameOnly ? "PassBootNoList" : "PassBootList", &standard, 1, 5, 0,
                                               nullptr, 0);
        if (!dialog) {
            cancelled = true;
        } else {
            int16_t user = nameOnly ? RunNameDialog(dialog, presetName, &cancelled) : RunListDialog(dialog, &cancelled);
            // Nothing typed stays in the dialog's variables once it closes.
            SetDialogText(dialog, "password", kEmpty);
            CloseDialogForm(dialog);
            candidate = user;
        }
    }
    if (cancelled) {
        SetCurrentPassword(kCancelledLoginMarker);
        CurrentUser = previous;
    } else {
        CurrentUser = candidate;
    }
    AllRightsFlag = ComputeAllRightsFlag(CurrentUser);
    if (!cancelled && CurrentUser != 0) NoteUserLogIn(CurrentUser);
    if (!cancelled && CurrentUser == 0) SetCurrentPassword(kEmpty);
    // After a cancel too: the user kept keeps the groups it had.
    ComputeMembership();
    if (port) TbxSetPort(port);
    finish();
}

// The branches stand in order of precedence: an active module decides even when the tables are
// damaged, and damage is caught before the tables are asked whether passwords are on.
// DefaultLoginUser must be read before AskStartupPassword, which uses it.
int16_t RunOpenPasswordStep() {
    static const uint8_t kEmpty[1] = {0};
    DefaultLoginUser = ReadLongResource(MakeFourCharCode("dusr"), -1, 0);
    UserEnvironmentGroup = ReadLongResource(MakeFourCharCode("umod"), -1, 0);
    Handle box = GetResource(MakeFourCharCode("BBOX"), 0, 0);
    DesignToolsForDesignerOnly = box && TbxGetHandleSize(box) > 6 ? TbxDeref(box)[6] : 0;
    const UserGroupTables& t = GetUserGroupTables();
    // Removes a marker left by an earlier open, which could otherwise be reported as this open's
    // cancel.
    SetCurrentPassword(kEmpty);
    if (PasswordModuleActive) {
        AskStartupPassword(1);
    } else if (t.errorMark) {
        // Damaged users: nobody is logged in and nobody has rights until the
        // structure is repaired.
        SetCurrentUser(0);
    } else if (!PasswordSystemIsOn()) {
        // Every right, no log-in noted: the structure stays as it was.
        AllRightsFlag = 1;
        SetCurrentPassword(kNoPasswordMarker);
    } else {
        // On a cancel AskStartupPassword puts back the user it found, so this makes a cancelled
        // open end with user 0.
        CurrentUser = 0;
        AskStartupPassword(1);
        if (!LoginWasCancelled() && StructureResourceRef && IsResourceFileWritable(StructureResourceRef))
            StoreUsersAndGroups(1);
    }
    return LoginWasCancelled() ? kCancelledOpen : 0;
}
