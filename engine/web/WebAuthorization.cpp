// Basic authorization and web users: the credentials of a request, the user
// a context or a contextless request runs as, the application's
// authentication method, borrowing a web process's user, and the methods a
// URL names.
#include <cstdio>
#include <cstring>

#include "engine/db/Structure.h"
#include "engine/forms/model/SharedMethodCode.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/MethodTables.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Passwords.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/TextComparison.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebPages.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/toolbox/Memory.h"

namespace {

// At six bits a character, 254 characters decode to at most 190 bytes, so a decoding buffer of
// this many bytes cannot overflow and both halves fit a length-prefixed string.
constexpr int kMaxBase64Characters = 254;
// The items of the web server's string list that name the web methods.
constexpr int16_t kConnectionMethodItem = 3;
constexpr int16_t kAuthenticationMethodItem = 4;
// After the authentication method has run, neither this error nor kAbortedMethod sets the
// process's abort flag; every other nonzero LastError does, and that turns the request away.
constexpr int16_t kCompiledMethodError = 2000;
constexpr int32_t kAbortedMethod = -1000;

// Gives the six-bit value of a Base64 character, such as 26 for 'a' and 52 for '0'. Anything else
// gives -1, including the padding '=', which is how the decoder finds the end of the credentials.
int8_t Base64Value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return int8_t(c - 'A');
    if (c >= 'a' && c <= 'z') return int8_t(c - 'a' + 26);
    if (c >= '0' && c <= '9') return int8_t(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Names compare exactly, without regard to case (and with no wildcard).
bool SameUserName(const uint8_t* a, const uint8_t* b) {
    if (a[0] != b[0]) return false;
    for (int i = 1; i <= a[0]; ++i)
        if (UpperCaseChar(a[i]) != UpperCaseChar(b[i])) return false;
    return true;
}

// A user record's name and password field, when it is a live user.
const uint8_t* LiveUserRecord(Handle record) {
    // The size check guarantees that the 16 password bytes callers copy lie inside the record. The
    // pointer returned leads into the handle's own data, so use it before anything can move or
    // free that handle.
    if (!record || !TbxIsValidHandle(record) || TbxGetHandleSize(record) < kUserPasswordOffset + 16) return nullptr;
    const auto* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(record));
    int32_t mark = 0;
    std::memcpy(&mark, bytes, 4);
    return int16_t(mark & 0xFFFF) == kDeletedUserMark ? nullptr : bytes;
}

// The user of that name among users 1, 2, ... then -11, -12, ...; 0 none.
int16_t FindUserByName(const uint8_t* name, Handle* record) {
    // Deleted or malformed records are skipped but still take up a number, so a user's number
    // depends only on its place in its list. The first live match wins, and *record is written
    // only then.
    const UserGroupTables& tables = GetUserGroupTables();
    const std::vector<Handle>* lists[2] = {&tables.users, &tables.secondUsers};
    for (int list = 0; list < 2; ++list) {
        for (size_t i = 0; i < lists[list]->size(); ++i) {
            const uint8_t* user = LiveUserRecord((*lists[list])[i]);
            if (!user) continue;
            uint8_t stored[32];
            std::memcpy(stored, user + kUserNameOffset, 32);
            // The length byte is capped in the copy because SameUserName reads as many characters
            // as it says, and the copy holds only 31 after it.
            if (stored[0] > 31) stored[0] = 31;
            if (!SameUserName(stored, name)) continue;
            *record = (*lists[list])[i];
            // Index 0 of the first list is user 1. Index 2 of the second list gives -11 - 2 = -13.
            return list == 0 ? int16_t(i + 1) : int16_t(-11 - int16_t(i));
        }
    }
    return 0;
}

// User 1 has a password of its own.
bool FirstUserHasPassword() {
    const UserGroupTables& tables = GetUserGroupTables();
    const uint8_t* user = tables.users.empty() ? nullptr : LiveUserRecord(tables.users[0]);
    return user && user[kUserPasswordOffset] != 0;
}

bool UsersExist() { return !GetUserGroupTables().users.empty(); }

// Looks up a method whose name is itself a string resource, so the name is not fixed in the code.
// The result is a position counted from 1; an empty name or no method directory gives 0, and
// callers take anything not above 0 as no method.
int16_t MethodNamedBy(int16_t item) {
    uint8_t name[256];
    GetIndexedString(name, 401, item);
    if (!name[0] || !gStructure.methodDirectory) return 0;
    return FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), name);
}

