/*
 * Feeds arbitrary bytes to the readers of web input (the Basic authorization header, posted bodies
 * and QZ URLs) and checks rules that must hold whatever the bytes are. PrepareWebInputFuzz has to
 * run first, with process 1 current and process 2 present: process 1 does the work and process 2
 * plays a context. The process records are shared by all inputs, so the entry points clear away
 * what the engine left there before they return. A result other than 0 tells that the input was
 * accepted, not that a check failed. With QZ_FUZZ_MAIN the file also holds the entry point for a
 * fuzzing engine.
 */
#include "engine/web/tests/WebInputFuzz.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/CompiledCode.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/tools/debugger/Explorer.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/lang/text/FormulaText.h"
#include "engine/web/WebActions.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebReplies.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "engine/web/WebValues.h"
#include "engine/web/tests/Base64Text.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

namespace {

// A null handle reads as empty text, so callers need no check of their own.
std::string Text(Handle h) { return h ? std::string(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)) : std::string(); }

// Replies go nowhere: the component takes every write.
void SilentComponent(NetCallBlock* block) {
    if (block->call == kNetInit) block->value = 2;
}

// A Pascal string: the first byte, 0x0B, is the length 11 of "zzSentinel9". The hex escape ends
// before the z, which is no hex digit.
const uint8_t kSentinel[] = "\x0BzzSentinel9";

// Gives the variable the value 7. It is made anew for each posted body, since the whole variable
// table is disposed of at the end.
void SetSentinel() {
    TypedValue value{};
    value.type = kRealValue;
    const double seven = 7;
    std::memcpy(value.payload, &seven, 8);
    StoreVariable(kSentinel, &value);
}

// A change of type counts as a loss just like a change of value; the payload is read as a double
// only when the type still says so.
bool SentinelKept() {
    TypedValue value{};
    FetchVariable(kSentinel, &value);
    double x = 0;
    if (value.type == kRealValue) std::memcpy(&x, value.payload, 8);
    return value.type == kRealValue && x == 7;
}

struct Item {
    std::string name, value;
    bool isFile;
};

// Called for each item of a posted body, with the vector passed as context. The bytes are copied,
// so that the splitting is over and the whole list known before the first item is bound.
int16_t Collect(Handle name, Handle value, bool isFile, void* context) {
    static_cast<std::vector<Item>*>(context)->push_back({Text(name), Text(value), isFile});
    return 0;
}

// The special paths the URLs start with.
const char* const kPaths[] = {
    "/QZBin",       "/QZImg/QZstatic", "/QZImg/QZmbarpict", "/QZImg/QZtrueres/996", "/QZImg/QZtrueres/550",
    "/QZImg/QZres", "/QZMethod",       "/QZHome",           "/QZResync",            "/QZMenu",
    "/QZDataentry", "/QZLayout",       "/QZDisprec",        "/QZDisplaySel",        "/QZImg/QZVar",
    "/QZImg/QZField", "/QZImg/QZLayout", "/QZMap",          "/QZFile",              "/QZFrame",
    "/QZTab",       "/QZProcess",      "/QZCgi",            "/cgi-bin",             "/QZStats",
    "/QZHtmlstats", "/QZCacheclear",   "/QZBlank",          "/QZWebTest",           "/QZImgField",
    "/QZRefresh",   "/QZAction",       "/QZSSI",
};

}  // namespace

