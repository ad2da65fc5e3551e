/*
 * Builds HTTP replies for the request of the current process and writes them to its connection.
 * Page and text senders pass markup through the tag processor, translate the result and hand
 * header and body to SendWebData; small replies are composed by WriteDirect. SendWebData cuts the
 * bytes into pieces for WriteConnectionData, which picks the plug-in transport or the net
 * component. The request's WebRequestState ties the steps together: TransferStatus keeps the last
 * write's error and stops further pieces, ReplySent tells later senders that an answer has gone.
 * SendWebFile and SendServiceUnavailable reach the connection by paths of their own.
 */
#include "engine/web/WebReplies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/services/EngineGlobals.h"
#include "engine/core/Processes.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/PageFiles.h"
#include "engine/web/HtmlForms.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebPages.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

namespace {

// One suffix with its content type and a set of kind bits. Bit 16 sends the file through the tag
// processor in SendPageFile, 64 makes such a page keep the type of its row instead of the HTML
// line, and 16 or 32 makes SendStaticFile read through the page cache. So 208 (128 + 64 + 16) is a
// processed page with its own type. An empty type means that no Content-Type line is written.
struct MimeRow {
    const char* suffix;
    const char* type;
    int32_t kind;
};
// Searched in order; the first row whose suffix ends the name wins.
const MimeRow kMimeTable[] = {
    {".htm", "text/html", 16},
    {".html", "text/html", 16},
    {".shtml", "text/html", 144},
    {".shtm", "text/html", 144},
    {".xml", "text/xml", 208},
    {".dtd", "text/xml", 208},
    {".xsl", "text/xsl", 208},
    {".css", "text/css", 0},
    {".wml", "text/vnd.wap.wml", 208},
    {".js", "application/javascript", 0},
    {".asp", "text/html", 0},
    {".exe", "", 256},
    {".dll", "", 512},
    {".pl", "", 1024},
    {".cgi", "", 1024},
    {".acgi", "", 2048},
    {".gif", "image/gif", 32},
    {".jpg", "image/jpeg", 32},
    {".jpeg", "image/jpeg", 32},
    {".jpe", "image/jpeg", 32},
    {".jfif", "image/jpeg", 0},
    {".pic", "image/pict", 0},
    {".pict", "image/pict", 0},
    {".tif", "image/tiff", 0},
    {".tiff", "image/tiff", 0},
    {".wbmp", "image/vnd.wap.wbmp", 0},
    {".pdf", "application/pdf", 0},
    {".rtf", "application/rtf", 0},
    {".ps", "application/postscript", 0},
    {".eps", "application/postscript", 0},
    {".txt", "text/plain", 0},
    {".text", "text/plain", 0},
    {".hqx", "application/mac-binhex40", 0},
    {".sit", "application/x-stuffit", 0},
    {".bin", "application/x-stuffit", 0},
    {".z", "application/x-zip", 0},
    {".zip", "application/x-zip", 0},
    {".gz", "application/x-gzip", 0},
    {".tar", "application/x-tar", 0},
    {".mpeg", "video/mpeg", 0},
    {".mpg", "video/mpeg", 0},
    {".mov", "video/quicktime", 0},
    {".moov", "video/quicktime", 0},
    {".wmlc", "application/vnd.wap.wmlc", 0},
    {".wmlsc", "application/vnd.wap.wmlscriptc", 0},
    {".xls", "application/vnd.ms-excel", 0},
    {".doc", "application/msword", 0},
    {".ppt", "application/ms-powerpoint", 0},
};

// Null when no process record is current. Callers ask again after a call that can switch processes
// or run page tags, instead of keeping the old pointer.
WebRequestState* Web() {
    ProcessRecord* p = CurrentProcessRecord();
    return p ? &p->webRequest : nullptr;
}

// BuildServerHeader gives a length-prefixed text without a line end, so the text starts at byte 1
// and the CRLF is added here.
void AppendServerLine(GrowableBuffer* buffer) {
    uint8_t line[64];
    BuildServerHeader(line, false);
    AppendToBuffer(buffer, line + 1, line[0]);
    AppendCString(buffer, "\r\n");
}

// When no date comes back the whole line is left out, so the header does not get a name without a
// value.
void AppendDateLine(GrowableBuffer* buffer, const char* name, int16_t kind) {
    uint8_t date[64];
    FormatReplyHeaderDate(kind, date);
    if (!date[0]) return;
    AppendCString(buffer, name);
    AppendToBuffer(buffer, date + 1, date[0]);
    AppendCString(buffer, "\r\n");
}

// The longest 64-bit number takes 20 characters with its sign, so the 32 bytes suffice.
void AppendNumberLine(GrowableBuffer* buffer, const char* name, int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    AppendCString(buffer, name);
    AppendLine(buffer, text);
}

// Builds a header (and maybe a body) in a scratch buffer and writes it
// straight on the connection.
template <typename Build>
int32_t WriteDirect(Build build) {
    GrowableBuffer out;
    InitBuffer(&out, 0, 1);
    build(&out);
    // An error while the text was being built means nothing is written at all: a client gets the
    // complete header or none.
    int32_t status = out.error;
    if (!status) status = SendWebData(LockBufferData(&out), GetBufferLength(&out));
    FreeBuffer(&out);
    // The request is marked as answered after a successful write only; after a failure the caller
    // may still try another reply. The state is fetched here because SendWebData can switch
    // processes.
    if (WebRequestState* web = Web(); web && !status) web->ReplySent = 1;
    return status;
}

// The modification time of a file as GMT toolbox seconds.
uint32_t GmtSeconds(time_t unixTime) { return uint32_t(int64_t(unixTime) + 2082844800); }

// Unlike AppendDateLine, which asks for a date by kind, this formats the moment it is given, such
// as a file's modification time.
void AppendGmtDateLine(GrowableBuffer* buffer, const char* name, uint32_t seconds) {
    DateTimeRec date;
    TbxSecs2Date(seconds, &date);
    uint8_t text[64];
    FormatHttpDate(&date, text);
    AppendCString(buffer, name);
    AppendToBuffer(buffer, text + 1, text[0]);
    AppendCString(buffer, "\r\n");
}

// The server line of this version, as BuildServerHeader gives it.
void MakeServerHeader(uint8_t* out, bool bare) {
    // The low 16 bits hold the version as one byte of major number and two 4-bit minor digits. For
    // example 0x0653 gives major 6 and minor 0x53, written "6.53".
    const uint32_t version = kEngineVersion;
    char text[64];
    const unsigned major = (version >> 8) & 0xFF;
    const unsigned minor = version & 0xFF;
    char minorText[4];
    // A zero last digit is dropped, so 0x0650 is written "6.5" and not "6.50".
    if ((minor & 15) == 0) std::snprintf(minorText, sizeof minorText, "%u", (minor >> 4) & 15);
    else std::snprintf(minorText, sizeof minorText, "%u%u", (minor >> 4) & 15, minor & 15);
    int n = std::snprintf(text, sizeof text, "%sQZ_Kestrel_D/%u.%s", bare ? "" : "Server: ", major, minorText);
    // A top digit of 11 adds a "b" and the number in bits 16 to 19: 0xB0020653 becomes "6.53b2".
    if ((version >> 28) == 11) n += std::snprintf(text + n, sizeof text - n, "b%u", (version >> 16) & 15);
    CopyBytesToPString(reinterpret_cast<const uint8_t*>(text), n, out);
}

}  // namespace

