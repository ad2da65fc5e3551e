// The web server as the rest of the engine sees it: its settings, its
// globals (read by the scheduler), its start and stop, and the body of its
// connection processes.
//
// The server process publishes the service through the network component
// of code 2 (or a plug-in's transport hooks) and hands every connection to a
// pooled connection process, which reads one request, has it dispatched,
// replies and closes the connection. Every web process carries its request
// in its WebRequestState (engine/web/WebRequestState.h).
#pragma once

#include <string>

#include "engine/plugins/NetworkComponents.h"
#include "platform/toolbox/MacTypes.h"

struct ProcessRecord;

// The settings read at the database open and at each server start: the
// structure's resources, then QZ.INI section "Web" for the listening
// address and the limits on requests.
struct WebServerSettings {
    int32_t processLimit = 0;      // 'wprs' -1: idle connection processes kept at least
    int32_t secondLimit = 10;      // 'wprs' -2: idle connection processes kept at most
    uint8_t settings[4] = {};      // 'webl' -1: the listening address (IPv4, host order)
    int32_t characterSet = 0;      // 'cset' -1
    int32_t timeoutSetting = 32000; // 'wprs' -3: web processes at most, 10 to 32000
    int32_t contextTimeout = 18000; // 'tim!' -1, ticks
    int32_t rawHighCharacters = 0; // 'xchr' -1
    int32_t relativeLinks = 0;     // 'cook' -1
    uint8_t webFolder[256] = {};   // 'path' -1
    int32_t tagSyntax = 0;         // 'wvar' -1
    int32_t pageCacheLimit = 0;    // 'wpgc' -1
    uint8_t homePage[256] = {};    // 'hmpg' -1
    int32_t webPassword = 1;       // 'wpas' -1
    int32_t checkUsers = 1;        // 'wpas' -2
    int32_t defaultUser = 1;       // 'wgen' -1
    uint8_t fromIso[256] = {};
    uint8_t toIso[256] = {};
    int32_t javaScript = 0;        // 'wjsc' -1
    int32_t contextless = 0;       // 'wcgi' -1
    int32_t writeLog = 0;          // 'wlog' -1
    int32_t relayPages = 0;        // 'QZCo' -1
    int32_t sslMode = 1;           // 'eSSL' -1
    // QZ.INI "Web": ListenAddress (0 with listenAny: every interface),
    // MaxHeaderBytes, MaxBodyBytes, ReadTimeoutSeconds, MaxConnections,
    // MaxContexts.
    uint32_t listenAddress = 0x7F000001;
    uint8_t listenAny = 0;
    uint8_t listenAddressSet = 0;
    int32_t maxHeaderBytes = 65536;
    int32_t maxBodyBytes = 10485760;
    int32_t readTimeoutSeconds = 30;
    int32_t maxConnections = 256;
    int32_t maxContexts = 256;
};
WebServerSettings& GetWebServerSettings();
// Reads the settings (the web folder is resolved again at the next start).
void LoadWebServerSettings();

// A plug-in's transport (all four operations or none) and its request and
// reply filters. A transport operation that cannot finish at once leaves a
// positive count in *pending and clears it when done; the caller waits on it.
struct WebTransportHooks {
    int32_t (*accept)(int32_t* connection, int32_t* pending);
    int32_t (*close)(int32_t connection, int32_t* pending);
    int32_t (*read)(int32_t connection, void* buffer, int32_t* length, int32_t* pending);
    int32_t (*write)(int32_t connection, const void* data, int32_t length, int32_t* pending);
    void (*idle)();
    void (*notify)(int32_t connection, int32_t result);
};
struct WebFilterHooks {
    // Each may give replacement bytes (and their length) back; null: keep.
    void* (*request)(const void* bytes, int32_t length, int32_t* newLength);
    void* (*reply)(const void* bytes, int32_t length, int32_t* newLength);
    void (*release)(void* bytes);
    // Set: the reply filter sees the reply before the character translation.
    uint8_t untranslatedReply;
};
// Installs or removes (null) the hooks; the transport's idle routine
// becomes the scheduler's network poll.
void InstallWebTransportHooks(const WebTransportHooks* hooks);
void InstallWebFilterHooks(const WebFilterHooks* hooks);
const WebTransportHooks* GetWebTransportHooks();
const WebFilterHooks* GetWebFilterHooks();

// The server's globals. The scheduler polls the web component while the
// server runs and nothing waits in the hand-off slot; the connection it
// reports is parked until the server's turn, then moved into the slot.
struct WebServerState {
    // 0 not running, -1 while publishing, else the server's process number.
    int16_t serverProcess;
    uint8_t running;
    uint8_t listeningVariantActive;
    uint8_t connectionWaiting;
    uint8_t workInProgress;
    uint8_t stopping;
    uint8_t stopRequested;
    // The network component of code 2 (0 none).
    int16_t component;
    // A connection the scheduler polled, parked until the server runs.
    uint8_t parkedEvent;
    NetworkEvent parked;
    // The hand-off slot.
    uint8_t pendingConnection;
    int16_t handOffComponent;
    NetworkEvent handOff;
    // Counters, cleared at each start.
    int32_t requests;
    int32_t contextsStarted;
    uint32_t startTime;
    int32_t failedPasswords;
    int32_t highestProcesses;
    uint8_t hasQbkt;
    // The web folder's resolved path (empty until the first start), and
    // whether the setting changed since.
    char webFolderPath[1024];
    uint8_t webFolderStale;
};
WebServerState& GetWebServerState();
// Sets the server's port kept in the database properties (StructurePort
// below reads it); false without properties.
bool SetStructurePort(uint16_t port);

