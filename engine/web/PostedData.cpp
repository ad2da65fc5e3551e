// Posted form data: reading a POST body, splitting it (URL-encoded or
// multipart) into named items, binding each to the variable or field it
// names, "COMPILER_WEB", and pages relayed by a front end on "/QZSSI".
#include <cstdio>
#include <cstring>

#include "engine/db/Structure.h"
#include "engine/core/Errors.h"
#include "engine/core/MethodTables.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/lang/CompiledCode.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/tools/debugger/Explorer.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/lang/text/FormulaText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/util/text/TextComparison.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/Cgi.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebReplies.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "engine/web/WebValues.h"
#include "platform/toolbox/Memory.h"

namespace {

// Ceiling for the request buffer once HandlePostRequest appends the body to it; PostedBody itself
// is not cut to this size.
constexpr int32_t kRequestBufferLimit = 32767;

// Several functions fetch this again after reading the connection or running methods instead of
// keeping an old reference across such calls.
WebRequestState& Own() { return CurrentProcessRecord()->webRequest; }
// The pointer leads into the handle's block, so it holds only while that block stays in place;
// callers lock the handle or copy what they need before it can go away.
const uint8_t* Bytes(Handle h) { return reinterpret_cast<const uint8_t*>(TbxDeref(h)); }
// Null counts as empty, so a test for size 0 covers both cases.
int32_t Size(Handle h) { return h ? TbxGetHandleSize(h) : 0; }

// The slot owns its handle: the old one is disposed before the new one is stored, so value must
// not be the handle already in the slot. A null value just empties the slot.
void ReplaceHandle(Handle* slot, Handle value) {
    if (*slot) TbxDisposeHandle(*slot);
    *slot = value;
}

// Case-sensitive search of bytes from a position; -1 when absent.
int32_t FindBytes(const uint8_t* bytes, int32_t length, const uint8_t* pattern, int32_t patternLength, int32_t from) {
    if (patternLength <= 0) return -1;
    // A negative start counts as 0. The last position tried still leaves room for the whole
    // pattern: 10 bytes and a pattern of 4 stop at 6.
    for (int32_t i = from < 0 ? 0 : from; i + patternLength <= length; ++i)
        if (bytes[i] == pattern[0] && std::memcmp(bytes + i, pattern, size_t(patternLength)) == 0) return i;
    return -1;
}

// Bytes decoded from URL escapes and translated from ISO-8859-1.
Handle DecodeToEngine(const uint8_t* bytes, int32_t length) {
    Handle raw = TbxNewHandle(length > 0 ? length : 0);
    if (!raw) return 0;
    if (length > 0) std::memcpy(TbxDeref(raw), bytes, size_t(length));
    Handle decoded = DecodeUrlTextToMac(raw);
    TbxDisposeHandle(raw);
    return decoded;
}

// A zero or negative length gives an empty handle, so a result of 0 means that memory ran out. The
// caller owns the copy.
Handle CopyBytes(const uint8_t* bytes, int32_t length) {
    Handle h = TbxNewHandle(length > 0 ? length : 0);
    if (h && length > 0) std::memcpy(TbxDeref(h), bytes, size_t(length));
    return h;
}

}  // namespace

// Joins the body bytes that already follow the header block with the rest read from the
// connection, into a new handle the caller owns. On failure *body is 0 and the result tells why:
// too large, out of memory (-108) or the status of the read.
int32_t ReadRequestBody(int32_t length, Handle* body) {
    *body = 0;
    // The header block's read may have taken the body's first bytes with it.
    WebRequestState* web = &Own();
    const uint8_t* bytes = web->RequestBuffer.handle ? LockBufferData(&web->RequestBuffer) : nullptr;
    const int32_t buffered = bytes ? GetBufferLength(&web->RequestBuffer) : 0;
    const int32_t headerEnd = bytes ? FindTextInBytes("\r\n\r\n", bytes, buffered, 0) : -1;
    // The four bytes of the blank line are not body: with 500 bytes buffered and the blank line
    // found at 396, 100 bytes came early. Without a blank line nothing counts as early.
    int32_t early = headerEnd >= 0 ? buffered - (headerEnd + 4) : 0;
    if (length < 0) length = 0;
    // Bytes beyond the declared length are left out of the body.
    if (early > length) early = length;
    // Tested before the allocation and the read, so an oversized body costs neither.
    if (length > GetWebServerSettings().maxBodyBytes) return kWebBodyTooLarge;
    Handle start = TbxNewHandle(early);
    if (!start) return -108;
    if (early > 0) std::memcpy(TbxDeref(start), bytes + headerEnd + 4, size_t(early));
    // The read collects its bytes in the process's request buffer. The header block is moved aside
    // and an empty buffer put in its place, so that the two do not mix.
    GrowableBuffer kept = web->RequestBuffer;
    web->RequestBuffer = GrowableBuffer{};
    // Only the missing part is read: for a length of 1000 with 100 early bytes, 900. Asking for
    // more than that would wait for bytes the client does not send.
    const int32_t status = length > early ? ReadConnectionData(nullptr, length - early) : 0;
    web = &Own();
    if (status == 0) {
        const int32_t got = web->RequestBuffer.handle ? GetBufferLength(&web->RequestBuffer) : 0;
        // Appends the bytes read to the early ones; a nonzero result means the handle could not
        // grow.
        if (got > 0 && TbxPtrAndHand(LockBufferData(&web->RequestBuffer), start, got) != 0) {
            TbxDisposeHandle(start);
            start = 0;
        }
    } else {
        TbxDisposeHandle(start);
        start = 0;
    }
    // Reached after success and failure alike, so the header block is back in the request buffer
    // either way. The returns above come before the swap.
    FreeBuffer(&web->RequestBuffer);
    web->RequestBuffer = kept;
    *body = start;
    // A failed append leaves status 0 and no handle; this turns it into the memory error.
    if (status == 0 && !start) return -108;
    return status;
}

