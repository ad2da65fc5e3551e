// The SSL library: RSA keys, certificates, certificate requests and the
// server side of TLS connections, over OpenSSL. The engine loads it from its
// "QZ Extensions" folder and reaches everything through the twelve entries
// below and the objects' tables (framework/foundation/SslInterface.h).
//
// Keys, certificates and requests travel as PEM text. Encryption works in
// chunks of k - 11 bytes (k the modulus in bytes) with PKCS#1 v1.5 padding,
// each chunk giving k bytes: the private-key step signs (block type 1) and
// the public-key step encrypts (block type 2); decryption undoes either,
// the public-key step by recovery. Secure connections speak TLS 1.2 or
// later.
#include "framework/foundation/SslInterface.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <new>

// Wraps OpenSSL objects in small heap structs whose base part points at a constant table of
// functions. An SLCT entry allocates a struct, sets its table and hands out the base pointer as
// void*; calls then come through the table and cast back to the struct, and the matching SLDT
// entry frees it with what it owns. A secure service needs its calls in order: load a certificate
// and key, give both to a server socket with UseCredentials, then Attach a fresh socket to it for
// a connection. No mutable state is kept at file level.
#define QZSLI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kError = -1;
constexpr int32_t kPadding = 11;

// --- Helpers ---

// Copies a memory BIO's bytes out under the export convention.
int32_t ExportBio(BIO* bio, uint8_t* out, int32_t* length) {
    // BIO_get_mem_data lends a pointer into the BIO's own memory, so the BIO must outlive the
    // memcpy below.
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    int32_t result = kOk;
    // With out null only the size is stored in *length, so a caller asks first, allocates, and
    // calls again with *length as the capacity. For 300 bytes of PEM the first call stores 300; a
    // second call offering 299 fails and leaves *length at 299.
    if (size <= 0 || size > INT32_MAX) result = kError;
    else if (!out) *length = int32_t(size);
    else if (*length < size) result = kError;
    else {
        std::memcpy(out, data, size_t(size));
        *length = int32_t(size);
    }
    // Freed on the error paths too: the callers hand the BIO over and must not free it again.
    BIO_free(bio);
    return result;
}

// --- RSA keys ---

struct RsaKey : SslRsaKey {
    // Owned by this struct; null while the key is empty. It may hold just the public half after
    // LoadPublic.
    EVP_PKEY* pkey = nullptr;
};

// Valid only for objects made by SLCTRSAKey, and the key itself must not be null. The result is
// borrowed and is null for an empty key.
EVP_PKEY* KeyOf(SslRsaKey* key) { return static_cast<RsaKey*>(key)->pkey; }

// Takes ownership of pkey and releases the one it replaces. The loaders call it after their checks
// have passed, so a failed load leaves the old key usable.
void SetKey(SslRsaKey* key, EVP_PKEY* pkey) {
    RsaKey* k = static_cast<RsaKey*>(key);
    if (k->pkey) EVP_PKEY_free(k->pkey);
    k->pkey = pkey;
}

// The modulus in bytes, 256 for a 2048-bit key. An empty key gives 0, which Chunked turns into an
// error.
int32_t KeySize(SslRsaKey* key) {
    EVP_PKEY* pkey = KeyOf(key);
    return pkey ? EVP_PKEY_get_size(pkey) : 0;
}

int32_t KeyFromFile(SslRsaKey* key, const char* path) {
    BIO* bio = BIO_new_file(path, "r");
    if (!bio) return kError;
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // Other key types parse as PEM as well, but Transform sets RSA padding. EVP_PKEY_free accepts
    // null, so one branch serves both failures.
    if (!pkey || EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) {
        EVP_PKEY_free(pkey);
        return kError;
    }
    SetKey(key, pkey);
    return kOk;
}