// Replaces a value with a text: the old contents are released first, then a two-byte length and
// the handle of a fresh copy are stored. The payload is written with memcpy because the handle
// sits at offset 2, where it need not be aligned. With a length of 0, bytes may be null.
void SetText(TypedValue* value, const uint8_t* bytes, int32_t length) {
    DisposeValue(value);
    std::memset(value, 0, sizeof *value);
    value->type = kTextValue;
    Handle text = TbxNewHandle(length > 0 ? length : 0);
    if (text && length > 0) std::memcpy(TbxDeref(text), bytes, size_t(length));
    const int16_t shortLength = int16_t(length);
    std::memcpy(value->payload, &shortLength, 2);
    std::memcpy(value->payload + 2, &text, sizeof text);
}

}  // namespace

// Splits the decoded credentials at the first colon, so a password may contain colons but a name
// may not. Both outputs are emptied first and stay empty when the header is missing, is not basic,
// has no colon or is too long; callers therefore see such a request as one without credentials.
void CheckBasicAuthorization(Handle header, uint8_t* name, uint8_t* password) {
    name[0] = 0;
    password[0] = 0;
    Handle field = GetHeaderField(header, reinterpret_cast<const uint8_t*>("\x0D" "Authorization"));
    if (!field) return;
    const int32_t at = FindTextInHandle("basic", field);
    if (at < 0) {
        TbxDisposeHandle(field);
        return;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(field));
    const int32_t length = TbxGetHandleSize(field);
    // Skips the five letters of "basic", then the blanks before the encoded part.
    int32_t i = at + 5;
    while (i < length && (bytes[i] == ' ' || bytes[i] == '\t')) ++i;
    // At most 254 characters of the alphabet; any other character ends them.
    uint8_t decoded[kMaxBase64Characters];
    int32_t count = 0, decodedLength = 0;
    uint32_t bits = 0;
    int bitCount = 0;
    for (; i < length && count < kMaxBase64Characters; ++i, ++count) {
        const int8_t value = Base64Value(bytes[i]);
        if (value < 0) break;
        // Bits gather at the low end and a byte is taken whenever eight are there. For "dTpw" the
        // values are 29, 19, 41 and 48: after the second, 12 bits are held, the top eight give
        // 0x75 'u' and four remain; the next two characters give ':' and 'p'. Bits already used
        // are never cleared, but the cast to uint8_t drops them.
        bits = (bits << 6) | uint32_t(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            decoded[decodedLength++] = uint8_t(bits >> bitCount);
        }
    }
    // Credentials longer than the characters taken would come out cut: the
    // header is of no use then, rather than naming another password.
    const bool cut = count == kMaxBase64Characters && i < length && Base64Value(bytes[i]) >= 0;
    TbxDisposeHandle(field);
    if (cut) {
        // The decoded bytes hold the password in the clear, so each way out from here on wipes
        // them first.
        std::memset(decoded, 0, sizeof decoded);
        return;
    }
    int32_t colon = 0;
    while (colon < decodedLength && decoded[colon] != ':') ++colon;
    if (colon >= decodedLength) {
        std::memset(decoded, 0, sizeof decoded);
        return;
    }
    CopyBytesToPString(decoded, colon, name);
    CopyBytesToPString(decoded + colon + 1, decodedLength - colon - 1, password);
    std::memset(decoded, 0, sizeof decoded);
}

