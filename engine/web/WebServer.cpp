/*
 * Runs the web server inside the engine's cooperative scheduler: one server process takes
 * connections, from installed transport hooks or else from the network component, and hands them
 * to web processes that read a request, have it answered and then wait idle for another.
 * DispatchWebConnection prefers an idle process, creates one when there is none, and answers 503
 * when the limits leave no room. gServer holds the running state and the hand-off slots, gSettings
 * what was read from the structure and QZ.INI, and a process keeps its own request in its record.
 * Settings must be loaded before a process is initialised, since InitWebRequestState copies them.
 * Stopping ends the web processes first and the server process last.
 */
#include "engine/services/Alerts.h"
#include "engine/web/WebServer.h"
#include "engine/services/EventLog.h"

#include <arpa/inet.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/services/EngineQuit.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/Cgi.h"
#include "engine/web/PageFiles.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebReplies.h"
#include "engine/web/WebText.h"
#include "framework/foundation/Collation.h"
#include "framework/foundation/NetworkInterface.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Profile.h"

namespace {

// Byte offset of the 16-bit port in the structure's properties; the handle must hold at least 70
// bytes before the port is read or written.
constexpr int32_t kPropertiesWebPort = 68;
constexpr int32_t kServerStackSize = 22000;
// Ticks are sixtieths of a second: an idle process looks around about every 5 seconds, and a start
// is given about 10.
constexpr int32_t kIdleWaitTicks = 300;
constexpr uint32_t kStartTimeout = 600;
// Connections the component accepts past MaxConnections, to be refused.
constexpr int32_t kRefusalHeadroom = 16;

WebServerState gServer{};
WebServerSettings gSettings;
// Meaningful only while gTransportInstalled is true; the flag decides between the hooks and the
// network component in both accepting and closing, so the two must change together.
WebTransportHooks gTransport{};
bool gTransportInstalled = false;
WebFilterHooks gFilters{};
bool gFiltersInstalled = false;
// Set by the server process when publishing fails, so that the loop in StartWebServer ends at once
// instead of waiting out its time.
uint8_t gPublishFailed = 0;

// The reference to an array of five makes the compiler refuse a literal that is not exactly four
// characters and its ending zero.
FourCharCode Code(const char (&text)[5]) { return MakeFourCharCode(text); }

// The table set of the system's language as a character-set mode.
int32_t DefaultCharsetMode() {
    // The two numberings differ, so the cases are no simple offset: set 5 becomes mode 8, and sets
    // 9 and 10 share mode 6. The result serves only when 'cset' is absent, but a mode above 0 then
    // also turns on the default of 'xchr'.
    switch (MapLanguageToTableSet(1033)) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 5: return 8;
    case 6: return 10;
    case 7: return 9;
    case 8: return 7;
    case 9:
    case 10: return 6;
    case 16: return 11;
    default: return 0;
    }
}

// A 256-byte text setting, from the structure (or its companion file).
void ReadPathSetting(FourCharCode type, uint8_t* out) {
    // The text goes through a local buffer so that out stays untouched when both reads fail;
    // callers clear their field first, and an absent setting then reads as an empty string.
    uint8_t buffer[256] = {};
    if (ReadResourceData(type, -1, buffer, 256, 1) == 0 || ReadResourceData(type, -1, buffer, 256, 0) == 0)
        std::memcpy(out, buffer, 256);
}

// QZ.INI "Web": where the server listens and how much a request may take.
void ReadIniSettings() {
    // Three outcomes: "*" listens on any address, a valid IPv4 address is taken as given, and an
    // empty or unreadable text leaves listenAddressSet at 0, which lets 'webl' decide in
    // ListenAddress.
    char text[64] = {};
    win32::GetPrivateProfileStringA("Web", "ListenAddress", "", text, sizeof text, "QZ.INI");
    gSettings.listenAddressSet = 0;
    gSettings.listenAny = 0;
    if (std::strcmp(text, "*") == 0) {
        gSettings.listenAddressSet = 1;
        gSettings.listenAny = 1;
        gSettings.listenAddress = 0;
    } else if (in_addr parsed{}; text[0] && inet_pton(AF_INET, text, &parsed) == 1) {
        gSettings.listenAddressSet = 1;
        gSettings.listenAddress = ntohl(parsed.s_addr);
    } else {
        gSettings.listenAddress = 0x7F000001;
    }
    // A zero, negative or non-numeric entry counts as absent, so no limit below can be switched
    // off from QZ.INI: "MaxConnections=0" gives 256.
    auto positive = [](const char* key, int32_t fallback) {
        const int32_t value = int32_t(win32::GetPrivateProfileIntA("Web", key, fallback, "QZ.INI"));
        return value > 0 ? value : fallback;
    };
    gSettings.maxHeaderBytes = positive("MaxHeaderBytes", 65536);
    gSettings.maxBodyBytes = positive("MaxBodyBytes", 10485760);
    gSettings.readTimeoutSeconds = positive("ReadTimeoutSeconds", 30);
    gSettings.maxConnections = positive("MaxConnections", 256);
    gSettings.maxContexts = positive("MaxContexts", 256);
}

