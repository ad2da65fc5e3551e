/*
 * Keeps a one-based table of network components, loaded from shared libraries or registered
 * directly, and passes requests to them through a parameter block. A component must answer the
 * init call before it joins the table, and gets a de-init call before its library is unloaded.
 * Later requests fill a fresh block and go through one dispatcher, which adds the component's own
 * context and, when timing is on, feeds the statistics. A result above zero means the call is
 * still pending, so transfers and closes then wait on the block. The table, the statistics and the
 * file-write switch sit in one shared state object.
 */
#include "engine/plugins/NetworkComponents.h"

#include <arpa/inet.h>

#include <strings.h>

#include <cstring>
#include <vector>

#include "engine/core/Processes.h"
#include "engine/tools/debugger/Explorer.h"
#include "platform/screen/TickClock.h"
#include "platform/win32/FileFind.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/Libraries.h"

void (*NetworkPollHook)() = nullptr;
// A depth count rather than a flag: it goes up before a component's entry runs and down after, so
// it stays nonzero until the outermost of nested calls returns.
uint8_t NetworkCallInProgress = 0;

namespace {

// The engine's version as the components are told it.
constexpr int32_t kEngineVersion = static_cast<int32_t>(0xF0010674);

// One registered component: its name and code from call 0, its entry, the
// context it gave back, and the library it came from (null when registered
// directly).
struct NetworkComponent {
    // Length byte first, then at most 63 bytes of text.
    uint8_t name[64];
    int16_t code;
    NetComponentEntry entry;
    // Copied into the block before each dispatched call, so callers leave that field alone.
    void* context;
    void* library;
    // Said at call 0: it takes writes straight from a file.
    bool writesFiles;
};

struct NetworkState {
    // Means the folder scan has been made, not that it found anything.
    bool loaded = false;
    std::vector<NetworkComponent> table;
    // Statistics: the current period (started at periodStart) and the last.
    bool statisticsStarted = false;
    uint32_t periodStart = 0;
    NetworkCallStatistics current{};
    // The last closed period, and the only one handed out to readers; the running one stays
    // private until it ends.
    NetworkCallStatistics last{};
    int16_t lastWaitProcess = 0;
    bool fileWritesAllowed = true;
};
NetworkState gNet;

// Numbers start at 1: with two components, 2 gives the second and both 0 and 3 give null. The
// pointer goes into the vector, so it is invalid once a component is added or the table is
// cleared.
NetworkComponent* Component(int16_t n) {
    if (n < 1 || n > static_cast<int16_t>(gNet.table.size())) return nullptr;
    return &gNet.table[n - 1];
}

void FreeLibrary(void* library) {
    if (library) win32::FreeCodeLibrary(static_cast<win32::HMODULE>(library));
}

// The call number indexes the arrays unchecked; the dispatcher lets only 0 to 31 through.
void CountCall(int32_t call, int64_t elapsed) {
    if (!gNet.statisticsStarted) {
        gNet.current = {};
        gNet.last = {};
        gNet.periodStart = TbxTickCount();
        gNet.statisticsStarted = true;
    }
    gNet.current.times[call] += elapsed;
    gNet.current.counts[call] += 1;
    // A period is closed only by a call that arrives after more than 180 ticks, so it can run
    // longer when traffic is thin. The call that closes it is still counted in it, since the
    // totals were raised just above.
    if (TbxTickCount() - gNet.periodStart > 180) {
        gNet.last = gNet.current;
        gNet.current = {};
        gNet.periodStart = TbxTickCount();
    }
}

// Waits until a pending call completes: the process sleeps on the result
// while the others run; without a process, or in a process that may not be
// switched out now (its no-yield flag: it works as another's user or in
// another's context), the components get idle calls until it completes.
// A process asked to end closes the connection, which ends the pending
// call, so the component never keeps a block its process has left.
void WaitWhilePending(NetCallBlock* block, int16_t n) {
    const bool inProcess = GetCurrentProcessNumber() != 0;
    const ProcessRecord* self = inProcess ? CurrentProcessRecord() : nullptr;
    const bool yields = inProcess && !(self && self->noYield);
    // The scheduler is given the address of the result inside the caller's block, so it has to be
    // cleared again before that block goes out of scope.
    if (yields && block->result > 0) SetProcessWaitCounter(&block->result);
    while (block->result > 0) {
        if (yields) YieldProcess();
        else IdleNetworkComponents();
        ProcessRecord* record = inProcess ? CurrentProcessRecord() : nullptr;
        // A pending close is left out, otherwise an ending process would answer its own close with
        // another. The close sent here is not waited for; the loop goes on watching the original
        // block.
        if (block->result > 0 && record && record->abort && block->call != kNetClose) {
            NetCallBlock close{};
            close.call = kNetClose;
            close.connection = block->connection;
            CallNetworkComponent(&close, n);
        }
    }
    if (yields) SetProcessWaitCounter(nullptr);
}

int16_t Result(const NetCallBlock& block) { return static_cast<int16_t>(block.result); }

}  // namespace

