// Server extension libraries: loaded once from the program's own "ISAPI"
// folder and kept until the server ends; each request gets a control block,
// the four callbacks and, when the extension answers "pending", its pending
// operations carried out until it says it is done or the time runs out.
//
// An extension runs on the engine's thread; a processor fault inside it is
// not caught and ends the engine, as any loaded library's would.
#include "engine/web/Cgi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/web/PageFiles.h"
#include "framework/foundation/IsapiInterface.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Libraries.h"

namespace {

// The three entry points of one loaded library. terminate may be null; the other two are checked
// before the record is linked. Each record owns the next, so gExtensions owns the whole chain.
struct IsapiExtension {
    std::string path;
    win32::HMODULE module = nullptr;
    QzGetExtensionVersion getVersion = nullptr;
    QzHttpExtensionProc httpProc = nullptr;
    QzTerminateExtension terminate = nullptr;
    std::unique_ptr<IsapiExtension> next;
};
std::unique_ptr<IsapiExtension> gExtensions;

// The last error of a callback, read by the extension through its block.
uint32_t gLastError = 0;
// Takes no connection, so it reports one value shared by all requests.
uint32_t LastError() { return gLastError; }

// A pending operation: 1 asynchronous write, 2 asynchronous read, 3 a
// file sent between a head and a tail text.
struct PendingIo {
    // Zero means the slot is free. A request holds one operation at a time, and the callbacks test
    // this before queuing another.
    int kind = 0;
    std::string data;
    // Belongs to the extension and is filled only when ServePending runs, so it has to stay valid
    // until then.
    void* readBuffer = nullptr;
    uint32_t readSize = 0;
    QzIoCompletion callback = nullptr;
    void* context = nullptr;
    int file = -1;
    uint32_t fileOffset = 0;
    uint32_t fileBytes = 0;
    std::string tail;
};

// The callback and context are taken when the operation is queued, so registering others later
// does not change where this one reports.
PendingIo NewPendingIo(int kind, QzIoCompletion callback, void* context) {
    PendingIo io;
    io.kind = kind;
    io.callback = callback;
    io.context = context;
    return io;
}

// One request: the ConnID handed to the extension.
struct IsapiRequest {
    const CgiEnvironment* environment = nullptr;
    std::string body;
    size_t bodyRead = 0;
    std::string output;
    bool done = false;
    QzIoCompletion completion = nullptr;
    void* completionContext = nullptr;
    PendingIo pending;
    QzExtensionControlBlock block{};
    // The control block points into these strings, so they must not change once it is filled.
    std::string method, query, pathInfo, pathTranslated, contentType;
};

bool Fail(uint32_t error) {
    gLastError = error;
    return false;
}

int GetServerVariable(void* connection, const char* name, void* buffer, uint32_t* size) {
    auto* request = static_cast<IsapiRequest*>(connection);
    if (!request || !name || !size) return Fail(87);
    const std::string* value = FindEnvironmentValue(*request->environment, name);
    if (!value) return Fail(232);
    const uint32_t needed = uint32_t(value->size() + 1);
    // The needed size, terminator included, is stored before the room is checked, so a caller can
    // ask with a null buffer and then retry. For the value "POST" and a room of 4, the call fails
    // and *size becomes 5.
    const uint32_t room = *size;
    *size = needed;
    if (!buffer || room < needed) return Fail(122);
    std::memcpy(buffer, value->c_str(), needed);
    gLastError = 0;
    return true;
}

// Hands out the body in order, moving bodyRead on by each piece. A body of 10 bytes read with
// *size 4 comes as 4, 4 and 2; the next call sets *size to 0 and fails, which is how the end
// shows. An empty body or a method other than POST fails at once and leaves *size alone.
int ReadClient(void* connection, void* buffer, uint32_t* size) {
    auto* request = static_cast<IsapiRequest*>(connection);
    if (!request || !size) return Fail(87);
    if (request->body.empty() || request->method != "POST") return Fail(232);
    const size_t left = request->body.size() - request->bodyRead;
    if (left == 0) {
        *size = 0;
        return Fail(122);
    }
    const size_t n = *size < left ? *size : left;
    if (n && buffer) std::memcpy(buffer, request->body.data() + request->bodyRead, n);
    request->bodyRead += n;
    *size = uint32_t(n);
    gLastError = 0;
    return true;
}

int WriteClient(void* connection, const void* buffer, uint32_t* bytes, uint32_t flags) {
    auto* request = static_cast<IsapiRequest*>(connection);
    if (!request || !bytes || (!buffer && *bytes)) {
        if (bytes) *bytes = 0;
        return Fail(29);
    }
    // Copied, so the extension may reuse its buffer as soon as the call returns, even for an
    // asynchronous write.
    const std::string data(static_cast<const char*>(buffer), *bytes);
    if (flags & QZ_HSE_IO_ASYNC) {
        // Without a registered completion the write is still queued and carried out; only the
        // callback is left out.
        if (request->pending.kind) return Fail(87);
        request->pending = NewPendingIo(1, request->completion, request->completionContext);
        request->pending.data = data;
    } else {
        request->output += data;
    }
    gLastError = 0;
    return true;
}

int ServerSupportFunction(void* connection, uint32_t code, void* buffer, uint32_t* size, uint32_t* dataType) {
    auto* request = static_cast<IsapiRequest*>(connection);
    if (!request) return Fail(87);
    const char* text = static_cast<const char*>(buffer);
    switch (code) {
    case QZ_HSE_REQ_SEND_URL_REDIRECT_RESP:
    case QZ_HSE_REQ_SEND_URL: {
        // The length comes from *size, not from a terminator. When there is no line break the
        // search gives npos and the minimum keeps the full size; "/a\r\nX: 1" is cut to "/a".
        std::string location(text ? text : "", text && size ? *size : 0);
        // A location cannot carry a header of its own.
        location.resize(std::min(location.size(), location.find_first_of("\r\n")));
        request->output += "HTTP/1.0 302 Moved Temporarily\r\nLocation: " + location + "\r\n\r\n";
        break;
    }
    case QZ_HSE_REQ_SEND_RESPONSE_HEADER: {
        // The header text arrives in dataType, cast back from its declared type. No blank line is
        // added after it, so the text has to bring the one that ends the header.
        const char* header = reinterpret_cast<const char*>(dataType);
        request->output += std::string("HTTP/1.0 ") + (text ? text : "200 OK") + "\r\n" + (header ? header : "");
        break;
    }
    case QZ_HSE_REQ_DONE_WITH_SESSION: request->done = true; break;
    case QZ_HSE_REQ_MAP_URL_TO_PATH: {
        if (!text || !size) return Fail(87);
        // Through the one resolver: a URL outside the web folder maps to
        // nothing.
        std::string resolved;
        // On entry *size is the capacity of the buffer, which holds the URL now and the path
        // afterwards. The URL is copied out because the path overwrites it.
        const std::string url(text, strnlen(text, *size));
        if (ResolveRequestPath(url.data(), int32_t(url.size()), &resolved) != 0) return Fail(2);
        // On success *size leaves out the terminator, unlike in GetServerVariable: a path of 20
        // characters needs room for 21 and reports 20.
        if (resolved.size() > 259 || resolved.size() + 1 > *size) return Fail(122);
        std::memcpy(buffer, resolved.c_str(), resolved.size() + 1);
        *size = uint32_t(resolved.size());
        break;
    }
    case QZ_HSE_REQ_IO_COMPLETION:
        request->completion = reinterpret_cast<QzIoCompletion>(buffer);
        request->completionContext = dataType;
        break;
    case QZ_HSE_REQ_GET_IMPERSONATION_TOKEN:
        if (!buffer) return Fail(87);
        std::memset(buffer, 0, sizeof(void*));
        break;
    case QZ_HSE_REQ_ASYNC_READ_CLIENT:
        if (!request->completion || !size || request->pending.kind) return Fail(87);
        request->pending = NewPendingIo(2, request->completion, request->completionContext);
        request->pending.readBuffer = buffer;
        request->pending.readSize = *size;
        break;
    case QZ_HSE_REQ_TRANSMIT_FILE: {
        const auto* info = static_cast<const QzTransmitFileInfo*>(buffer);
        if (!info || !(info->dwFlags & QZ_HSE_IO_ASYNC) || request->pending.kind) return Fail(87);
        // A callback in the info brings its own context; otherwise the registered pair is used, so
        // a callback never gets the other one's context.
        QzIoCompletion callback = info->pfnHseIO ? info->pfnHseIO : request->completion;
        if (!callback) return Fail(87);
        void* context = info->pfnHseIO ? info->pContext : request->completionContext;
        PendingIo io = NewPendingIo(3, callback, context);
        if (info->pHead && info->HeadLength) io.data.assign(static_cast<const char*>(info->pHead), info->HeadLength);
        if (info->pTail && info->TailLength) io.tail.assign(static_cast<const char*>(info->pTail), info->TailLength);
        // Head and tail were copied, but the file is kept only by its descriptor. It is not closed
        // here and has to stay open until ServePending has read it.
        io.file = int(info->hFile);
        io.fileOffset = info->Offset;
        io.fileBytes = info->BytesToWrite;
        request->pending = std::move(io);
        break;
    }
    case QZ_HSE_REQ_SEND_RESPONSE_HEADER_EX: {
        const auto* info = static_cast<const QzSendHeaderExInfo*>(buffer);
        if (!info) return Fail(87);
        request->output += std::string("HTTP/1.0 ") + (info->pszStatus ? info->pszStatus : "200 OK") + "\r\n" +
                           (info->pszHeader ? info->pszHeader : "");
        break;
    }
    default: return Fail(1);
    }
    gLastError = 0;
    return true;
}

// Appends the file's bytes from the offset: the given count, or up to its
// end when none is given, read in pieces of at most 16384 bytes. False when
// the file cannot be read.
bool AppendFileBytes(const PendingIo& io, std::string* output) {
    struct stat info;
    if (io.file < 0 || fstat(io.file, &info) != 0) return false;
    uint64_t left = io.fileBytes;
    // With no count given, a 100-byte file from offset 30 gives 70 bytes. An offset at or past the
    // end gives 0 instead of a wrapped unsigned difference.
    if (!left) left = uint64_t(info.st_size) > io.fileOffset ? uint64_t(info.st_size) - io.fileOffset : 0;
    off_t at = io.fileOffset;
    char piece[16384];
    while (left) {
        const ssize_t n = pread(io.file, piece, left < sizeof piece ? size_t(left) : sizeof piece, at);
        if (n < 0) return false;
        // The file ended before the count was reached; what was read still counts as success.
        if (n == 0) break;
        output->append(piece, size_t(n));
        at += n;
        left -= uint64_t(n);
    }
    return true;
}

// Carries out the pending operation, if any, and tells the extension.
void ServePending(IsapiRequest* request) {
    // The slot is emptied before the callback runs, so the extension can queue its next operation
    // from inside it. That one waits for the next turn of the loop in RunIsapiExtension.
    PendingIo io = request->pending;
    request->pending = PendingIo{};
    if (!io.kind) return;
    uint32_t bytes = 0, error = 0;
    if (io.kind == 3) {
        // Collected apart, so a read error midway leaves neither the head nor part of the file in
        // the output.
        std::string sent = io.data;
        if (AppendFileBytes(io, &sent)) {
            sent += io.tail;
            request->output += sent;
            bytes = uint32_t(sent.size());
        } else {
            error = 29;
        }
    } else if (io.kind == 1) {
        request->output += io.data;
        bytes = uint32_t(io.data.size());
    } else {
        uint32_t size = io.readSize;
        if (ReadClient(request, io.readBuffer, &size)) bytes = size;
        else error = 30;
    }
    if (io.callback) io.callback(&request->block, io.context, bytes, error);
}

// Paths are compared as exact text. A failed load is not remembered, so the next request for it
// tries again. The returned pointer stays good until FreeIsapiExtensions.
IsapiExtension* LoadIsapiExtension(const std::string& path) {
    for (IsapiExtension* e = gExtensions.get(); e; e = e->next.get())
        if (e->path == path) return e;
    win32::HMODULE module = win32::LoadLibraryA(path.c_str());
    if (!module) return nullptr;
    auto extension = std::make_unique<IsapiExtension>();
    extension->path = path;
    extension->module = module;
    extension->getVersion = reinterpret_cast<QzGetExtensionVersion>(win32::GetProcAddress(module, "GetExtensionVersion"));
    extension->httpProc = reinterpret_cast<QzHttpExtensionProc>(win32::GetProcAddress(module, "HttpExtensionProc"));
    extension->terminate = reinterpret_cast<QzTerminateExtension>(win32::GetProcAddress(module, "TerminateExtension"));
    if (!extension->getVersion || !extension->httpProc) {
        win32::FreeCodeLibrary(module);
        return nullptr;
    }
    extension->next = std::move(gExtensions);
    gExtensions = std::move(extension);
    return gExtensions.get();
}

}  // namespace