// The address handed to the component: the QZ.INI setting, else a non-zero
// 'webl', else loopback.
uint32_t ListenAddress() {
    // Zero is a valid answer here, since "*" stores it; a zero in 'webl' means unset instead and
    // ends in loopback, so only QZ.INI can open the server to every address.
    if (gSettings.listenAddressSet) return gSettings.listenAddress;
    uint32_t stored = 0;
    std::memcpy(&stored, gSettings.settings, 4);
    return stored ? stored : 0x7F000001;
}

// The web folder: the 'path' setting (relative to the structure's folder
// unless absolute), else a "WebFolder" folder beside the structure.
void ResolveWebFolder() {
    std::string folder;
    const uint8_t* setting = gSettings.webFolder;
    std::string text(reinterpret_cast<const char*>(setting + 1), setting[0]);
    for (char& c : text)
        if (c == '\\') c = '/';
    // An empty setting takes its name from the indexed strings, and is then joined to the
    // structure's folder like any other relative name.
    if (text.empty()) {
        uint8_t name[256];
        GetIndexedString(name, 401, 30);
        text.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    }
    folder = !text.empty() && text[0] == '/' ? text : StructureFolder() + "/" + text;
    // realpath resolves links and ".." and fails for a folder that does not exist. The path is
    // emptied beforehand, so a failure or a result too long for the field leaves it empty, and
    // StartWebServer resolves again at its next call even though the stale mark is cleared.
    char real[PATH_MAX];
    gServer.webFolderPath[0] = 0;
    if (realpath(folder.c_str(), real) && std::strlen(real) < sizeof gServer.webFolderPath)
        std::strcpy(gServer.webFolderPath, real);
    gServer.webFolderStale = 0;
}

// The record is passed out before the last test, so callers may use it only when the result is
// true. Once the server has stored its own number, it is left out of every walk built on this.
bool IsLiveWebProcess(int16_t n, ProcessRecord** out) {
    ProcessRecord* record = GetProcessRecord(n);
    ProcessEntry* entry = ProcessEntryAt(n);
    if (!record || !entry || !entry->inUse || record->released || !record->webRequest.IsWebProcess) return false;
    if (out) *out = record;
    return n != gServer.serverProcess;
}

// A context that is neither ending nor ended.
bool IsLiveContext(const ProcessRecord* record) {
    // An aborted record still stands in the process table until its process has run to its end,
    // hence the test of abort beside ContextEnded.
    const WebRequestState& web = record->webRequest;
    return web.IsContextProcess && !web.ContextEnded && !record->abort;
}

// A context waiting for its browser's next request, which no connection
// holds: it serves nobody until then.
bool IsIdleContext(const ProcessRecord* record) {
    const WebRequestState& web = record->webRequest;
    return IsLiveContext(record) && web.WaitingForRequest && web.WaitWord && !web.ContextBusy && !web.ClaimedBy;
}

// The live contexts (idle ones only, with idleOnly).
int32_t CountLiveWebContexts(bool idleOnly) {
    int32_t count = 0;
    for (int16_t n = 1; n <= ProcessCount(); ++n) {
        ProcessRecord* record = nullptr;
        if (IsLiveWebProcess(n, &record) && (idleOnly ? IsIdleContext(record) : IsLiveContext(record))) ++count;
    }
    return count;
}

// The processes serving a connection: neither idle in the pool nor contexts.
int32_t CountServingConnections() {
    int32_t count = 0;
    for (int16_t n = 1; n <= ProcessCount(); ++n) {
        ProcessRecord* record = nullptr;
        if (IsLiveWebProcess(n, &record) && !record->webRequest.IdleWait && !record->webRequest.IsContextProcess)
            ++count;
    }
    return count;
}

// Ends the context that has waited for its browser the longest; false when
// no context is idle.
bool EndIdlestWebContext() {
    int16_t idlest = 0;
    uint32_t since = 0;
    for (int16_t n = 1; n <= ProcessCount(); ++n) {
        ProcessRecord* record = nullptr;
        if (!IsLiveWebProcess(n, &record) || !IsIdleContext(record)) continue;
        const uint32_t start = GetProcessDelayStart(n);
        // The signed difference keeps the order right when the tick counter wraps: with since at
        // 0xFFFFFFF0 and start at 5 the difference is 21, so start is rightly the later one. On a
        // tie the lower process number stays.
        if (!idlest || int32_t(start - since) < 0) {
            idlest = n;
            since = start;
        }
    }
    if (!idlest) return false;
    EndWebContext(idlest);
    return true;
}

// Below the 'wprs' -3 maximum of web processes (contexts that are ending
// not counted); at it, the context idle the longest ends to make room.
bool BelowProcessMaximum() {
    // LoadWebServerSettings keeps the maximum between 10 and 32000, so a value below 1 can only
    // come from elsewhere; it means no maximum.
    if (gSettings.timeoutSetting < 1) return true;
    auto count = [] {
        int32_t n = 0;
        for (int16_t p = 1; p <= ProcessCount(); ++p) {
            ProcessRecord* record = nullptr;
            if (IsLiveWebProcess(p, &record) && (!record->webRequest.IsContextProcess || IsLiveContext(record))) ++n;
        }
        return n;
    };
    // At most one context is ended per call, and the second count tells whether that was enough:
    // with a maximum of 10 and 12 processes counted, one ended context still leaves the answer
    // false.
    return count() < gSettings.timeoutSetting || (EndIdlestWebContext() && count() < gSettings.timeoutSetting);
}