// Tells whether a request may use a context that is bound to credentials; an unbound context takes
// any. Unlike the user lookup, this compares the name with regard to case.
bool WebCredentialsMatch(const WebRequestState& context, const uint8_t* name, const uint8_t* password) {
    if (!context.CredentialsBound) return true;
    // Both fields in all their bytes, so that the time does not tell where
    // they differ.
    uint8_t difference = 0;
    // Both arrays start zeroed because the loops compare the full field size, including what lies
    // behind the text. The context's stored fields must be zero-filled behind their text too, or
    // equal credentials would not match.
    uint8_t a[kWebCredentialSize] = {}, b[kWebPasswordSize] = {};
    // A name is cut to 31 characters here, and its length byte is corrected to match on the next
    // line.
    std::memcpy(a, name, size_t(name[0] > 31 ? 31 : name[0]) + 1);
    a[0] = a[0] > 31 ? 31 : a[0];
    for (int i = 0; i < kWebCredentialSize; ++i) difference = uint8_t(difference | (a[i] ^ context.UserName[i]));
    // The password whole: a context bound to a password serves no request
    // that gives only its beginning.
    std::memcpy(b, password, size_t(password[0]) + 1);
    for (int i = 0; i < kWebPasswordSize; ++i) difference = uint8_t(difference | (b[i] ^ context.Password[i]));
    std::memset(b, 0, sizeof b);
    return difference == 0;
}

int16_t WebConnectionMethod() { return MethodNamedBy(kConnectionMethodItem); }
int16_t WebAuthenticationMethod() { return MethodNamedBy(kAuthenticationMethodItem); }

// Runs a project method by its position, counted from 1. In parameters, slot 0 receives the result
// and the arguments start at slot 1, so the handle needs count + 1 slots. A position out of range
// returns quietly and leaves the slots as the caller set them.
void RunWebProjectMethod(int16_t position, int16_t count, Handle parameters) {
    if (position < 1 || position > gStructure.methodCount || !gStructure.methodDirectory) return;
    int16_t resource = 0;
    std::memcpy(&resource, TbxDeref(gStructure.methodDirectory) + kMethodEntrySize * (position - 1) + kMethodResourceOffset,
                2);
    // The shared pointer is held until the function ends, so the code stays loaded while the
    // method runs.
    std::shared_ptr<const SharedMethodCode> code = LoadSharedMethodCode(resource);
    ProcessRecord* p = CurrentProcessRecord();
    void* object = p ? p->currentObjectReference : nullptr;
    // The method starts with no current object; the caller's is put back afterwards. The process
    // record is asked for again after the call instead of reusing the earlier pointer.
    if (p) p->currentObjectReference = nullptr;
    PushMethodCall(position, 0);
    CallMethod(code->lines, code->count, 0, nullptr, nullptr, 0, 0, 0, 0, count, parameters, resource);
    PopCallChain();
    if ((p = CurrentProcessRecord())) p->currentObjectReference = object;
}

