#include "engine/web/Placeholders.h"

#include "platform/toolbox/Memory.h"

// Placeholder until the web server exists: one state, not running.
WebServerState& GetWebServerState() {
    static WebServerState state{};
    return state;
}

// Placeholder until the web server exists: nothing listens, so it is only noted stopped.
void StopWebServer() { GetWebServerState().running = 0; }
// Placeholders until the network components and the SSL library exist: nothing to load or unload.
void LoadNetworkComponents() {}
void LoadSslLibrary() {}
void UnloadNetworkComponents() {}
void UnloadSslLibrary() {}

// Placeholder until the web server exists: the event stays parked.
void HandParkedEventToServer() {}

// Placeholder until the web server exists: the buffer goes with the connection.
void FreePendingConnection() {
    WebServerState& web = GetWebServerState();
    if (web.pendingConnectionBuffer) TbxDisposeHandle(web.pendingConnectionBuffer);
    web.pendingConnectionBuffer = 0;
    web.pendingConnection = 0;
}

// Placeholder until the web server exists: no pages are cached.
int32_t ClearPageCache() { return 0; }

// Placeholder until the web server exists: no connection is idle.
int32_t StopWebConnectionsOnShortage() { return 0; }

// Placeholder until the web server exists: its settings as plain values.
WebServerSettings& GetWebServerSettings() {
    static WebServerSettings settings;
    return settings;
}

// Placeholder until the web server exists: the settings keep their defaults.
void LoadWebServerSettings() {}
// Placeholder until the web server exists: no paths are needed.
void SetSslFilePaths() {}
// Placeholder until the web server exists: it does not run.
bool StartWebServer(int16_t) { return false; }

// Placeholder until the web server exists: there is no connection to serve.
void RunWebConnection() {}

// Placeholder until the web server exists: no paths were set.
void ClearSslFilePaths() {}

namespace {
int32_t gWebContextNumber = 0;
}
// Placeholder until the web server exists: a counter from 1.
int32_t NextWebContextNumber() { return ++gWebContextNumber; }