// One scheduler turn from wherever the caller runs.
void WaitOneTurn() {
    // Yielding works only from inside a process; a caller outside them all has to run the
    // scheduler itself, or the process it waits for would make no progress.
    if (GetCurrentProcessNumber()) YieldProcess();
    else ScheduleProcesses(1);
}

void CloseConnection(int32_t connection, int16_t component) {
    if (gTransportInstalled) {
        int32_t pending = 0;
        gTransport.close(connection, &pending);
        if (pending > 0 && GetCurrentProcessNumber()) {
            // The wait counter points at a variable of this frame, so the close is waited out here
            // and the pointer taken back before the function returns.
            SetProcessWaitCounter(&pending);
            while (pending > 0) YieldProcess();
            SetProcessWaitCounter(nullptr);
        }
    } else {
        CloseNetConnection(connection, component);
    }
}

void DispatchWebConnection(int16_t component, const NetworkEvent& event) {
    auto fill = [&](ProcessRecord* record) {
        WebRequestState& web = record->webRequest;
        web.NetComponent = component;
        web.Connection = event.connection;
        web.ClientAddress = event.remoteAddress;
        web.ServerAddress = event.localAddress;
    };
    if (!gServer.stopping) {
        // An idle process holds no connection and so is not counted as serving; the limit must
        // therefore be asked even when one is there to be reused.
        const int16_t idle = FindIdleConnectionProcess();
        if (idle && CanAcceptConnection()) {
            ProcessRecord* record = GetProcessRecord(idle);
            fill(record);
            // Cleared after the connection is filled in and before the process is resumed:
            // RunWebConnection goes on to serve only when it finds IdleWait at 0 and a connection
            // present.
            record->webRequest.IdleWait = 0;
            ResumeProcess(idle);
            return;
        }
        if (CanAcceptConnection()) {
            uint8_t name[256];
            GetIndexedString(name, 401, 26);
            // The hand-over is a global that describes the next process created, so it is reset to
            // its default and then marked as a web connection just before the creation.
            gProcessHandOver = LanguageProcessHandOver();
            gProcessHandOver.webConnection = 1;
            const int16_t slot =
                CreateLanguageProcess(LanguageProcessBody, -1, GetStackSizeSetting(8), name, 0);
            if (ProcessRecord* record = slot > 0 ? ProcessRecordAt(slot) : nullptr) {
                // Initialised before fill, and both before the new process first runs, because
                // RunWebConnection looks for its connection in this record as it begins.
                InitWebRequestState(record);
                record->webRequest.IsWebProcess = 1;
                record->processKind = kWebProcessKind;
                fill(record);
                int32_t current = 0, highest = 0;
                // Called for its side effect of raising highestProcesses; the two numbers
                // themselves are not used.
                GetWebConnectionCounts(&current, &highest);
                return;
            }
            // The creation failed, so the mark is taken back; otherwise the next process created
            // for another purpose could be taken for a web connection.
            gProcessHandOver = LanguageProcessHandOver();
        }
    }
    // Reached when the server is stopping, when the limits refuse the connection and when no
    // process could be created. No web process owns the connection then, so it is answered and
    // closed from here.
    SendServiceUnavailable(event.connection, component);
    CloseConnection(event.connection, component);
}

void WebServerProcessMain() {
    ProcessRecord* record = CurrentProcessRecord();
    InitWebRequestState(record);
    record->webRequest.IsWebProcess = 1;
    record->processKind = kWebProcessKind;
    const int16_t self = GetCurrentProcessNumber();
    // The scheduler runs the server only when a connection waits for it.
    gScheduler.EngineProcessNumbers[1] = self;
    if (gSettings.writeLog) OpenWebLog(StructureFolder().c_str());
    static const uint8_t kServiceName[] = "\x0e QZ Web Server";
    LogSystemEvent(kEventWebServerStarted, {kServiceName});
    gServer.stopping = gServer.stopRequested = 0;
    auto running = [&] {
        return !QuittingFlag && !record->abort && !gServer.stopRequested;
    };
    if (gTransportInstalled) {
        // A positive number here is what StartWebServer waits for; with hooks there is nothing to
        // publish, so it is set at once.
        gServer.serverProcess = self;
        gServer.running = 1;
        while (running()) {
            // The hook fills both variables, possibly later: while pending is above zero the
            // process waits on it, so the two must outlive the wait. A turn that brought no
            // connection yields, or this loop would hold up the whole scheduler.
            int32_t connection = 0, pending = 0;
            gTransport.accept(&connection, &pending);
            if (pending > 0) {
                SetProcessWaitCounter(&pending);
                while (pending > 0 && running()) YieldProcess();
                SetProcessWaitCounter(nullptr);
            }
            if (connection && running()) DispatchWebConnection(0, NetworkEvent{connection, 0, 0, 0});
            else YieldProcess();
        }
    } else {
        // Marks a server that is starting but not yet published; StartWebServer goes on waiting
        // while it sees 0 or -1.
        gServer.serverProcess = -1;
        SetListenPort(StructurePort());
        SetListenOptionAtla(int32_t(ListenAddress()));
        // The component takes a few connections more than the engine serves,
        // so that one past the limit is accepted and answered 503 at once
        // instead of waiting in the kernel's backlog; each such connection
        // is closed as soon as it is answered.
        SetWebComponentOption(kNetOptionMaxConnections, gSettings.maxConnections + kRefusalHeadroom);
        if (PublishWebService(kServiceName, gServer.component) != 0) {
            gPublishFailed = 1;
        } else {
            gServer.serverProcess = self;
            gServer.running = 1;
            while (running()) {
                YieldProcess();
                if (gServer.pendingConnection && running()) {
                    gServer.workInProgress = 1;
                    // The event is copied before pendingConnection is cleared, because from then
                    // on HandParkedEventToServer may put the next connection into handOff while
                    // this one is still being dispatched.
                    const NetworkEvent event = gServer.handOff;
                    gServer.pendingConnection = 0;
                    DispatchWebConnection(gServer.handOffComponent, event);
                    gServer.workInProgress = 0;
                }
            }
            UnpublishWebService(kServiceName, gServer.component);
        }
    }
    // Connections that were handed over but not yet dispatched would otherwise stay open with no
    // owner; this also covers the case where publishing failed.
    FreePendingConnection();
    gScheduler.EngineProcessNumbers[1] = 0;
    // Zero releases the last loop of StopWebServer and allows a later StartWebServer to create a
    // new server process.
    gServer.serverProcess = 0;
    gServer.running = 0;
    gServer.stopping = gServer.stopRequested = 0;
    LogSystemEvent(kEventWebServerStopped, {kServiceName});
    CloseWebLog();
    FreeIsapiExtensions();
    ClearPageCache();
}

