// Fuzz target of the request reader and parsers. Built into the unit tests
// (driven there by damaged requests) and, with QZ_FUZZ and clang, as a
// libFuzzer program of its own.
//
// Beyond not crashing: the bytes read are exactly the bytes sent up to the
// point the reading stopped; a refused request owns no handle afterwards; an
// accepted one, written out again from its method, raw URL and fields,
// parses to the same values; and a URL encoded and decoded comes back.
#include "engine/web/tests/HttpRequestFuzz.h"

#include <cstring>
#include <string>

#include "engine/core/Processes.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "platform/toolbox/Memory.h"

namespace {

// The scripted peer: the bytes still to send and the reads' sizes.
struct Script {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t sent = 0;
    uint32_t state = 1;
};
Script gScript;

void ScriptedComponent(NetCallBlock* block) {
    if (block->call == kNetInit) block->value = 2;
    if (block->call != kNetRead) return;
    Script& s = gScript;
    gScript.state = s.state * 1103515245u + 12345u;
    size_t n = 1 + (s.state >> 16) % 5000;
    if (n > size_t(block->length)) n = size_t(block->length);
    if (n > s.size - s.sent) n = s.size - s.sent;
    std::memcpy(reinterpret_cast<void*>(block->buffer), s.bytes + s.sent, n);
    s.sent += n;
    block->length = intptr_t(n);
    block->result = 0;
}

std::string Text(Handle h) {
    return h ? std::string(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)) : std::string("<none>");
}

void Dispose(Handle h) {
    if (h) TbxDisposeHandle(h);
}

struct Parsed {
    int16_t method = 0;
    std::string url, decoded, host, length, version, boundary;
    int32_t contentLength = 0;
};

Parsed Parse(Handle block) {
    Parsed p;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(block));
    const int32_t size = TbxGetHandleSize(block);
    p.method = GetRequestMethod(bytes, size);
    Handle url = ExtractRequestUrl(bytes, size, false);
    p.url = Text(url);
    Handle decoded = ExtractRequestUrl(bytes, size, true);
    p.decoded = Text(decoded);
    Handle host = GetHostField(block);
    p.host = Text(host);
    p.contentLength = GetContentLength(block);
    // The reader's check lets through only a length the body reader takes
    // whole, or no field at all.
    const int16_t lengthStatus = CheckContentLength(block, 4096);
    FuzzCheck(lengthStatus == 0 || lengthStatus == 400 || lengthStatus == 413, "the check gives its three answers");
    if (lengthStatus == 0) {
        FuzzCheck(p.contentLength <= 4096, "a length let through is within the limit");
        Handle field = GetHeaderField(block, reinterpret_cast<const uint8_t*>("\x0e" "Content-Length"));
        FuzzCheck(p.contentLength >= 0 || !field, "a field let through reads as its number");
        Dispose(field);
    }
    Handle version = GetRequestHttpVersion(block);
    p.version = Text(version);
    Handle boundary = GetMultipartBoundary(block);
    p.boundary = Text(boundary);
    if (decoded) {
        int32_t context, page, h, v;
        ReadContextFromUrl(decoded, &context, &page, &h, &v);
        FuzzCheck(TbxGetHandleSize(decoded) <= int32_t(p.decoded.size()), "the context part only cuts");
    }
    DateTimeRec date;
    GetIfModifiedSince(block, &date);
    for (Handle h : {url, decoded, host, version, boundary}) Dispose(h);
    return p;
}

}  // namespace

