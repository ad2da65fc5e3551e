// The network components and the SSL library as the rest of the engine sees
// them.
//
// The engine does no socket work itself: component libraries found in the
// program's "NetWork" folder (files "@.so") export `net_c32`, and every byte
// the web server reads or writes goes through one of them (see NetCallBlock
// in framework/foundation/NetworkInterface.h). Components are numbered from
// 1 in the order they registered; the web server uses the one whose
// component code is 2. Calls that may complete later make the running
// process wait on the block's result while the other processes run.
//
// The SSL library (QZSLI.so in the program's "QZ Extensions" folder) is bound
// once per run; its interface table goes to the components for secure
// connections and serves the key, encryption and certificate-request
// commands.
#pragma once

#include "engine/plugins/SslLibrary.h"
#include "framework/foundation/NetworkInterface.h"
#include "platform/toolbox/MacTypes.h"

#include <string>

// --- Components ---
// Loads the components of the program's "NetWork" folder, once per run;
// true when at least one is registered.
bool LoadNetworkComponents();
// The same from a given folder (tests).
bool LoadNetworkComponentsFrom(const std::string& folder);
// Registers a component through its entry (call 0); false when it refuses
// or its code is already taken (it is then closed with call 2). The library
// (may be null) is freed with the component.
bool RegisterNetworkComponent(NetComponentEntry entry, void* library);
// Closes (call 2) and unloads every component and empties the table.
void CloseAllNetworkComponents();
int16_t GetNetworkComponentCount();
// The first component number with that code; 0 when none.
int16_t FindNetworkComponentByCode(int16_t code);
// The name (length-prefixed) and code of component n; null / 0 outside.
const uint8_t* NetworkComponentName(int16_t n);
// Calls component n with the block (its context filled in); outside the
// table the result is 0 and nothing is called.
void CallNetworkComponent(NetCallBlock* block, int16_t n);

// Gives every component its idle call: 0 when the first component that
// answers left 42, 2 when it answered 1, 1 when none answered.
int16_t IdleNetworkComponents();
// Options of the web component (code 2); -1 without one.
int16_t SetListenPort(int32_t port);
int16_t SetListenOptionAtla(int32_t value);
int16_t SetWebComponentOption(int32_t option, int32_t value);

// A connection reported by call 14.
struct NetworkEvent {
    int32_t connection;
    int32_t value2;
    uint32_t remoteAddress;
    uint32_t localAddress;
};
// Asks component n for a new connection: its result (-1 when n's code is not
// 2); the event is all zeros when nothing came.
int16_t PollNetworkEvent(int16_t n, NetworkEvent* event);
// The web component's activity: 0 quiet, 2 busy, 1 no answer.
int16_t QueryNetworkActivity();
// Close, read and write a connection; each waits (yielding) while the call
// is pending. The read gives the bytes read back through length; a time
// limit (milliseconds, 0 none) asks the component to end it with a time-out
// error when no byte came by then.
int16_t CloseNetConnection(int32_t connection, int16_t n);
int16_t ReadNetConnection(int32_t connection, void* buffer, int32_t* length, int16_t n, int32_t timeLimit = 0);
int16_t WriteNetConnection(int32_t connection, const void* buffer, int32_t length, int16_t n);
// Sends length bytes of the open file from offset without reading them into
// the engine, when component n took file writes at call 0 and the
// connection takes them; waits like a write. kNetFileWriteRefused (nothing
// sent) when it cannot; kNetFileEnded when the file ended first. length
// gives the bytes sent back. head (headLength bytes, none when 0) goes out
// before the file's, in the same call; on kNetFileEnded it was sent whole.
int16_t WriteNetConnectionFromFile(int32_t connection, int file, int64_t offset, int32_t* length, int16_t n,
                                   const void* head = nullptr, int32_t headLength = 0);
// Whether component n took file writes at call 0 (and the engine's switch
// lets it have them).
bool NetComponentWritesFiles(int16_t n);
// The engine's switch for file writes, on by default: off, every byte goes
// through an ordinary write (tests compare the two ways).
void AllowNetworkFileWrites(bool allowed);
int16_t PublishWebService(const uint8_t* name, int16_t n);
int16_t UnpublishWebService(const uint8_t* name, int16_t n);
// Whether the connection runs over SSL.
bool IsSecureNetConnection(int32_t connection, int16_t n);
// Call 25 on the web component: its answer, -1 without one.
int32_t GetNetworkInterfaceInfo(int32_t a, int32_t b);
// The process whose last network read or write finished most recently.
int16_t LastNetworkWaitProcess();

// Installed by a plug-in transport: called at every scheduler step in place
// of the component poll (null: none).
extern void (*NetworkPollHook)();
// Raised while a component call is in progress.
extern uint8_t NetworkCallInProgress;

// The call statistics of the last finished period (the runtime explorer
// shows them while its timing switch is on).
struct NetworkCallStatistics {
    int32_t counts[32];
    int64_t times[32];
};
const NetworkCallStatistics& LastNetworkCallStatistics();
// The name of a call number (0 to 31) or of the scheduler's timing slots
// after them; empty outside.
const char* NetworkCallName(int16_t index);