int16_t SetWebComponentOption(int32_t option, int32_t value) {
    const int16_t n = FindNetworkComponentByCode(2);
    if (!n) return -1;
    NetCallBlock block{};
    block.call = kNetSetOption;
    // Preset so that a component which leaves the result alone hands this value back to the
    // caller.
    block.result = kNetOptionPreset;
    block.option = option;
    block.value = value;
    CallNetworkComponent(&block, n);
    return Result(block);
}

namespace {

// Read and write share their block and their wait.
int16_t Transfer(int32_t call, int32_t connection, const void* buffer, int32_t* length, int16_t n,
                 int32_t timeLimit) {
    NetCallBlock block{};
    // A write passes 0 here; only reads carry a caller's limit.
    block.value40 = timeLimit;
    block.call = call;
    block.connection = connection;
    block.buffer = reinterpret_cast<intptr_t>(buffer);
    block.length = *length;
    CallNetworkComponent(&block, n);
    // The block lives on this stack frame, so the wait must finish before the length and result
    // are read and the frame is left.
    WaitWhilePending(&block, n);
    *length = static_cast<int32_t>(block.length);
    gNet.lastWaitProcess = GetCurrentProcessNumber();
    return Result(block);
}

// Looked up by position. The timed numbers 0 to 31 end at c_ReadBroadcastZones; the sch_ names
// start at 32.
const char* const kCallNames[] = {
    "c_Init", "c_Idle", "c_DeInit", "c_Publish", "c_unPublish", "c_Listen", "c_SelectAddr",
    "c_FindAddr", "c_Open", "c_Close", "c_Read", "c_Write", "c_SetOption", "c_GetOption",
    "c_AltListen", "c_AltIdle", "c_AltClose", "c_AltRead", "c_AltWrite", "somethingToRead",
    "endWrite", "c_AltPublish", "c_AltUnpublish", "c_WriteBegin", "c_AltOpen",
    "c_InetInterfaceInfo", "c_LoadTCPIPNetworkShortcuts", "c_OpenBroadcast", "c_CloseBroadcast",
    "c_DoBroadcast", "c_ReadBroadcast", "c_ReadBroadcastZones", "sch_Sheduler", "sch_Process",
    "sch_System", "sch_Network", "sch_DirectUpdate", "sch_ToolBar", "sch_KillTask",
};

}  // namespace

// Takes over the library: it is freed here on refusal, otherwise kept until all components are
// closed. The init block works both ways: `value` carries the engine version in and the
// component's code out.
bool RegisterNetworkComponent(NetComponentEntry entry, void* library) {
    NetCallBlock block{};
    block.call = kNetInit;
    block.activity = reinterpret_cast<intptr_t>(GetSslContext());
    block.value = kEngineVersion;
    entry(&block);
    if (block.result != 0) {
        FreeLibrary(library);
        return false;
    }
    const int16_t code = static_cast<int16_t>(block.value);
    // Codes stay unique and the first one registered wins. The newcomer has already been
    // initialised, so it is shut down with its own context before its library goes.
    if (FindNetworkComponentByCode(code)) {
        NetCallBlock close{};
        close.call = kNetDeInit;
        close.context = block.context;
        entry(&close);
        FreeLibrary(library);
        return false;
    }
    NetworkComponent c{};
    if (block.name) {
        // A 70-byte name is cut to 63, which with the length byte fills the 64-byte field.
        const uint8_t length = block.name[0] > 63 ? 63 : block.name[0];
        c.name[0] = length;
        std::memcpy(c.name + 1, block.name + 1, length);
    }
    c.code = code;
    c.entry = entry;
    c.context = block.context;
    c.library = library;
    c.writesFiles = block.option == kNetOptionFileWrites;
    gNet.table.push_back(c);
    return true;
}