// The fuzz functions compare the number of live handles before and after a call. Anything the
// engine loads on first use and then keeps would look like a leak in the first input that needs
// it, so it is loaded here. Processes 1 and 2 must exist, as their records are used without a
// check.
void PrepareWebInputFuzz() {
    RegisterNetworkComponent(SilentComponent, nullptr);
    // What is loaded once and kept: the tokenizer's command order, the
    // status pages and the character tables.
    Handle tokens = 0;
    TokenizeFormulaText(0, reinterpret_cast<const uint8_t*>("a"), 1, &tokens);
    if (tokens) TbxDisposeHandle(tokens);
    for (int16_t page : {int16_t(44), int16_t(45), int16_t(49), int16_t(54)}) TbxGetResource(MakeFourCharCode("Html"), page);
    if (Handle iso = TranslateToIso(reinterpret_cast<const uint8_t*>("a"), 1, kIsoPlain)) TbxDisposeHandle(iso);
    for (int16_t n = 1; n <= 2; ++n) GetProcessRecord(n)->webRequest.NetComponent = 1;
    GetProcessRecord(1)->webRequest.Connection = 5;
    SendHttpStatusPage(54);
    // Component and connection are set once more after the status page has gone out, so that both
    // processes start from known values whatever the sending did to them.
    for (int16_t n = 1; n <= 2; ++n) {
        WebRequestState& web = GetProcessRecord(n)->webRequest;
        web.NetComponent = 1;
        web.Connection = 5;
        web.IsWebProcess = 1;
    }
    // Process 2 stands as a context that takes no request: it never waits
    // for one, and it gives up at once.
    WebRequestState& context = GetProcessRecord(2)->webRequest;
    context.IsContextProcess = 1;
    context.OwnContextNumber = 4242;
    context.ContextTimeout = 0;
    context.WaitingForRequest = 1;
}

void FinishWebInputFuzz() {
    for (int16_t n = 1; n <= 2; ++n) {
        ProcessRecord* record = GetProcessRecord(n);
        if (!record) continue;
        // The reset must come first: a blank state assigned before it would hide from it whatever
        // the fields still hold. The components are closed last, when no record refers to a
        // connection any more.
        ResetWebRequestState(record);
        record->webRequest = WebRequestState{};
    }
    CloseAllNetworkComponents();
}

// Works in two parts: the bytes are first taken as a header block that may hold anything, then as
// a name and password that are encoded properly and must come back unchanged.
int FuzzBasicAuthorization(const uint8_t* data, size_t size) {
    const int32_t handles = TbxLiveHandleCount();
    // The bytes as the header block: poisoned right after, so that a read
    // past the block is caught.
    FuzzInput input = NewFuzzInput(data, size);
    // Both are Pascal strings, a length byte and up to 255 characters. Of 254 encoded characters,
    // 63 groups of four give 189 bytes and the two left over give one more, 190 in all; without
    // the colon 189 remain, which fit in either buffer.
    uint8_t name[256], password[256];
    CheckBasicAuthorization(input.handle, name, password);
    DisposeFuzzInput(&input);
    // 254 characters decode to 190 bytes at most, the colon among them.
    FuzzCheck(name[0] + password[0] <= 189, "credentials stay within the characters read");
    FuzzCheck(std::memchr(name + 1, ':', name[0]) == nullptr, "a name ends at the first colon");
    // Noted now, because the second part writes into the same two buffers.
    const bool accepted = name[0] > 0;
    // A name without a colon and a password taken from the bytes go through
    // the header and back.
    const size_t split = size ? data[0] % (size + 1) : 0;
    // The remainder by size + 1 lets the split fall at either end, so that an empty name and an
    // empty password both occur. With 10 bytes and a first byte of 25, 25 % 11 = 3: three bytes
    // for the name, seven for the password.
    std::string user(reinterpret_cast<const char*>(data), split), secret(reinterpret_cast<const char*>(data) + split, size - split);
    // A colon in the name would end it too early: "a:b" would come back as "a". The password may
    // keep its colons, as only the first one divides.
    for (char& c : user)
        if (c == ':' || c == '\r' || c == '\n') c = '_';
    const std::string encoded = Base64Text(user + ":" + secret);
    // Text longer than the characters read would be cut, and could not come back whole.
    if (encoded.size() <= 254) {
        const std::string header = "GET / HTTP/1.0\r\nAuthorization: Basic " + encoded + "\r\n\r\n\r";
        Handle block = TbxNewHandle(int32_t(header.size()));
        std::memcpy(TbxDeref(block), header.data(), header.size());
        CheckBasicAuthorization(block, name, password);
        TbxDisposeHandle(block);
        FuzzCheck(std::string(reinterpret_cast<char*>(name + 1), name[0]) == user, "an encoded name decodes back");
        FuzzCheck(std::string(reinterpret_cast<char*>(password + 1), password[0]) == secret,
                  "an encoded password decodes back");
    }
    FuzzCheck(TbxLiveHandleCount() == handles, "nothing is left owned");
    return accepted;
}

