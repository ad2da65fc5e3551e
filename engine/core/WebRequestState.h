// The web fields every language process carries in its ProcessRecord.
//
// Connection processes serve one request at a time from these fields: the
// connection, the bytes read and the reply being built, the parsed request,
// and the per-request flags. Context processes keep their own context, page
// and authorization state here, and the translation settings of web text are
// copied into every process so the text helpers read them without reaching
// the server. Everything is zero in a new record; the server's reset after a
// request puts the few non-zero defaults back (ResetWebRequestState).
#pragma once

#include "engine/util/memory/GrowableBuffer.h"
#include "platform/toolbox/MacTypes.h"

constexpr int kWebCredentialSize = 32;
// A password is kept whole (a length-prefixed string): cut to a user
// name's 31 characters, any beginning of it would pass for it.
constexpr int kWebPasswordSize = 256;
constexpr int kWebTableSize = 256;

struct WebRequestState {
    // Set in the server, connection and context processes: no dialog is
    // shown and forms and commands behave for a browser.
    uint8_t IsWebProcess;
    int16_t NetComponent;
    int32_t Connection;
    uint32_t ClientAddress;
    uint32_t ServerAddress;
    GrowableBuffer RequestBuffer;
    GrowableBuffer ReplyBuffer;
    // The result of the last read or write; once non-zero nothing more is sent.
    int32_t TransferStatus;
    uint8_t PageRequested;
    int32_t ContextProcess;
    int32_t ContextNumber;
    int32_t OwnContextNumber;
    int32_t PageCounter;
    int32_t PageCounterLimit;
    // In a context: set while it runs a request (a connection process that
    // hands one over sets it, the serving loop clears it once the request is
    // handled); the connection process that holds the context.
    int16_t ContextBusy;
    int16_t ClaimedBy;
    uint8_t ReplySent;
    int16_t PostedCount;
    Handle PostedValues;
    uint8_t FormShown;
    uint8_t SecondWindowPending;
    int32_t SecondWindowProcess;
    Handle UrlRest;
    uint8_t CloseContextAfterReply;
    uint8_t ReplyIsData;
    Handle DataReply;
    // Zero-terminated, at most 63 characters.
    uint8_t DataContentType[64];
    uint8_t LinkPictureFromEngine;
    int16_t LinkPictureNumber;
    int32_t RowsPerPage;
    int32_t MaxPageLinks;
    int32_t FirstRowIndex;
    int16_t WebFolderVolume;
    int32_t WebFolderDirectory;
    int16_t PageFolderVolume;
    int32_t PageFolderDirectory;
    int16_t AuthState;
    int16_t AuthPending;
    // Length-prefixed, from the Authorization header: the name cut to 31
    // characters, the password whole; wiped in all their bytes whenever they
    // are emptied.
    uint8_t UserName[kWebCredentialSize];
    uint8_t Password[kWebPasswordSize];
    int16_t ContextReady;
    // Translation of web text: the 'cset' mode, the two character tables
    // (ISO-8859-1 to the engine's characters and back) and the 'xchr' switch.
    int32_t CharsetMode;
    uint8_t FromIsoTable[kWebTableSize];
    uint8_t ToIsoTable[kWebTableSize];
    int32_t RawHighCharacters;
    int32_t RelativeLinks;
    int32_t ContextTimeout;
    uint8_t HomePage[256];
    int32_t Contextless;
    int32_t RanMethod;
    int32_t IsContextProcess;
    Handle RedirectLocation;
    Handle CustomHeader;
    int16_t IdleWait;
    uint8_t KeepConnection;
    int32_t HtmlLevel;
    Handle PostedBody;
    Handle MultipartBoundary;
    Handle RequestHeaderText;
    Handle DecodedUrl;
    // 1 GET, 2 POST, 3 HEAD, 0 any other method.
    int16_t RequestMethod;
    Handle HttpVersion;
    uint8_t ConnectionProperty;
    // What actually went out on the connection for the web log: the status
    // of the first line written, all bytes written, and the header's part.
    int32_t WrittenStatus;
    int32_t WrittenBytes;
    int32_t WrittenHeaderBytes;

    // --- The one request channel of a context ---
    // Whether it waits in its own request loop or in a shown form's, a
    // context takes its requests here. The kind of the request handed over
    // (1 menu item, 3 posted form, 6 list row chosen, 7 resynchronise, 8, 10
    // and 11 method requests, 9 file or pending document, 14 tab, 15
    // refresh, 16 form page, 17 list page), the method it names (from 1)
    // and the row chosen, the text of a tab or refresh request, the reply
    // document pending and its two counters, the word the context waits on
    // (set while it waits; the connection process that hands a request over
    // clears it), the taken and waiting flags, the markers of a closed
    // connection and an ended context, and the time-out in ticks.
    int16_t RequestKind;
    int16_t RequestedMethod;
    int32_t ChosenRow;
    Handle RefreshData;
    Handle PendingDocument;
    int32_t ReplyCounters[2];
    int16_t WaitWord;
    uint8_t RequestTaken;
    uint8_t WaitingForRequest;
    uint8_t ConnectionClosed;
    uint8_t ContextEnded;
    int32_t WebTimeoutTicks;

    // --- Contexts: what the dispatch and the context process share ---
    // Set by a context that authenticated a named user: it serves only
    // requests that carry the same credentials (UserName and Password keep
    // them until the context ends).
    uint8_t CredentialsBound;
    // The context was started by the application from another context (a
    // second browser window), or runs inline in a contextless request.
    uint8_t StartedByApplication;
    uint8_t RunsInline;
    // The compiled code was told that this web process starts.
    uint8_t CompiledCodeTold;
    // In a connection process: the request opened a new context, and the
    // classification asked that the browser be sent to the context's URL;
    // the result of the last context creation (0, or -108).
    uint8_t OpensNewContext;
    uint8_t StartContextFlag;
    int32_t CreationResult;
    // In a connection process waiting for a context: the context's process
    // number, and the word the context clears when its state changes.
    int16_t WaitingOnContext;
    int16_t ContextWaitWord;
    // In a context asked for the page of its form (requests 16 and 17): the
    // reply buffer of the connection that asked, and that connection's
    // request header (not owned), for the time of the request.
    GrowableBuffer* PageReply;
    Handle PageRequestHeader;
};

// The context time-out that means a context never times out.
constexpr int32_t kWebTimeoutNever = 2147483646;

// Overwrites a credential field in all its bytes before emptying it, so no
// part of a password outlives the request in the record.
void WipeWebBytes(uint8_t* bytes, size_t size);
template <size_t N>
inline void WipeWebCredential(uint8_t (&field)[N]) {
    WipeWebBytes(field, N);
}