namespace {

// A decimal length followed by a tab, from a position; -1 when malformed.
int64_t ReadRelayedLength(const uint8_t* bytes, int32_t length, int32_t* at) {
    int64_t value = 0;
    int32_t i = *at, digits = 0;
    // Stopping at 11 digits keeps the value far from overflow, and the test below then refuses 11.
    // "1200" and a tab give 1200 and move *at past the tab; a malformed length leaves *at alone.
    while (i < length && bytes[i] >= '0' && bytes[i] <= '9' && digits < 11) {
        value = value * 10 + (bytes[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || digits > 10 || i >= length || bytes[i] != '\t') return -1;
    *at = i + 1;
    return value;
}

// Binding runs in the serving process: the context's when the request has
// one, else the running process.
int16_t BindInProcess(Handle name, Handle value) {
    // Null handles and an empty name are the only cases reported as an error; a name that leads to
    // no reference is dropped with status 0.
    if (!name || !value || Size(name) == 0) return -109;
    Handle tokens = 0;
    TokenizeFormulaText(0, Bytes(name), Size(name), &tokens);
    if (!tokens) return 0;
    if (CodeByteCount(tokens) == 0) {
        TbxDisposeHandle(tokens);
        return 0;
    }
    // Posted text never marks itself as a page for the tag processor.
    int32_t start = Size(value) > 0 && Bytes(value)[0] == 1 ? 1 : 0;
    uint8_t okName[3] = {2, 'O', 'K'};
    uint8_t shortName[256];
    CopyHandleToPString(name, shortName, 255);
    ProcessRecord* process = CurrentProcessRecord();
    // OK is set through the process record, not through a reference node. Any text makes it 1,
    // even "0"; only an empty value makes it 0.
    if (CompareVariableNames(shortName, okName) == 0) {
        TbxDisposeHandle(tokens);
        process->ok = Size(value) - start > 0 ? 1 : 0;
        SetOKVariable();
        return 0;
    }
    ExplorerNode* node = MakeReferenceNodeFromTokens(0, tokens);
    if (!node) return 0;
    TypedValue current{};
    // The present value is read for its type: the posted text is converted to what the variable or
    // field already holds.
    node->GetValue(&current);
    // In compiled mode an undefined target is left untouched, since it gives no type to convert
    // to.
    if (!(current.type == kUndefinedValue && CompiledModeWord != 0)) {
        TypedValue converted{};
        converted.type = current.type;
        if (current.type == kStringValue) std::memcpy(converted.payload, current.payload, 2);
        TbxLockHandle(value);
        const bool made = TextToTypedValue(Bytes(value) + start, Size(value) - start, &converted);
        TbxUnlockHandle(value);
        // Text that cannot be converted leaves the old value in place.
        if (made) node->SetValue(&converted);
        DisposeValue(&converted);
    }
    DisposeValue(&current);
    delete node;
    return 0;
}

struct BindingTarget {
    int32_t context;
};

}  // namespace

// Calls back once for each item, in body order. The name and value handles belong to this function
// and are disposed as soon as the callback returns, so a callback must copy what it wants to keep.
// A null or empty boundary selects the URL-encoded form.
void SplitPostedFormData(Handle body, Handle boundary, PostedItemCallback callback, void* context) {
    if (!body || !callback) return;
    TbxLockHandle(body);
    const uint8_t* bytes = Bytes(body);
    // Line ends after the body are not part of the last value: "a=1" followed by CR LF still gives
    // "1".
    int32_t length = Size(body);
    while (length > 0 && (bytes[length - 1] == '\r' || bytes[length - 1] == '\n')) --length;
    if (!boundary || Size(boundary) == 0) {
        // In "a=1&b=2" the first pass finds "=" at 1 and "&" at 3, hands over "a" and "1", and
        // goes on at 4.
        int32_t at = 0;
        for (;;) {
            const int32_t equals = FindCharInBytes('=', bytes, length, at);
            if (equals < 0) break;
            int32_t amp = equals + 1;
            while (amp < length && bytes[amp] != '&') ++amp;
            // The first "." of a name becomes "_" (an image button's x and y).
            Handle rawName = CopyBytes(bytes + at, equals - at);
            // This comes before decoding, so a dot written as "%2E" stays a dot. Only the first
            // one changes: "a.b.x" becomes "a_b.x".
            if (rawName) {
                uint8_t* n = reinterpret_cast<uint8_t*>(TbxDeref(rawName));
                for (int32_t i = 0; i < equals - at; ++i)
                    if (n[i] == '.') {
                        n[i] = '_';
                        break;
                    }
            }
            Handle name = rawName ? DecodeUrlTextToMac(rawName) : 0;
            if (rawName) TbxDisposeHandle(rawName);
            Handle value = DecodeToEngine(bytes + equals + 1, amp - equals - 1);
            const bool copied = name && value;
            if (copied) callback(name, value, false, context);
            if (name) TbxDisposeHandle(name);
            if (value) TbxDisposeHandle(value);
            bytes = Bytes(body);
            // Running out of memory ends the split quietly; items already handed over stay bound.
            if (!copied || amp >= length) break;
            at = amp + 1;
        }
    } else {
        TbxLockHandle(boundary);
        const uint8_t* mark = Bytes(boundary);
        const int32_t markLength = Size(boundary);
        static const uint8_t kDisposition[] = "Content-Disposition: form-data; name";
        const int32_t dispositionLength = int32_t(sizeof kDisposition - 1);
        int32_t found = FindBytes(bytes, length, mark, markLength, 0);
        while (found >= 0) {
            // Skips the CR LF that ends the boundary's line.
            const int32_t partStart = found + markLength + 2;
            // A part needs a boundary after it. The closing boundary has none, and that is what
            // normally ends the loop.
            const int32_t next = FindBytes(bytes, length, mark, markLength, partStart);
            if (next < 0 || partStart > next) break;
            // Steps back from the next boundary, over anything before it on its line, to the CR
            // that ends the part. That CR is the exclusive end of the value.
            int32_t partEnd = next - 1;
            while (partEnd >= partStart && bytes[partEnd] != '\r') --partEnd;
            if (partEnd < partStart) break;
            static const uint8_t kHeaderEnd[] = "\r\n\r\n";
            // An empty value passes too: the four bytes of its blank line then end exactly at
            // partEnd.
            const int32_t headerEnd = FindBytes(bytes, partEnd, kHeaderEnd, 4, partStart);
            if (headerEnd < 0) break;
            const int32_t disposition = FindTextInBytes(reinterpret_cast<const char*>(kDisposition), bytes,
                                                        headerEnd, partStart);
            if (disposition < 0) break;
            int32_t quote = disposition + dispositionLength;
            while (quote < headerEnd && bytes[quote] != '"') ++quote;
            int32_t close = quote + 1;
            while (close < headerEnd && bytes[close] != '"') ++close;
            if (quote >= headerEnd || close >= headerEnd) break;
            // Searched from the closing quote on, so the same text inside the item's name does not
            // turn it into a file.
            const bool isFile = FindTextInBytes("; filename", bytes, headerEnd, close) >= 0;
            int32_t valueStart = close + 1;
            while (valueStart < partEnd && (bytes[valueStart] == '\r' || bytes[valueStart] == '\n')) ++valueStart;
            Handle name = DecodeToEngine(bytes + quote + 1, close - quote - 1);
            Handle value = isFile ? CopyBytes(bytes + valueStart, partEnd - valueStart)
                                  : DecodeToEngine(bytes + valueStart, partEnd - valueStart);
            const bool copied = name && value;
            if (copied) callback(name, value, isFile, context);
            if (name) TbxDisposeHandle(name);
            if (value) TbxDisposeHandle(value);
            bytes = Bytes(body);
            mark = Bytes(boundary);
            if (!copied) break;
            // The boundary that ended this part also opens the next one.
            found = next;
        }
        TbxUnlockHandle(boundary);
    }
    TbxUnlockHandle(body);
}

// The callback for SplitPostedFormData, which ignores its result. Files are bound like other
// items, since the flag is not looked at.
int16_t BindPostedItem(Handle name, Handle value, bool, void*) {
    if (!name || !value || Size(name) == 0) return -109;
    WebRequestState& web = Own();
    // Without a live context the item goes to the process serving the connection.
    if (!web.Contextless && LiveWebContext(web.ContextProcess)) {
        const int16_t context = int16_t(web.ContextProcess);
        ProcessContextScope scope(context);
        WebUserScope user(context);
        return BindInProcess(name, value);
    }
    return BindInProcess(name, value);
}

void RunCompilerWebMethod() {
    ProcessRecord* self = CurrentProcessRecord();
    // Set before the lookup, so it is 1 even when there is no such method or the user may not run
    // it.
    self->webRequest.RanMethod = 1;
    if (!gStructure.methodDirectory) return;
    // A Pascal string of 12 characters. The literal is split because the "C" of the name would
    // otherwise be read as another digit of the hex escape.
    static const uint8_t kName[] = "\x0C" "COMPILER_WEB";
    const int16_t position = FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), kName);
    if (position <= 0) return;
    int16_t group = 0;
    std::memcpy(&group, TbxDeref(gStructure.methodDirectory) + kMethodEntrySize * (position - 1) + kMethodGroupOffset, 2);
    if (group != 0 && !IsCurrentUserInGroup(group)) return;
    RunWebProjectMethod(position, 0, 0);
}