// Decides whether a request is accepted and which user it should run as. It does not make that
// user current itself; it reports the number in *user, which is the default user unless a name and
// password matched a user record. The built-in check comes first, and the authentication method,
// if there is one, runs only when that check has not refused.
bool SwitchToWebUser(const uint8_t* givenName, const uint8_t* givenPassword, Handle parameters, int16_t,
                     bool* known, int16_t* user) {
    const WebServerSettings& settings = GetWebServerSettings();
    ProcessRecord* self = CurrentProcessRecord();
    *known = false;
    *user = int16_t(settings.defaultUser);
    // Works on copies, since the name and password may be blanked below while the caller's strings
    // must stay as they are.
    uint8_t name[256] = {}, password[256] = {};
    std::memcpy(name, givenName, size_t(givenName[0]) + 1);
    std::memcpy(password, givenPassword, size_t(givenPassword[0]) + 1);
    const int16_t method = WebAuthenticationMethod();
    bool refused = false;
    if (!settings.checkUsers) {
        // Users are not checked: the method sees no name and no password.
        std::memset(name, 0, sizeof name);
        std::memset(password, 0, sizeof password);
    } else {
        // True only when the web password setting is on and user 1 has a password. Without it no
        // name is looked up in the user tables, so *known stays false.
        const bool protectedFirst = settings.webPassword && UsersExist() && FirstUserHasPassword();
        // A server without users has no one to check a name against: a
        // browser still holding another server's credentials is served as
        // one that sent none.
        const bool noOneToCheck = method <= 0 && !UsersExist();
        // Without a method and without a usable name, the request passes only if the web password
        // setting is on and user 1 has no password.
        if ((name[0] == 0 || noOneToCheck) && method <= 0) {
            refused = !settings.webPassword || protectedFirst;
        } else {
            // A name not found here is not refused at once: *known stays false, and the
            // authentication method then gets the name together with the password. If there is no
            // such method, the test below refuses it.
            if (protectedFirst && !PasswordModuleActive && name[0]) {
                Handle record = 0;
                const int16_t found = FindUserByName(name, &record);
                if (found) {
                    *known = true;
                    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(record));
                    uint8_t stored[16];
                    std::memcpy(stored, bytes + kUserPasswordOffset, 16);
                    if (PasswordMatches(stored, password)) {
                        *user = found;
                    } else {
                        // A wrong password for a known user is final: the authentication method is
                        // not run and cannot overrule it.
                        ++GetWebServerState().failedPasswords;
                        refused = true;
                    }
                    std::memset(stored, 0, sizeof stored);
                    // A known user's password is not handed to the method.
                    std::memset(password, 0, sizeof password);
                }
            }
            if (!refused && !*known && method <= 0) {
                refused = true;
                if (self) self->abort = 0;
            }
        }
    }
    if (!refused && method > 0 && parameters) {
        auto* values = TbxDerefAs<TypedValue>(parameters);
        SetText(&values[5], name + 1, name[0]);
        // SetText allocates memory, which may move the parameter block, so the pointer into it is
        // fetched again after each call.
        values = TbxDerefAs<TypedValue>(parameters);
        SetText(&values[6], password + 1, password[0]);
        values = TbxDerefAs<TypedValue>(parameters);
        DisposeValue(&values[0]);
        std::memset(&values[0], 0, sizeof values[0]);
        // The result slot starts as True. After the call only a Boolean False in it refuses the
        // request; a result of another type does not.
        values[0].type = kBooleanValue;
        values[0].payload[0] = 1;
        if (self) self->webRequest.ContextBusy = 1;
        LastError = 0;
        PushEvaluationCall(0);
        RunWebProjectMethod(method, kWebParameterCount, parameters);
        PopCallChain();
        self = CurrentProcessRecord();
        // Setting abort makes the return below answer false, so an ordinary error in the method
        // turns the request away. An aborted method only has its error cleared.
        if (LastError != 0 && LastError != kCompiledMethodError && LastError != kAbortedMethod && self)
            self->abort = 1;
        if (LastError == kAbortedMethod) LastError = 0;
        const TypedValue& result = TbxDerefAs<TypedValue>(parameters)[0];
        // A boolean is its first payload byte.
        if (result.type == kBooleanValue && result.payload[0] == 0) refused = true;
        // The password leaves no copy behind in the parameters.
        values = TbxDerefAs<TypedValue>(parameters);
        SetText(&values[6], nullptr, 0);
    }
    std::memset(password, 0, sizeof password);
    self = CurrentProcessRecord();
    return !refused && !(self && self->abort);
}