// Reads the header block and serves the request in it.
void ServeOneRequest(ProcessRecord* record) {
    WebRequestState* web = &record->webRequest;
    ++gServer.requests;
    InitBuffer(&web->ReplyBuffer, 0, 1);
    // The header block ends at its blank line, its lines ending CR LF or a
    // bare LF.
    const int32_t status = ReadConnectionData(nullptr, -1);
    web = &record->webRequest;
    if (status == kWebHeaderTooLarge) {
        // The failed read left its status here, and a non-zero status stops all sending; without
        // this line the refusal would not go out.
        web->TransferStatus = 0;
        SendBadRequest();
        return;
    }
    if (status != 0) {
        // A request begun and not sent whole within the read time is told
        // so; a connection that sent nothing, or closed, gets no reply.
        if (status == kNetTimedOut && web->RequestBuffer.handle && GetBufferLength(&web->RequestBuffer) > 0) {
            web->TransferStatus = 0;
            SendRequestTimeout();
        }
        return;
    }
    // From here on every line of the block ends CR LF, as the readers of
    // its fields and of the body that follows expect.
    const int32_t headerEnd = MakeHeaderLineEndsCrLf(&web->RequestBuffer);
    if (headerEnd < 0) return;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(LockBufferData(&web->RequestBuffer));
    // One byte more than the header for a closing CR, so that a search for a line's end also
    // succeeds on the last line: a header of 120 bytes gives a handle of 121 with the CR at index
    // 120.
    web->RequestHeaderText = TbxNewHandle(headerEnd + 1);
    if (!web->RequestHeaderText) return;
    std::memcpy(TbxDeref(web->RequestHeaderText), bytes, headerEnd);
    TbxDeref(web->RequestHeaderText)[headerEnd] = '\r';
    // The log line: client, user, the request line.
    uint8_t requestLine[256];
    int32_t lineEnd = 0;
    while (lineEnd < headerEnd && bytes[lineEnd] != '\r' && bytes[lineEnd] != '\n') ++lineEnd;
    // Copied into a local now, since the log line is written only after the request has been
    // served.
    CopyBytesToPString(bytes, lineEnd, requestLine);
    web->RequestMethod = GetRequestMethod(bytes, headerEnd);
    // A body length that is no number, or one past the limit, is refused
    // before anything of the body is read.
    const int16_t lengthRefused = CheckContentLength(web->RequestHeaderText, gSettings.maxBodyBytes);
    // The order decides which refusal wins: an unknown method with a body past the limit is
    // answered as not implemented, while a request line from which no method can be read is a bad
    // request.
    if (web->RequestMethod == 0 && IsUnknownMethodRequest(bytes, headerEnd)) {
        SendNotImplemented();
    } else if (web->RequestMethod == 0 || lengthRefused == 400) {
        SendBadRequest();
    } else if (lengthRefused == 413) {
        SendPayloadTooLarge();
    } else {
        web->DecodedUrl = ExtractRequestUrl(bytes, headerEnd, true);
        web->HttpVersion = GetRequestHttpVersion(web->RequestHeaderText);
        // The process is named after the URL it serves, cut to 31 characters to fit the buffer
        // with its length byte; RunWebConnection sets the usual name again at the next turn.
        uint8_t name[32];
        CopyHandleToPString(web->DecodedUrl, name, 31);
        std::memcpy(record->name, name, name[0] + 1);
        // Tested before the method is looked at, so a HEAD request with a control character in its
        // path is refused as well.
        if (UrlPathHasControlCharacter(web->DecodedUrl)) SendBadRequest();
        else if (web->RequestMethod == 3) SendHeadReply();
        else DispatchHttpRequest();
    }
    web = &record->webRequest;
    // A body that did not come whole within the read time: nothing could be
    // written while the failed read stood, so the refusal goes now.
    if (web->TransferStatus == kNetTimedOut && web->WrittenBytes == 0) {
        web->TransferStatus = 0;
        SendRequestTimeout();
    }
    // The length logged is that of the body alone: 1200 bytes written with a header of 200 are
    // logged as 1000. Requests that left through one of the early returns above get no line.
    if (gSettings.writeLog)
        WriteWebLogLine(web->ClientAddress, web->UserName, requestLine, web->WrittenStatus,
                        web->WrittenBytes - web->WrittenHeaderBytes);
}

}  // namespace

