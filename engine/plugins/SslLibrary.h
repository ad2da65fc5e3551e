// The SSL library: QZSLI.so in the program's "QZ Extensions" folder, bound
// once per run by its twelve entries. Its interface table
// (framework/foundation/SslInterface.h) goes to the network components for
// secure connections and serves the key-pair, encryption, decryption and
// certificate-request commands. Without the library, or with an entry
// missing, SSL is unavailable: the interface is null and the four commands
// report error 113. The commands run the interface's slots 11 to 14 with
// the running command's call: the process's OK is 0 on entry and 1 on
// success; a failure reports error 113.
#pragma once

#include "framework/foundation/SslInterface.h"

#include <string>

// Loads the library, once; true when it is loaded. UnloadSslLibrary releases
// it (the quit).
bool LoadSslLibrary();
// The same from a given folder (tests); a second load unloads the first.
bool LoadSslLibraryFrom(const std::string& folder);
void UnloadSslLibrary();
bool IsSslLibraryLoaded();
// The interface table; null when the library is not loaded.
SslLibraryInterface* GetSslContext();

// The certificate and key files ("cert.pem" and "key.pem" beside the
// structure) and the enabled setting ('eSSL' -2), taken when the database
// opens; emptied at quit.
void SetSslFilePaths();
void ClearSslFilePaths();
const std::string& SslCertificatePath();
const std::string& SslKeyPath();

// The SSL mode ('eSSL' -1, kept by the web server settings), the enabled
// setting, and whether the connection being served is a secure one.
void SetSslModeFlag(int32_t mode);
int32_t GetSslModeFlag();
void SetSslEnabledSetting(int32_t enabled);
int32_t GetSslEnabledSetting();
void SetSecureConnectionFlag(bool secure);
bool IsSecureConnection();

// The room an encryption of length bytes with a key of k bytes needs: k + 11
// below k - 11 bytes, else (length / (k - 11) + 1) × (k + 11).
int32_t SslEncryptionRoom(int32_t keyBytes, int32_t length);