namespace {

// A page relayed by a front end: accepted only when the three lengths add
// up to the body exactly, and then the page is the body's last bytes.
int FuzzRelayedPage(const uint8_t* data, size_t size) {
    WebRequestState& web = CurrentProcessRecord()->webRequest;
    const int32_t handles = TbxLiveHandleCount();
    // 0x7F000001 is the loopback address. Together with the setting below, the request stands as
    // one from a front end on the same machine.
    web.ClientAddress = 0x7F000001;
    GetWebServerSettings().relayPages = 1;
    web.PostedBody = TbxNewHandle(int32_t(size));
    if (size) std::memcpy(TbxDeref(web.PostedBody), data, size);
    HandleRelayedPage();
    const bool accepted = web.DataReply != 0;
    if (accepted) {
        const std::string page = Text(web.DataReply);
        // The length is compared first: with a page longer than the body, the start of the
        // comparison would lie before the data.
        FuzzCheck(page.size() <= size && std::memcmp(page.data(), data + size - page.size(), page.size()) == 0,
                  "the relayed page is the body's last bytes");
    }
    for (Handle* h : {&web.PostedBody, &web.DataReply, &web.UrlRest, &web.DecodedUrl, &web.HttpVersion,
                      &web.RequestHeaderText, &web.MultipartBoundary}) {
        // The record lives on after this input. Each field is set to 0 once its handle is gone, so
        // that the next input neither uses nor disposes of it again, and the count at the end sees
        // only what was really left over.
        if (*h) TbxDisposeHandle(*h);
        *h = 0;
    }
    web.ReplyIsData = 0;
    FreeBuffer(&web.ReplyBuffer);
    ProcessRecord* record = CurrentProcessRecord();
    DisposeVariableTable(&record->variableTable, &record->variableCount);
    VariableTablesChanged();
    FuzzCheck(TbxLiveHandleCount() == handles, "nothing is left owned");
    return accepted;
}

}  // namespace