WebServerSettings& GetWebServerSettings() { return gSettings; }
WebServerState& GetWebServerState() { return gServer; }

void LoadWebServerSettings() {
    WebServerSettings& s = gSettings;
    s.contextTimeout = ReadLongResource(Code("tim!"), -1, 18000);
    s.characterSet = ReadLongResource(Code("cset"), -1, DefaultCharsetMode());
    // Its default depends on characterSet, so it has to be read after it.
    s.rawHighCharacters = ReadLongResource(Code("xchr"), -1, s.characterSet > 0 ? 1 : 0);
    s.relativeLinks = ReadLongResource(Code("cook"), -1, 0);
    uint8_t oldFolder[256];
    // The old value is kept for the comparison below; only a changed folder marks the resolved
    // path stale, so an unchanged one keeps its path.
    std::memcpy(oldFolder, s.webFolder, 256);
    std::memset(s.webFolder, 0, 256);
    ReadPathSetting(Code("path"), s.webFolder);
    if (std::memcmp(oldFolder, s.webFolder, 256) != 0) gServer.webFolderStale = 1;
    s.tagSyntax = ReadLongResource(Code("wvar"), -1, 0);
    s.pageCacheLimit = ReadLongResource(Code("wpgc"), -1, 0);
    std::memset(s.homePage, 0, 256);
    ReadPathSetting(Code("hmpg"), s.homePage);
    s.webPassword = ReadLongResource(Code("wpas"), -1, 1);
    s.checkUsers = ReadLongResource(Code("wpas"), -2, 1);
    s.defaultUser = ReadLongResource(Code("wgen"), -1, 1);
    // Both tables start as the identity, and the resources that follow replace only what they
    // hold: bytes below 128 stay themselves through 'MapC', and a missing resource leaves the
    // identity in place.
    for (int i = 0; i < 256; ++i) s.fromIso[i] = s.toIso[i] = uint8_t(i);
    ReadResourceData(Code("MapC"), 128, s.fromIso + 128, 128, 0);
    ReadResourceData(Code("MapC"), 129, s.toIso + 128, 128, 0);
    // These character sets bring whole tables of 256 bytes. The ids come in pairs counted down
    // from the set's number: set 12 reads -32 for fromIso and -33 for toIso, and falls back to -1
    // and -2. The reads go into a local table, copied only after one has succeeded.
    if (s.characterSet == 4 || s.characterSet > 11) {
        uint8_t table[256];
        if (ReadResourceData(Code("Webf"), int16_t(-2 * s.characterSet - 8), table, 256, 0) == 0 ||
            ReadResourceData(Code("Webf"), -1, table, 256, 0) == 0)
            std::memcpy(s.fromIso, table, 256);
        if (ReadResourceData(Code("Webf"), int16_t(-2 * s.characterSet - 9), table, 256, 0) == 0 ||
            ReadResourceData(Code("Webf"), -2, table, 256, 0) == 0)
            std::memcpy(s.toIso, table, 256);
    }
    s.javaScript = ReadLongResource(Code("wjsc"), -1, 0);
    s.contextless = ReadLongResource(Code("wcgi"), -1, 0);
    s.writeLog = ReadLongResource(Code("wlog"), -1, 0);
    uint8_t address[4] = {};
    // On failure the bytes already in settings stay as they were, unlike the path settings, which
    // are cleared before they are read.
    if (ReadResourceData(Code("webl"), -1, address, 4, 0) == 0) std::memcpy(s.settings, address, 4);
    s.processLimit = ReadLongResource(Code("wprs"), -1, 0);
    s.secondLimit = ReadLongResource(Code("wprs"), -2, 10);
    s.timeoutSetting = ReadLongResource(Code("wprs"), -3, 32000);
    // The maximum is brought into 10 to 32000 first and the two pool limits are then lowered to
    // it, so neither can exceed it: a maximum of 5 becomes 10, and a second limit of 40 then
    // becomes 10 too.
    if (s.timeoutSetting < 10) s.timeoutSetting = 10;
    if (s.timeoutSetting > 32000) s.timeoutSetting = 32000;
    if (s.timeoutSetting < s.secondLimit) s.secondLimit = s.timeoutSetting;
    if (s.timeoutSetting < s.processLimit) s.processLimit = s.timeoutSetting;
    s.relayPages = ReadLongResource(Code("QZCo"), -1, 0);
    s.sslMode = ReadLongResource(Code("eSSL"), -1, 1);
    SetSslModeFlag(s.sslMode);
    ReadIniSettings();
}

void InstallWebTransportHooks(const WebTransportHooks* hooks) {
    // A set counts as installed only when accept, close, read and write are all present; idle may
    // be null. An incomplete set, like a null pointer, puts the server back on the network
    // component. The hooks are copied, so the caller's structure need not outlive the call.
    gTransportInstalled = hooks && hooks->accept && hooks->close && hooks->read && hooks->write;
    gTransport = gTransportInstalled ? *hooks : WebTransportHooks{};
    NetworkPollHook = gTransportInstalled ? gTransport.idle : nullptr;
}