void BuildServerHeader(uint8_t* out, bool bare) {
    // The version is fixed for the run: each form is made once (every reply
    // carries the line).
    static uint8_t made[2][64] = {};
    // The form with "Server: " in front and the bare one are kept apart. A zero length byte marks
    // a form that is not made yet.
    uint8_t* kept = made[bare ? 1 : 0];
    if (!kept[0]) MakeServerHeader(kept, bare);
    // Copies the length byte and the text, without a terminator; out must have room for both.
    std::memcpy(out, kept, size_t(kept[0]) + 1);
}

// Writes the HTML type line with the charset of the request's CharsetMode. Without a request the
// mode counts as 0, so this also works for a connection that has no request state.
void AppendContentTypeHtml(GrowableBuffer* buffer) {
    AppendCString(buffer, "Content-type: text/html");
    WebRequestState* web = Web();
    const int32_t mode = web ? web->CharsetMode : 0;
    // Mode 4 leaves the charset out, and the client gets the bare type.
    if (mode != 4) {
        uint8_t name[256];
        // The strings of a list count from 1, the modes from 0.
        GetIndexedString(name, 874, int16_t(mode + 1));
        // Cuts a remark in brackets off the name. In "Abc (x)" the space is at index 4, so the
        // length becomes 3 and "Abc" is left; the shorter length also ends the loop.
        for (int i = 3; i < name[0]; ++i)
            if (name[i] == ' ' && name[i + 1] == '(') name[0] = uint8_t(i - 1);
        if (name[0]) {
            AppendCString(buffer, ";Charset=");
            AppendToBuffer(buffer, name + 1, name[0]);
        }
    }
    AppendCString(buffer, "\r\n");
}

// Gives the kind bits as the result and the content type through type. A path without a known
// suffix gives 0 and an empty type, never a null pointer. Just the last suffix counts: "a.tar.gz"
// is looked up as ".gz", and "INDEX.HTM" matches ".htm".
int32_t FindMimeTypeForPath(const char* path, const char** type) {
    *type = "";
    const size_t length = std::strlen(path);
    const char* dot = std::strrchr(path, '.');
    // A dot before the last slash belongs to a folder: in "/v1.2/readme" the last dot starts
    // ".2/readme", which holds a slash, so the file has no suffix.
    if (!dot || std::strchr(dot, '/')) return 0;
    // Every request asks: the table's suffixes are kept folded to lower
    // case with their lengths, and the path's suffix is folded once.
    constexpr size_t kRows = sizeof kMimeTable / sizeof kMimeTable[0];
    // The longest suffix of the table has 6 characters with its dot. A new row must stay within
    // 16, or it could not be matched.
    constexpr size_t kLongest = 16;
    constexpr auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : uint8_t(c); };
    struct FoldedSuffix {
        size_t length;
        uint8_t bytes[kLongest];
    };
    static const auto folded = [&] {
        std::array<FoldedSuffix, kRows> rows{};
        for (size_t r = 0; r < kRows; ++r) {
            rows[r].length = std::strlen(kMimeTable[r].suffix);
            for (size_t i = 0; i < rows[r].length && i < kLongest; ++i)
                rows[r].bytes[i] = fold(kMimeTable[r].suffix[i]);
        }
        return rows;
    }();
    // The length counts the dot, as the table's lengths do: 4 for ".gif".
    const size_t n = size_t(path + length - dot);
    // This also keeps the copy below inside suffix, whatever length the path's ending has.
    if (n > kLongest) return 0;
    uint8_t suffix[kLongest];
    for (size_t i = 0; i < n; ++i) suffix[i] = fold(dot[i]);
    for (size_t r = 0; r < kRows; ++r) {
        if (folded[r].length == n && std::memcmp(folded[r].bytes, suffix, n) == 0) {
            *type = kMimeTable[r].type;
            return kMimeTable[r].kind;
        }
    }
    return 0;
}

namespace {

// The log's account of bytes that reached the connection: the first write
// gives the reply's status and header length.
void NoteWrittenBytes(WebRequestState* web, const void* data, int32_t length) {
    if (length <= 0) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // A zero count marks the first write of the reply. The log depends on that write starting with
    // the status line, so a header must go out before any body bytes.
    if (web->WrittenBytes == 0) {
        int32_t ignored = 0;
        ReadReplyStatus(bytes, length, &web->WrittenStatus, &ignored);
        const int32_t end = FindTextInBytes("\r\n\r\n", bytes, length, 0);
        // The 4 are the blank line's own bytes: for "HTTP/1.0 200 OK" followed by two line ends
        // the match is at 15 and the header counts 19 bytes. If the first write holds no blank
        // line, all of it counts as header.
        web->WrittenHeaderBytes = end < 0 ? length : end + 4;
    }
    web->WrittenBytes += length;
}

}  // namespace

// The one place where SendWebData's pieces reach the connection. Without a request, or while the
// server is stopping, nothing is written and the result is 0, so callers end quietly instead of
// reporting a failed transfer.
int32_t WriteConnectionData(const void* data, int32_t length) {
    WebRequestState* web = Web();
    if (!web || GetWebServerState().stopping) return 0;
    int32_t status;
    if (const WebTransportHooks* hooks = GetWebTransportHooks()) {
        int32_t pending = 0;
        status = hooks->write(web->Connection, data, length, &pending);
        // The transport may finish the write later and count pending down to 0. The counter lives
        // on this stack frame and the data belongs to the caller, so the process waits here until
        // both are free again.
        if (pending > 0) {
            SetProcessWaitCounter(&pending);
            while (pending > 0) YieldProcess();
            SetProcessWaitCounter(nullptr);
        }
    } else {
        status = WriteNetConnection(web->Connection, data, length, web->NetComponent);
    }
    // Kept in the request so that the loops of SendWebData and SendWebFileCopy stop after a failed
    // piece.
    web->TransferStatus = status;
    // Failed writes are left out of the log's byte count.
    if (status == 0) NoteWrittenBytes(web, data, length);
    return status;
}

