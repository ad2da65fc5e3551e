// Fuzz targets of the web header and users commands, run as method text in
// a language process.
//
// Web headers: the first byte chooses the command and form, the rest is the
// request header a single-request process received (both forms of
// GetWebRequestHeader), or what a method hands SetWebReplyHeader: one text,
// or names and values split at zero bytes. Nothing is read outside a
// handle; every name and value read back holds no line end; after a reply
// header is set, each stored line is a field ("token: value", the status
// line first for X-VERSION and X-STATUS) with no control character inside,
// or the input was refused and the header set before it is kept.
//
// Group membership: the input is the records of four groups, damaged at
// will (member counts past the record, unknown numbers, cycles); the first
// 32 bytes of each are named "G1" to "G4". IsUserInGroupByName ends, never
// reads outside a record, and answers true exactly when the user is
// reachable from the group through members the records hold;
// GetUserProperties lists the groups that hold the user directly.
#include "engine/commands/tests/WebHeaderCommandFuzz.h"
#include "engine/commands/tests/FuzzLanguage.h"

#include "engine/core/Arrays.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/db/Users.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

WebRequestState& Web() { return CurrentProcessRecord()->webRequest; }

std::string HandleText(Handle h) {
    return h ? std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : std::string();
}

Handle NewHandleOf(const std::string& bytes) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    if (h && !bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

bool IsToken(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return c > 32 && c < 127 && !std::strchr("()<>@,;:\\\"/[]?={}", c);
    });
}
bool NoControl(const std::string& s) {
    return std::none_of(s.begin(), s.end(), [](unsigned char c) { return c < 32 || c == 127; });
}

// Every line of a stored header is a field; the first may be the status
// line.
bool IsFieldHeader(const std::string& header) {
    size_t at = 0;
    bool first = true;
    while (at < header.size()) {
        size_t end = header.find('\r', at);
        if (end == std::string::npos) end = header.size();
        const std::string line = header.substr(at, end - at);
        at = end + 1;
        if (!NoControl(line)) return false;
        if (first && line.compare(0, 5, "HTTP/") == 0) {
            first = false;
            continue;
        }
        first = false;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || !IsToken(line.substr(0, colon))) return false;
    }
    return true;
}

std::vector<std::string> TextArray(const char* name) {
    std::vector<std::string> items;
    TypedValue array = FuzzFetch(name);
    for (int32_t i = 1; i <= ArraySize(&array); ++i) {
        uint8_t text[256];
        GetTextElementAsPString(&array, i, text, 255);
        items.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]);
    }
    return items;
}

TypedValue TextArrayOf(const std::vector<std::string>& items) {
    TypedValue array{};
    NewTextArray(&array);
    for (const std::string& item : items) {
        uint8_t text[256];
        text[0] = uint8_t(std::min<size_t>(item.size(), 255));
        std::memcpy(text + 1, item.data(), text[0]);
        AppendTextElement(&array, text);
    }
    return array;
}

TypedValue TextOf(const std::string& bytes) {
    TypedValue value{};
    interp::SetText(&value, int16_t(std::min<size_t>(bytes.size(), 32767)), NewHandleOf(bytes));
    return value;
}

int ReadRequestHeader(bool arrays, const std::string& header) {
    FuzzInProcess([&] {
        WebRequestState& web = Web();
        if (web.RequestHeaderText) TbxDisposeHandle(web.RequestHeaderText);
        web.RequestHeaderText = NewHandleOf(header);
    });
    if (arrays) {
        FuzzLine("GetWebRequestHeader(aNames;aValues)");
        const std::vector<std::string> names = TextArray("aNames"), values = TextArray("aValues");
        FuzzCheck(names.size() == values.size(), "a value for every name");
        for (size_t i = 0; i < names.size(); ++i)
            FuzzCheck(names[i].find_first_of("\r\n") == std::string::npos &&
                          values[i].find('\r') == std::string::npos,
                      "no line end inside a name or value");
        return names.size() > 3;
    }
    FuzzLine("GetWebRequestHeader(vHeader)");
    TypedValue text = FuzzFetch("vHeader");
    Handle h = text.type == kTextValue ? interp::TextHandleOf(&text) : 0;
    FuzzCheck(HandleText(h).size() <= header.size(), "the text form holds no more than came");
    return 1;
}

int SetReplyHeader(bool arrays, const std::string& input) {
    static const std::string kOld = "X-Old: 1\r";
    FuzzInProcess([] {
        WebRequestState& web = Web();
        if (web.CustomHeader) TbxDisposeHandle(web.CustomHeader);
        web.CustomHeader = NewHandleOf(kOld);
    });
    if (arrays) {
        std::vector<std::string> parts;
        size_t at = 0;
        while (at <= input.size()) {
            size_t end = input.find('\0', at);
            if (end == std::string::npos) end = input.size();
            parts.push_back(input.substr(at, end - at));
            at = end + 1;
        }
        std::vector<std::string> names, values;
        for (size_t i = 0; i < parts.size(); ++i) (i % 2 ? values : names).push_back(parts[i]);
        // Arrays of unequal sizes are refused too.
        FuzzReplace("aNames", TextArrayOf(names));
        FuzzReplace("aValues", TextArrayOf(values));
        FuzzLine("SetWebReplyHeader(aNames;aValues)");
    } else {
        FuzzReplace("vText", TextOf(input));
        FuzzLine("SetWebReplyHeader(vText)");
    }
    std::string header;
    FuzzInProcess([&] { header = HandleText(Web().CustomHeader); });
    const bool kept = header == kOld;
    FuzzCheck(kept || IsFieldHeader(header), "a stored header is fields only");
    return !kept;
}

} // namespace