void InstallWebFilterHooks(const WebFilterHooks* hooks) {
    gFiltersInstalled = hooks != nullptr;
    gFilters = hooks ? *hooks : WebFilterHooks{};
}

const WebTransportHooks* GetWebTransportHooks() { return gTransportInstalled ? &gTransport : nullptr; }
const WebFilterHooks* GetWebFilterHooks() { return gFiltersInstalled ? &gFilters : nullptr; }

bool StartWebServer(int16_t quiet) {
    // Done before the test for a running server, so a repeated start also begins the statistics
    // anew.
    gServer.requests = gServer.contextsStarted = gServer.failedPasswords = gServer.highestProcesses = 0;
    TbxGetDateTime(&gServer.startTime);
    uint8_t probe[1];
    // A read of zero bytes serves only as a test that the resource exists; probe receives nothing.
    gServer.hasQbkt = ReadResourceData(Code("Qbkt"), 0, probe, 0, 0) == 0;
    if (gServer.serverProcess != 0) return true;
    LoadWebServerSettings();
    // The cached pages belong to the old folder, so the cache is emptied whenever the folder is
    // resolved again; with the same folder, only a changed cache limit empties it.
    if (gServer.webFolderStale || !gServer.webFolderPath[0]) {
        ResolveWebFolder();
        ResetPageCache();
    } else if (PageCacheLimit() != gSettings.pageCacheLimit) {
        ResetPageCache();
    }
    FillWebLeadBytes();
    LoadNetworkComponents();
    gServer.component = FindNetworkComponentByCode(2);
    // A missing component matters only without transport hooks; quiet suppresses the alert but not
    // the failure.
    if (!gServer.component && !gTransportInstalled) {
        if (!quiet) {
            uint8_t message[256];
            GetIndexedString(message, 406, 1);
            ShowAlert(message);
        }
        return false;
    }
    uint8_t name[256];
    GetIndexedString(name, 401, 1);
    gPublishFailed = 0;
    const int16_t slot = CreateLanguageProcess(WebServerProcessMain, -1, kServerStackSize, name, 0);
    if (slot <= 0) return false;
    const uint32_t start = TbxTickCount();
    // Ends when the server has stored its number, when publishing failed or when the time is up;
    // the unsigned subtraction stays right when the tick count wraps. A server still at 0 or -1
    // afterwards counts as not started.
    while ((gServer.serverProcess == 0 || gServer.serverProcess == -1) && !gPublishFailed &&
           TbxTickCount() - start <= kStartTimeout)
        WaitOneTurn();
    return gServer.serverProcess > 0;
}

void StopWebServer() {
    if (gServer.serverProcess == 0) gServer.running = 0;
    if (gServer.serverProcess == 0 || gServer.stopRequested) return;
    // From here on DispatchWebConnection refuses new connections, so the loop below does not chase
    // processes that keep being created.
    gServer.stopping = 1;
    const int16_t self = GetCurrentProcessNumber();
    for (;;) {
        bool others = false;
        for (int16_t n = 1; n <= ProcessCount(); ++n) {
            ProcessRecord* record = nullptr;
            // The caller may itself be a web process; waiting for its own end would never finish.
            if (n == self || !IsLiveWebProcess(n, &record)) continue;
            others = true;
            record->abort = 1;
            WebRequestState& web = record->webRequest;
            // Whatever the process may be waiting on is cleared and the process resumed, so that
            // it runs, sees abort and ends by itself. The marks are set again on every pass until
            // no other web process is left.
            web.WaitWord = web.ContextBusy = web.AuthState = web.AuthPending = web.ContextReady = 0;
            web.IdleWait = 0;
            ResumeProcess(n);
            ClearProcessWaitWord(n);
        }
        if (!others) break;
        WaitOneTurn();
    }
    // Only now may the server process leave its loop: until the others have ended it still runs
    // and refuses arriving connections.
    gServer.stopRequested = 1;
    gServer.webFolderStale = 1;
    while (gServer.serverProcess != 0) WaitOneTurn();
    gServer.stopping = 0;
}

void HandParkedEventToServer() {
    // There are two places, the parked event and the hand-off the server reads; the parked one
    // moves up only when the hand-off is free, so a connection not yet taken is not overwritten.
    if (!gServer.parkedEvent || gServer.pendingConnection) return;
    gServer.handOff = gServer.parked;
    gServer.handOffComponent = gServer.component;
    gServer.pendingConnection = 1;
    gServer.parkedEvent = 0;
}

void FreePendingConnection() {
    if (gServer.pendingConnection) CloseConnection(gServer.handOff.connection, gServer.handOffComponent);
    // A parked event has no component noted with it until it is handed over, so the server's
    // current one is used.
    if (gServer.parkedEvent) CloseConnection(gServer.parked.connection, gServer.component);
    gServer.pendingConnection = 0;
    gServer.parkedEvent = 0;
}

// Gives up the idle pool to free memory: the processes wake with abort set and no connection, and
// so leave RunWebConnection. Contexts and processes serving a connection are left alone, and the
// result is always 0.
int32_t StopWebConnectionsOnShortage() {
    for (int16_t n = 1; n <= ProcessCount(); ++n) {
        ProcessRecord* record = nullptr;
        if (!IsLiveWebProcess(n, &record) || !record->webRequest.IdleWait) continue;
        record->abort = 1;
        record->webRequest.IdleWait = 0;
        ResumeProcess(n);
    }
    return 0;
}

