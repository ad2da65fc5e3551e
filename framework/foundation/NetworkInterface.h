// The network component interface, published with the plug-in interface
// (PluginInterface.h includes it): component libraries include this alone.
#pragma once

#include <cstdint>

// --- Network component calls ---
// The parameter block of every call of a network component's entry
// `net_c32` (a plain C function taking the block's address). The fields keep
// the classic order; the ones that may hold an address are pointer-sized
// here, so the classic offsets 8, 28, 32, 36, 44 and 52 (named in each
// comment) are not the byte offsets. Unused fields are 0.
//
// `result` is 0 when the call is done, negative for an error, and above 0
// while the call is still pending: the component then sets it to 0 or an
// error when the work completes, during any later call.
struct NetCallBlock {
    int32_t call;           // "0": the call number, 0 to 31
    int32_t result;         // "4"
    void* context;          // "8": the component's own context
    int32_t connection;     // "12"
    int32_t value2;         // "16"
    uint32_t remoteAddress; // "20", host order
    uint32_t localAddress;  // "24", host order
    const uint8_t* name;    // "28": a length-prefixed name
    intptr_t buffer;        // "32": data address, or the first argument of call 25
    intptr_t length;        // "36": room in, bytes out; program instance of call 0
    int32_t value40;        // "40": the answer of call 25; the time limit of call 17 (ms, 0 none)
    intptr_t activity;      // "44": activity (42 preset) of calls 1 and 15; SSL interface of 0 and 21
    int32_t option;         // "48": option code of calls 12 and 13
    intptr_t value;         // "52": option value; engine version in and component code out (call 0);
                            //       SSL interface (call 21); secure flag (low byte, call 24)
};
using NetComponentEntry = void (*)(NetCallBlock* block);

// The call numbers the engine issues.
enum : int32_t {
    kNetInit = 0,
    kNetIdle = 1,
    kNetDeInit = 2,
    kNetSetOption = 12,
    kNetAccept = 14,
    kNetActivity = 15,
    kNetClose = 16,
    kNetRead = 17,
    kNetWrite = 18,
    kNetPublish = 21,
    kNetUnpublish = 22,
    kNetSecureQuery = 24,
    kNetInterfaceInfo = 25,
};
// The options of call 12: the listening port and the listening address.
constexpr int32_t kNetOptionPort = 0x70746C61;    // 'ptla'
constexpr int32_t kNetOptionAddress = 0x61746C61; // 'atla'
// The most connections a component keeps open ('mxcn').
constexpr int32_t kNetOptionMaxConnections = 0x6D78636E;
// The preset of the option calls' result.
constexpr int32_t kNetOptionPreset = -444;
// A read that ended because data was still coming counts as done.
constexpr int32_t kNetReadMore = 1024;
// A read not done by its deadline (the component's own error).
constexpr int32_t kNetTimedOut = -3259;

// --- Writes straight from a file ---
// A component that can send a file's bytes without the engine reading them
// says so at call 0 by setting `option` to kNetOptionFileWrites (the engine
// presets 0, which components that know nothing of it leave). Only such a
// component is then given a write (call 18) whose `option` is
// kNetOptionFileWrites: `buffer` holds an open file descriptor, `value` the
// offset in the file and `length` the bytes to send. When `activity` holds an
// address and `value2` a count above 0, those bytes (a reply's header) go
// out first, joined to the file's where the transport can; `length` then
// still counts the file's bytes only. It ends like any write, or with one of
// the two results below.
constexpr int32_t kNetOptionFileWrites = 0x7766696C; // 'wfil'
// The connection takes no file writes (a secure one): nothing was sent, and
// the engine sends the bytes as an ordinary write.
constexpr int32_t kNetFileWriteRefused = -23007;
// The file ended before `length` bytes were sent; `length` gives the bytes
// that were.
constexpr int32_t kNetFileEnded = -23008;