bool LoadNetworkComponentsFrom(const std::string& folder) {
    CloseAllNetworkComponents();
    // Set before the search, so a missing or empty folder is not scanned again on each later
    // request.
    gNet.loaded = true;
    win32::WIN32_FIND_DATAA found;
    win32::HANDLE search = win32::FindFirstFileA((folder + "/*").c_str(), &found);
    if (search == win32::INVALID_HANDLE_VALUE) return false;
    do {
        // Files named "@.so": any name with the suffix ".so".
        const size_t length = std::strlen(found.cFileName);
        if (found.dwFileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY) continue;
        // The minimum of four rules out a file named just ".so", while "a.so" passes; case is
        // ignored.
        if (length < 4 || strcasecmp(found.cFileName + length - 3, ".so") != 0) continue;
        const std::string path = folder + "/" + found.cFileName;
        win32::HMODULE library = win32::LoadLibraryA(path.c_str());
        if (!library) continue;
        auto entry = reinterpret_cast<NetComponentEntry>(win32::GetProcAddress(library, "net_c32"));
        if (!entry) {
            FreeLibrary(library);
            continue;
        }
        RegisterNetworkComponent(entry, library);
    } while (win32::FindNextFileA(search, &found));
    win32::FindClose(search);
    return !gNet.table.empty();
}

bool LoadNetworkComponents() {
    if (gNet.loaded) return !gNet.table.empty();
    return LoadNetworkComponentsFrom(win32::GetProgramFolder() + "/NetWork");
}

void CloseAllNetworkComponents() {
    for (NetworkComponent& c : gNet.table) {
        NetCallBlock block{};
        block.call = kNetDeInit;
        block.context = c.context;
        // Has to come before the library is freed, because the entry's code lives in it.
        c.entry(&block);
        FreeLibrary(c.library);
    }
    gNet.table.clear();
    // Lets the next load request scan the folder again.
    gNet.loaded = false;
    gNet.statisticsStarted = false;
}

int16_t GetNetworkComponentCount() { return static_cast<int16_t>(gNet.table.size()); }

int16_t FindNetworkComponentByCode(int16_t code) {
    for (size_t i = 0; i < gNet.table.size(); ++i)
        if (gNet.table[i].code == code) return static_cast<int16_t>(i + 1);
    return 0;
}

const uint8_t* NetworkComponentName(int16_t n) {
    NetworkComponent* c = Component(n);
    return c ? c->name : nullptr;
}

void CallNetworkComponent(NetCallBlock* block, int16_t n) {
    // Read once, so a switch flipped during the call cannot pair an end time with a start that was
    // never taken.
    const bool timing = ExplorerTimingOn != 0;
    int64_t start = 0;
    if (timing) win32::QueryPerformanceCounter(&start);
    NetworkComponent* c = Component(n);
    if (!c) {
        // An unknown number ends as a result of 0, which also keeps callers from waiting on it.
        block->result = 0;
        return;
    }
    block->context = c->context;
    ++NetworkCallInProgress;
    c->entry(block);
    --NetworkCallInProgress;
    if (timing && block->call >= 0 && block->call < 32) {
        int64_t end = 0;
        win32::QueryPerformanceCounter(&end);
        CountCall(block->call, end - start);
    }
}

// The 42 is a marker: a component that leaves it untouched ends the round at once with 0, and one
// that answers 1 ends it with 2, so later components get no idle call in that round. Any other
// answer moves on; 1 means the round was completed or the table is empty.
int16_t IdleNetworkComponents() {
    for (int16_t n = 1; n <= GetNetworkComponentCount(); ++n) {
        NetCallBlock block{};
        block.call = kNetIdle;
        block.activity = 42;
        CallNetworkComponent(&block, n);
        if (block.activity == 42) return 0;
        if (block.activity == 1) return 2;
    }
    return 1;
}

int16_t SetListenPort(int32_t port) { return SetWebComponentOption(kNetOptionPort, port == 0 ? 80 : port); }
int16_t SetListenOptionAtla(int32_t value) { return SetWebComponentOption(kNetOptionAddress, value); }

int16_t PollNetworkEvent(int16_t n, NetworkEvent* event) {
    *event = NetworkEvent{};
    NetworkComponent* c = Component(n);
    // Refused with -1 for any component whose code is not 2; the event has already been zeroed by
    // then.
    if (!c || c->code != 2) return -1;
    NetCallBlock block{};
    block.call = kNetAccept;
    CallNetworkComponent(&block, n);
    event->connection = block.connection;
    event->value2 = block.value2;
    // The component gives the addresses in network order.
    event->remoteAddress = ntohl(block.remoteAddress);
    event->localAddress = ntohl(block.localAddress);
    return Result(block);
}

