/*
 * Loads a shared library of RSA keys, certificates, requests, digests and sockets, and runs the
 * key-pair, encryption, decryption and certificate-request commands on top of it. Loading resolves
 * the entry points by name into `gSsl`, initialises the library and builds a table of function
 * pointers through which callers reach the objects, credentials, settings and command parameters.
 * Objects come from the library's create entries and go back through its destroy entries, so they
 * may only be made and destroyed while it is loaded. The file paths and settings also live in
 * `gSsl`, but are set separately and outlast an unload.
 */
#include "engine/plugins/SslLibrary.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/Commands.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Libraries.h"
#include "platform/win32/ModuleResources.h"

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr int16_t kSslError = 113;
constexpr int16_t kCredentialsId = 485;
// Bytes of each key-sized block that cannot carry data. `SslEncryptionRoom` takes them off the
// block's capacity and also adds them to the output room of each block.
constexpr int32_t kPadding = 11;
// A key pair asked for without a length: 512 bits is no protection today.
constexpr int32_t kDefaultKeyBits = 2048;
constexpr int32_t kMostNameEntryCharacters = 80;

// Indexed by `Entry`: the order here must match the enum, since a name in the wrong place would
// still resolve and then be called as something else.
const char* const kEntryNames[] = {"SLInitialize", "SLRelease",     "SLCTRSAKey",    "SLDTRSAKey",
                                   "SLCTx509CSR",  "SLDTx509CSR",   "SLCTDigest",    "SLDTDigest",
                                   "SLCTSSLSocket", "SLDTSSLSocket", "SLCTx509",      "SLDTx509"};
enum Entry {
    kInitialize, kRelease, kCreateKey, kDestroyKey, kCreateRequest, kDestroyRequest,
    kCreateDigest, kDestroyDigest, kCreateSocket, kDestroySocket, kCreateCertificate, kDestroyCertificate,
    kEntryCount
};

// `library`, `entries` and `interface` are valid only while `loaded` is true. The paths,
// `enabled`, `mode` and `secure` do not depend on it and keep their values across an unload and
// reload.
struct SslState {
    bool loaded = false;
    win32::HMODULE library = nullptr;
    void* entries[kEntryCount] = {};
    SslLibraryInterface* interface = nullptr;
    std::string certificatePath, keyPath;
    int32_t enabled = 0;
    int32_t mode = 1;
    bool secure = false;
};
SslState gSsl;

// Calls straight through the resolved pointer without testing it, so the library must be loaded
// first.
void* Create(Entry entry, int32_t argument) {
    return reinterpret_cast<SslCreateEntry>(gSsl.entries[entry])(argument);
}
// Null is accepted and does nothing, which lets the commands clean up without tracking how far
// they got.
void Destroy(Entry entry, void* object) {
    if (object) reinterpret_cast<SslDestroyEntry>(gSsl.entries[entry])(object);
}

// --- Slots 0 to 10: the library's objects ---

void DestroyInterface(SslLibraryInterface* self) { delete self; }
// `bits` is a length when a new pair is wanted; the callers that fill the key from bytes or a file
// afterwards pass 0.
SslRsaKey* CreateRsaKey(int32_t bits) { return static_cast<SslRsaKey*>(Create(kCreateKey, bits)); }
void DestroyRsaKey(SslRsaKey* key) { Destroy(kDestroyKey, key); }
SslSocket* CreateSocket(int32_t argument) { return static_cast<SslSocket*>(Create(kCreateSocket, argument)); }
void DestroySocket(SslSocket* socket) { Destroy(kDestroySocket, socket); }
SslRequest* CreateRequest(int32_t argument) { return static_cast<SslRequest*>(Create(kCreateRequest, argument)); }
void DestroyRequest(SslRequest* request) { Destroy(kDestroyRequest, request); }
SslDigest* CreateDigest(int32_t argument) { return static_cast<SslDigest*>(Create(kCreateDigest, argument)); }
void DestroyDigest(SslDigest* digest) { Destroy(kDestroyDigest, digest); }
SslCertificate* CreateCertificate() { return static_cast<SslCertificate*>(Create(kCreateCertificate, 0)); }
void DestroyCertificate(SslCertificate* certificate) { Destroy(kDestroyCertificate, certificate); }