// The public half goes out in the PEM form LoadPublic reads. The private one is written without a
// cipher, so LoadPrivate takes it back with no passphrase.
int32_t ExportKey(SslRsaKey* key, uint8_t* out, int32_t* length, bool priv) {
    EVP_PKEY* pkey = KeyOf(key);
    if (!pkey) return kError;
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return kError;
    const int written = priv ? PEM_write_bio_PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr)
                             : PEM_write_bio_PUBKEY(bio, pkey);
    if (written != 1) {
        BIO_free(bio);
        return kError;
    }
    return ExportBio(bio, out, length);
}

int32_t ExportPublic(SslRsaKey* key, uint8_t* out, int32_t* length) { return ExportKey(key, out, length, false); }
int32_t ExportPrivate(SslRsaKey* key, uint8_t* out, int32_t* length) { return ExportKey(key, out, length, true); }

int32_t LoadKeyBytes(SslRsaKey* key, const uint8_t* bytes, int32_t length, bool priv) {
    if (!bytes || length <= 0) return kError;
    // Reads the caller's bytes in place without copying them, which is fine because the BIO is
    // gone before this returns.
    BIO* bio = BIO_new_mem_buf(bytes, length);
    if (!bio) return kError;
    EVP_PKEY* pkey = priv ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr)
                          : PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!pkey || EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) {
        EVP_PKEY_free(pkey);
        return kError;
    }
    SetKey(key, pkey);
    return kOk;
}

int32_t LoadPrivate(SslRsaKey* key, const uint8_t* bytes, int32_t length) {
    return LoadKeyBytes(key, bytes, length, true);
}
int32_t LoadPublic(SslRsaKey* key, const uint8_t* bytes, int32_t length) {
    return LoadKeyBytes(key, bytes, length, false);
}

// SignPrivate is undone by RecoverPublic and EncryptPublic by DecryptPrivate. SignPrivate and
// DecryptPrivate need the private half and fail on a key loaded with LoadPublic.
enum class Step { SignPrivate, EncryptPublic, DecryptPrivate, RecoverPublic };

// One RSA operation on a block; the bytes written, or -1.
int Transform(EVP_PKEY* pkey, Step step, const uint8_t* in, size_t length, uint8_t* out, size_t room) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    if (!ctx) return -1;
    int ok = 0;
    switch (step) {
    // No digest is set on the context, so signing pads and transforms the bytes as given instead
    // of treating them as a hash of a named type.
    case Step::SignPrivate: ok = EVP_PKEY_sign_init(ctx); break;
    case Step::EncryptPublic: ok = EVP_PKEY_encrypt_init(ctx); break;
    case Step::DecryptPrivate: ok = EVP_PKEY_decrypt_init(ctx); break;
    case Step::RecoverPublic: ok = EVP_PKEY_verify_recover_init(ctx); break;
    }
    // Goes in as the room in out and comes back as the bytes produced.
    size_t written = room;
    // Must follow the init call, since the context takes a padding setting for an operation
    // already begun.
    if (ok == 1) ok = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    if (ok == 1) {
        switch (step) {
        case Step::SignPrivate: ok = EVP_PKEY_sign(ctx, out, &written, in, length); break;
        case Step::EncryptPublic: ok = EVP_PKEY_encrypt(ctx, out, &written, in, length); break;
        case Step::DecryptPrivate: ok = EVP_PKEY_decrypt(ctx, out, &written, in, length); break;
        case Step::RecoverPublic: ok = EVP_PKEY_verify_recover(ctx, out, &written, in, length); break;
        }
    }
    EVP_PKEY_CTX_free(ctx);
    // The error queue belongs to the thread, and SSL_get_error looks at it: an entry left here
    // could make a later read or write on a healthy connection look failed.
    ERR_clear_error();
    return ok == 1 ? int(written) : -1;
}