// Borrows another process's user for the lifetime of the object: it saves the current user, the
// rights flag and both membership handles, then installs those of the given process. A number out
// of range or an unused entry leaves the scope inactive, and the destructor then does nothing.
// Nested scopes must end in reverse order, since each puts back what it found.
WebUserScope::WebUserScope(int32_t process) {
    if (process < 1 || process > ProcessCount()) return;
    const ProcessEntry* entry = ProcessEntryAt(int16_t(process));
    if (!entry || !entry->inUse) return;
    active_ = true;
    user_ = CurrentUser;
    allRights_ = AllRightsFlag;
    groups_[0] = MembershipBits;
    groups_[1] = SecondMembershipBits;
    // A user made current inside the scope releases nothing it puts back.
    KeepMembershipVectors(groups_[0], groups_[1]);
    int16_t user = 0;
    uint8_t allRights = 0;
    Handle groupsA = 0, groupsB = 0;
    GetProcessUserInfo(int16_t(process), &user, &allRights, &groupsA, &groupsB);
    CurrentUser = user;
    AllRightsFlag = allRights;
    MembershipBits = groupsA;
    SecondMembershipBits = groupsB;
    // Until the end of the scope no other process may run: it would find the
    // borrowed user current, or this process's entry naming it.
    if ((record_ = CurrentProcessRecord())) {
        // The earlier value is kept rather than assumed to be 0, so that ending this scope does
        // not allow yielding where an outer caller had forbidden it.
        noYield_ = record_->noYield;
        record_->noYield = 1;
    }
    AdjustSwitchLock(0, 0);
}

WebUserScope::~WebUserScope() {
    if (!active_) return;
    AdjustSwitchLock(0, 1);
    if (record_) record_->noYield = noYield_;
    EndKeepingMembershipVectors(groups_[0], groups_[1]);
    CurrentUser = user_;
    AllRightsFlag = allRights_;
    MembershipBits = groups_[0];
    SecondMembershipBits = groups_[1];
}

// Runs the check with the credentials stored in the current request and with parameters built from
// the URL. If the parameters cannot be built, the request is not accepted and *user is left
// untouched, so callers should set it beforehand.
bool AcceptRequestUser(Handle url, int16_t* user) {
    WebRequestState& web = CurrentProcessRecord()->webRequest;
    Handle parameters = BuildWebContextParameters(url);
    bool known = false;
    const bool accepted =
        parameters && SwitchToWebUser(web.UserName, web.Password, parameters, kWebParameterCount, &known, user);
    DisposeWebContextParameters(parameters, kWebParameterCount);
    return accepted;
}