int16_t FindIdleConnectionProcess() {
    int16_t best = 0;
    uint32_t bestStart = 0;
    for (int16_t n = 1; n <= ProcessCount(); ++n) {
        ProcessRecord* record = nullptr;
        if (!IsLiveWebProcess(n, &record) || !record->webRequest.IdleWait || record->abort) continue;
        const uint32_t start = GetProcessDelayStart(n);
        // Picks the earliest start of a delay; on a tie the higher process number wins.
        if (!best || start <= bestStart) {
            best = n;
            bestStart = start;
        }
    }
    return best;
}

int16_t CountIdleConnectionProcesses() {
    int16_t count = 0;
    for (int16_t n = 1; n <= ProcessCount(); ++n) {
        ProcessRecord* record = nullptr;
        if (IsLiveWebProcess(n, &record) && record->webRequest.IdleWait) ++count;
    }
    return count;
}

// Contexts count here, with busyOnly too, unlike in CountServingConnections; only processes idle
// in the pool are left out by the flag.
int16_t CountConnectionProcesses(bool busyOnly) {
    int16_t count = 0;
    for (int16_t n = 1; n <= ProcessCount(); ++n) {
        ProcessRecord* record = nullptr;
        if (IsLiveWebProcess(n, &record) && !(busyOnly && record->webRequest.IdleWait)) ++count;
    }
    return count;
}

bool CanAcceptConnection() {
    // Every turn of the server asks: the three counts come from one walk of
    // the processes (the web processes, those under the maximum and those
    // serving a connection).
    int32_t count = 0, belowMaximum = 0, serving = 0;
    for (int16_t n = 1; n <= ProcessCount(); ++n) {
        ProcessRecord* record = nullptr;
        if (!IsLiveWebProcess(n, &record)) continue;
        ++count;
        if (!record->webRequest.IsContextProcess || IsLiveContext(record)) ++belowMaximum;
        if (!record->webRequest.IdleWait && !record->webRequest.IsContextProcess) ++serving;
    }
    if (count > gServer.highestProcesses) gServer.highestProcesses = count;
    if (gSettings.timeoutSetting >= 1 && belowMaximum >= gSettings.timeoutSetting) {
        if (!BelowProcessMaximum()) return false;
        // BelowProcessMaximum may have ended a context, so the figure from the walk above is taken
        // afresh. The connection asked about is not in it yet: with MaxConnections at 256, 255
        // serving lets it in and 256 does not.
        serving = CountServingConnections();
    }
    // MaxConnections bounds the connections being served: a process idle in
    // the pool holds none, and neither does a context between its requests,
    // so neither keeps a new one out.
    return gSettings.maxConnections < 1 || serving < gSettings.maxConnections;
}

bool CanStartWebContext() {
    // Contexts have their own bound: at it, the context idle the longest
    // ends to make room (its browser's next request starts a new one); when
    // every context is at work, the new one is refused.
    if (gSettings.maxContexts >= 1 && CountLiveWebContexts(false) >= gSettings.maxContexts &&
        !EndIdlestWebContext())
        return false;
    // A context is a web process too, so the general maximum must also have room; this may end a
    // further idle context.
    return BelowProcessMaximum();
}

void GetWebConnectionCounts(int32_t* current, int32_t* highest) {
    *current = CountConnectionProcesses(false);
    if (*current > gServer.highestProcesses) gServer.highestProcesses = *current;
    *highest = gServer.highestProcesses;
}

// Copies the settings into the record, so a request works with its own values and a later change
// of the settings reaches only records initialised after it. Frees nothing: on a used record
// ResetWebRequestState must run first.
void InitWebRequestState(ProcessRecord* record) {
    WebRequestState& web = record->webRequest;
    web.ContextProcess = -2;
    web.ContextNumber = -2;
    web.PageCounterLimit = -1;
    web.LinkPictureFromEngine = 1;
    web.RowsPerPage = 20;
    web.MaxPageLinks = 20;
    web.CharsetMode = gSettings.characterSet;
    std::memcpy(web.FromIsoTable, gSettings.fromIso, 256);
    std::memcpy(web.ToIsoTable, gSettings.toIso, 256);
    web.RawHighCharacters = gSettings.rawHighCharacters;
    web.RelativeLinks = gSettings.relativeLinks;
    web.ContextTimeout = gSettings.contextTimeout;
    std::memcpy(web.HomePage, gSettings.homePage, 256);
    web.Contextless = gSettings.contextless;
}

void ResetWebRequestState(ProcessRecord* record) {
    WebRequestState& web = record->webRequest;
    FreeBuffer(&web.RequestBuffer);
    FreeBuffer(&web.ReplyBuffer);
    if (web.PostedValues) DisposeWebContextParameters(web.PostedValues, web.PostedCount);
    web.PostedValues = 0;
    // The assignment below overwrites these pointers, so each must be disposed of before it; a new
    // Handle field that the request owns belongs in this list, or it leaks with every request.
    for (Handle* h : {&web.UrlRest, &web.DataReply, &web.RefreshData, &web.RedirectLocation,
                      &web.CustomHeader, &web.PostedBody, &web.MultipartBoundary, &web.RequestHeaderText,
                      &web.DecodedUrl, &web.HttpVersion}) {
        if (*h) TbxDisposeHandle(*h);
    }
    WipeWebCredential(web.UserName);
    WipeWebCredential(web.Password);
    // Only these two outlive the reset. The connection is forgotten without being closed, so the
    // caller must have dealt with it already.
    const uint8_t isWeb = web.IsWebProcess;
    const uint8_t idle = static_cast<uint8_t>(web.IdleWait);
    web = WebRequestState{};
    web.IsWebProcess = isWeb;
    web.IdleWait = idle;
    InitWebRequestState(record);
    record->processKind = kWebProcessKind;
}