// --- Slots 15 to 22: credentials and settings ---

int32_t FileExists(const char* path) {
    // With an error code passed in, a path that cannot be examined gives 0 instead of throwing an
    // exception.
    std::error_code error;
    return path && *path && std::filesystem::is_regular_file(path, error) ? 1 : 0;
}

// The structure's resource of that type and id 485, copied; null when none.
Handle CredentialsResource(const char (&type)[5]) {
    // The copy belongs to the caller, which disposes of it once the library has read the bytes.
    Handle copy = 0;
    if (LoadResourceCopy(MakeFourCharCode(type), kCredentialsId, &copy, 0) != 0) return 0;
    return copy;
}

// A 'CERT' resource in the structure wins over the certificate file; the file is tried only when
// there is no resource. The caller owns the returned object.
SslCertificate* LoadServerCertificate() {
    SslCertificate* certificate = CreateCertificate();
    if (!certificate) return nullptr;
    if (Handle bytes = CredentialsResource("CERT")) {
        certificate->table->LoadFromBytes(certificate, TbxDeref(bytes), TbxGetHandleSize(bytes));
        TbxDisposeHandle(bytes);
    } else {
        certificate->table->LoadFromFile(certificate, gSsl.certificatePath.c_str());
    }
    return certificate;
}

// Same precedence as the certificate: the 'PKEY' resource first, then the key file.
SslRsaKey* LoadServerKey() {
    SslRsaKey* key = CreateRsaKey(0);
    if (!key) return nullptr;
    if (Handle bytes = CredentialsResource("PKEY")) {
        key->table->LoadPrivate(key, TbxDeref(bytes), TbxGetHandleSize(bytes));
        TbxDisposeHandle(bytes);
    } else {
        key->table->LoadFromFile(key, gSsl.keyPath.c_str());
    }
    return key;
}

// Looks at the file only, never at the resource, and gives null when the file is missing, so a
// caller can tell that case before an object is made.
SslCertificate* LoadCertificateFile() {
    if (!FileExists(gSsl.certificatePath.c_str())) return nullptr;
    SslCertificate* certificate = CreateCertificate();
    if (certificate) certificate->table->LoadFromFile(certificate, gSsl.certificatePath.c_str());
    return certificate;
}

SslRsaKey* LoadKeyFile() {
    if (!FileExists(gSsl.keyPath.c_str())) return nullptr;
    SslRsaKey* key = CreateRsaKey(0);
    if (key) key->table->LoadFromFile(key, gSsl.keyPath.c_str());
    return key;
}

int32_t EnabledSetting() { return gSsl.enabled; }
int32_t SecureConnection() { return gSsl.secure ? 1 : 0; }
int32_t ModeFlag() { return gSsl.mode; }

// --- Slots 23 to 33: the running command's parameters ---

CommandCall* Call(void* call) { return static_cast<CommandCall*>(call); }

// The bytes of BLOB parameter n, copied: the command works on a copy.
bool BlobBytes(void* call, int16_t n, std::vector<uint8_t>* out) {
    // An empty BLOB still returns true with no bytes; callers that need content test for that
    // themselves.
    TypedValue scratch{};
    Handle blob = GetBlobParameter(Call(call), n, &scratch);
    if (!blob) return false;
    const int32_t size = TbxGetHandleSize(blob);
    out->assign(TbxDeref(blob), TbxDeref(blob) + size);
    return true;
}

// Returns either a key that accepted the bytes or null: a missing or empty parameter and bytes the
// library refuses all end the same way. The caller owns the key.
SslRsaKey* KeyFromParameter(void* call, int16_t n, bool priv) {
    std::vector<uint8_t> bytes;
    if (!BlobBytes(call, n, &bytes) || bytes.empty()) return nullptr;
    SslRsaKey* key = CreateRsaKey(0);
    if (!key) return nullptr;
    const int32_t loaded = priv ? key->table->LoadPrivate(key, bytes.data(), int32_t(bytes.size()))
                                : key->table->LoadPublic(key, bytes.data(), int32_t(bytes.size()));
    if (loaded != 0) {
        DestroyRsaKey(key);
        return nullptr;
    }
    return key;
}
SslRsaKey* KeyFromBlobParameter(void* call, int16_t n) { return KeyFromParameter(call, n, true); }
SslRsaKey* PublicKeyFromBlobParameter(void* call, int16_t n) { return KeyFromParameter(call, n, false); }