namespace {

// Whether a reply's body can go from a file straight to the connection: the
// web component takes file writes, the connection is not secure and no
// plug-in transport carries it.
bool CanSendFromFile(const WebRequestState* web) {
    return !GetWebTransportHooks() && NetComponentWritesFiles(web->NetComponent) &&
           !IsSecureNetConnection(web->Connection, web->NetComponent);
}

// The file's bytes read and written in pieces, as SendWebData writes a
// body; a file that ends early ends the transfer.
int32_t SendWebFileCopy(int fd, int32_t size) {
    // The fallback for connections that take no file writes; the header must already have been
    // sent. Holding one piece at a time keeps memory use independent of the file's size.
    std::vector<uint8_t> piece(static_cast<size_t>(kWebPieceSize));
    int64_t done = 0;
    // The state is fetched anew in each round, because SendWebData can switch processes between
    // pieces.
    while (done < size && Web()->TransferStatus == 0) {
        // Reads at an explicit offset, so the descriptor's own position is neither used nor moved.
        // The last round asks just for what is left of size.
        const ssize_t n = pread(fd, piece.data(), size_t(std::min<int64_t>(kWebPieceSize, size - done)), done);
        // A read error is treated like an early end. Storing it in TransferStatus keeps later
        // sends of this request from writing after the short body.
        if (n <= 0) return Web()->TransferStatus = kNetFileEnded;
        SendWebData(piece.data(), int32_t(n));
        done += n;
    }
    return Web()->TransferStatus;
}

// A reply of header (headerLength bytes) and a body of size bytes from the
// open file, given to the connection in one call where it takes file
// writes. A file that ended before the length the header gave fails the
// transfer: nothing more is written and the connection closes on the short
// body, so a client sees the reply cut, never one of a wrong length.
int32_t SendWebFile(const void* header, int32_t headerLength, int fd, int32_t size) {
    WebRequestState* web = Web();
    // After a failed transfer nothing more is written; the earlier error is returned again.
    if (!web || web->TransferStatus) return web ? web->TransferStatus : 0;
    if (GetWebServerState().stopping) return 0;
    // Goes in as the length wanted and comes back as the number of body bytes written, which the
    // log needs when the file ended early.
    int32_t sent = size;
    const int32_t status =
        size == 0 ? kNetFileWriteRefused
                  : WriteNetConnectionFromFile(web->Connection, fd, 0, &sent, web->NetComponent, header, headerLength);
    // A refusal is taken to mean that nothing went out yet, not even the header, so both can be
    // sent the ordinary way. An empty file is given the same status without a call, and its header
    // goes alone.
    if (status == kNetFileWriteRefused) {
        SendWebData(header, headerLength);
        return size == 0 ? Web()->TransferStatus : SendWebFileCopy(fd, size);
    }
    web->TransferStatus = status;
    // The log counts what reached the connection: the header went whole
    // when the file's bytes followed it.
    if (status == 0 || status == kNetFileEnded) {
        // The header is noted first, since the first noted bytes give the log its status and
        // header length. The file's bytes were not seen here, so just their count is added.
        NoteWrittenBytes(web, header, headerLength);
        web->WrittenBytes += sent;
    }
    return status;
}

}  // namespace

// Writes any length in pieces of kWebPieceSize and returns the transfer status. After an earlier
// failure it writes nothing and returns that error. The data has to stay in place for the whole
// call, since other processes may run between pieces; callers with a handle lock it first.
int32_t SendWebData(const void* data, int32_t length) {
    WebRequestState* web = Web();
    if (!web) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // A length of exactly one piece is written by the loop and leaves nothing for the last write.
    // Two pieces and 5 bytes make two rounds and a last write of 5.
    while (length > kWebPieceSize - 1 && web->TransferStatus == 0) {
        WriteConnectionData(bytes, kWebPieceSize);
        bytes += kWebPieceSize;
        length -= kWebPieceSize;
        // Gives other processes a turn during a long body; the request state is looked up again
        // afterwards.
        SwitchIfSliceElapsed();
        web = Web();
    }
    if (length > 0 && web->TransferStatus == 0) WriteConnectionData(bytes, length);
    return web->TransferStatus;
}

// Sends what has gathered in the reply buffer, translated into a new block, and leaves the buffer
// empty for further text. The request counts as answered even when the buffer was empty, so later
// senders keep silent.
int32_t FlushWebReply() {
    WebRequestState* web = Web();
    if (!web) return 0;
    web->ReplySent = 1;
    GrowableBuffer& reply = web->ReplyBuffer;
    if (!reply.handle || reply.length == 0) return web->TransferStatus;
    Handle iso = PlainToIso(reinterpret_cast<const uint8_t*>(TbxDeref(reply.handle)), reply.length);
    // Emptied before the result is checked: when memory runs out the text is dropped, and cannot
    // turn up in front of the next reply.
    reply.length = 0;
    if (!iso) return memFullErr;
    TbxLockHandle(iso);
    const int32_t status = SendWebData(TbxDeref(iso), TbxGetHandleSize(iso));
    TbxDisposeHandle(iso);
    return status;
}

// Does the work of FlushWebReply without a second block: the translation overwrites the buffer's
// own bytes. Nothing may append to the buffer before the send is over.
int32_t FlushWebReplyInPlace() {
    WebRequestState* web = Web();
    if (!web) return 0;
    web->ReplySent = 1;
    GrowableBuffer& reply = web->ReplyBuffer;
    if (!reply.handle || reply.length == 0) return web->TransferStatus;
    const int32_t length = reply.length;
    // Emptied first, as the copy leaves it: the buffer's block keeps the
    // bytes until the next append, which comes only after the send.
    reply.length = 0;
    Handle block = reply.handle;
    // The block may have been locked already, so its earlier state is put back at the end instead
    // of a plain unlock.
    const uint8_t state = TbxHGetState(block);
    TbxLockHandle(block);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(TbxDeref(block));
    PlainToIsoInPlace(bytes, length);
    const int32_t status = SendWebData(bytes, length);
    TbxHSetState(block, state);
    return status;
}