void RunWebConnection() {
    ProcessRecord* record = CurrentProcessRecord();
    record->starting = 0;
    WebRequestState* web = &record->webRequest;
    web->IsWebProcess = 1;
    web->IdleWait = 0;
    WipeWebCredential(web->UserName);
    WipeWebCredential(web->Password);
    const int16_t self = GetCurrentProcessNumber();
    for (;;) {
        uint8_t name[256];
        GetIndexedString(name, 401, 26);
        // The name is cut to 30 characters; the length byte is copied with it and then corrected
        // in the record.
        std::memcpy(record->name, name, (name[0] > 30 ? 30 : name[0]) + 1);
        if (name[0] > 30) record->name[0] = 30;
        web = &record->webRequest;
        web->TransferStatus = 0;
        web->Contextless = gSettings.contextless;
        web->ReplySent = 0;
        web->KeepConnection = 0;
        if (web->Connection) {
            ServeOneRequest(record);
            web = &record->webRequest;
            // KeepConnection leaves the connection open for whoever set it; this process forgets
            // it either way, so it cannot close it later.
            if (!web->KeepConnection) CloseConnection(web->Connection, web->NetComponent);
            web->Connection = 0;
        }
        // Worked out before the reset, which clears RanMethod: a process that ran a method is not
        // used for another request.
        const bool again = !QuittingFlag && !gServer.stopping && !gServer.stopRequested && !web->RanMethod &&
                           !record->abort;
        ResetWebRequestState(record);
        web = &record->webRequest;
        // This process has IdleWait at 0 here and is not in the count, so a limit of 10 lets it
        // join nine others but not ten.
        if (!again || CountIdleConnectionProcesses() >= gSettings.secondLimit) break;
        // Idle in the pool until a connection comes or the wait ends it.
        web->IdleWait = 1;
        while (web->IdleWait && !QuittingFlag && !gServer.stopping && !record->abort) {
            SetProcessWaitWord(&web->IdleWait);
            DelayProcess(self, kIdleWaitTicks);
            YieldProcess();
            web = &record->webRequest;
            // Checked after each delay. The count includes this process: with a limit of 3 and
            // four idle, the first to wake leaves and the other three stay. With a limit of 0 it
            // leaves after its first delay.
            if (web->IdleWait &&
                (gSettings.processLimit == 0 || gSettings.processLimit < CountIdleConnectionProcesses()))
                break;
        }
        // IdleWait still set means the wait ended without work; cleared but with no connection
        // means a stop or a shortage woke the process. Only a dispatched connection goes round the
        // loop again.
        if (web->IdleWait || !web->Connection) break;
    }
    web = &record->webRequest;
    // Takes the process out of the idle pool, so that FindIdleConnectionProcess cannot choose it
    // while it is ending.
    web->IdleWait = 0;
    FlushWebLog(true);
    WipeWebCredential(web->UserName);
    WipeWebCredential(web->Password);
}

const char* WebFolderPath() { return gServer.webFolderPath; }

// Gives 0 when there are no properties or they are too short to hold a port; the copy avoids
// reading a 16-bit value at an address that may not be aligned.
uint16_t StructurePort() {
    Handle p = gStructure.properties;
    if (!p || TbxGetHandleSize(p) < kPropertiesWebPort + 2) return 0;
    uint16_t port = 0;
    std::memcpy(&port, TbxDeref(p) + kPropertiesWebPort, 2);
    return port;
}

std::string StructureFolder() {
    if (!StructureFileLocation) return {};
    std::string path = TbxFSpPath(StructureFileLocation);
    const size_t slash = path.find_last_of('/');
    // The last slash is dropped along with the file name: "/a/b/site" gives "/a/b". A path without
    // a slash, or a file directly in the root, gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Forgets the state and shuts nothing down: no process is ended and no waiting connection closed,
// so a running server has to be stopped first.
void ResetWebServer() {
    gServer = WebServerState{};
    ForgetLastFolderStep();
    gSettings = WebServerSettings{};
    gTransport = WebTransportHooks{};
    gTransportInstalled = false;
    gFilters = WebFilterHooks{};
    gFiltersInstalled = false;
    gPublishFailed = 0;
}

void SetWebFolderForTests(const char* path) {
    // The path is taken as it is, without realpath. At most one byte less than the field is
    // copied, so the zero in its last byte stays and ends a path that was cut.
    std::strncpy(gServer.webFolderPath, path, sizeof gServer.webFolderPath - 1);
}

// Changes the properties in memory only; a running server keeps its port, since the port is handed
// to the component once at the start. False when there is no room for a port.
bool SetStructurePort(uint16_t port) {
    Handle p = gStructure.properties;
    if (!p || TbxGetHandleSize(p) < kPropertiesWebPort + 2) return false;
    std::memcpy(TbxDeref(p) + kPropertiesWebPort, &port, 2);
    return true;
}