// The order matters: OK is cleared, "COMPILER_WEB" runs, and only then are the items bound, so
// types that method gives to variables are the ones BindInProcess converts to. Mode 1 then runs
// the action method, mode 0 starts a context, and another mode, such as the 2 of
// ForwardRequestToContext, only binds.
int32_t BindPostedItemsAndRun(Handle url, Handle body, Handle boundary, int16_t mode) {
    WebRequestState& web = Own();
    const bool inContext = !web.Contextless && LiveWebContext(web.ContextProcess);
    {
        // The OK value, "COMPILER_WEB" and the items are the serving
        // process's: the context's when there is one.
        const int16_t context = inContext ? int16_t(web.ContextProcess) : int16_t(0);
        ProcessContextScope scope(context);
        WebUserScope user(context);
        CurrentProcessRecord()->ok = 0;
        SetOKVariable();
        RunCompilerWebMethod();
    }
    SplitPostedFormData(body, boundary, BindPostedItem, nullptr);
    {
        const int16_t context = inContext ? int16_t(Own().ContextProcess) : int16_t(0);
        ProcessContextScope scope(context);
        SetOKVariable();
    }
    if (mode == 1) return RunActionMethod(url, nullptr);
    if (mode == 0) return StartContextForUrl(url);
    return 0;
}