// Starts the server; true when it runs (also when it ran already). Unless
// quiet a failure is shown in the standard alert.
bool StartWebServer(int16_t quiet);
// Stops the server and every web process; returns when they have ended.
void StopWebServer();
// The server process's turn: the parked connection moves into the slot.
void HandParkedEventToServer();
// Closes the connection waiting in the slot (the server stops).
void FreePendingConnection();
// Asks the idle connection processes to end (memory is short); 0 bytes are
// known freed at once.
int32_t StopWebConnectionsOnShortage();
// The body of a connection process (the language process body calls it).
void RunWebConnection();

// --- Request dispatch ---
// Serves the parsed request of the running connection process: classifies
// its URL, finds or starts its context, calls the handler and turns its
// result into a status page when no reply went out.
void DispatchHttpRequest();
// URL kinds of the special path table.
enum : int16_t {
    kEngineResourceUrl = 0,
    kMethodUrl = 1,
    kContextPageUrl = 2,
    kContextlessUrl = 3,
    kDefaultUrl = 4,
    kRefreshUrl = 5,
    kActionUrl = 6,
};
// The kind of a decoded URL by the first of the 33 path prefixes it starts
// with (without regard to case), and the request methods the prefix allows
// (bit 0 GET, bit 1 POST).
int16_t FindSpecialPathKind(Handle url, int16_t* flags);
// Classifies a request: the method (1 GET, 2 POST) may become GET; the
// context (a process number, 0 none, -2 for engine resources) and the page
// are set by the URL's kind; the start-context flag is set for a method URL
// without a context; sets the running request's Contextless.
void ClassifyRequestUrl(Handle url, int16_t* method, int32_t* context, int32_t* page, bool* startContext);
// The keyword URLs of a context (the running request's ContextProcess, -2
// for engine resources): 0 served, -1 when the keyword needs a context and
// there is none, else the handler's result.
int32_t DispatchQZUrl(Handle url, int32_t clickH, int32_t clickV);
// The status page a handler's result calls for, 0 for none.
int16_t StatusPageForResult(int32_t result, bool replySent);

// --- Posted form data ---
// Splits a body (a GET's query or a POST's data) into named items, in
// order: URL-encoded pairs, or the parts of a multipart body when a
// boundary is given. The callback gets the name and value (decoded and
// translated; a file part's value as it came) and must not keep them.
using PostedItemCallback = int16_t (*)(Handle name, Handle value, bool isFile, void* context);
void SplitPostedFormData(Handle body, Handle boundary, PostedItemCallback callback, void* context);
// Binds one item to the variable or field it names in the process serving
// the request (its context, else the running process): -109 for a missing
// name or value, else 0. Names resolve strictly: a variable with literal
// element indexes or a field, nothing that would run.
int16_t BindPostedItem(Handle name, Handle value, bool isFile, void* context);
// Runs "COMPILER_WEB", binds every item of the body, then with mode 1 runs
// the URL's action method and with mode 0 starts a context for the URL;
// other modes only bind.
int32_t BindPostedItemsAndRun(Handle url, Handle body, Handle boundary, int16_t mode);
// Runs the project method "COMPILER_WEB" when the structure has one and the
// user may run it.
void RunCompilerWebMethod();
// Reads a POST body of `length` bytes (bytes the header block's read took
// with it count first) into a new handle, the request buffer kept as it
// was; the read status (kWebBodyTooLarge past MaxBodyBytes).
int32_t ReadRequestBody(int32_t length, Handle* body);
// Serves a POST that names no context; the read status in *readStatus.
int32_t HandlePostRequest(Handle url, int32_t* readStatus);
// Serves a page relayed on "/QZSSI" by a front end on this machine.
int32_t HandleRelayedPage();

// The pool.
int16_t FindIdleConnectionProcess();
int16_t CountIdleConnectionProcesses();
int16_t CountConnectionProcesses(bool busyOnly);
// Whether a connection may be served: the web processes are below the
// 'wprs' -3 maximum, and those serving one below QZ.INI's MaxConnections.
// Contexts between requests serve no connection: at the process maximum
// the one idle the longest is ended to make room.
bool CanAcceptConnection();
// Whether a new context may start: the live contexts are below QZ.INI's
// MaxContexts and the web processes below the 'wprs' -3 maximum; at either
// bound the context idle the longest is ended to make room.
bool CanStartWebContext();
void GetWebConnectionCounts(int32_t* current, int32_t* highest);

// A new process's web fields: the settings copied in, the defaults set.
void InitWebRequestState(ProcessRecord* record);
// Frees what the request held and clears it, keeping the settings copies.
void ResetWebRequestState(ProcessRecord* record);

// The resolved web folder (a path without a trailing "/"); empty when it
// does not exist.
const char* WebFolderPath();
// The web port of the structure's settings (0: the default).
uint16_t StructurePort();
// The folder of the structure file (empty when none is open).
std::string StructureFolder();

// Tests: forgets the server's globals, settings and hooks; sets the
// resolved web folder.
void ResetWebServer();
void SetWebFolderForTests(const char* path);