void StoreBlobParameter(void* call, int16_t n, uint32_t handle) {
    SetBlobParameter(Call(call), n, handle);
}

// Exports into a new handle stored in BLOB parameter n. The room is asked
// of the object: a 2048-bit private key does not fit a fixed 1024 bytes.
template <typename Object>
int32_t ExportToParameter(void* call, int16_t n, Object* object,
                          int32_t (*exporter)(Object*, uint8_t*, int32_t*)) {
    // Exports in two passes: a null buffer makes the exporter report the room it needs, then the
    // second call writes and sets `length` to what it really used. The handle is cut to that
    // length before it is stored.
    int32_t room = 0;
    if (!object || exporter(object, nullptr, &room) != 0 || room <= 0) return -1;
    Handle h = TbxNewHandle(room);
    if (!h) return -108;
    int32_t length = room;
    if (exporter(object, TbxDeref(h), &length) != 0) {
        TbxDisposeHandle(h);
        return -1;
    }
    TbxSetHandleSize(h, length);
    // From here the handle is the parameter's; it must not be disposed of in this function any
    // more.
    StoreBlobParameter(call, n, h);
    return 0;
}

int32_t ExportPrivateKeyToParameter(void* call, int16_t n, SslRsaKey* key) {
    // A null key brings a null exporter with it; `ExportToParameter` tests the object first, so
    // the exporter is not called.
    return ExportToParameter(call, n, key, key ? key->table->ExportPrivate : nullptr);
}
int32_t ExportPublicKeyToParameter(void* call, int16_t n, SslRsaKey* key) {
    return ExportToParameter(call, n, key, key ? key->table->ExportPublic : nullptr);
}
int32_t ExportRequestToParameter(void* call, int16_t n, SslRequest* request) {
    return ExportToParameter(call, n, request, request ? request->table->Export : nullptr);
}

// An omitted parameter and an explicit 0 look the same to the caller.
int32_t OptionalLongParameter(void* call, int16_t n) {
    int32_t value = 0;
    return GetOptionalLongParameter(Call(call), n, &value) ? value : 0;
}

uint32_t BlobParameter(void* call, int16_t n) {
    TypedValue scratch{};
    return GetBlobParameter(Call(call), n, &scratch);
}

int32_t ParameterCount(void* call) { return Call(call)->parameterCount; }
// A null key gives 0, which `RunStep` refuses as room.
int32_t EncryptionRoom(SslRsaKey* key, int32_t length) {
    return key ? SslEncryptionRoom(key->table->Size(key), length) : 0;
}
int32_t HandleSize(uint32_t handle) { return handle ? TbxGetHandleSize(handle) : 0; }

// --- Slots 11 to 14: the commands ---

void Succeed() {
    if (ProcessRecord* p = CurrentProcessRecord()) p->ok = 1;
}
void Fail() { ReportError(kSslError, 1); }

// Lets the other processes run when the time slice is over.
void Progress(void*) { SwitchIfSliceElapsed(); }

// Keys made for one command, destroyed when it ends.
struct Keys {
    // The destructor relies on `Destroy` ignoring null, so a command may leave at any step with
    // one, both or neither key made.
    SslRsaKey* first = nullptr;
    SslRsaKey* second = nullptr;
    ~Keys() {
        DestroyRsaKey(first);
        DestroyRsaKey(second);
    }
};

// One step over the bytes with its own room: the room of a second
// encryption follows the first one's output, not the original length
// (which would be too small for it).
bool RunStep(SslRsaKey* key, SslCipherStep step, int32_t room, std::vector<uint8_t>* bytes) {
    // A room of 0 is how `SslEncryptionRoom` reports a bad key size or an overflow, so it ends the
    // step here.
    if (room <= 0) return false;
    std::vector<uint8_t> out(static_cast<size_t>(room));
    // Goes in as the capacity of `out` and comes back as the number of bytes produced.
    int32_t length = room;
    if (step(key, Progress, nullptr, bytes->data(), int32_t(bytes->size()), out.data(), &length) != 0 ||
        length <= 0)
        return false;
    out.resize(size_t(length));
    // The input is replaced only after success, so the next step reads this step's output and a
    // failed step leaves the bytes as they were.
    bytes->swap(out);
    return true;
}