// Sends the "Html" resource with this number under the matching status line. A number that is not
// in the table goes out as 200 OK: page 45 is sent as 404, page 49 as an ordinary page.
int32_t SendHttpStatusPage(int16_t id) {
    static const struct {
        int16_t id;
        const char* text;
    } kStatus[] = {{45, "404 Not Found"}, {46, "500 Internal Server Error"}, {48, "500 Internal Server Error"},
                   {50, "500 Internal Server Error"}, {51, "500 Internal Server Error"},
                   {53, "504 Gateway Time-out"}, {54, "403 Forbidden"}, {55, "502 Bad Gateway"},
                   {56, "503 Service Unavailable"}};
    const char* status = "200 OK";
    for (const auto& s : kStatus)
        if (s.id == id) status = s.text;
    Handle page = TbxGetResource(MakeFourCharCode("Html"), id);
    // If the resource is missing the status line still goes out, with an empty body and a length
    // of 0.
    const int32_t size = page ? TbxGetHandleSize(page) : 0;
    return WriteDirect([&](GrowableBuffer* out) {
        AppendCString(out, "HTTP/1.0 ");
        AppendLine(out, status);
        AppendServerLine(out);
        AppendNumberLine(out, "Content-Length: ", size);
        AppendContentTypeHtml(out);
        AppendCString(out, "\r\n");
        if (size) AppendToBuffer(out, TbxDeref(page), size);
    });
}

// Turns a connection away without using a request's state for the write: connection and component
// come as arguments, and neither TransferStatus nor the log's counts change. The result of the
// write is ignored, as there is no one to report it to.
void SendServiceUnavailable(int32_t connection, int16_t component) {
    static const char kFallback[] = "<H1>HTTP/1.0 503 Service Unavailable</H1>";
    Handle page = TbxGetResource(MakeFourCharCode("Html"), 56);
    // One less than the array, so the terminating zero is not sent.
    const int32_t size = page ? TbxGetHandleSize(page) : int32_t(sizeof kFallback - 1);
    GrowableBuffer out;
    InitBuffer(&out, 0, 1);
    AppendLine(&out, "HTTP/1.0 503 Service Unavailable");
    AppendServerLine(&out);
    AppendNumberLine(&out, "Content-Length: ", size);
    AppendContentTypeHtml(&out);
    AppendCString(&out, "\r\n");
    AppendToBuffer(&out, page ? static_cast<const void*>(TbxDeref(page)) : kFallback, size);
    if (!out.error) {
        if (const WebTransportHooks* hooks = GetWebTransportHooks()) {
            int32_t pending = 0;
            hooks->write(connection, LockBufferData(&out), GetBufferLength(&out), &pending);
        } else {
            WriteNetConnection(connection, LockBufferData(&out), GetBufferLength(&out), component);
        }
    }
    FreeBuffer(&out);
}

namespace {

// A refusal whose body is its status line.
int32_t SendPlainStatus(const char* line) {
    return WriteDirect([line](GrowableBuffer* out) {
        AppendLine(out, line);
        AppendServerLine(out);
        // The 2 are the line end that AppendLine adds to the body: "HTTP/1.0 400 Bad request" has
        // 24 characters and the length given is 26.
        AppendNumberLine(out, "Content-Length: ", int32_t(std::strlen(line)) + 2);
        AppendCString(out, "\r\n");
        AppendLine(out, line);
    });
}

}  // namespace

int32_t SendBadRequest() { return SendPlainStatus("HTTP/1.0 400 Bad request"); }
int32_t SendPayloadTooLarge() { return SendPlainStatus("HTTP/1.0 413 Request Entity Too Large"); }
int32_t SendRequestTimeout() { return SendPlainStatus("HTTP/1.0 408 Request Time-out"); }
int32_t SendNotImplemented() { return SendPlainStatus("HTTP/1.0 501 Not Implemented"); }

int32_t SendHeadReply() {
    return WriteDirect([](GrowableBuffer* out) {
        AppendLine(out, "HTTP/1.0 200 OK");
        AppendServerLine(out);
        AppendLine(out, "Content-Length: 0");
        AppendCString(out, "\r\n");
    });
}

// Status 204 has no body by definition, so no length is given. A browser stays on the page it
// shows, which is why SendActionReply uses this when the form needs no new page.
int32_t SendNoContent() {
    return WriteDirect([](GrowableBuffer* out) {
        AppendLine(out, "HTTP/1.0 204 No Content");
        AppendCString(out, "\r\n");
    });
}

int32_t SendRedirect(const uint8_t* location, int32_t length) {
    return WriteDirect([&](GrowableBuffer* out) {
        AppendLine(out, "HTTP/1.0 302 Moved Temporarily");
        AppendServerLine(out);
        AppendCString(out, "Location: ");
        // A control byte in the location would end the header line early:
        // every one is written as its escape.
        for (int32_t i = 0; i < length; ++i) {
            // Just control bytes are escaped. Spaces, percent signs and bytes from 0x80 up go out
            // as they are, so the location must already be encoded as a URL.
            if (location[i] < 0x20 || location[i] == 0x7F) {
                uint8_t hex[4];
                HexEscapeByte(location[i], hex);
                AppendCharToTextBuffer(out, '%');
                // The two digits are at hex[1] and hex[2]; the percent sign was written
                // separately. A tab, 0x09, becomes "%09".
                AppendToBuffer(out, hex + 1, 2);
            } else {
                AppendCharToTextBuffer(out, location[i]);
            }
        }
        // The first line end closes the Location line, the second closes the header; there is no
        // body.
        AppendCString(out, "\r\n\r\n");
    });
}

// Adds the application's own header lines to a reply. Lines may end with CR, LF or both, and a
// null handle adds nothing.
void AppendCustomHeaderLines(GrowableBuffer* buffer, Handle custom) {
    if (!custom) return;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(custom));
    const int32_t length = TbxGetHandleSize(custom);
    for (int32_t start = 0; start < length;) {
        int32_t end = start;
        while (end < length && bytes[end] != '\r' && bytes[end] != '\n') ++end;
        // Empty lines are dropped. That covers the gap between the CR and LF of one line end, and
        // keeps a blank line in the text from ending the header early.
        bool keep = end > start;
        // These lines are written by the reply itself and must not appear twice. The names are
        // looked for anywhere in the line, so "X-Date: 1" is dropped as well.
        for (const char* name : {"HTTP/", "Server:", "Content-Length:", "Date:"})
            if (keep && FindTextInBytes(name, bytes + start, end - start, 0) >= 0) keep = false;
        if (keep) {
            AppendToBuffer(buffer, bytes + start, end - start);
            AppendCString(buffer, "\r\n");
        }
        start = end + 1;
    }
}