// Runs the method named by the URL's second segment, passing it the rest of the path as a text.
// With result given, the caller gets the method's answer formatted for HTML, or a message when
// something failed, and owns that handle. With result null the method runs only for its effect.
int32_t RunActionMethod(Handle url, Handle* result) {
    ProcessRecord* self = CurrentProcessRecord();
    WebRequestState& web = self->webRequest;
    web.RanMethod = 1;
    LastError = 0;
    if (result) *result = 0;
    int16_t user = 0;
    const bool accepted = AcceptRequestUser(url, &user);
    int32_t status = 0;
    int16_t errorList = 0, errorItem = 0;
    if (!accepted) {
        // A refusal is reported through AuthState; the status is still 0 and *result stays empty,
        // so a caller must look at AuthState to tell it from success.
        self->webRequest.AuthState = 1;
        return 0;
    }
    // Only a contextless request takes on the user just determined; otherwise the user already
    // current is kept, and the group check below applies to that one.
    if (self->webRequest.Contextless) SetCurrentUser(user);
    // The URL without its query: its second segment names the method.
    const auto* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(url));
    // For "/act/Foo/12?x=1", end becomes 11 at the '?', first stops at the slash at 4 and nameEnd
    // at the slash at 8. The name is then the 8 - 4 - 1 = 3 characters "Foo", and the argument is
    // "/12", with its slash.
    int32_t end = url ? TbxGetHandleSize(url) : 0;
    for (int32_t i = 0; i < end; ++i)
        if (bytes[i] == '?') end = i;
    int32_t first = 0;
    if (end > 0 && bytes[0] == '/') first = 1;
    while (first < end && bytes[first] != '/') ++first;
    int32_t nameEnd = first + 1;
    while (nameEnd < end && bytes[nameEnd] != '/') ++nameEnd;
    uint8_t name[256];
    CopyBytesToPString(bytes + first + 1 > bytes + end ? bytes + end : bytes + first + 1,
                       first + 1 < end ? nameEnd - first - 1 : 0, name);
    // Longer names are looked up by their first 31 characters.
    if (name[0] > 31) name[0] = 31;
    const int16_t position =
        gStructure.methodDirectory ? FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), name) : 0;
    int16_t group = 0;
    if (position > 0)
        std::memcpy(&group, TbxDeref(gStructure.methodDirectory) + kMethodEntrySize * (position - 1) + kMethodGroupOffset, 2);
    // Both refusals answer -43; only the message tells an unknown method from one whose group the
    // current user is not in. Group 0 means no restriction.
    if (position <= 0) {
        status = -43;
        errorList = 29;
        errorItem = 21;
    } else if (group != 0 && !IsCurrentUserInGroup(group)) {
        status = -43;
        errorList = 90;
        errorItem = 31;
    } else {
        // Slot 0 is for the result and slot 1 for the single argument. The result slot is prepared
        // as an empty text only when the caller wants an answer.
        Handle values = TbxNewHandleClear(int32_t(sizeof(TypedValue)) * 2);
        if (!values) return -108;
        TbxDerefAs<TypedValue>(values)[0].type = result ? kTextValue : kUndefinedValue;
        TbxDerefAs<TypedValue>(values)[1].type = kUndefinedValue;
        if (result) SetText(&TbxDerefAs<TypedValue>(values)[0], nullptr, 0);
        // nameEnd can lie one past end when the URL has no second segment, so it is limited before
        // the remaining length is worked out.
        const int32_t rest = nameEnd < end ? nameEnd : end;
        SetText(&TbxDerefAs<TypedValue>(values)[1], bytes + rest, end - rest);
        LastError = 0;
        RunWebProjectMethod(position, 1, values);
        if (result && LastError == 0) *result = FormatValueForHtml(&TbxDerefAs<TypedValue>(values)[0], nullptr);
        DisposeWebContextParameters(values, 1);
    }
    // An error inside the method leaves the status at 0, so this text is the only sign of it that
    // the function returns.
    if (result && (LastError != 0 || status != 0)) {
        // An HTML comment that names the URL and says what went wrong.
        GrowableBuffer text;
        InitBuffer(&text, 0, 1);
        AppendCString(&text, "<!--");
        if (url) AppendBytesToTextBuffer(&text, reinterpret_cast<const uint8_t*>(TbxDeref(url)), TbxGetHandleSize(url),
                                         kAppendHtml);
        AppendCString(&text, "--> : ");
        uint8_t message[256];
        if (errorItem) {
            GetIndexedString(message, errorList, errorItem);
        } else {
            // The error number is tried as an item of the message list first. If that gives
            // nothing, a general message is used with the number behind it, so error 1234 adds "
            // 1234"; the loop stops at the 255 characters a length byte can count.
            GetIndexedString(message, 29, int16_t(LastError));
            if (!message[0]) {
                GetIndexedString(message, 90, 1);
                char number[16];
                const int n = std::snprintf(number, sizeof number, " %d", int(LastError));
                for (int i = 0; i < n && message[0] < 255; ++i) message[++message[0]] = uint8_t(number[i]);
            }
        }
        AppendToBuffer(&text, message + 1, message[0]);
        // An answer can already be here if LastError was set while the result was being formatted;
        // it is freed before the message takes its place.
        if (*result) TbxDisposeHandle(*result);
        *result = text.error ? 0 : TbxNewHandle(GetBufferLength(&text));
        if (*result) std::memcpy(TbxDeref(*result), LockBufferData(&text), size_t(GetBufferLength(&text)));
        FreeBuffer(&text);
    }
    return status;
}
