// The registry calls, over one text file in the user's configuration folder
// ("registry" beside the profile files, see Profile.h).
//
// What callers rely on:
// - Every root (HKEY_LOCAL_MACHINE included) lives in the user's own file:
//   nothing is shared between users, and nothing needs rights beyond the
//   user's. Key paths and value names compare ignoring case and keep the case
//   they were made with; "\" separates key names.
// - Each call reads the file afresh and each change rewrites it at once
//   (under a lock, into a temporary file renamed over the old one), so engine
//   instances running side by side see one another's values. A value set to
//   what it holds already, or a key made that exists, writes nothing.
// - Between BeginRegistryBatch and EndRegistryBatch the calls work on the
//   keys read at the start, holding the lock, and the file is written once
//   at the end when something changed.
// - Values keep the order they were first set in; RegEnumValueA lists them in
//   that order.
// - The calls answer a Win32 error number (0 on success) and leave
//   GetLastError alone: 2 for a missing key or value, 259 at the end of an
//   enumeration, 234 when a buffer is too small (the needed sizes are then
//   given back), 6 for a key handle that is not open.
//
// The file: "[ROOT\key\path]" lines open keys; each value is a line
// "name<TAB>type<TAB>data in hexadecimal"; "%" followed by two hexadecimal
// digits stands for a byte that could not stand for itself in a name.
#pragma once

#include "platform/win32/Files.h"

#include <string>

namespace win32 {

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t(0x80000000));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t(0x80000001));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t(0x80000002));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t(0x80000003));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Opens a key below an open key or a root, making it (and the keys above it)
// when missing; *disposition (when given) tells which.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                     REGSAM access, SECURITY_ATTRIBUTES* security, HKEY* result,
                     DWORD* disposition);
// Opens an existing key; 2 when it is missing.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegCloseKey(HKEY key);
// Removes a key with no subkeys, and its values.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);

// Sets a value (a null name is the key's default value, named ""). REG_SZ
// data is kept as given (callers include the terminating zero in size).
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
// The older form: makes the subkey (null or empty: the key itself) and sets
// its default value to the text of length bytes (REG_SZ only; the zero is
// added).
LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD length);
// Reads a value: *type and the data when asked; *size in: the buffer's
// size, out: the data's size (234 when the buffer is too small).
LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegDeleteValueA(HKEY key, LPCSTR name);
// The value at index: *nameSize in: the name buffer's size in characters
// with the zero, out: the name's length without it; the type and data as
// RegQueryValueExA. 259 past the last value.
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize);

// The file's path, and (tests) closing every open key.
std::string RegistryFilePath();
// A batch of changes written once (batches nest; the outermost writes).
// EndRegistryBatch is false when the file could not be written.
void BeginRegistryBatch();
bool EndRegistryBatch();
// A batch for the life of a scope.
class RegistryBatch {
public:
    RegistryBatch() { BeginRegistryBatch(); }
    ~RegistryBatch() { EndRegistryBatch(); }
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;
};
void ResetRegistry();

} // namespace win32