// Replaces BLOB parameter 1 with the bytes, after the header when given.
bool StoreResult(void* call, const std::vector<uint8_t>& bytes, const uint8_t* header, int32_t headerLength) {
    // Everything is assembled in a new handle first; if it cannot be made, parameter 1 keeps its
    // old value. Decryption passes a null header with length 0, so the header copy is skipped.
    Handle h = TbxNewHandle(headerLength + int32_t(bytes.size()));
    if (!h) return false;
    if (headerLength) std::memcpy(TbxDeref(h), header, size_t(headerLength));
    std::memcpy(TbxDeref(h) + headerLength, bytes.data(), bytes.size());
    StoreBlobParameter(call, 1, h);
    return true;
}

// Puts the private key in parameter 1 and the public key in parameter 2. Parameter 3 is the length
// in bits: 0 or omitted takes the default, and a negative length makes no key and fails.
void GenerateKeyPair(void* call) {
    int32_t bits = OptionalLongParameter(call, 3);
    if (bits == 0) bits = kDefaultKeyBits;
    SslRsaKey* key = bits > 0 ? CreateRsaKey(bits) : nullptr;
    const bool ok = key && ExportPrivateKeyToParameter(call, 1, key) == 0 &&
                    ExportPublicKeyToParameter(call, 2, key) == 0;
    DestroyRsaKey(key);
    if (ok) Succeed();
    else Fail();
}

// Encrypts parameter 1 with the private key in parameter 2 and, when a third parameter is given,
// encrypts that result again with the public key in parameter 3. `DecryptBlob` undoes the steps in
// the opposite order with the matching halves, so the two must change together.
void EncryptBlob(void* call) {
    std::vector<uint8_t> bytes;
    Keys keys;
    const bool three = ParameterCount(call) >= 3;
    bool ok = BlobBytes(call, 1, &bytes) && !bytes.empty();
    if (ok) ok = (keys.first = KeyFromBlobParameter(call, 2)) != nullptr;
    if (ok && three) ok = (keys.second = PublicKeyFromBlobParameter(call, 3)) != nullptr;
    if (ok) {
        ok = RunStep(keys.first, keys.first->table->EncryptPrivate,
                     EncryptionRoom(keys.first, int32_t(bytes.size())), &bytes);
    }
    if (ok && three) {
        // The room is worked out from the current `bytes`. With 256-byte keys and a 100-byte BLOB
        // the first step gets 267 bytes of room; if it produces 256 bytes, this one gets (256 /
        // 245 + 1) * 267 = 534.
        ok = RunStep(keys.second, keys.second->table->EncryptPublic,
                     EncryptionRoom(keys.second, int32_t(bytes.size())), &bytes);
    }
    // The second byte tells `DecryptBlob` how long the header is: any value but 1 means three
    // bytes.
    static const uint8_t kHeader[3] = {1, 2, 0};
    if (ok) ok = StoreResult(call, bytes, kHeader, 3);
    if (ok) Succeed();
    else Fail();
}

void DecryptBlob(void* call) {
    std::vector<uint8_t> bytes;
    Keys keys;
    const bool three = ParameterCount(call) >= 3;
    // More than 4 bytes guarantees that at least one is left after the longer of the two headers
    // is removed.
    bool ok = BlobBytes(call, 1, &bytes) && bytes.size() > 4;
    if (ok) {
        // A BLOB written by `EncryptBlob` has 2 in the second byte and loses 3 bytes here; one
        // with 1 there loses 4.
        const size_t header = bytes[1] == 1 ? 4 : 3;
        bytes.erase(bytes.begin(), bytes.begin() + long(header));
    }
    if (ok) ok = (keys.first = PublicKeyFromBlobParameter(call, 2)) != nullptr;
    if (ok && three) ok = (keys.second = KeyFromBlobParameter(call, 3)) != nullptr;
    // The outer layer comes off first: the second key was applied last when encrypting. The input
    // size is enough room, as removing RSA padding does not make the data longer.
    if (ok && three) {
        ok = RunStep(keys.second, keys.second->table->DecryptPrivate, int32_t(bytes.size()), &bytes);
    }
    if (ok) ok = RunStep(keys.first, keys.first->table->DecryptPublic, int32_t(bytes.size()), &bytes);
    if (ok) ok = StoreResult(call, bytes, nullptr, 0);
    if (ok) Succeed();
    else Fail();
}

