/*
 * Keeps a tree of keys and typed values as a flat list of full paths in one text file. Outside a
 * batch, a call that reads or changes keys opens a session, which locks, loads the whole file, and
 * saves it again if the call commits a change. Inside a batch, calls share one list in memory
 * under one exclusive lock, and the outermost end writes it. Open handles live only in this
 * process and stand for path strings, so each use looks its key up again by path, ignoring case.
 */
#include "platform/win32/Registry.h"

#include "platform/win32/Paths.h"
#include "platform/win32/Profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace win32 {

namespace {

struct RegistryValue {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
};

struct RegistryKey {
    std::string path; // "ROOT\a\b"
    std::vector<RegistryValue> values;
};

// The open keys by handle number (1-based; a freed slot is empty).
// Holds the registry's lock file for one call (shared to read, exclusive to
// change), making the folder when needed.
class RegistryLock {
public:
    explicit RegistryLock(bool exclusive) {
        std::string folder = ProfileFolder();
        for (size_t i = 1; i <= folder.size(); ++i)
            if (i == folder.size() || folder[i] == '/') mkdir(folder.substr(0, i).c_str(), 0700);
        // The lock is a separate file because saving renames a new file over the registry: a lock
        // on the registry file itself would stay with the replaced one. Close-on-exec keeps a
        // started program from inheriting the descriptor and holding the lock on.
        fd_ = open((RegistryFilePath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Waits until conflicting holders let go; closing the descriptor in the destructor
        // releases it.
        if (fd_ >= 0) flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
    }
    ~RegistryLock() {
        if (fd_ >= 0) close(fd_);
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

private:
    int fd_ = -1;
};

struct RegistryState {
    std::vector<std::string> openKeys;
    // A batch in progress: the keys read once under the exclusive lock,
    // changed in memory and written once at its end.
    int batchDepth = 0;
    bool batchChanged = false;
    std::vector<RegistryKey> batchKeys;
    std::unique_ptr<RegistryLock> batchLock;
};

RegistryState& State() {
    static RegistryState state;
    return state;
}

const char* RootName(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_USERS) return "HKEY_USERS";
    return nullptr;
}

// The path of an open key or root; false for anything else.
bool PathOf(HKEY key, std::string& path) {
    if (const char* root = RootName(key)) {
        path = root;
        return true;
    }
    // Slot i has the handle (i + 1) * 4, so handle 12 is slot 2. Zero, values that are not
    // multiples of 4, numbers past the table and freed slots are refused.
    uintptr_t n = reinterpret_cast<uintptr_t>(key);
    auto& keys = State().openKeys;
    if (n == 0 || n % 4 != 0 || n / 4 > keys.size() || keys[n / 4 - 1].empty()) return false;
    path = keys[n / 4 - 1];
    return true;
}

// Empty parts are dropped, so "\a\\b\" under "HKEY_USERS" gives "HKEY_USERS\a\b". A null or empty
// subkey gives the base path itself, which is how a caller reopens the key it already has.
std::string Join(const std::string& base, LPCSTR subKey) {
    std::string path = base;
    std::string sub = subKey ? subKey : "";
    size_t i = 0;
    while (i < sub.size()) {
        size_t next = sub.find('\\', i);
        if (next == std::string::npos) next = sub.size();
        if (next > i) path.append(1, '\\').append(sub, i, next - i);
        i = next + 1;
    }
    return path;
}

// Tabs, line breaks and brackets are what the file format is built from, so they are written as
// '%' and two hex digits, a tab as "%09". '%' is escaped too, so that a literal one reads back
// unchanged. The unsigned character keeps bytes of 0x80 and up out of the control range; they are
// written as they are.
std::string Escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == '%' || c == '[' || c == ']' || c == 0x7F) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' without two hex digits after it is kept as plain text.
        if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            out += char(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A missing file gives no keys, the same as an empty registry. Values belong to the key line above
// them, so the order of lines matters; value lines before the first key, and lines with fewer than
// two tabs, are skipped.
std::vector<RegistryKey> Load() {
    std::vector<RegistryKey> keys;
    std::ifstream in(RegistryFilePath(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // A value line cannot be taken for a key line, since Save escapes brackets in names.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            keys.push_back({Unescape(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        size_t tab1 = line.find('\t');
        size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (keys.empty() || tab2 == std::string::npos) continue;
        RegistryValue v;
        v.name = Unescape(line.substr(0, tab1));
        v.type = DWORD(std::strtoul(line.substr(tab1 + 1, tab2 - tab1 - 1).c_str(), nullptr, 10));
        std::string hex = line.substr(tab2 + 1);
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            v.data.push_back(BYTE(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1])));
        keys.back().values.push_back(std::move(v));
    }
    return keys;
}

// Each value is its name, its type in decimal and its bytes in hex, parted by tabs: type 1 with
// the bytes 48 69 00 is stored as "1", a tab and "486900". The caller must hold the exclusive
// lock, as the temporary file's name is fixed and two writers would share it.
bool Save(const std::vector<RegistryKey>& keys) {
    std::string path = RegistryFilePath();
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        for (const RegistryKey& key : keys) {
            out << '[' << Escape(key.path) << "]\n";
            for (const RegistryValue& v : key.values) {
                out << Escape(v.name) << '\t' << v.type << '\t';
                char buf[3];
                for (BYTE b : v.data) {
                    std::snprintf(buf, sizeof buf, "%02X", b);
                    out << buf;
                }
                out << '\n';
            }
        }
        // A failed write ends here, before the rename, so the previous registry stays in place.
        if (!out.flush()) return false;
    }
    // The permissions are narrowed before the rename, so the file is already private when it takes
    // the registry's name.
    chmod(temp.c_str(), 0600);
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

// One call's view of the registry: under the lock, read from the file and
// written back when changed; inside a batch, the batch's keys in memory.
class RegistrySession {
public:
    explicit RegistrySession(bool exclusive) {
        // The batch already holds the exclusive lock through another descriptor, and flock treats
        // the two as rivals even within one process. Locking again here would wait forever.
        if (State().batchDepth > 0) return;
        // The lock comes before the load and lasts as long as the session, so no other process
        // using it can change the file between this call's read and its write.
        lock_.emplace(exclusive);
        own_ = Load();
    }
    std::vector<RegistryKey>& Keys() { return State().batchDepth > 0 ? State().batchKeys : own_; }
    // Inside a batch this only marks the list as changed and answers true; a failed write shows up
    // in EndRegistryBatch's answer instead.
    bool Commit() {
        if (State().batchDepth == 0) return Save(own_);
        State().batchChanged = true;
        return true;
    }

private:
    std::optional<RegistryLock> lock_;
    std::vector<RegistryKey> own_;
};

// The pointer leads into the list, so adding or erasing keys makes it invalid.
RegistryKey* Find(std::vector<RegistryKey>& keys, const std::string& path) {
    for (RegistryKey& key : keys)
        if (SameNameIgnoringCase(key.path, path)) return &key;
    return nullptr;
}

// A key exists when it has its own line or a key below it does.
bool KeyExists(std::vector<RegistryKey>& keys, const std::string& path) {
    if (Find(keys, path)) return true;
    // The trailing backslash makes the match stop at a whole name: "HKEY_USERS\ab" is not below
    // "HKEY_USERS\a".
    std::string prefix = path + "\\";
    for (RegistryKey& key : keys)
        if (key.path.size() > prefix.size() &&
            SameNameIgnoringCase(key.path.substr(0, prefix.size()), prefix))
            return true;
    return path.find('\\') == std::string::npos; // a root
}

// Takes the first freed slot before growing the table, so a closed handle's number may later stand
// for another key. Opening the same key twice gives two handles, each to be closed.
HKEY NewKeyHandle(const std::string& path) {
    auto& keys = State().openKeys;
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].empty()) {
            keys[i] = path;
            return reinterpret_cast<HKEY>(uintptr_t(i + 1) * 4);
        }
    keys.push_back(path);
    return reinterpret_cast<HKEY>(uintptr_t(keys.size()) * 4);
}

