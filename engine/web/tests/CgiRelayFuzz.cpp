// Beyond not crashing: the pieces a program wrote read back as one output;
// what goes to the browser is a well-formed reply (a status line, header
// lines each ending in CR LF and holding no other line end, the empty line)
// whose Content-Length is the body sent; the server, date and length lines
// are the server's own, once each; nothing is left owned.
#include "engine/web/tests/CgiRelayFuzz.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Processes.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/web/Cgi.h"
#include "engine/web/WebText.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

namespace {

std::string gSent;

void RecordingComponent(NetCallBlock* block) {
    if (block->call == kNetInit) block->value = 2;
    if (block->call == kNetWrite) gSent.append(reinterpret_cast<const char*>(block->buffer), size_t(block->length));
}

int CountLines(const std::string& header, const char* prefix) {
    int n = 0;
    for (size_t at = 0; at < header.size();) {
        const size_t end = header.find("\r\n", at);
        if (strncasecmp(header.c_str() + at, prefix, std::strlen(prefix)) == 0) ++n;
        at = end + 2;
    }
    return n;
}

}  // namespace

int FuzzCgiRelay(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static bool registered = false;
    if (!registered || !GetNetworkComponentCount()) registered = RegisterNetworkComponent(RecordingComponent, nullptr);
    ProcessRecord* record = CurrentProcessRecord();
    FuzzCheck(record != nullptr, "a process is current");
    WebRequestState& web = record->webRequest;
    web.NetComponent = 1;
    web.Connection = 5;
    web.TransferStatus = 0;
    // The character tables and the status page stay loaded once read: read
    // them before counting.
    if (Handle h = PlainToIso(data, 1)) TbxDisposeHandle(h);
    static bool warm = false;
    if (!warm) {
        // What a first reply loads once (resources, texts, tables) stays.
        for (const char* text : {"X: 1\r\n\r\nbody", "none"}) {
            Handle h = TbxNewHandle(int32_t(std::strlen(text)));
            std::memcpy(TbxDeref(h), text, std::strlen(text));
            RelayCgiOutput(h);
            TbxDisposeHandle(h);
            web.TransferStatus = 0;
            if (web.ReplyBuffer.handle) FreeBuffer(&web.ReplyBuffer);
        }
        warm = true;
    }
    const int32_t handles = TbxLiveHandleCount();

    // The output as a program writes it: in pieces, appended as they come.
    const std::string whole(reinterpret_cast<const char*>(data + 1), size - 1);
    Handle output = TbxNewHandle(0);
    uint32_t state = data[0] * 2654435761u + 1;
    for (size_t at = 0; at < whole.size();) {
        state = state * 1103515245u + 12345u;
        const size_t piece = std::min(whole.size() - at, size_t(1 + (state >> 16) % 700));
        TbxPtrAndHand(whole.data() + at, output, int32_t(piece));
        at += piece;
    }
    FuzzCheck(TbxGetHandleSize(output) == int32_t(whole.size()) &&
                  std::memcmp(TbxDeref(output), whole.data(), whole.size()) == 0,
              "the pieces read back as the output");
    gSent.clear();
    RelayCgiOutput(output);
    TbxDisposeHandle(output);

    const size_t headerEnd = gSent.find("\r\n\r\n");
    FuzzCheck(headerEnd != std::string::npos, "every reply has a header and its end");
    const std::string header = gSent.substr(0, headerEnd + 2);
    const std::string body = gSent.substr(headerEnd + 4);
    FuzzCheck(header.rfind("HTTP/1.0 ", 0) == 0, "a status line");
    for (size_t at = 0; at < header.size();) {
        const size_t end = header.find("\r\n", at);
        FuzzCheck(end != std::string::npos, "every line ends in CR LF");
        const std::string line = header.substr(at, end - at);
        FuzzCheck(line.find_first_of("\r\n") == std::string::npos, "no line holds another line end");
        FuzzCheck(!line.empty(), "no empty line inside the header");
        at = end + 2;
    }
    FuzzCheck(CountLines(header, "Server:") == 1, "the server line is the server's own");
    FuzzCheck(CountLines(header, "Date:") <= 1, "at most one date line");
    const int lengths = CountLines(header, "Content-Length:");
    FuzzCheck(lengths <= 1, "at most one length line");
    if (lengths == 1) {
        const size_t at = header.find("Content-Length: ");
        FuzzCheck(std::stoul(header.substr(at + 16)) == body.size(), "the length is the body sent");
    } else {
        FuzzCheck(body.empty(), "a reply without a length line has no body");
    }
    const bool relayed = whole.find("\r\n\r\n") != std::string::npos || whole.find("\n\n") != std::string::npos ||
                         whole.find("\r\r") != std::string::npos;
    web.TransferStatus = 0;
    web.ReplySent = 0;
    // A status page leaves the reply buffer for the next reply.
    if (web.ReplyBuffer.handle) FreeBuffer(&web.ReplyBuffer);
    FuzzCheck(TbxLiveHandleCount() == handles, "nothing is left owned");
    return relayed ? 1 : 0;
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
    FuzzCgiRelay(data, size);
    return 0;
}
#endif