// Pairs the numeric codes of array 3 with the texts of array 4 by position, adds them to a
// request, signs it with the private key in parameter 1 and exports it to parameter 2. An empty
// code array fails.
void BuildCertificateRequest(void* call) {
    CommandCall* command = Call(call);
    std::vector<int32_t> codes;
    bool ok = GetNumberArrayParameter(command, 3, &codes) && !codes.empty();
    std::vector<std::string> texts;
    if (ok) {
        const int32_t count = GetArrayParameterSize(command, 4);
        for (size_t i = 1; i <= codes.size(); ++i) {
            // Zeroed so that a code without a matching text, when array 4 is the shorter, gives an
            // empty entry instead of stale bytes.
            uint8_t text[256] = {};
            if (int32_t(i) <= count) GetTextArrayElement(int32_t(i), text);
            // The first byte of the text is its length and the characters follow it. A text of 120
            // bytes is cut to 80, one of 30 is taken whole.
            const size_t length = text[0] < kMostNameEntryCharacters ? text[0] : kMostNameEntryCharacters;
            texts.emplace_back(reinterpret_cast<const char*>(text + 1), length);
        }
    }
    Keys keys;
    if (ok) ok = (keys.first = KeyFromBlobParameter(call, 1)) != nullptr;
    SslRequest* request = ok ? CreateRequest(0) : nullptr;
    ok = ok && request;
    // Stops at the first entry the library refuses; nothing is then signed or exported.
    for (size_t i = 0; ok && i < codes.size(); ++i)
        ok = request->table->AddNameEntry(request, codes[i], texts[i].c_str()) == 0;
    // Signing comes after all name entries because the signature covers them.
    if (ok) ok = request->table->Sign(request, keys.first) == 0;
    if (ok) ok = ExportRequestToParameter(call, 2, request) == 0;
    DestroyRequest(request);
    if (ok) Succeed();
    else Fail();
}

// The initialisers are positional and must follow the slot order of `SslLibraryInterface`. Slots
// with the same signature, such as `LoadServerKey` and `LoadKeyFile`, could be swapped without a
// compile error. `DestroyInterface` in the first slot deletes the table.
SslLibraryInterface* NewInterface() {
    return new SslLibraryInterface{
        DestroyInterface,         CreateRsaKey,
        DestroyRsaKey,            CreateSocket,
        DestroySocket,            CreateRequest,
        DestroyRequest,           CreateDigest,
        DestroyDigest,            CreateCertificate,
        DestroyCertificate,       GenerateKeyPair,
        EncryptBlob,              DecryptBlob,
        BuildCertificateRequest,  LoadServerCertificate,
        LoadServerKey,            LoadCertificateFile,
        LoadKeyFile,              FileExists,
        EnabledSetting,           SecureConnection,
        ModeFlag,                 KeyFromBlobParameter,
        PublicKeyFromBlobParameter, ExportPrivateKeyToParameter,
        ExportPublicKeyToParameter, ExportRequestToParameter,
        OptionalLongParameter,    BlobParameter,
        StoreBlobParameter,       ParameterCount,
        EncryptionRoom,           HandleSize,
    };
}

} // namespace

// All or nothing: the state is marked loaded only after every entry resolved and the library
// initialised. A library already loaded is released first, so a failure here leaves none loaded.
bool LoadSslLibraryFrom(const std::string& folder) {
    UnloadSslLibrary();
    win32::HMODULE library = win32::LoadLibraryA((folder + "/QZSLI.so").c_str());
    if (!library) return false;
    for (int i = 0; i < kEntryCount; ++i) {
        gSsl.entries[i] = win32::GetProcAddress(library, kEntryNames[i]);
        // One missing entry rejects the library, because `Create` and `Destroy` do not test the
        // pointers later. Those already found are cleared, as they point into the library being
        // freed.
        if (!gSsl.entries[i]) {
            win32::FreeLibrary(library);
            std::memset(gSsl.entries, 0, sizeof gSsl.entries);
            return false;
        }
    }
    if (reinterpret_cast<SslInitializeEntry>(gSsl.entries[kInitialize])() != 0) {
        win32::FreeLibrary(library);
        std::memset(gSsl.entries, 0, sizeof gSsl.entries);
        return false;
    }
    gSsl.library = library;
    gSsl.interface = NewInterface();
    gSsl.loaded = true;
    return true;
}