int16_t QueryNetworkActivity() {
    const int16_t n = FindNetworkComponentByCode(2);
    if (!n) return 1;
    NetCallBlock block{};
    block.call = kNetActivity;
    block.activity = 42;
    CallNetworkComponent(&block, n);
    // Same reading of the marker as in the idle round: untouched gives 0, 1 gives 2, anything else
    // 1.
    if (block.activity == 42) return 0;
    return block.activity == 1 ? 2 : 1;
}

int16_t CloseNetConnection(int32_t connection, int16_t n) {
    NetCallBlock block{};
    block.call = kNetClose;
    block.connection = connection;
    CallNetworkComponent(&block, n);
    WaitWhilePending(&block, n);
    return Result(block);
}

int16_t ReadNetConnection(int32_t connection, void* buffer, int32_t* length, int16_t n, int32_t timeLimit) {
    return Transfer(kNetRead, connection, buffer, length, n, timeLimit);
}

int16_t WriteNetConnection(int32_t connection, const void* buffer, int32_t length, int16_t n) {
    // The length is a local copy, so the count the component reports back is dropped and the
    // caller sees only the result.
    return Transfer(kNetWrite, connection, buffer, &length, n, 0);
}

bool NetComponentWritesFiles(int16_t n) {
    const NetworkComponent* c = Component(n);
    return c && c->writesFiles && gNet.fileWritesAllowed;
}

void AllowNetworkFileWrites(bool allowed) { gNet.fileWritesAllowed = allowed; }

int16_t WriteNetConnectionFromFile(int32_t connection, int file, int64_t offset, int32_t* length, int16_t n,
                                   const void* head, int32_t headLength) {
    // Refused before any call is made, leaving the caller's length as it was.
    if (!NetComponentWritesFiles(n)) return kNetFileWriteRefused;
    NetCallBlock block{};
    block.call = kNetWrite;
    block.option = kNetOptionFileWrites;
    block.connection = connection;
    // For this kind of write the buffer field holds the file descriptor and `value` the offset in
    // the file, not a memory address.
    block.buffer = file;
    block.value = intptr_t(offset);
    // Bytes from memory to accompany the file data; without them both fields stay zero.
    if (head && headLength > 0) {
        block.activity = reinterpret_cast<intptr_t>(head);
        block.value2 = headLength;
    }
    block.length = *length;
    CallNetworkComponent(&block, n);
    WaitWhilePending(&block, n);
    *length = static_cast<int32_t>(block.length);
    gNet.lastWaitProcess = GetCurrentProcessNumber();
    return Result(block);
}

int16_t PublishWebService(const uint8_t* name, int16_t n) {
    NetCallBlock block{};
    block.call = kNetPublish;
    block.name = name;
    block.activity = block.value = reinterpret_cast<intptr_t>(GetSslContext());
    CallNetworkComponent(&block, n);
    return Result(block);
}

int16_t UnpublishWebService(const uint8_t* name, int16_t n) {
    NetCallBlock block{};
    block.call = kNetUnpublish;
    block.name = name;
    CallNetworkComponent(&block, n);
    return Result(block);
}

bool IsSecureNetConnection(int32_t connection, int16_t n) {
    NetCallBlock block{};
    block.call = kNetSecureQuery;
    block.connection = connection;
    CallNetworkComponent(&block, n);
    // Only the low byte counts: 0x101 reads as secure, 0x100 does not.
    return block.result == 0 && (block.value & 0xFF) != 0;
}

int32_t GetNetworkInterfaceInfo(int32_t a, int32_t b) {
    const int16_t n = FindNetworkComponentByCode(2);
    if (!n) return -1;
    NetCallBlock block{};
    block.call = kNetInterfaceInfo;
    block.buffer = a;
    block.length = b;
    CallNetworkComponent(&block, n);
    // The answer comes from this field, not from the result; it stays 0 if the component does not
    // fill it.
    return block.value40;
}

int16_t LastNetworkWaitProcess() { return gNet.lastWaitProcess; }

const NetworkCallStatistics& LastNetworkCallStatistics() { return gNet.last; }

const char* NetworkCallName(int16_t index) {
    const int16_t count = sizeof(kCallNames) / sizeof(kCallNames[0]);
    // An index out of range gives an empty string, never null.
    return index >= 0 && index < count ? kCallNames[index] : "";
}