namespace {

// The status line: 200, or in contextless mode the first line of the
// application's header text when that is a status line.
void AppendStatusLine(GrowableBuffer* out, const WebRequestState* web) {
    // At least 5 bytes are required before the first 5 are compared, which keeps the search inside
    // the handle.
    const bool custom = web->Contextless && web->CustomHeader && TbxGetHandleSize(web->CustomHeader) >= 5 &&
                        FindTextInBytes("HTTP/", reinterpret_cast<const uint8_t*>(TbxDeref(web->CustomHeader)), 5,
                                        0) == 0;
    if (!custom) {
        AppendLine(out, "HTTP/1.0 200 OK");
        return;
    }
    const uint8_t* c = reinterpret_cast<const uint8_t*>(TbxDeref(web->CustomHeader));
    int32_t end = 0;
    while (end < TbxGetHandleSize(web->CustomHeader) && c[end] != '\r' && c[end] != '\n') ++end;
    // Just the first line is taken here. AppendCustomHeaderLines adds the others later and skips
    // this one, because it contains "HTTP/".
    AppendToBuffer(out, c, end);
    AppendCString(out, "\r\n");
}

// The header through the reply buffer, then the body: a text reply's two
// sends. Content-Length counts the bytes that go out.
int32_t SendHeaderAndBody(WebRequestState* web, const char* typeLine, const char* type, Handle body) {
    GrowableBuffer& out = web->ReplyBuffer;
    // The buffer is made at the request's first use and then kept; later replies append to the
    // same block.
    if (!out.handle) InitBuffer(&out, 0, 1);
    AppendStatusLine(&out, web);
    AppendServerLine(&out);
    if (web->Contextless) AppendCustomHeaderLines(&out, web->CustomHeader);
    AppendDateLine(&out, "Date: ", 0);
    AppendDateLine(&out, "Last-Modified: ", 0);
    AppendDateLine(&out, "Expires: ", 2);
    // typeLine is a switch whose text is not used: when it is not null the HTML line with its
    // charset is written, otherwise type is written as it stands, or no line if it is empty.
    if (typeLine) AppendContentTypeHtml(&out);
    else if (type[0]) {
        AppendCString(&out, "Content-type: ");
        AppendLine(&out, type);
    }
    const int32_t length = body ? TbxGetHandleSize(body) : 0;
    AppendNumberLine(&out, "Content-Length: ", length);
    AppendCString(&out, "\r\n");
    // Nothing has been written yet, so the caller can still send an error page instead.
    if (out.error) return out.error;
    // The header's flush, as FlushWebReply does it; a body that fits in the
    // same piece goes out in the same write (one segment for the client, one
    // call of the component), else after it as before. Either way the bytes
    // are the header's and then the body's.
    web->ReplySent = 1;
    // The header alone is translated here. The body is either translated already or data that must
    // not be changed.
    Handle header = PlainToIso(reinterpret_cast<const uint8_t*>(TbxDeref(out.handle)), out.length);
    out.length = 0;
    if (!header) return memFullErr;
    const int32_t headerLength = TbxGetHandleSize(header);
    bool joined = false;
    // The sum must stay below one piece, so that SendWebData puts both out with a single write.
    if (length > 0 && headerLength + length < kWebPieceSize) {
        TbxSetHandleSize(header, headerLength + length);
        // Growing the block can fail. The size is checked, and if it did not change the body goes
        // out in a second send instead.
        joined = TbxGetHandleSize(header) == headerLength + length;
        if (joined) std::memcpy(TbxDeref(header) + headerLength, TbxDeref(body), size_t(length));
    }
    TbxLockHandle(header);
    int32_t status = SendWebData(TbxDeref(header), joined ? headerLength + length : headerLength);
    TbxDisposeHandle(header);
    web = Web();
    if (!status && length && !joined) {
        TbxLockHandle(body);
        status = SendWebData(TbxDeref(body), length);
        TbxUnlockHandle(body);
    }
    return status;
}

// The text run through the tag processor and translated for sending.
Handle ProcessedBody(Handle text, int32_t* error) {
    // The tag processor changes the text it is given, so it works on a copy and the caller's text
    // stays as it was. A null text is treated as an empty one.
    Handle copy = text ? TbxNewHandle(TbxGetHandleSize(text)) : TbxNewHandle(0);
    if (!copy) {
        *error = memFullErr;
        return 0;
    }
    if (text) std::memcpy(TbxDeref(copy), TbxDeref(text), size_t(TbxGetHandleSize(text)));
    ProcessPageText(copy, IncludeContext{});
    TbxLockHandle(copy);
    Handle iso = PlainToIso(reinterpret_cast<const uint8_t*>(TbxDeref(copy)), TbxGetHandleSize(copy));
    TbxDisposeHandle(copy);
    *error = iso ? int32_t(noErr) : int32_t(memFullErr);
    return iso;
}

// The comparison is exact, so the type must be in lower case, as the table has it.
bool IsXmlType(const char* type) { return std::strcmp(type, "text/xml") == 0 || std::strcmp(type, "text/xsl") == 0; }

} // namespace

// Appends the header of a page built in memory, without sending it. The page is marked as not to
// be cached, so the browser asks for it again.
void WriteGeneratedPageHeader(GrowableBuffer* buffer, int32_t bodyLength) {
    AppendLine(buffer, "HTTP/1.0 200 OK");
    AppendServerLine(buffer);
    AppendDateLine(buffer, "Date: ", 0);
    AppendDateLine(buffer, "Last-Modified: ", 0);
    AppendDateLine(buffer, "Expires: ", 2);
    AppendLine(buffer, "Pragma: no-cache");
    // A negative length means that the length is not known, and the line is left out.
    if (bodyLength >= 0) AppendNumberLine(buffer, "Content-Length: ", bodyLength);
    AppendContentTypeHtml(buffer);
    AppendCString(buffer, "\r\n");
}

// Sends text with the given type. HTML and XML types run through the tag processor first, other
// types go out byte for byte, and a null type gives no Content-type line. The text stays the
// caller's to free.
int32_t SendTextReply(Handle text, const char* mimeType) {
    WebRequestState* web = Web();
    if (!web) return 0;
    const char* type = mimeType ? mimeType : "";
    const bool html = std::strcmp(type, "text/html") == 0;
    int32_t status = noErr;
    Handle body = 0;
    if (html || IsXmlType(type)) {
        // The flag may be set before the tags run, so it is the change during processing that
        // shows a reply sent by a tag.
        const uint8_t sentBefore = web->ReplySent;
        body = ProcessedBody(text, &status);
        if (status) return status;
        // A tag that sent a reply of its own leaves nothing to send.
        web = Web();
        if ((web->ReplySent && !sentBefore) || web->TransferStatus) {
            TbxDisposeHandle(body);
            return web->TransferStatus;
        }
    } else if (text) {
        body = text;
    }
    status = SendHeaderAndBody(web, html ? "html" : nullptr, type, body);
    // Frees the processed copy but not the caller's own handle. When both are null they are equal
    // and nothing is freed.
    if (body != text) TbxDisposeHandle(body);
    return status;
}