int32_t HandlePostRequest(Handle url, int32_t* readStatus) {
    WebRequestState* web = &Own();
    web->ReplySent = 0;
    const int32_t length = GetContentLength(web->RequestHeaderText);
    Handle boundary = length >= 1 ? GetMultipartBoundary(web->RequestHeaderText) : 0;
    Handle body = 0;
    const int32_t status = ReadRequestBody(length, &body);
    *readStatus = status;
    web = &Own();
    // The process record takes over both handles. They are replaced after a failed read too, so
    // nothing of an earlier post remains.
    ReplaceHandle(&web->PostedBody, body);
    ReplaceHandle(&web->MultipartBoundary, boundary);
    const uint8_t* path = Bytes(url);
    // A match at 0 within the first six bytes means the URL starts with it. This branch and the
    // CGI one come before the status test; after a failed read HandleRelayedPage finds no body and
    // answers with a status page.
    if (Size(url) >= 6 && FindTextInBytes("/QZSSI", path, 6, 0) == 0) return HandleRelayedPage();
    if (FindTextInHandle("/cgi-bin/", url) >= 0) return RunCgiPath("POST");
    // The request buffer keeps the body too (at most 32767 bytes in all).
    if (body && web->RequestBuffer.handle) {
        // With 700 bytes in the buffer, at most 32067 bytes of the body are added.
        const int32_t room = kRequestBufferLimit - GetBufferLength(&web->RequestBuffer);
        const int32_t n = Size(body) < room ? Size(body) : (room > 0 ? room : 0);
        if (n > 0) AppendToBuffer(&web->RequestBuffer, TbxDeref(body), n);
    }
    // The result stays 0 here; the caller learns of the failure through *readStatus.
    if (status != 0) return 0;
    const bool action = Size(url) >= 10 && FindTextInBytes("/QZACTION/", Bytes(url), 10, 0) == 0;
    return BindPostedItemsAndRun(url, web->PostedBody, web->MultipartBoundary, action ? 1 : 0);
}