int FuzzHttpRequest(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static bool registered = false;
    if (!registered || !GetNetworkComponentCount()) registered = RegisterNetworkComponent(ScriptedComponent, nullptr);
    // The character tables stay loaded once read: read them before counting.
    Dispose(PlainToIso(data, 1));
    const int32_t handles = TbxLiveHandleCount();
    gScript = Script{data + 1, size - 1, 0, data[0] + 1u};
    ProcessRecord* record = CurrentProcessRecord();
    FuzzCheck(record != nullptr, "a process is current");
    WebRequestState& web = record->webRequest;
    web.NetComponent = 1;
    web.Connection = 1;
    GetWebServerSettings().maxHeaderBytes = 8192;
    // As the server reads a header block: to its blank line, its lines
    // ending CR LF or a bare LF.
    const int32_t status = ReadConnectionData(nullptr, -1);
    int32_t length = GetBufferLength(&web.RequestBuffer);
    FuzzCheck(size_t(length) == gScript.sent, "every byte sent is read, once");
    FuzzCheck(std::memcmp(LockBufferData(&web.RequestBuffer), data + 1, size_t(length)) == 0, "in order");
    int accepted = 0;
    if (status == 0) {
        const int32_t read = length;
        const int32_t blockEnd = MakeHeaderLineEndsCrLf(&web.RequestBuffer);
        length = GetBufferLength(&web.RequestBuffer);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(LockBufferData(&web.RequestBuffer));
        const int32_t end = FindTextInBytes("\r\n\r\n", bytes, length, 0);
        FuzzCheck(read <= 8192 + 1 && blockEnd > 0 && end >= 0 && end + 4 == blockEnd,
                  "an accepted header block is whole, bounded and ends at its first blank line");
        FuzzCheck(length - blockEnd <= read, "the bytes after the block are kept as they came");
        for (int32_t i = 0; i < blockEnd; ++i)
            FuzzCheck(bytes[i] != '\n' || (i > 0 && bytes[i - 1] == '\r'), "every line of the block ends CR LF");
        FuzzCheck(!IsUnknownMethodRequest(bytes, blockEnd) || GetRequestMethod(bytes, blockEnd) == 0,
                  "a method served is never unknown");
        Handle block = TbxNewHandle(end + 4);
        std::memcpy(TbxDeref(block), bytes, size_t(end + 4));
        const Parsed first = Parse(block);
        Dispose(block);
        if (first.method != 0 && first.url.find("/%23%23") != 1) {
            accepted = 1;
            static const char* const kMethods[] = {"", "GET", "POST", "HEAD"};
            std::string again = std::string(kMethods[first.method]) + " " + first.url + " HTTP/1.0\r\n";
            if (first.host != "<none>") again += "Host: " + first.host + "\r\n";
            if (first.contentLength >= 0) again += "Content-Length: " + std::to_string(first.contentLength) + "\r\n";
            again += "\r\n";
            Handle copy = TbxNewHandle(int32_t(again.size()));
            std::memcpy(TbxDeref(copy), again.data(), again.size());
            const Parsed second = Parse(copy);
            Dispose(copy);
            FuzzCheck(second.method == first.method, "the method reads back");
            FuzzCheck(second.url == first.url && second.decoded == first.decoded, "the URL reads back");
            FuzzCheck(second.host == first.host || first.host.find('\r') != std::string::npos, "the host reads back");
            FuzzCheck(second.contentLength == first.contentLength, "the length reads back");
        }
        // Encoding and decoding give the URL back.
        Handle raw = TbxNewHandle(int32_t(first.decoded.size()));
        std::memcpy(TbxDeref(raw), first.decoded.data(), first.decoded.size());
        Handle encoded = UrlEscapeHandle(raw);
        Handle back = DecodeUrlTextToMac(encoded);
        FuzzCheck(Text(back) == first.decoded, "a URL encoded and decoded comes back");
        for (Handle h : {raw, encoded, back}) Dispose(h);
    } else {
        FuzzCheck(status == kWebHeaderTooLarge || size_t(length) == size - 1, "a refusal reads too much or all");
    }
    FreeBuffer(&web.RequestBuffer);
    web.TransferStatus = 0;
    FuzzCheck(TbxLiveHandleCount() == handles, "nothing is left owned");
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
#include "engine/lang/tests/ProcessFixture.h"
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        MakeTestProcessCurrent(1);
        ready = true;
    }
    FuzzHttpRequest(data, size);
    return 0;
}
#endif