// Sends the file of a URL path: kinds with bit 16 are loaded and run through the tag processor,
// others go to SendStaticFile unchanged. Errors found before the header goes out are returned with
// nothing sent, so the caller can choose another answer.
int32_t SendPageFile(const char* urlPath) {
    const char* type = "";
    const int32_t kind = FindMimeTypeForPath(urlPath, &type);
    if (!(kind & 16)) return SendStaticFile(urlPath);
    WebRequestState* web = Web();
    std::string path;
    if (!web || ResolveRequestPath(urlPath, int32_t(std::strlen(urlPath)), &path) != 0) return fnfErr;
    GrowableBuffer page;
    InitBuffer(&page, 0, 1);
    const uint8_t sentBefore = web->ReplySent;
    int32_t status = LoadAndProcessPage(&page, path, true, 0);
    Handle body = 0;
    if (!status) {
        body = PlainToIso(LockBufferData(&page), GetBufferLength(&page));
        if (!body) status = memFullErr;
    }
    FreeBuffer(&page);
    if (status) return status == -43 ? int32_t(fnfErr) : status;
    // A tag that sent a reply of its own leaves nothing to send.
    web = Web();
    if ((web->ReplySent && !sentBefore) || web->TransferStatus) {
        TbxDisposeHandle(body);
        return web->TransferStatus;
    }
    // XML and WML kinds (208, with bit 64) keep the table's type and get no charset; ".htm" (16)
    // and ".shtml" (144) get the HTML line.
    const bool html = !(kind & 64);
    status = SendHeaderAndBody(web, html ? "html" : nullptr, html ? "text/html" : type, body);
    TbxDisposeHandle(body);
    return status;
}

namespace {

// Sends a redirection a handler asked for, and frees its location.
int32_t SendPendingRedirect(WebRequestState* owner) {
    Handle location = owner->RedirectLocation;
    // Taken out of its owner before the send, so the redirection is used once and a later request
    // in the same context does not meet it again.
    owner->RedirectLocation = 0;
    TbxLockHandle(location);
    const int32_t status =
        SendRedirect(reinterpret_cast<const uint8_t*>(TbxDeref(location)), TbxGetHandleSize(location));
    TbxDisposeHandle(location);
    return status;
}

// Sends what a handler left in a context (or in a contextless request, its
// own): its data with its type, else the page it named.
int32_t SendDataOrPage(WebRequestState* owner) {
    // Both callers have checked that UrlRest is set, which the page branch needs. Data takes
    // precedence over the page.
    if (owner->DataReply) {
        // The type is a zero-terminated text of at most 63 characters.
        char type[sizeof owner->DataContentType + 1] = {};
        // The array is one byte longer than the field and starts zeroed, so the text is terminated
        // even when the field is full.
        std::memcpy(type, owner->DataContentType, sizeof owner->DataContentType);
        Handle data = owner->DataReply;
        // Data and type are cleared before the send, which may let other processes run; from here
        // on the handle belongs to this call.
        owner->DataReply = 0;
        owner->DataContentType[0] = 0;
        const int32_t status = SendTextReply(data, type);
        TbxDisposeHandle(data);
        return status;
    }
    std::string path(reinterpret_cast<const char*>(TbxDeref(owner->UrlRest)), size_t(TbxGetHandleSize(owner->UrlRest)));
    return SendPageFile(path.c_str());
}

bool IsRequestUrl(const WebRequestState* web, const char* url) {
    if (!web->DecodedUrl) return false;
    const size_t length = std::strlen(url);
    return size_t(TbxGetHandleSize(web->DecodedUrl)) == length &&
           std::memcmp(TbxDeref(web->DecodedUrl), url, length) == 0;
}

}  // namespace

// Answers from the request's own state, in order: nothing if a reply has gone, then a redirection,
// then data or a page. With neither redirection nor page the result is fnfErr and nothing is sent.
int32_t SendMethodResult() {
    WebRequestState* web = Web();
    if (!web || web->ReplySent) return 0;
    if (web->RedirectLocation) return SendPendingRedirect(web);
    if (!web->UrlRest) return fnfErr;
    return SendDataOrPage(web);
}

// Answers an action from the state of its context, which belongs to another process record, while
// the bytes go out on the current request's connection. The first that applies is sent:
// redirection, data or page, the form, the home page, the menu bar.
int32_t SendActionReply(int32_t creationResult) {
    WebRequestState* web = Web();
    if (!web || web->ReplySent) return 0;
    ProcessRecord* contextRecord = web->ContextProcess > 0 ? GetProcessRecord(int16_t(web->ContextProcess)) : nullptr;
    // Without a context the creation result decides: -2 stays -2, any other error becomes -3, and
    // 0 means there is nothing to report.
    if (!contextRecord) return creationResult == -2 ? -2 : creationResult ? -3 : 0;
    const int16_t contextProcess = int16_t(web->ContextProcess);
    WebRequestState* context = &contextRecord->webRequest;
    // Every step holds the context while it reads and changes it.
    if (ClaimSessionProcess(contextProcess) < 0) return -1;
    // The context is claimed from here to ReleaseSessionProcess. A return in between would leave
    // it claimed, so the branches just set status and endContext.
    int32_t status = noErr;
    bool endContext = false;
    if (context->RedirectLocation) {
        status = SendPendingRedirect(context);
        // A redirection ends the context unless the request was for exactly "/".
        endContext = !IsRequestUrl(web, "/");
    } else if (context->UrlRest) {
        // A limit of -1 means none is set; the current page counter becomes the limit. The form
        // branch below sets it back to -1 when it sends a form page.
        if (context->PageCounterLimit == -1) context->PageCounterLimit = context->PageCounter;
        web->CloseContextAfterReply = context->CloseContextAfterReply;
        status = SendDataOrPage(context);
        if (status == fnfErr || status == -120) contextRecord->ok = 0;
        // Read after the send, so a change made while the page was processed still counts.
        endContext = context->CloseContextAfterReply != 0;
    } else if (context->FormShown) {
        // The form page is built when it was asked for; otherwise a 204 leaves the browser on the
        // page it has.
        if (context->PageRequested) {
            context->PageCounterLimit = -1;
            status = RequestFormPageFromContext(&web->ReplyBuffer);
        } else {
            status = SendNoContent();
        }
    } else {
        const uint8_t* home = web->HomePage;
        const std::string page(reinterpret_cast<const char*>(home + 1), home[0]);
        status = page.empty() ? fnfErr : SendPageFile(("/" + page).c_str());
        // Any failure of the home page, an empty name included, falls back to the context's menu
        // bar.
        if (status != noErr) status = GenerateMenuBarHtml(contextRecord->menuBarNumber);
    }
    ReleaseSessionProcess(contextProcess);
    // The claim is given up first, then the context is ended by its process number; the context's
    // state is not touched after this.
    if (endContext) EndWebContext(contextProcess);
    return status;
}

