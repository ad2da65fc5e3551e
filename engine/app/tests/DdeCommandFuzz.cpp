// Fuzz target for the command text another instance of the program sends
// over the instance socket (a DDE execute of topic "System"). Beyond not
// reading outside the text:
// - refused text leaves the pending open request as it was (every byte of
//   it), posts nothing and holds no memory;
// - accepted text is "[open(PATH)]" with a path of at least one character,
//   and the pending request holds exactly the text up to its first zero
//   byte, so the path the start-up file search cuts out of it is exactly
//   the bytes between "[open(" and ")]".
#include "engine/services/FrameWindow.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/LaunchFiles.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <string>

int DdeCommandFuzzInput(const uint8_t* data, size_t size) {
    uint8_t* request = PendingOpenRequest();
    // An empty request whose unused bytes a change would show.
    request[0] = 0;
    std::memset(request + 1, 0xEE, 255);
    uint8_t before[256];
    std::memcpy(before, request, sizeof before);
    const int events = EventQueueCount();
    const int32_t handles = TbxLiveHandleCount();

    std::string bytes(reinterpret_cast<const char*>(data), size);
    bool accepted = AcceptForwardedCommand(bytes);
    // The conversation's answers to the other instance are not kept.
    win32::ClearFrameCallLog();

    FuzzCheck(EventQueueCount() == events, "a command posts no event");
    FuzzCheck(!TbxTakeOpenDocument(nullptr), "a command opens no document by itself");
    FuzzCheck(TbxLiveHandleCount() == handles, "a command holds no memory");
    std::string text = bytes.substr(0, 256);
    text = text.substr(0, text.find('\0'));
    if (!accepted) {
        FuzzCheck(std::memcmp(request, before, sizeof before) == 0, "refused text leaves the request as it was");
        return 0;
    }
    FuzzCheck(text.size() >= 9 && text.size() <= 255, "an accepted command has a path and fits the request");
    FuzzCheck(text.compare(0, 6, "[open(") == 0 && text.compare(text.size() - 2, 2, ")]") == 0,
              "an accepted command is an open command");
    FuzzCheck(request[0] == text.size() && std::memcmp(request + 1, text.data(), text.size()) == 0,
              "the request holds exactly the command");
    std::string path(reinterpret_cast<const char*>(request + 1 + 6), size_t(request[0] - 8));
    FuzzCheck(path == text.substr(6, text.size() - 8), "the path is the text between the brackets");
    request[0] = 0;
    return 1;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DdeCommandFuzzInput(data, size);
    return 0;
}
#endif