// Accepts a null key so that the result of Find can be passed straight in. The unnamed default
// value is the one whose name is empty.
RegistryValue* FindValue(RegistryKey* key, const std::string& name) {
    if (!key) return nullptr;
    for (RegistryValue& v : key->values)
        if (SameNameIgnoringCase(v.name, name)) return &v;
    return nullptr;
}

LONG AnswerData(const RegistryValue& v, DWORD* type, BYTE* data, DWORD* size) {
    if (type) *type = v.type;
    if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    // The caller's room is saved before the size is overwritten with the full length. That length
    // is therefore reported on success, for a size query without a buffer, and with
    // ERROR_MORE_DATA, where no data is copied. A 5-byte value and a room of 4 give size 5 and an
    // untouched buffer.
    DWORD room = *size;
    *size = DWORD(v.data.size());
    if (!data) return ERROR_SUCCESS;
    if (room < v.data.size()) return ERROR_MORE_DATA;
    if (!v.data.empty()) std::memcpy(data, v.data.data(), v.data.size());
    return ERROR_SUCCESS;
}

} // namespace

std::string RegistryFilePath() {
    return ProfileFolder() + "/registry";
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, SECURITY_ATTRIBUTES*,
                     HKEY* result, DWORD* disposition) {
    std::string base;
    if (!result) return ERROR_INVALID_PARAMETER;
    if (!PathOf(key, base)) return ERROR_INVALID_HANDLE;
    std::string path = Join(base, subKey);
    RegistrySession session(true);
    std::vector<RegistryKey>& keys = session.Keys();
    bool existed = KeyExists(keys, path);
    // A key known only through its subkeys counts as existing and gets no line of its own here;
    // RegSetValueExA adds one when a value is first stored in it.
    if (!existed) {
        keys.push_back({path, {}});
        // The handle is made only after the save succeeds, so a failure leaves no slot in use.
        if (!session.Commit()) return ERROR_ACCESS_DENIED;
    }
    *result = NewKeyHandle(path);
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, HKEY* result) {
    std::string base;
    if (!result) return ERROR_INVALID_PARAMETER;
    if (!PathOf(key, base)) return ERROR_INVALID_HANDLE;
    std::string path = Join(base, subKey);
    RegistrySession session(false);
    std::vector<RegistryKey>& keys = session.Keys();
    if (!KeyExists(keys, path)) return ERROR_FILE_NOT_FOUND;
    *result = NewKeyHandle(path);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    // Roots take up no slot, so closing one succeeds and leaves it usable.
    if (RootName(key)) return ERROR_SUCCESS;
    std::string path;
    if (!PathOf(key, path)) return ERROR_INVALID_HANDLE;
    State().openKeys[reinterpret_cast<uintptr_t>(key) / 4 - 1].clear();
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    std::string base;
    if (!PathOf(key, base)) return ERROR_INVALID_HANDLE;
    std::string path = Join(base, subKey);
    // An empty subkey would name the open key itself, or a root, and is refused.
    if (path == base) return ERROR_ACCESS_DENIED;
    RegistrySession session(true);
    std::vector<RegistryKey>& keys = session.Keys();
    if (!KeyExists(keys, path)) return ERROR_FILE_NOT_FOUND;
    // Only a key without subkeys can be deleted; callers must remove a tree from its leaves
    // upward.
    std::string prefix = path + "\\";
    for (RegistryKey& k : keys)
        if (k.path.size() > prefix.size() &&
            SameNameIgnoringCase(k.path.substr(0, prefix.size()), prefix))
            return ERROR_ACCESS_DENIED; // it has subkeys
    std::erase_if(keys, [&](const RegistryKey& k) { return SameNameIgnoringCase(k.path, path); });
    return session.Commit() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    std::string path;
    if (!PathOf(key, path)) return ERROR_INVALID_HANDLE;
    if (size && !data) return ERROR_INVALID_PARAMETER;
    RegistrySession session(true);
    std::vector<RegistryKey>& keys = session.Keys();
    RegistryKey* k = Find(keys, path);
    // The handle may stand for a root or for a key that exists only through its subkeys, and
    // neither needs a line until it holds a value. The pointer is taken after the insertion, which
    // may move the list.
    if (!k) {
        keys.push_back({path, {}});
        k = &keys.back();
    }
    std::string valueName = name ? name : "";
    RegistryValue* v = FindValue(k, valueName);
    // The same value again changes nothing: the file is not rewritten.
    if (v && v->type == type && v->data.size() == size && (size == 0 || std::memcmp(v->data.data(), data, size) == 0))
        return ERROR_SUCCESS;
    if (!v) {
        k->values.push_back({valueName, type, {}});
        v = &k->values.back();
    }
    v->type = type;
    v->data.assign(data, data + size);
    return session.Commit() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    std::string path;
    if (!PathOf(key, path)) return ERROR_INVALID_HANDLE;
    RegistrySession session(false);
    std::vector<RegistryKey>& keys = session.Keys();
    // A key without a line of its own gives the same answer as a missing value.
    RegistryValue* v = FindValue(Find(keys, path), name ? name : "");
    return v ? AnswerData(*v, type, data, size) : ERROR_FILE_NOT_FOUND;
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) {
    std::string path;
    if (!PathOf(key, path)) return ERROR_INVALID_HANDLE;
    RegistrySession session(true);
    std::vector<RegistryKey>& keys = session.Keys();
    RegistryKey* k = Find(keys, path);
    std::string valueName = name ? name : "";
    // This also covers a null key, for which FindValue finds nothing, so the erase below has a
    // real key to work on.
    if (!FindValue(k, valueName)) return ERROR_FILE_NOT_FOUND;
    std::erase_if(k->values,
                  [&](const RegistryValue& v) { return SameNameIgnoringCase(v.name, valueName); });
    return session.Commit() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD*, DWORD* type,
                   BYTE* data, DWORD* dataSize) {
    std::string path;
    if (!PathOf(key, path)) return ERROR_INVALID_HANDLE;
    if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
    RegistrySession session(false);
    std::vector<RegistryKey>& keys = session.Keys();
    RegistryKey* k = Find(keys, path);
    // Callers count the index up from 0 until this answer. Values come in stored order, and
    // deleting one moves those after it down by one.
    if (!k || index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const RegistryValue& v = k->values[index];
    // The name's length is reported without its terminator, but the room must include it: the name
    // "abc" needs 4 and reports 3. When it does not fit, type and data are left alone.
    DWORD room = *nameSize;
    *nameSize = DWORD(v.name.size());
    if (room < v.name.size() + 1) return ERROR_MORE_DATA;
    std::memcpy(name, v.name.c_str(), v.name.size() + 1);
    return AnswerData(v, type, data, dataSize);
}

// The exclusive lock is held from here to the matching outermost EndRegistryBatch, so other
// processes wait even to read. Each call needs its own end.
void BeginRegistryBatch() {
    RegistryState& state = State();
    if (state.batchDepth++ > 0) return;
    state.batchLock = std::make_unique<RegistryLock>(true);
    state.batchKeys = Load();
    state.batchChanged = false;
}

bool EndRegistryBatch() {
    RegistryState& state = State();
    // An inner end, or one without a begin, answers true without writing; only the outermost
    // answer tells whether the changes reached the file.
    if (state.batchDepth == 0 || --state.batchDepth > 0) return true;
    // Saving comes before the lock is released, so a waiting process loads the new contents. A
    // batch that changed nothing leaves the file alone.
    bool saved = !state.batchChanged || Save(state.batchKeys);
    state.batchKeys.clear();
    state.batchChanged = false;
    state.batchLock.reset();
    return saved;
}

void ResetRegistry() {
    // Replacing the state closes every handle, drops a batch's unsaved changes and releases its
    // lock. The file itself is not touched.
    State() = RegistryState{};
}

LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD length) {
    if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
    HKEY opened = nullptr;
    // The subkey is created when missing, and the text becomes its unnamed default value.
    LONG result = RegCreateKeyExA(key, subKey ? subKey : "", 0, nullptr, 0, 0, nullptr, &opened, nullptr);
    if (result != 0) return result;
    std::string text(data, length);
    // The stored size includes the terminator that the string adds: "abc" with length 3 is stored
    // as 4 bytes.
    result = RegSetValueExA(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            DWORD(text.size() + 1));
    RegCloseKey(opened);
    return result;
}

} // namespace win32