// Sends a file without tag processing, or a 304 when the client's copy is recent enough. From the
// opening of fd on, each way out closes it or hands it to the direct send, which is followed by a
// close.
int32_t SendStaticFile(const char* urlPath) {
    WebRequestState* web = Web();
    std::string path;
    // The walk that finds the file opens it where it can: the file sent is
    // the one it checked.
    OpenedWebFile opened;
    if (!web || ResolveRequestPath(urlPath, int32_t(std::strlen(urlPath)), &path, &opened) != 0) return fnfErr;
    const int fd = opened.fd >= 0 ? opened.fd : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fnfErr;
    struct stat info = opened.info;
    // The walk has already filled in the information of a file it opened, so fstat is needed only
    // for one opened here. Folders and devices count as not found.
    if ((opened.fd < 0 && fstat(fd, &info) != 0) || !S_ISREG(info.st_mode)) {
        close(fd);
        return fnfErr;
    }
    const uint32_t modified = GmtSeconds(info.st_mtime);
    DateTimeRec since;
    if (GetIfModifiedSince(web->RequestHeaderText, &since)) {
        uint32_t sinceSeconds = 0;
        TbxDate2Secs(&since, &sinceSeconds);
        // Both sides are whole seconds on the toolbox clock. Equal times count as unchanged, which
        // is the usual case, as clients send back the Last-Modified value they were given.
        if (modified <= sinceSeconds) {
            close(fd);
            return WriteDirect([](GrowableBuffer* out) {
                AppendLine(out, "HTTP/1.0 304 Not Modified");
                AppendServerLine(out);
                AppendDateLine(out, "Date: ", 0);
                AppendCString(out, "\r\n");
            });
        }
    }
    const char* type;
    const int32_t kind = FindMimeTypeForPath(path.c_str(), &type);
    // A file the page cache does not keep goes out straight from the file
    // where the connection allows it; the others are read (or found in the
    // cache) and written from memory.
    const bool direct = !(kind & (16 | 32)) && CanSendFromFile(web);
    Handle bytes = 0;
    int32_t size = 0;
    if (direct) {
        // Lengths are 32-bit throughout the send path, so a file of 2 GB or more is reported as
        // not found.
        if (info.st_size >= 0x7FFFFFFF) {
            close(fd);
            return fnfErr;
        }
        size = int32_t(info.st_size);
    } else {
        // ReadWebFile works from the path, so the descriptor is no longer needed.
        close(fd);
        int32_t error = noErr;
        uint32_t readDate = 0;
        bytes = ReadWebFile(path, kind & (16 | 32) ? kCachedStaticFileLimit : 0, &readDate, &error);
        if (!bytes) return error == -43 ? fnfErr : error;
        // Taken from the bytes read, not from the earlier file information, so Content-Length
        // agrees with the body even if the file has changed since.
        size = TbxGetHandleSize(bytes);
    }
    GrowableBuffer out;
    InitBuffer(&out, 0, 1);
    // The same rule as in AppendStatusLine: in contextless mode the application's first line
    // replaces the 200 when it starts with "HTTP/".
    const bool custom = web->Contextless && web->CustomHeader &&
                        FindTextInBytes("HTTP/", reinterpret_cast<const uint8_t*>(TbxDeref(web->CustomHeader)),
                                        TbxGetHandleSize(web->CustomHeader) < 5 ? 0 : 5, 0) == 0;
    if (custom) {
        const uint8_t* c = reinterpret_cast<const uint8_t*>(TbxDeref(web->CustomHeader));
        int32_t end = 0;
        while (end < TbxGetHandleSize(web->CustomHeader) && c[end] != '\r' && c[end] != '\n') ++end;
        AppendToBuffer(&out, c, end);
        AppendCString(&out, "\r\n");
    } else {
        AppendLine(&out, "HTTP/1.0 200 OK");
    }
    AppendServerLine(&out);
    if (type[0]) {
        AppendCString(&out, "Content-Type: ");
        AppendLine(&out, type);
    }
    AppendNumberLine(&out, "Content-Length: ", size);
    AppendDateLine(&out, "Date: ", 0);
    AppendGmtDateLine(&out, "Last-Modified: ", modified);
    if (web->Contextless) AppendCustomHeaderLines(&out, web->CustomHeader);
    AppendCString(&out, "\r\n");
    // If the header could not be built nothing is sent, yet the file or the handle is still
    // released below.
    int32_t status = out.error;
    if (direct) {
        if (!status) status = SendWebFile(LockBufferData(&out), GetBufferLength(&out), fd, size);
        close(fd);
    } else {
        if (!status) status = SendWebData(LockBufferData(&out), GetBufferLength(&out));
        if (!status) status = SendWebData(TbxDeref(bytes), int32_t(size));
        TbxDisposeHandle(bytes);
    }
    FreeBuffer(&out);
    web = Web();
    // Set on success only, so after a failure the caller may send an error page.
    if (!status) web->ReplySent = 1;
    return status;
}

int32_t SendStaticFileFromUrl(Handle url) {
    if (!url) return fnfErr;
    const char* bytes = reinterpret_cast<const char*>(TbxDeref(url));
    const size_t length = size_t(TbxGetHandleSize(url));
    std::string text(bytes, length);
    // Drops the query. Without a question mark find gives npos, and substr keeps the whole text.
    text = text.substr(0, text.find('?'));
    // The first segment names the keyword that led here; the rest is the file.
    const size_t segment = text.find('/', text[0] == '/' ? 1 : 0);
    // A URL with just one segment names no file.
    if (segment == std::string::npos) return fnfErr;
    // Keeps the slash: "/kw/img/a.gif" is cut at index 3 and gives "/img/a.gif".
    const std::string rest = text.substr(segment);
    // A path the request reader would refuse never names a file here either.
    for (unsigned char c : rest)
        if (c < 0x20 || c == 0x7F) return fnfErr;
    return SendStaticFile(rest.c_str());
}