// The posted body holds three decimal lengths, each ended by a tab, then the original request's
// header, its data and the finished page. The request state is rebuilt from the first two, and the
// page becomes the reply. Lengths of 120, 7 and 900 take 10 bytes themselves, so the body must be
// exactly 1037 bytes.
int32_t HandleRelayedPage() {
    WebRequestState* web = &Own();
    // Only a front end on this machine may relay a page, and only when the
    // structure allows it.
    const bool loopback = (web->ClientAddress >> 24) == 127;
    Handle body = web->PostedBody;
    if (!GetWebServerSettings().relayPages || !loopback || !body) return SendHttpStatusPage(54);
    const uint8_t* bytes = Bytes(body);
    const int32_t length = Size(body);
    int32_t at = 0;
    const int64_t headerLength = ReadRelayedLength(bytes, length, &at);
    const int64_t dataLength = headerLength >= 0 ? ReadRelayedLength(bytes, length, &at) : -1;
    const int64_t pageLength = dataLength >= 0 ? ReadRelayedLength(bytes, length, &at) : -1;
    // 64-bit sums, each length within the body: they cannot wrap.
    if (headerLength <= 0 || dataLength < 0 || pageLength <= 0 || headerLength > length || dataLength > length ||
        pageLength > length || int64_t(at) + headerLength + dataLength + pageLength != int64_t(length))
        return SendHttpStatusPage(54);
    // For lengths 120, 7 and 900 the header starts at 10, the data at 130 and the page at 137.
    const int32_t headerStart = at;
    const int32_t dataStart = int32_t(headerStart + headerLength);
    const int32_t pageStart = int32_t(dataStart + dataLength);
    // The parts are copied because storing the new PostedBody below disposes the handle these
    // bytes lie in.
    Handle header = CopyBytes(bytes + headerStart, int32_t(headerLength));
    Handle data = CopyBytes(bytes + dataStart, int32_t(dataLength));
    Handle page = CopyBytes(bytes + pageStart, int32_t(pageLength));
    if (!header || !data || !page) {
        for (Handle h : {header, data, page})
            if (h) TbxDisposeHandle(h);
        return -108;
    }
    web = &Own();
    // From here on the relayed header stands in for the front end's own, so URL, method and
    // version are those of the original request.
    ReplaceHandle(&web->RequestHeaderText, header);
    const uint8_t* headerBytes = Bytes(header);
    ReplaceHandle(&web->DecodedUrl, ExtractRequestUrl(headerBytes, Size(header), true));
    web = &Own();
    web->RequestMethod = GetRequestMethod(Bytes(header), Size(header));
    ReplaceHandle(&web->HttpVersion, GetRequestHttpVersion(header));
    web = &Own();
    Handle posted = 0;
    if (web->RequestMethod == 1) {
        // Taken undecoded, because the split must find "=" and "&" before the escapes are decoded.
        Handle raw = ExtractRequestUrl(Bytes(header), Size(header), false);
        const int32_t query = raw ? FindCharInHandle('?', raw, 0) : -1;
        // The end is inclusive: in "/p?a=1" the "?" is at 2 and bytes 3 to 5 are copied.
        if (query >= 0) posted = CopyHandleRange(raw, query + 1, Size(raw) - 1);
        if (raw) TbxDisposeHandle(raw);
        TbxDisposeHandle(data);
    } else {
        posted = data;
    }
    web = &Own();
    // Disposes the relayed body; body and bytes must not be used after this.
    ReplaceHandle(&web->PostedBody, posted);
    ReplaceHandle(&web->MultipartBoundary, GetContentLength(header) > 0 ? GetMultipartBoundary(header) : 0);
    web = &Own();
    if (web->PostedBody) {
        RunCompilerWebMethod();
        SplitPostedFormData(web->PostedBody, web->MultipartBoundary, BindPostedItem, nullptr);
        SetOKVariable();
    }
    web = &Own();
    // Nothing is sent here. The page is left in the request state as a data reply, which takes
    // over the handle.
    ReplaceHandle(&web->UrlRest, CStringToHandle("BLOB"));
    web->ReplyIsData = 1;
    std::memset(web->DataContentType, 0, sizeof web->DataContentType);
    std::memcpy(web->DataContentType, "text/html", 9);
    ReplaceHandle(&web->DataReply, page);
    return 0;
}