void PrepareWebHeaderCommandFuzz() {
    PrepareFuzzLanguage();
    FuzzInProcess([] {
        WebRequestState& web = Web();
        web.IsWebProcess = 1;
        web.IsContextProcess = 0;
    });
}

void EndWebHeaderCommandFuzz() {
    FuzzInProcess([] {
        WebRequestState& web = Web();
        for (Handle* h : {&web.RequestHeaderText, &web.CustomHeader})
            if (*h) {
                TbxDisposeHandle(*h);
                *h = 0;
            }
        web.IsWebProcess = 0;
    });
    EndFuzzLanguage();
}

int FuzzWebHeaderCommands(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0: return ReadRequestHeader(false, rest);
    case 1: return ReadRequestHeader(true, rest);
    case 2: return SetReplyHeader(true, rest);
    default: return SetReplyHeader(false, rest);
    }
}

// --- Group membership ---

namespace {

bool Truth(const char* name) {
    TypedValue value = FuzzFetch(name);
    return value.type == kBooleanValue && value.payload[kValuePayload - 2] != 0;
}

// The reference walk: members as far as each record holds them.
bool Reachable(const std::vector<std::vector<int16_t>>& groups, int16_t group, int16_t user,
               std::vector<int16_t>* walked) {
    const int32_t index = group - kGroupMemberBase - 1;
    if (index < 0 || index >= int32_t(groups.size())) return false;
    if (std::find(walked->begin(), walked->end(), group) != walked->end()) return false;
    walked->push_back(group);
    for (int16_t member : groups[size_t(index)]) {
        if (member == user) return true;
        if ((member > kGroupMemberBase || member < -kGroupMemberBase) && Reachable(groups, member, user, walked))
            return true;
    }
    return false;
}

} // namespace

void PrepareGroupMembershipFuzz() {
    PrepareFuzzLanguage();
    FuzzInProcess([] { UseTestPasswordSystem(true, 1, 5); });
}

void EndGroupMembershipFuzz() {
    FuzzInProcess([] { UseTestPasswordSystem(false); });
    EndFuzzLanguage();
}

int FuzzGroupMembership(const uint8_t* data, size_t size) {
    // Four records, the input cut in four (the first bytes give the cuts).
    std::vector<std::string> records(4);
    size_t at = size >= 3 ? 3 : size;
    for (size_t i = 0; i < 4; ++i) {
        const size_t want = i < 3 && i < size ? size_t(data[i]) + 8 : size - std::min(at, size);
        const size_t take = std::min(want, size - std::min(at, size));
        records[i].assign(reinterpret_cast<const char*>(data + at), take);
        at += take;
    }
    std::vector<std::vector<int16_t>> members(4);
    FuzzInProcess([&] {
        UserGroupTables& t = GetUserGroupTables();
        for (Handle g : t.groups) TbxDisposeHandle(g);
        t.groups.clear();
        for (size_t i = 0; i < 4; ++i) {
            std::string bytes = records[i];
            if (bytes.size() >= 32) {
                std::memset(bytes.data(), 0, 32);
                bytes[0] = 2;
                bytes[1] = 'G';
                bytes[2] = char('1' + i);
            }
            t.groups.push_back(NewHandleOf(bytes));
            if (bytes.size() >= size_t(kGroupMembersOffset)) {
                int16_t count = 0;
                std::memcpy(&count, bytes.data() + kGroupMemberCountOffset, 2);
                const int32_t room = int32_t(bytes.size() - kGroupMembersOffset) / 2;
                for (int32_t k = 0; k < std::clamp<int32_t>(count, 0, room); ++k) {
                    int16_t member = 0;
                    std::memcpy(&member, bytes.data() + kGroupMembersOffset + 2 * k, 2);
                    members[i].push_back(member);
                }
            }
        }
    });
    int accepted = 0;
    for (int16_t user = 3; user <= 5; ++user)
        for (int g = 1; g <= 4; ++g) {
            const std::string line = "vIn:=IsUserInGroupByName(\"User" + std::to_string(user) + "\";\"G" +
                                     std::to_string(g) + "\")";
            FuzzLine(line);
            std::vector<int16_t> walked;
            const bool named = records[size_t(g - 1)].size() >= 32;
            const bool expected = named && Reachable(members, int16_t(kGroupMemberBase + g), user, &walked);
            FuzzCheck(Truth("vIn") == expected, "membership is reachability");
            accepted += expected;
        }
    FuzzLine("GetUserProperties(3;vName;vStart;vPassword;vCount;vLast;aGroups)");
    TypedValue groups = FuzzFetch("aGroups");
    for (int32_t i = 1; i <= ArraySize(&groups); ++i) {
        const int32_t group = GetNumberElementAsLong(&groups, i) - kGroupMemberBase - 1;
        FuzzCheck(group >= 0 && group < 4 &&
                      std::count(members[size_t(group)].begin(), members[size_t(group)].end(), 3) > 0,
                  "a listed group holds the user");
    }
    return accepted > 0;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PrepareWebHeaderCommandFuzz();
    PrepareGroupMembershipFuzz();
    if (size > 0 && data[0] >= 128) return FuzzGroupMembership(data + 1, size - 1), 0;
    FuzzWebHeaderCommands(data, size);
    return 0;
}
#endif