// Answers with a plain text that shows the date, the server line, and the browser and address of
// the client. The body is built first, because the header needs its length.
int32_t SendTestPage() {
    WebRequestState* web = Web();
    GrowableBuffer body;
    InitBuffer(&body, 0, 1);
    AppendDateLine(&body, "Date: ", 0);
    AppendServerLine(&body);
    AppendCString(&body, "User-Agent:");
    // The handle from GetUserAgent is freed here; when there is none the line just stays empty
    // after its colon.
    if (Handle agent = web ? GetUserAgent(web->RequestHeaderText) : 0) {
        AppendToBuffer(&body, TbxDeref(agent), TbxGetHandleSize(agent));
        TbxDisposeHandle(agent);
    }
    uint8_t address[20];
    FormatIPv4Address(web ? web->ClientAddress : 0, address);
    AppendCString(&body, " @ ");
    AppendToBuffer(&body, address + 1, address[0]);
    AppendCString(&body, "\r\n");
    const int32_t status = WriteDirect([&](GrowableBuffer* out) {
        AppendLine(out, "HTTP/1.0 200 OK");
        AppendServerLine(out);
        AppendLine(out, "Pragma: no-cache");
        AppendDateLine(out, "Date: ", 0);
        AppendLine(out, "Content-Type: text/plain");
        AppendNumberLine(out, "Content-Length: ", GetBufferLength(&body));
        AppendCString(out, "\r\n");
        AppendToBuffer(out, LockBufferData(&body), GetBufferLength(&body));
    });
    FreeBuffer(&body);
    return status;
}

int32_t SendBlankPage() {
    static const char kBody[] =
        "<HTML>\r\n<HEAD>\r\n<TITLE>\r\n&nbsp;\r\n</TITLE>\r\n</HEAD>\r\n<BODY>\r\n</BODY>\r\n</HTML>\r\n";
    return WriteDirect([](GrowableBuffer* out) {
        AppendLine(out, "HTTP/1.0 200 OK");
        AppendServerLine(out);
        AppendDateLine(out, "Date: ", 0);
        AppendLine(out, "Content-Type: text/html;Charset=ISO-8859-1");
        AppendNumberLine(out, "Content-Length: ", sizeof kBody - 1);
        AppendCString(out, "\r\n");
        AppendCString(out, kBody);
    });
}

// Sends the server's counters and the page cache's entries as plain text. With htmlOnly both the
// entry count and the list are restricted to processed pages, while the percentage still covers
// the whole cache.
int32_t SendServerStatistics(bool htmlOnly) {
    const WebServerState& server = GetWebServerState();
    auto isHtml = [](const uint8_t* name) {
        const char* type;
        const std::string text(reinterpret_cast<const char*>(name + 1), name[0]);
        // Tests the kind and not the type: ".xml" pages (208) are included, and ".asp" (kind 0) is
        // not, although its type is text/html.
        return (FindMimeTypeForPath(text.c_str(), &type) & 16) != 0;
    };
    int32_t entries = 0, percent = 0;
    GetPageCacheUsage(&entries, &percent);
    uint8_t name[256];
    int32_t hits = 0;
    if (htmlOnly) {
        entries = 0;
        // Entries are numbered from 1, and the first number without an entry ends the walk.
        for (int32_t n = 1; GetPageCacheEntryInfo(n, name, &hits); ++n) entries += isHtml(name) ? 1 : 0;
    }
    GrowableBuffer body;
    InitBuffer(&body, 0, 1);
    // Writes a label from string list 401 with its number. A negative value, as for the title,
    // writes the label alone.
    auto item = [&](int16_t n, int64_t value, bool blankBefore) {
        if (blankBefore) AppendCString(&body, "\r\n");
        uint8_t label[256];
        GetIndexedString(label, 401, n);
        AppendToBuffer(&body, label + 1, label[0]);
        if (value >= 0) AppendNumberLine(&body, "", value);
        else AppendCString(&body, "\r\n");
    };
    item(12, -1, false);
    item(13, server.requests, true);
    item(14, server.contextsStarted, true);
    item(15, 0, false);
    item(18, server.failedPasswords, true);
    item(19, percent, true);
    item(20, entries, false);
    AppendCString(&body, "\r\n");
    uint8_t label[256];
    GetIndexedString(label, 401, 22);
    AppendToBuffer(&body, label + 1, label[0]);
    AppendCString(&body, "\t");
    GetIndexedString(label, 401, 23);
    AppendToBuffer(&body, label + 1, label[0]);
    AppendCString(&body, "\r\n");
    // The cache is walked again for the list, with the same filter as the count above.
    for (int32_t n = 1; GetPageCacheEntryInfo(n, name, &hits); ++n) {
        if (htmlOnly && !isHtml(name)) continue;
        AppendToBuffer(&body, name + 1, name[0]);
        AppendCString(&body, "\t");
        AppendNumberLine(&body, "", hits);
    }
    const int32_t status = WriteDirect([&](GrowableBuffer* out) {
        AppendLine(out, "HTTP/1.0 200 OK");
        AppendServerLine(out);
        AppendLine(out, "Content-Type: text/plain");
        AppendNumberLine(out, "Content-Length: ", GetBufferLength(&body));
        AppendLine(out, "Pragma: no-cache");
        AppendDateLine(out, "Date: ", 0);
        AppendDateLine(out, "Expires: ", -1);
        AppendCString(out, "\r\n");
        AppendToBuffer(out, LockBufferData(&body), GetBufferLength(&body));
    });
    FreeBuffer(&body);
    return status;
}

// Reads the status code and Content-Length out of the start of a reply. What is not found stays 0.
void ReadReplyStatus(const uint8_t* reply, int32_t length, int32_t* status, int32_t* bodyLength) {
    *status = 0;
    *bodyLength = 0;
    int32_t i = 0;
    while (i < length && reply[i] != ' ' && reply[i] != '\r') ++i;
    // Steps over the space first: in "HTTP/1.0 404 Not Found" the space is at 8, and the digits
    // from 9 give 404.
    for (++i; i < length && reply[i] >= '0' && reply[i] <= '9'; ++i) *status = *status * 10 + (reply[i] - '0');
    // The line feed in front makes the name match at the start of a line only, and not inside a
    // longer header name.
    const int32_t at = FindTextInBytes("\nContent-Length:", reply, length, 0);
    if (at < 0) return;
    // The searched text has 16 bytes with its line feed, so this starts right after the colon.
    for (i = at + 16; i < length && reply[i] == ' '; ++i) {
    }
    // The bound keeps the number within 32 bits: the largest value let through, 214748363, becomes
    // at most 2147483639. Further digits are ignored.
    for (; i < length && reply[i] >= '0' && reply[i] <= '9' && *bodyLength < 214748364; ++i)
        *bodyLength = *bodyLength * 10 + (reply[i] - '0');
}