// Runs a step over the input in chunks: k - 11 bytes each for the
// encryption steps, k for the decryption steps.
int32_t Chunked(SslRsaKey* key, Step step, SslProgressProc progress, void* user, const uint8_t* in,
                int32_t length, uint8_t* out, int32_t* outLength) {
    EVP_PKEY* pkey = KeyOf(key);
    const int32_t k = KeySize(key);
    if (!pkey || k <= kPadding || length <= 0 || !outLength) return kError;
    const bool encrypting = step == Step::SignPrivate || step == Step::EncryptPublic;
    // With a 2048-bit key k is 256 and a chunk 245: 500 bytes are split into 245, 245 and 10 and
    // give 768 bytes. Decrypting those 768 takes three chunks of 256 and gives 500 again.
    const int32_t chunk = encrypting ? k - kPadding : k;
    // Encrypted data is made of whole blocks of k bytes, so any remainder means it was cut or
    // belongs to a key of another size.
    if (!encrypting && length % k != 0) return kError;
    // Each result lands here first, because the size of a decrypted chunk is known only
    // afterwards. OpenSSL gets room for a full block even when the caller has just 10 bytes left.
    // The size allows a modulus of up to 131072 bits.
    uint8_t block[16384];
    if (k > int32_t(sizeof block)) return kError;
    int64_t written = 0;
    for (int32_t at = 0; at < length; at += chunk) {
        const int32_t n = length - at < chunk ? length - at : chunk;
        const int got = Transform(pkey, step, in + at, size_t(n), block, sizeof block);
        // *outLength is still the capacity here and becomes the total only on success. After a
        // failure it is unchanged, though earlier chunks may already be in out.
        if (got < 0 || written + got > *outLength) return kError;
        std::memcpy(out + written, block, size_t(got));
        written += got;
        // Called after a chunk is stored, so three chunks give three calls; a chunk that fails
        // gives none.
        if (progress) progress(user);
    }
    *outLength = int32_t(written);
    return kOk;
}

int32_t EncryptPrivate(SslRsaKey* key, SslProgressProc progress, void* user, const uint8_t* in, int32_t length,
                       uint8_t* out, int32_t* outLength) {
    return Chunked(key, Step::SignPrivate, progress, user, in, length, out, outLength);
}
int32_t EncryptPublic(SslRsaKey* key, SslProgressProc progress, void* user, const uint8_t* in, int32_t length,
                      uint8_t* out, int32_t* outLength) {
    return Chunked(key, Step::EncryptPublic, progress, user, in, length, out, outLength);
}
int32_t DecryptPrivate(SslRsaKey* key, SslProgressProc progress, void* user, const uint8_t* in, int32_t length,
                       uint8_t* out, int32_t* outLength) {
    return Chunked(key, Step::DecryptPrivate, progress, user, in, length, out, outLength);
}
int32_t DecryptPublic(SslRsaKey* key, SslProgressProc progress, void* user, const uint8_t* in, int32_t length,
                      uint8_t* out, int32_t* outLength) {
    return Chunked(key, Step::RecoverPublic, progress, user, in, length, out, outLength);
}

// Filled by position, so the order must follow SslRsaKeyTable. The four encrypt and decrypt
// functions share one signature: swapping two of them would still compile.
const SslRsaKeyTable kRsaKeyTable = {{nullptr, nullptr}, KeySize,        KeyFromFile,    ExportPublic,
                                     ExportPrivate,      LoadPrivate,    LoadPublic,     EncryptPrivate,
                                     EncryptPublic,      DecryptPrivate, DecryptPublic};

// --- Certificates ---

struct Certificate : SslCertificate {
    X509* x509 = nullptr;
};

// Takes over the BIO and accepts a null one, so both loaders can pass on what the BIO constructor
// returned. The first certificate in the text is read, and the old one is dropped only once the
// new one has parsed.
int32_t AdoptCertificate(SslCertificate* certificate, BIO* bio) {
    if (!bio) return kError;
    X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!x509) return kError;
    Certificate* c = static_cast<Certificate*>(certificate);
    if (c->x509) X509_free(c->x509);
    c->x509 = x509;
    return kOk;
}