std::string IsapiFolder() { return win32::GetProgramFolder() + "/ISAPI"; }

// A result of 0 with *output still 0 means that the extension ran but wrote nothing. With any
// other result *output is 0 as well, and whatever the extension wrote is dropped.
int32_t RunIsapiExtension(const std::string& libraryPath, const CgiEnvironment& environment, Handle* output) {
    *output = 0;
    IsapiExtension* extension = LoadIsapiExtension(libraryPath);
    if (!extension) return kCgiNotFound;
    auto request = std::make_unique<IsapiRequest>();
    request->environment = &environment;
    request->method = environment.method;
    if (environment.method == "POST" && environment.body)
        request->body.assign(reinterpret_cast<const char*>(TbxDeref(environment.body)),
                             size_t(TbxGetHandleSize(environment.body)));
    QzExtensionVersion version{};
    // Asked on every request, not just after loading. An extension that refuses here gets no
    // terminate call.
    if (!extension->getVersion(&version)) return kCgiBadGateway;

    auto value = [&](const char* name) {
        const std::string* v = FindEnvironmentValue(environment, name);
        return v ? *v : std::string();
    };
    request->query = value("QUERY_STRING");
    request->pathInfo = value("PATH_INFO");
    request->pathTranslated = value("PATH_TRANSLATED");
    request->contentType = value("CONTENT_TYPE");
    QzExtensionControlBlock& block = request->block;
    block.cbSize = sizeof block;
    block.dwVersion = QZ_HSE_VERSION;
    block.ConnID = request.get();
    block.lpszMethod = request->method.data();
    block.lpszQueryString = request->query.data();
    block.lpszPathInfo = request->pathInfo.data();
    block.lpszPathTranslated = request->pathTranslated.data();
    block.lpszContentType = request->contentType.data();
    block.cbTotalBytes = uint32_t(std::strtoul(value("CONTENT_LENGTH").c_str(), nullptr, 10));
    // No part of the body is handed over in advance, so the extension has to fetch it through
    // ReadClient.
    block.cbAvailable = 0;
    block.lpbData = nullptr;
    block.GetServerVariable = GetServerVariable;
    block.WriteClient = WriteClient;
    block.ReadClient = ReadClient;
    block.ServerSupportFunction = ServerSupportFunction;
    block.GetLastError = LastError;

    uint32_t status = extension->httpProc(&block);
    int32_t result = 0;
    if (status == QZ_HSE_STATUS_PENDING) {
        const uint32_t start = TbxTickCount();
        while (!request->done) {
            ServePending(request.get());
            // Tested again because a callback inside ServePending can end the session, and a
            // finished request must not be turned into a timeout.
            if (request->done) break;
            if (TbxTickCount() - start > kCgiTimeLimitTicks) {
                result = kCgiTimeout;
                break;
            }
            if (CurrentProcessRecord()) YieldProcess();
        }
    }
    // Called after a timeout too, and while the request still exists. The library itself stays
    // loaded for the next request.
    if (extension->terminate) extension->terminate(2);
    if (!result && status == QZ_HSE_STATUS_ERROR) result = kCgiBadGateway;
    if (result) return result;
    if (!request->output.empty()) {
        *output = TbxNewHandle(int32_t(request->output.size()));
        if (!*output) return kCgiFailed;
        std::memcpy(TbxDeref(*output), request->output.data(), request->output.size());
    }
    return 0;
}

// RunIsapiExtension keeps a plain pointer into this chain while it yields, so no request may still
// be running here.
void FreeIsapiExtensions() {
    while (gExtensions) {
        // Taking the next record out first leaves the old one owning nothing, so records are
        // destroyed one at a time rather than through nested destructors.
        std::unique_ptr<IsapiExtension> next = std::move(gExtensions->next);
        win32::FreeCodeLibrary(gExtensions->module);
        gExtensions = std::move(next);
    }
}
