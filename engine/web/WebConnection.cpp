// Reading a request from the connection, and the web log.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/Processes.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/WebReplies.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Memory.h"

namespace {

constexpr int32_t kLengthChunk = 4095;
constexpr int32_t kTerminatorChunk = 32767;

int32_t ReadSome(WebRequestState* web, void* buffer, int32_t* length, int32_t timeLimit) {
    if (const WebTransportHooks* hooks = GetWebTransportHooks()) {
        int32_t pending = 0;
        const int32_t status = hooks->read(web->Connection, buffer, length, &pending);
        if (pending > 0) {
            SetProcessWaitCounter(&pending);
            while (pending > 0) YieldProcess();
            SetProcessWaitCounter(nullptr);
        }
        return status;
    }
    return ReadNetConnection(web->Connection, buffer, length, web->NetComponent, timeLimit);
}

// The web log: its file and the lines not yet written.
struct WebLog {
    int fd = -1;
    std::string pending;
    bool busy = false;
};
WebLog gLog;

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

int32_t ReadConnectionData(const uint8_t* terminator, int32_t length) {
    ProcessRecord* record = CurrentProcessRecord();
    WebRequestState* web = &record->webRequest;
    const WebServerSettings& settings = GetWebServerSettings();
    if (length >= 0 && length > settings.maxBodyBytes) return web->TransferStatus = kWebBodyTooLarge;
    FreeBuffer(&web->RequestBuffer);
    InitBuffer(&web->RequestBuffer, 0, 1);
    const bool byLength = length >= 0;
    const int32_t chunk = byLength ? kLengthChunk : kTerminatorChunk;
    // Only the bytes a read gives are used: the piece is not cleared first
    // (a request is far smaller than the piece, which clearing made cost
    // more than the rest of the read).
    const std::unique_ptr<char[]> buffer(new char[size_t(chunk) + 1]);
    // The whole read, not each piece of it, must come within the read time.
    const uint32_t deadline = TbxTickCount() + uint32_t(settings.readTimeoutSeconds) * 60;
    const char* pattern = terminator ? reinterpret_cast<const char*>(terminator + 1) : "";
    const int32_t patternLength = terminator ? terminator[0] : 0;
    std::string term(pattern, size_t(patternLength));
    // Without a terminator the header block ends at its blank line, which
    // takes at most three bytes before the new ones to complete.
    const int32_t lookBack = terminator ? patternLength - 1 : 3;
    int32_t status = 0;
    int32_t total = 0;
    for (;;) {
        int32_t want = chunk;
        if (byLength) {
            if (total >= length) break;
            if (length - total < want) want = length - total;
        } else if (total + want > settings.maxHeaderBytes) {
            want = settings.maxHeaderBytes - total + 1;
        }
        const int32_t left = int32_t(deadline - TbxTickCount());
        if (left <= 0) {
            // A peer whose bytes never stop but come too slowly.
            status = kNetTimedOut;
            break;
        }
        const int32_t limit = left * 1000 / 60;
        int32_t got = want;
        status = ReadSome(web, buffer.get(), &got, limit);
        web = &record->webRequest;
        if (status == kNetReadMore) status = 0;
        if (status != 0 || got <= 0) {
            if (status == 0) status = -1;
            break;
        }
        const int32_t before = total;
        status = AppendToBuffer(&web->RequestBuffer, buffer.get(), got);
        if (status) break;
        total += got;
        if (!byLength) {
            // Only the new bytes and the few before them can complete the end.
            const int32_t from = before > lookBack ? before - lookBack : 0;
            // Not locked: the buffer must stay free to grow at the next read.
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(web->RequestBuffer.handle));
            bool found = false;
            if (!terminator) found = FindHeaderBlockEnd(bytes, total, from) >= 0;
            for (int32_t i = from; terminator && i + patternLength <= total && !found; ++i)
                found = std::memcmp(bytes + i, term.data(), size_t(patternLength)) == 0;
            if (found) break;
            if (total > settings.maxHeaderBytes) {
                status = kWebHeaderTooLarge;
                break;
            }
        }
    }
    web->TransferStatus = status;
    return status;
}

void OpenWebLog(const char* folder) {
    CloseWebLog();
    uint8_t name[256];
    GetIndexedString(name, 401, 5);
    if (!name[0]) return;
    const std::string path = std::string(folder) + "/" + std::string(reinterpret_cast<const char*>(name + 1), name[0]);
    gLog.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void WriteWebLogLine(uint32_t client, const uint8_t* user, const uint8_t* requestLine, int32_t status,
                     int32_t length) {
    if (gLog.fd < 0) return;
    uint8_t address[20];
    FormatIPv4Address(client, address);
    uint32_t now = 0;
    TbxGetDateTime(&now);
    DateTimeRec date;
    TbxSecs2Date(now, &date);
    std::string name;
    for (int i = 1; i <= user[0]; ++i) {
        const char c = char(user[i]);
        name += c == '\r' || c == '\n' || c == ' ' ? '_' : c;
    }
    // A control byte of the request line (a bare CR or LF would start a
    // line of the client's own making) is written as its escape.
    std::string request;
    for (int i = 1; i <= requestLine[0]; ++i) {
        const uint8_t c = requestLine[i];
        if (c < 0x20 || c == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            request += escape;
        } else {
            request += char(c);
        }
    }
    char line[1536];
    const int n = std::snprintf(line, sizeof line, "%.*s - %s [%02d/%s/%04d:%02d:%02d:%02d] \"%s\" %d %d\r\n",
                                address[0], address + 1, name.empty() ? "-" : name.c_str(), date.day,
                                kMonths[(date.month + 11) % 12], date.year, date.hour, date.minute, date.second,
                                request.c_str(), status, length);
    if (n > 0) gLog.pending.append(line, size_t(n < int(sizeof line) ? n : int(sizeof line) - 1));
    FlushWebLog(false);
}

void FlushWebLog(bool force) {
    if (gLog.fd < 0 || gLog.pending.empty() || (!force && gLog.pending.size() <= 2047)) return;
    while (gLog.busy) YieldProcess();
    gLog.busy = true;
    std::string out;
    out.swap(gLog.pending);
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = write(gLog.fd, out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    gLog.busy = false;
}

void CloseWebLog() {
    FlushWebLog(true);
    if (gLog.fd >= 0) close(gLog.fd);
    gLog = WebLog{};
}