int32_t CertificateFromFile(SslCertificate* certificate, const char* path) {
    return AdoptCertificate(certificate, BIO_new_file(path, "r"));
}

int32_t CertificateFromBytes(SslCertificate* certificate, const uint8_t* bytes, int32_t length) {
    if (!bytes || length <= 0) return kError;
    return AdoptCertificate(certificate, BIO_new_mem_buf(bytes, length));
}

const SslCertificateTable kCertificateTable = {{nullptr, nullptr}, CertificateFromFile, CertificateFromBytes};

// --- Certificate requests ---

struct Request : SslRequest {
    X509_REQ* req = nullptr;
    // Tells whether the latest SignRequest succeeded: a failed second signing clears it again and
    // blocks ExportRequest.
    bool signedOnce = false;
};

// The code is an OpenSSL NID and the text must end in a zero byte, since its length is passed as
// -1. Each entry is appended as a component of its own, so the order of calls is the order in the
// subject.
int32_t AddNameEntry(SslRequest* request, int32_t code, const char* text) {
    X509_REQ* req = static_cast<Request*>(request)->req;
    // A pointer into the request, not a copy: entries added to it change the request itself, and
    // it must not be freed here.
    X509_NAME* name = X509_REQ_get_subject_name(req);
    const int ok = X509_NAME_add_entry_by_NID(name, code, MBSTRING_ASC,
                                              reinterpret_cast<const unsigned char*>(text), -1, -1, 0);
    ERR_clear_error();
    return ok == 1 ? kOk : kError;
}

// Puts the key's public half into the request and signs with the private half, so a public-only
// key fails. The signature covers the subject, so name entries belong before this call.
int32_t SignRequest(SslRequest* request, SslRsaKey* key) {
    Request* r = static_cast<Request*>(request);
    EVP_PKEY* pkey = key ? KeyOf(key) : nullptr;
    if (!pkey) return kError;
    // Version 1 of the request format is encoded as 0.
    int ok = X509_REQ_set_version(r->req, 0);
    if (ok == 1) ok = X509_REQ_set_pubkey(r->req, pkey);
    // X509_REQ_sign returns the signature's length rather than 1, hence the conversion.
    if (ok == 1) ok = X509_REQ_sign(r->req, pkey, EVP_sha256()) > 0 ? 1 : 0;
    ERR_clear_error();
    r->signedOnce = ok == 1;
    return ok == 1 ? kOk : kError;
}

int32_t ExportRequest(SslRequest* request, uint8_t* out, int32_t* length) {
    Request* r = static_cast<Request*>(request);
    if (!r->signedOnce) return kError;
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return kError;
    if (PEM_write_bio_X509_REQ(bio, r->req) != 1) {
        BIO_free(bio);
        return kError;
    }
    return ExportBio(bio, out, length);
}

const SslRequestTable kRequestTable = {nullptr, AddNameEntry, SignRequest, ExportRequest};

// --- Digests (made and destroyed on the engine's request; nothing more) ---

struct Digest : SslDigest {};
const SslDigestTable kDigestTable = {{nullptr, nullptr}};

// --- Secure sockets ---

struct Socket : SslSocket {
    // Set by UseCredentials. One struct plays both roles, and Attach reads this field from the
    // server's object to fill ssl in the connection's.
    SSL_CTX* context = nullptr; // a server's
    SSL* ssl = nullptr;         // a connection's
};

