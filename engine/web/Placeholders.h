// Services of the web server that the language runtime reads before the
// server exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The web server as the scheduler sees it: whether it runs, whether a
// listening variant is active, a connection waiting to be taken, an accepted
// connection pending (with its buffer), work in progress, a stop requested,
// and a network event parked until the server process takes it.
struct WebServerState {
    uint8_t running;
    uint8_t listeningVariantActive;
    uint8_t connectionWaiting;
    uint8_t pendingConnection;
    uint8_t workInProgress;
    uint8_t stopRequested;
    uint8_t parkedEvent;
    uint8_t parkedEventData[32];
    Handle pendingConnectionBuffer;
};
WebServerState& GetWebServerState();
// Stops the web server (its state no longer running).
void StopWebServer();
// The network components and the SSL library, loaded once per run and
// unloaded when the program ends.
void LoadNetworkComponents();
void LoadSslLibrary();
void UnloadNetworkComponents();
void UnloadSslLibrary();
// Hands the parked network event to the server before its process runs.
void HandParkedEventToServer();
// Frees the pending connection's buffer and clears the pending connection.
void FreePendingConnection();

// The web server's page cache and idle connections, released when memory
// runs short; the bytes freed.
int32_t ClearPageCache();
int32_t StopWebConnectionsOnShortage();

// The web server's settings that the database parameter command reads and
// changes: the two process limits kept from 'wprs' -1 and -2, the four
// setting bytes kept as 'webl' -1, the character set ('cset' -1) and the
// value read from 'wprs' -3.
struct WebServerSettings {
    int32_t processLimit = 0;
    int32_t secondLimit = 10;
    uint8_t settings[4] = {};
    int32_t characterSet = 0;
    int32_t timeoutSetting = 0;
};
WebServerSettings& GetWebServerSettings();

// --- The web server at the database open ---
// Reads the web server settings from the structure.
void LoadWebServerSettings();
// Builds the certificate and key paths beside the structure.
void SetSslFilePaths();
// Starts the web server; true when it runs.
bool StartWebServer(int16_t caller);

// Serves the connection handed to a web connection process.
void RunWebConnection();

// Empties the certificate and key paths at quit.
void ClearSslFilePaths();

// The next number of the web number series (positive; pictures of forms
// loaded by web processes are numbered from it).
int32_t NextWebContextNumber();