// The first byte chooses the form by its remainder by 3, and the rest is the body: 0 is
// URL-encoded, 1 is multipart, 2 is a relayed page. A first byte of 4 thus gives a multipart body,
// one of 5 a relayed page. The result tells whether at least one item was bound and compared.
int FuzzPostedData(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 3 == 2) return FuzzRelayedPage(data + 1, size - 1);
    WebRequestState& web = CurrentProcessRecord()->webRequest;
    web.Contextless = 1;
    const bool multipart = data[0] % 3 == 1;
    FuzzInput body = NewFuzzInput(data + 1, size - 1);
    Handle boundary = 0;
    if (multipart) {
        // The boundary is fixed and short, so that arbitrary bytes have a chance to contain it and
        // form parts.
        boundary = TbxNewHandle(3);
        std::memcpy(TbxDeref(boundary), "QzB", 3);
    }
    std::vector<Item> items;
    SplitPostedFormData(body.handle, boundary, Collect, &items);
    // The body is size - 1 bytes long, as the first byte chose the form. "Less than size"
    // therefore means at most the whole body.
    for (const Item& item : items)
        FuzzCheck(item.name.size() < size && item.value.size() < size, "an item lies within its body");
    SetSentinel();
    bool namesSentinel = false;
    std::map<std::string, int> seen;
    for (const Item& item : items) {
        // The name is searched for anywhere in the item's name, not compared as a whole, because a
        // longer designator may still reach the variable. Such a body is let off the sentinel
        // check.
        if (FindTextInBytes("zzSentinel9", reinterpret_cast<const uint8_t*>(item.name.data()), int32_t(item.name.size()),
                            0) >= 0)
            namesSentinel = true;
        ++seen[item.name];
    }
    int bound = 0;
    for (const Item& item : items) {
        Handle name = TbxNewHandle(int32_t(item.name.size()));
        std::memcpy(TbxDeref(name), item.name.data(), item.name.size());
        Handle value = TbxNewHandle(int32_t(item.value.size()));
        std::memcpy(TbxDeref(value), item.value.data(), item.value.size());
        // Whether the name stands for a process variable alone.
        Handle tokens = 0;
        TokenizeFormulaText(0, reinterpret_cast<const uint8_t*>(item.name.data()), int32_t(item.name.size()), &tokens);
        ExplorerNode* node = MakeReferenceNodeFromTokens(0, tokens);
        const bool resolves = node != nullptr;
        // The value is compared only for a name of kind 3 that comes once. In "a=1&a=2" the second
        // binding would meet the variable made by the first, while the comparison below counts on
        // a new one.
        const bool plain = node && node->GetKind() == 3 && seen[item.name] == 1 && item.name != "OK";
        delete node;
        // Counted after the name, the value and the node are dealt with, so that a difference
        // comes from the binding alone. A name that resolves may well keep memory, in its
        // variable.
        const int32_t before = TbxLiveHandleCount();
        BindPostedItem(name, value, item.isFile, nullptr);
        if (!resolves) FuzzCheck(TbxLiveHandleCount() == before, "a refused item holds no memory");
        if (plain) {
            // It reads back as the text converts (a new variable takes text).
            const int32_t start = !item.value.empty() && item.value[0] == 1 ? 1 : 0;
            uint8_t designator[32];
            CopyBytesToPString(reinterpret_cast<const uint8_t*>(item.name.data()), int32_t(item.name.size()),
                               designator);
            TypedValue stored{};
            FetchVariable(designator, &stored);
            // The expected value comes from the engine's own conversion of the same bytes, without
            // a leading byte 1. The check is thus whether binding adds or loses anything, not
            // whether the conversion is right.
            TypedValue expected{};
            expected.type = kTextValue;
            TextToTypedValue(reinterpret_cast<const uint8_t*>(item.value.data()) + start,
                             int32_t(item.value.size()) - start, &expected);
            if (stored.type == kTextValue && expected.type == kTextValue) {
                // A text value has its handle two bytes into the payload; memcpy reads it there
                // without asking for alignment.
                Handle a = 0, b = 0;
                std::memcpy(&a, stored.payload + 2, sizeof a);
                std::memcpy(&b, expected.payload + 2, sizeof b);
                FuzzCheck(Text(a) == Text(b), "a bound item reads back as its text converts");
                ++bound;
            }
            DisposeValue(&expected);
        }
        TbxDisposeHandle(name);
        TbxDisposeHandle(value);
    }
    if (!namesSentinel) FuzzCheck(SentinelKept(), "a variable the body does not name keeps its value");
    // The variables the body made go.
    ProcessRecord* record = CurrentProcessRecord();
    // The sentinel goes with the others, so its check has to stand before this.
    DisposeVariableTable(&record->variableTable, &record->variableCount);
    VariableTablesChanged();
    DisposeFuzzInput(&body);
    if (boundary) TbxDisposeHandle(boundary);
    return bound > 0;
}