// The context takes its own references to the certificate and key, so the caller may destroy both
// straight after. Everything is built in a new context first; on failure the previous credentials
// stay in place.
int32_t UseCredentials(SslSocket* server, SslCertificate* certificate, SslRsaKey* key) {
    Socket* s = static_cast<Socket*>(server);
    X509* x509 = certificate ? static_cast<Certificate*>(certificate)->x509 : nullptr;
    EVP_PKEY* pkey = key ? KeyOf(key) : nullptr;
    if (!x509 || !pkey) return kError;
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) return kError;
    int ok = SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    if (ok == 1) ok = SSL_CTX_use_certificate(context, x509);
    if (ok == 1) ok = SSL_CTX_use_PrivateKey(context, pkey);
    // Fails when the private key does not belong to the certificate, so a mismatch shows up here
    // and not in the first handshake.
    if (ok == 1) ok = SSL_CTX_check_private_key(context);
    ERR_clear_error();
    if (ok != 1) {
        SSL_CTX_free(context);
        return kError;
    }
    // A write may be retried with the same bytes from another buffer.
    SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    // Connections already attached hold their own reference to the old context and carry on with
    // it.
    if (s->context) SSL_CTX_free(s->context);
    s->context = context;
    return kOk;
}

// SSL_new takes a reference to the context, so the server object may be destroyed while
// connections live. A socket attaches once; the descriptor stays the caller's to close.
int32_t Attach(SslSocket* socket, SslSocket* server, int fd) {
    Socket* s = static_cast<Socket*>(socket);
    SSL_CTX* context = server ? static_cast<Socket*>(server)->context : nullptr;
    if (!context || s->ssl) return kError;
    s->ssl = SSL_new(context);
    if (!s->ssl || SSL_set_fd(s->ssl, fd) != 1) {
        SSL_free(s->ssl);
        s->ssl = nullptr;
        return kError;
    }
    // Chooses the server's side of the handshake; no bytes move until Handshake is called.
    SSL_set_accept_state(s->ssl);
    return kOk;
}

int32_t Outcome(SSL* ssl, int result) {
    // Must come before the queue is cleared, because it needs both the result and the queued
    // errors of the call just made.
    const int error = SSL_get_error(ssl, result);
    ERR_clear_error();
    // Either direction can be wanted by either operation, since TLS may have to send while
    // reading. The caller repeats the same call later.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return kSslWouldBlock;
    // The peer ended the stream with a TLS close alert. A connection that drops without one comes
    // out as kSslFailed.
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    return kSslFailed;
}

// Called again until it gives 1; kSslWouldBlock means it is still under way.
int32_t Handshake(SslSocket* socket) {
    SSL* ssl = static_cast<Socket*>(socket)->ssl;
    if (!ssl) return kSslFailed;
    const int result = SSL_do_handshake(ssl);
    if (result == 1) return 1;
    const int32_t outcome = Outcome(ssl, result);
    // 0 would be neither done nor waiting to the caller, so a peer that closes during the
    // handshake counts as a failure.
    return outcome == 0 ? kSslFailed : outcome;
}

int32_t Read(SslSocket* socket, void* buffer, int32_t length) {
    SSL* ssl = static_cast<Socket*>(socket)->ssl;
    if (!ssl || length < 0) return kSslFailed;
    // Answers before SSL_read, whose non-positive result would otherwise be taken to Outcome as an
    // error.
    if (length == 0) return 0;
    const int result = SSL_read(ssl, buffer, length);
    return result > 0 ? result : Outcome(ssl, result);
}

// May send less than asked, as UseCredentials allows partial writes: of 40000 bytes the first call
// can return 16384, one full TLS record, and the caller goes on from there.
int32_t Write(SslSocket* socket, const void* data, int32_t length) {
    SSL* ssl = static_cast<Socket*>(socket)->ssl;
    if (!ssl || length <= 0) return ssl && length == 0 ? 0 : kSslFailed;
    const int result = SSL_write(ssl, data, length);
    if (result > 0) return result;
    const int32_t outcome = Outcome(ssl, result);
    return outcome == 0 ? kSslFailed : outcome;
}

// Sends the close alert without waiting for the peer's. The result is ignored because the
// connection is being given up anyway.
void Shutdown(SslSocket* socket) {
    SSL* ssl = static_cast<Socket*>(socket)->ssl;
    if (ssl) SSL_shutdown(ssl);
    ERR_clear_error();
}