// Can be called repeatedly: once a library is loaded, whatever folder it came from, this does
// nothing and returns true.
bool LoadSslLibrary() {
    if (gSsl.loaded) return true;
    return LoadSslLibraryFrom(win32::GetProgramFolder() + "/QZ Extensions");
}

// The release entry must run while the library is still mapped, and the pointers are cleared after
// it is freed. Objects made through the table have to be destroyed before this call, since their
// destroy entries vanish with it. Does nothing when no library is loaded.
void UnloadSslLibrary() {
    if (!gSsl.loaded) return;
    reinterpret_cast<SslReleaseEntry>(gSsl.entries[kRelease])();
    gSsl.interface->Destroy(gSsl.interface);
    gSsl.interface = nullptr;
    win32::FreeLibrary(gSsl.library);
    gSsl.library = nullptr;
    std::memset(gSsl.entries, 0, sizeof gSsl.entries);
    gSsl.loaded = false;
}

bool IsSslLibraryLoaded() { return gSsl.loaded; }
// Null while no library is loaded. A reload builds a new table, so the pointer must not be kept
// across `UnloadSslLibrary`.
SslLibraryInterface* GetSslContext() { return gSsl.interface; }

// Looks for both files in the folder of the open structure. Without a structure the paths stay
// empty, which `FileExists` reports as no file.
void SetSslFilePaths() {
    gSsl.certificatePath.clear();
    gSsl.keyPath.clear();
    if (StructureFileLocation) {
        const std::filesystem::path folder = std::filesystem::path(TbxFSpPath(StructureFileLocation)).parent_path();
        gSsl.certificatePath = (folder / "cert.pem").string();
        gSsl.keyPath = (folder / "key.pem").string();
    }
    // Read again on each call, with or without a structure location, so it replaces a value given
    // earlier to `SetSslEnabledSetting`.
    gSsl.enabled = ReadLongResource(MakeFourCharCode("eSSL"), -2, 0);
}

// Leaves the enabled setting as it is; only the paths are dropped.
void ClearSslFilePaths() {
    gSsl.certificatePath.clear();
    gSsl.keyPath.clear();
}

const std::string& SslCertificatePath() { return gSsl.certificatePath; }
const std::string& SslKeyPath() { return gSsl.keyPath; }

// This setter and the two below write the fields that the table's setting slots read, so a change
// shows at once through the interface and may be made before the library is loaded.
void SetSslModeFlag(int32_t mode) { gSsl.mode = mode; }
int32_t GetSslModeFlag() { return gSsl.mode; }
void SetSslEnabledSetting(int32_t enabled) { gSsl.enabled = enabled; }
int32_t GetSslEnabledSetting() { return gSsl.enabled; }
void SetSecureConnectionFlag(bool secure) { gSsl.secure = secure; }
bool IsSecureConnection() { return gSsl.secure; }

// Upper bound for the output of encrypting `length` bytes in blocks. A 256-byte key carries 245
// bytes a block: 100 bytes need 267, and 500 need (500 / 245 + 1) * 267 = 801. 0 means no usable
// room: a key of 11 bytes or fewer, or a negative length.
int32_t SslEncryptionRoom(int32_t keyBytes, int32_t length) {
    if (keyBytes <= kPadding || length < 0) return 0;
    // Held in 64 bits so that the product below cannot wrap: 2,100,000,000 bytes with a 256-byte
    // key come to 2,288,571,543, past the 32-bit limit, and give 0.
    const int64_t chunk = keyBytes - kPadding;
    const int64_t room = length < chunk ? keyBytes + kPadding : (length / chunk + 1) * (keyBytes + kPadding);
    return room > INT32_MAX ? 0 : int32_t(room);
}