// The first byte serves twice. Its remainder by the 33 paths picks the start of the URL, and its
// upper bits set the circumstances: 0x80 a POST, 0x40 a context number, 0x20 compiled mode, 0x10 a
// negative context process. For 0xC6, which is 198, 198 % 33 = 0 picks "/QZBin", with method 2,
// context number 2, interpreted mode and context process 2. The remaining bytes are appended to
// the path.
int FuzzUrlActions(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int accepted = 0;
    RunInTestProcess(1, [&] {
        WebRequestState& web = CurrentProcessRecord()->webRequest;
        ProcessRecord* fake = GetProcessRecord(2);
        WebRequestState& context = fake->webRequest;
        // Cleared beforehand, so that a value found there after the dispatch must come from this
        // input.
        context.RequestKind = 0;
        context.RequestedMethod = 0;
        context.ChosenRow = 0;
        std::string url = kPaths[data[0] % (sizeof kPaths / sizeof kPaths[0])];
        url.append(reinterpret_cast<const char*>(data + 1), size - 1);
        Handle handle = TbxNewHandle(int32_t(url.size()));
        std::memcpy(TbxDeref(handle), url.data(), url.size());
        int16_t flags = 0;
        const int16_t kind = FindSpecialPathKind(handle, &flags);
        // flags starts at 0, outside the range allowed, so the check also shows that the lookup
        // has set it.
        FuzzCheck(kind >= 0 && kind <= 6 && flags >= 1 && flags <= 3, "a URL has a kind of the table");
        int16_t method = int16_t(1 + (data[0] >> 7));
        int32_t contextNumber = (data[0] & 0x40) ? 2 : 0, page = 0;
        bool start = false;
        ClassifyRequestUrl(handle, &method, &contextNumber, &page, &start);
        FuzzCheck(method == 1 || method == 2, "a GET or POST stays one of them");
        CompiledModeWord = (data[0] & 0x20) ? 1 : 0;
        // Keyword dispatch against the context that takes nothing.
        web.ContextProcess = (data[0] & 0x10) ? -2 : 2;
        // An earlier input may have sent a reply from this process; its marks must not steer this
        // one.
        web.ReplySent = 0;
        web.TransferStatus = 0;
        const int32_t result = DispatchQZUrl(handle, -1, -1);
        FuzzCheck(result == 0 || result == -1 || result == -43 || result == -108 || result == -109,
                  "a handler answers one of its codes");
        FuzzCheck(context.RequestKind == 0 && context.RequestedMethod == 0 && context.ChosenRow == 0,
                  "nothing is handed to a context that takes no request");
        // A variable segment names at most 31 characters, five bytes for a
        // compiled name.
        int32_t position = 1;
        uint8_t segment[256], name[256];
        // The position is shared with ResolveQZVarUrl below, which goes on from where this segment
        // ended and not from the start of the URL.
        NextUrlSegment(handle, &position, segment);
        bool interprocess = false;
        if (ReadQZVarSegment(segment, name, &interprocess)) FuzzCheck(name[0] <= 31, "a variable name fits");
        TypedValue value{};
        // Set again, since the dispatch may have run with -2.
        web.ContextProcess = 2;
        ResolveQZVarUrl(handle, &position, &value);
        // The value was zeroed when it was declared, so it can be disposed of even if the URL
        // resolved to nothing.
        DisposeValue(&value);
        accepted = result == 0;
        // What the handlers left in the context goes.
        for (Handle* h : {&context.RedirectLocation, &context.UrlRest, &context.RefreshData, &context.PostedValues}) {
            if (*h) TbxDisposeHandle(*h);
            *h = 0;
        }
        // Puts process 2 back into the state that PrepareWebInputFuzz gave it, a context that
        // waits. A handler may have ended or stopped it, and the next input would then meet a
        // different context.
        fake->abort = 0;
        context.ContextEnded = 0;
        context.WaitingForRequest = 1;
        context.WaitWord = 0;
        context.ContextBusy = 0;
        FreeBuffer(&web.ReplyBuffer);
        TbxDisposeHandle(handle);
        // This is global and not part of a process record, so it has to be put back by hand; the
        // posted bodies never set it themselves.
        CompiledModeWord = 0;
    });
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
#include <sstream>

#include "engine/services/EngineResources.h"
#include "engine/services/TextTables.h"
namespace {
bool gReady = false;
// The fuzzing engine calls the entry point many times in one run, so the setup is done once. Its
// order matters: the vocabulary must be loaded and both processes made before PrepareWebInputFuzz
// tokenizes a name and fills their records.
void Ready() {
    if (gReady) return;
#ifdef QZ_ENGINE_RESOURCE_FILE
    // Names are tokenized with the engine's vocabulary.
    std::ostringstream err;
    OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, err);
    LoadTextTables();
#endif
    StartTestScheduler();
    MakeIdleTestProcesses(2);
    MakeTestProcessCurrent(1);
    PrepareWebInputFuzz();
    gReady = true;
}
}  // namespace
// One target is chosen when the program is built, with the URLs as the default. The results of the
// fuzz functions are dropped, since libFuzzer expects 0 here; a broken rule shows itself through
// FuzzCheck.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ready();
#if defined(QZ_FUZZ_TARGET_AUTH)
    FuzzBasicAuthorization(data, size);
#elif defined(QZ_FUZZ_TARGET_POSTED)
    FuzzPostedData(data, size);
#else
    FuzzUrlActions(data, size);
#endif
    return 0;
}
#endif