const SslSocketTable kSocketTable = {{nullptr, nullptr}, UseCredentials, Attach, Handshake, Read, Write, Shutdown};

} // namespace

QZSLI_EXPORT int32_t SLInitialize() {
    // OpenSSL does its initialisation once, so repeated calls do no harm.
    return OPENSSL_init_ssl(0, nullptr) == 1 ? kOk : kError;
}

QZSLI_EXPORT void SLRelease() {}

// A key of that many bits, or an empty one to load (0 or below).
QZSLI_EXPORT void* SLCTRSAKey(int32_t bits) {
    // Running out of memory comes back as null, so no exception has to cross the C interface.
    RsaKey* key = new (std::nothrow) RsaKey();
    if (!key) return nullptr;
    key->table = &kRsaKeyTable;
    if (bits > 0) {
        key->pkey = EVP_RSA_gen(unsigned(bits));
        ERR_clear_error();
        if (!key->pkey) {
            delete key;
            return nullptr;
        }
    }
    // Converted to the base before it becomes void*; SLDTRSAKey goes back through the same base,
    // and the two must stay matched.
    return static_cast<SslRsaKey*>(key);
}

QZSLI_EXPORT void SLDTRSAKey(void* object) {
    RsaKey* key = static_cast<RsaKey*>(static_cast<SslRsaKey*>(object));
    if (!key) return;
    // The struct has no destructor to release the key, so this comes before the delete. Null is
    // accepted, which covers an empty key.
    EVP_PKEY_free(key->pkey);
    delete key;
}

QZSLI_EXPORT void* SLCTx509CSR(int32_t) {
    Request* request = new (std::nothrow) Request();
    if (!request) return nullptr;
    request->table = &kRequestTable;
    // Made here so that the table's functions can use req without checking it.
    request->req = X509_REQ_new();
    if (!request->req) {
        delete request;
        return nullptr;
    }
    return static_cast<SslRequest*>(request);
}

QZSLI_EXPORT void SLDTx509CSR(void* object) {
    Request* request = static_cast<Request*>(static_cast<SslRequest*>(object));
    if (!request) return;
    X509_REQ_free(request->req);
    delete request;
}

QZSLI_EXPORT void* SLCTDigest(int32_t) {
    Digest* digest = new (std::nothrow) Digest();
    if (digest) digest->table = &kDigestTable;
    return static_cast<SslDigest*>(digest);
}

QZSLI_EXPORT void SLDTDigest(void* object) { delete static_cast<Digest*>(static_cast<SslDigest*>(object)); }

QZSLI_EXPORT void* SLCTSSLSocket(int32_t) {
    // Starts with neither role; UseCredentials makes it a server and Attach a connection.
    Socket* socket = new (std::nothrow) Socket();
    if (socket) socket->table = &kSocketTable;
    return static_cast<SslSocket*>(socket);
}

// Sends no close alert and leaves the descriptor open: Shutdown has to be called before this, and
// closing the descriptor is the caller's part.
QZSLI_EXPORT void SLDTSSLSocket(void* object) {
    Socket* socket = static_cast<Socket*>(static_cast<SslSocket*>(object));
    if (!socket) return;
    SSL_free(socket->ssl);
    SSL_CTX_free(socket->context);
    delete socket;
}

QZSLI_EXPORT void* SLCTx509(int32_t) {
    Certificate* certificate = new (std::nothrow) Certificate();
    if (certificate) certificate->table = &kCertificateTable;
    return static_cast<SslCertificate*>(certificate);
}

QZSLI_EXPORT void SLDTx509(void* object) {
    Certificate* certificate = static_cast<Certificate*>(static_cast<SslCertificate*>(object));
    if (!certificate) return;
    // Drops this object's reference; a server context using the certificate keeps its own.
    X509_free(certificate->x509);
    delete certificate;
}
