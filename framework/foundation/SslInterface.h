// The SSL library interface, published with the network component interface:
// the SSL library (QZSLI.so) and the network components include this alone.
//
// Everything here crosses library boundaries, so nothing is a compiler's
// virtual table: the engine's interface object and each library object are
// plain C tables of function pointers whose slot order is fixed. A library
// object starts with the address of its kind's table; slots 0 and 1 of
// every object table are reserved (0 in the library's tables).
#pragma once

#include <cstdint>

extern "C" {

struct SslRsaKey;
struct SslCertificate;
struct SslRequest;
struct SslDigest;
struct SslSocket;

// A long operation calls it now and then with the user value it was given;
// the engine lets its other processes run when the time slice is over.
typedef void (*SslProgressProc)(void* user);

// An encryption or decryption step: the bytes in, the room of out in
// *outLength, the bytes written back in it. 0 on success.
typedef int32_t (*SslCipherStep)(SslRsaKey* key, SslProgressProc progress, void* user, const uint8_t* in,
                                 int32_t length, uint8_t* out, int32_t* outLength);

// Exports fill out with at most *length bytes and set *length to what was
// written; with out null they set *length to the room needed. 0 on success.
struct SslRsaKeyTable {
    void* reserved[2];
    int32_t (*Size)(SslRsaKey* key); // 2: the modulus in bytes (0: no key)
    int32_t (*LoadFromFile)(SslRsaKey* key, const char* path);
    int32_t (*ExportPublic)(SslRsaKey* key, uint8_t* out, int32_t* length);
    int32_t (*ExportPrivate)(SslRsaKey* key, uint8_t* out, int32_t* length);
    int32_t (*LoadPrivate)(SslRsaKey* key, const uint8_t* bytes, int32_t length);
    int32_t (*LoadPublic)(SslRsaKey* key, const uint8_t* bytes, int32_t length);
    SslCipherStep EncryptPrivate; // 8: the first encryption step (signing)
    SslCipherStep EncryptPublic;  // 9: the second
    SslCipherStep DecryptPrivate; // 10: the first decryption step
    SslCipherStep DecryptPublic;  // 11: the second (recovery)
};
struct SslRsaKey {
    const SslRsaKeyTable* table;
};

struct SslCertificateTable {
    void* reserved[2];
    int32_t (*LoadFromFile)(SslCertificate* certificate, const char* path);
    int32_t (*LoadFromBytes)(SslCertificate* certificate, const uint8_t* bytes, int32_t length);
};
struct SslCertificate {
    const SslCertificateTable* table;
};

struct SslRequestTable {
    void* reserved;
    // 1: a name entry by the library's numeric attribute code.
    int32_t (*AddNameEntry)(SslRequest* request, int32_t code, const char* text);
    int32_t (*Sign)(SslRequest* request, SslRsaKey* key);
    int32_t (*Export)(SslRequest* request, uint8_t* out, int32_t* length);
};
struct SslRequest {
    const SslRequestTable* table;
};

struct SslDigestTable {
    void* reserved[2];
};
struct SslDigest {
    const SslDigestTable* table;
};

// The socket object of a secure connection, driven by a network component
// over its own non-blocking socket. Handshake, Read and Write answer
// kSslWouldBlock when the socket must become readable or writable first.
enum : int32_t { kSslWouldBlock = -1, kSslFailed = -2 };
struct SslSocketTable {
    void* reserved[2];
    // 2: makes the object a server's: the certificate and key it presents.
    int32_t (*UseCredentials)(SslSocket* server, SslCertificate* certificate, SslRsaKey* key);
    // 3: makes the object the server side of an accepted connection.
    int32_t (*Attach)(SslSocket* socket, SslSocket* server, int fd);
    int32_t (*Handshake)(SslSocket* socket); // 1 done
    int32_t (*Read)(SslSocket* socket, void* buffer, int32_t length);   // bytes; 0 closed
    int32_t (*Write)(SslSocket* socket, const void* data, int32_t length); // bytes
    void (*Shutdown)(SslSocket* socket);
};
struct SslSocket {
    const SslSocketTable* table;
};

// The twelve entries of the library, bound by these names in this order.
typedef int32_t (*SslInitializeEntry)();
typedef void (*SslReleaseEntry)();
typedef void* (*SslCreateEntry)(int32_t argument);
typedef void (*SslDestroyEntry)(void* object);

// The engine's interface object, handed to the network components. The
// command slots take the running command's call; parameters count from 1.
// Handles are the engine's 32-bit handle numbers.
struct SslLibraryInterface {
    void (*Destroy)(SslLibraryInterface* self);               // 0
    SslRsaKey* (*CreateRsaKey)(int32_t bits);                 // 1: bits 0, an empty key
    void (*DestroyRsaKey)(SslRsaKey* key);                    // 2
    SslSocket* (*CreateSocket)(int32_t argument);             // 3
    void (*DestroySocket)(SslSocket* socket);                 // 4
    SslRequest* (*CreateRequest)(int32_t argument);           // 5
    void (*DestroyRequest)(SslRequest* request);              // 6
    SslDigest* (*CreateDigest)(int32_t argument);             // 7
    void (*DestroyDigest)(SslDigest* digest);                 // 8
    SslCertificate* (*CreateCertificate)();                   // 9
    void (*DestroyCertificate)(SslCertificate* certificate);  // 10
    void (*GenerateKeyPair)(void* call);                      // 11
    void (*EncryptBlob)(void* call);                          // 12
    void (*DecryptBlob)(void* call);                          // 13
    void (*BuildCertificateRequest)(void* call);              // 14
    SslCertificate* (*LoadServerCertificate)();               // 15
    SslRsaKey* (*LoadServerKey)();                            // 16
    SslCertificate* (*LoadCertificateFile)();                 // 17
    SslRsaKey* (*LoadKeyFile)();                              // 18
    int32_t (*FileExists)(const char* path);                  // 19
    int32_t (*GetSslEnabledSetting)();                        // 20
    int32_t (*IsSecureConnection)();                          // 21
    int32_t (*GetSslModeFlag)();                              // 22
    SslRsaKey* (*KeyFromBlobParameter)(void* call, int16_t n);       // 23
    SslRsaKey* (*PublicKeyFromBlobParameter)(void* call, int16_t n); // 24
    int32_t (*ExportPrivateKeyToParameter)(void* call, int16_t n, SslRsaKey* key); // 25
    int32_t (*ExportPublicKeyToParameter)(void* call, int16_t n, SslRsaKey* key);  // 26
    int32_t (*ExportRequestToParameter)(void* call, int16_t n, SslRequest* request); // 27
    int32_t (*OptionalLongParameter)(void* call, int16_t n);  // 28: 0 when not passed
    uint32_t (*BlobParameter)(void* call, int16_t n);         // 29: the BLOB's handle
    void (*StoreBlobParameter)(void* call, int16_t n, uint32_t handle); // 30
    int32_t (*ParameterCount)(void* call);                    // 31
    int32_t (*EncryptionRoom)(SslRsaKey* key, int32_t length); // 32
    int32_t (*HandleSize)(uint32_t handle);                   // 33
};

} // extern "C"
