// Request dispatch: who serves a parsed request. The URL's first path
// prefix classifies it; the connection process serves static files, status
// pages, statistics, programs, relayed pages and contextless requests
// itself, and hands the rest to the web context its URL names (starting one
// when it names none). A handler's result becomes a status page when no
// reply went out.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/services/EngineQuit.h"
#include "engine/services/MenuBars.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/core/Processes.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Passwords.h"
#include "engine/db/Users.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/util/text/TextComparison.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/PageFiles.h"
#include "engine/web/Cgi.h"
#include "engine/web/WebActions.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebPages.h"
#include "engine/web/WebReplies.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "platform/toolbox/Memory.h"

namespace {

// A row ties a URL prefix to a kind, which ClassifyRequestUrl turns into a context, a page and the
// contextless flag. The handlers test the URL again on their own, so a new row does nothing useful
// until DispatchSpecialPath or DispatchQZUrl has a branch for it.
struct SpecialPath {
    const char* path;
    int16_t kind;
    int16_t flags; // bit 0 GET allowed, bit 1 POST allowed
};
// Searched in order; a URL belongs to the first path that starts it.
const SpecialPath kSpecialPaths[] = {
    {"/QZBin", kEngineResourceUrl, 1},
    {"/QZImg/QZstatic", kEngineResourceUrl, 1},
    {"/QZImg/QZmbarpict", kEngineResourceUrl, 1},
    {"/QZImg/QZtrueres/996", kEngineResourceUrl, 1},
    {"/QZImg/QZtrueres/550", kEngineResourceUrl, 1},
    {"/QZImg/QZres", kEngineResourceUrl, 1},
    {"/QZMethod", kMethodUrl, 3},
    {"/QZHome", kContextPageUrl, 1},
    {"/QZResync", kContextPageUrl, 1},
    {"/QZMenu", kContextPageUrl, 1},
    {"/QZDataentry", kContextPageUrl, 2},
    {"/QZLayout", kContextPageUrl, 1},
    {"/QZDisprec", kContextPageUrl, 1},
    {"/QZDisplaySel", kContextPageUrl, 1},
    {"/QZImg/QZVar", kContextPageUrl, 1},
    {"/QZImg/QZField", kContextPageUrl, 1},
    {"/QZImg/QZLayout", kContextPageUrl, 1},
    {"/QZMap", kContextPageUrl, 1},
    {"/QZFile", kContextPageUrl, 1},
    {"/QZFrame", kContextPageUrl, 1},
    {"/QZTab", kContextPageUrl, 1},
    {"/QZProcess", kContextPageUrl, 1},
    {"/QZCgi", kContextlessUrl, 3},
    {"/cgi-bin", kContextlessUrl, 3},
    {"/QZStats", kContextlessUrl, 1},
    {"/QZHtmlstats", kContextlessUrl, 1},
    {"/QZCacheclear", kContextlessUrl, 1},
    {"/QZBlank", kContextlessUrl, 1},
    {"/QZWebTest", kContextlessUrl, 1},
    {"/QZImgField", kContextlessUrl, 1},
    {"/QZRefresh", kRefreshUrl, 1},
    {"/QZAction", kActionUrl, 3},
    {"/QZSSI", kContextlessUrl, 2},
};

// The values of RequestMethod that DispatchHttpRequest serves; a request with another value is
// answered by SendBadRequest.
constexpr int16_t kGet = 1;
constexpr int16_t kPost = 2;
constexpr int16_t kHead = 3;

// The running process's request state. The record is used without a test, so call this only from a
// process that has one.
WebRequestState& Own() { return CurrentProcessRecord()->webRequest; }

// Points into the handle's own block, so use it before anything that may move or resize that
// block, or lock the handle first as HandleContextRequest does.
const uint8_t* Bytes(Handle h) { return reinterpret_cast<const uint8_t*>(TbxDeref(h)); }
// A null handle counts as empty, which lets the prefix tests and loops below take a URL that was
// never set.
int32_t Size(Handle h) { return h ? TbxGetHandleSize(h) : 0; }

// The length test comes first so that the comparison stays inside the URL. This is a plain prefix
// test: "/qzstats?x" and "/QZStatsABC" both start with "/QZSTATS".
bool StartsWithNoCase(Handle url, const char* prefix) {
    const int32_t n = int32_t(std::strlen(prefix));
    return Size(url) >= n && SameTextNoCase(Bytes(url), prefix, n);
}
bool Contains(Handle url, const char* text) { return url && FindTextInHandle(text, url) >= 0; }
// The query counts as part of the URL here: "/a.class" ends with ".class", "/a.class?x" does not.
bool EndsWith(Handle url, const char* suffix) {
    const int32_t n = int32_t(std::strlen(suffix));
    return Size(url) >= n && SameTextNoCase(Bytes(url) + Size(url) - n, suffix, n);
}

// The slot owns its handle. The new value is made before the call, so it may be copied from the
// old handle, but it must not be the old handle itself. A value of 0 just empties the slot, and
// pointers or copies of the old handle are dead afterwards.
void ReplaceHandle(Handle* slot, Handle value) {
    if (*slot) TbxDisposeHandle(*slot);
    *slot = value;
}

// The URL as a C string without its query (for paths).
std::string PathOf(Handle url) {
    // The handle's bytes carry no closing zero, so the string is built from the size.
    // "/a/b.htm?x=1" gives "/a/b.htm".
    std::string path(reinterpret_cast<const char*>(Bytes(url)), size_t(Size(url)));
    const size_t query = path.find('?');
    if (query != std::string::npos) path.resize(query);
    return path;
}

// The 401 reply that asks the browser for the database's user.
void SendUnauthorized(bool direct) {
    GrowableBuffer out;
    InitBuffer(&out, 0, 1);
    AppendLine(&out, "HTTP/1.0 401 Unauthorized");
    AppendCString(&out, "WWW-Authenticate: Basic realm=\"");
    const uint8_t* name = gDatabase.structureName;
    // The structure name is length-prefixed: byte 0 is the length and the text starts at byte 1.
    AppendBytesToTextBuffer(&out, name + 1, name[0], kAppendHtml);
    // The first line end closes the realm line, the second is the empty line that ends the HTTP
    // header.
    AppendCString(&out, "\"\r\n\r\n");
    WebRequestState& web = Own();
    if (!out.error) {
        // A direct reply skips the reply buffer and must set ReplySent itself, which it does only
        // when the send succeeded. The other way appends to ReplyBuffer, set up here on first use,
        // and flushes it.
        if (direct) {
            if (SendWebData(LockBufferData(&out), GetBufferLength(&out)) == 0) Own().ReplySent = 1;
        } else {
            if (!web.ReplyBuffer.handle) InitBuffer(&web.ReplyBuffer, 0, 1);
            AppendToBuffer(&web.ReplyBuffer, LockBufferData(&out), GetBufferLength(&out));
            FlushWebReply();
        }
    }
    FreeBuffer(&out);
}

// Page checks: a page number that is not the context's last makes the
// request fail with page 44, unless the strict check accepts numbers at or
// above the context's limit. An accepted number moves both counters on.
bool CheckPage(bool strict) {
    // With the context at page 7 and its limit at 5, a request for page 7 passes, page 5 or 6
    // passes only the strict check, and page 4 gets status page 44. A limit of -1 leaves only the
    // exact match.
    WebRequestState& web = Own();
    ProcessRecord* context = LiveWebContext(web.ContextProcess);
    // Without a live context there is no counter to compare, so the request passes and no counter
    // moves.
    if (!context) return true;
    WebRequestState& own = context->webRequest;
    const bool same = web.PageCounter == own.PageCounter;
    const bool accepted =
        same || (strict && own.PageCounterLimit != -1 && web.PageCounter >= own.PageCounterLimit);
    if (!accepted) {
        SendHttpStatusPage(44);
        return false;
    }
    // The step is taken from the context's own number, not the request's: a strict request for
    // page 5 at a context on page 7 leaves both at 8.
    ++own.PageCounter;
    web.PageCounter = own.PageCounter;
    return true;
}

// The link ids of the request's context (its number and page).
Handle LocationWithContext(Handle url) {
    uint8_t ids[256];
    FormatWebContextIds(ids);
    // The range includes its last position, hence the size less one. The copy belongs to the
    // caller, who must dispose it.
    Handle location = CopyHandleRange(url, 0, Size(url) - 1);
    if (!location) return 0;
    // "%23" is an escaped "#", so these seven bytes put "/##" before the ids: "/QZHome" becomes
    // "/QZHome/%23%23" followed by the ids.
    TbxPtrAndHand("/%23%23", location, 7);
    TbxPtrAndHand(ids + 1, location, ids[0]);
    return location;
}

}  // namespace
// Declared outside the unnamed namespace because HandleContextRequest calls it before its
// definition, which has external linkage; a declaration inside would name another function.
int32_t DispatchQZUrl(Handle url, int32_t clickH, int32_t clickV);
namespace {

// A GET that no context serves.
int32_t DispatchSpecialPath(Handle url) {
    // Tests run from the special prefixes to plain files, and the first match answers. A path that
    // no file serves ends up starting a context. The answer 0 does not always mean that a reply
    // went out: DispatchHttpRequest still looks at AuthState and calls SendMethodResult.
    WebRequestState& web = Own();
    web.ReplySent = 0;
    if (Size(url) == 0) {
        // ReplaceHandle disposes the handle that `url` may still name, so `url` is set again right
        // after.
        ReplaceHandle(&web.DecodedUrl, CStringToHandle("/"));
        url = web.DecodedUrl;
    }
    // Changes the URL in place, so that every test below and the file path see one kind of
    // separator.
    for (int32_t i = 0; i < Size(url); ++i)
        if (TbxDeref(url)[i] == '\\') TbxDeref(url)[i] = '/';
    // Looked for anywhere in the URL and before the prefixes, so "/QZACTION/cgi-bin/x" also runs
    // as a CGI path.
    if (Contains(url, "/cgi-bin/")) return RunCgiPath("GET");
    // A GET may not relay a page.
    if (StartsWithNoCase(url, "/QZSSI")) return SendHttpStatusPage(54);
    if (StartsWithNoCase(url, "/QZImgField/")) return SendPictureFieldImage(url);
    if (StartsWithNoCase(url, "/QZWEBTEST")) return SendTestPage();
    if (StartsWithNoCase(url, "/QZBLANK")) return SendBlankPage();
    if (StartsWithNoCase(url, "/QZCGI/")) {
        // For a GET the posted body is its query, put there by DispatchHttpRequest. Without one
        // there is nothing to bind and the URL goes straight to a context.
        if (web.PostedBody) return BindPostedItemsAndRun(url, web.PostedBody, web.MultipartBoundary, 0);
        return StartContextForUrl(url);
    }
    if (StartsWithNoCase(url, "/QZACTION/")) {
        if (web.PostedBody) return BindPostedItemsAndRun(url, web.PostedBody, web.MultipartBoundary, 1);
        return RunActionMethod(url, nullptr);
    }
    std::string path = PathOf(url);
    // A path that ends in a slash gets the home page's name: "/docs/" with the home page
    // "index.htm" becomes "/docs/index.htm".
    if (!path.empty() && path.back() == '/') {
        if (web.HomePage[0]) {
            path.append(reinterpret_cast<const char*>(web.HomePage + 1), web.HomePage[0]);
        } else {
            // The leading slash is dropped unless it is the whole path: "/docs/" starts a context
            // for "docs/", "/" for "/".
            Handle start = path.size() > 1 ? CStringToHandle(path.c_str() + 1) : CStringToHandle(path.c_str());
            const int32_t result = StartContextForUrl(start);
            if (start) TbxDisposeHandle(start);
            // The home page is read afresh because starting the context may have set one. If it
            // did and the start succeeded, the request goes on as a file request; otherwise the
            // start's result is the answer.
            if (!Own().HomePage[0] || result != 0) return result;
            path.append(reinterpret_cast<const char*>(Own().HomePage + 1), Own().HomePage[0]);
        }
    }
    const char* type = "";
    const int32_t kind = FindMimeTypeForPath(path.c_str(), &type);
    if (kind & 128) {
        // A page the tag processor serves: SendMethodResult sends it.
        ReplaceHandle(&Own().UrlRest, CStringToHandle(path.c_str() + 1));
        return 0;
    }
    if (StartsWithNoCase(url, "/QZSTATS") || StartsWithNoCase(url, "/QZHTMLSTATS") ||
        StartsWithNoCase(url, "/QZCACHECLEAR")) {
        const UserGroupTables& tables = GetUserGroupTables();
        // The statistics pages ask for a password only while the password module is inactive and
        // the first user's 16-byte password field, at offset 36, starts with a byte other than 0.
        // The size test keeps offsets 36 to 51 inside the record.
        const bool guarded = !PasswordModuleActive && !tables.users.empty() && tables.users[0] &&
                             TbxGetHandleSize(tables.users[0]) >= 52 && TbxDeref(tables.users[0])[36] != 0;
        if (guarded) {
            uint8_t name[256], password[256];
            CheckBasicAuthorization(Own().RequestHeaderText, name, password);
            bool allowed = false;
            // Only users 1 and 2 may see these pages, and the loop ends at the first match. Users
            // count from 1, the table from 0.
            for (int16_t user = 1; user <= 2 && user <= int16_t(tables.users.size()) && !allowed; ++user) {
                Handle record = tables.users[size_t(user - 1)];
                if (!record || TbxGetHandleSize(record) < 52) continue;
                const uint8_t* bytes = Bytes(record);
                uint8_t stored[32];
                std::memcpy(stored, bytes + 4, 32);
                // Equal lengths of at most 31 keep the comparison below inside the 32 bytes of
                // `stored`, whose byte 0 is the length.
                bool same = stored[0] == name[0] && stored[0] <= 31;
                for (int i = 1; same && i <= name[0]; ++i) same = UpperCaseChar(stored[i]) == UpperCaseChar(name[i]);
                uint8_t field[16];
                std::memcpy(field, bytes + 36, 16);
                if (same) allowed = PasswordMatches(field, password);
                std::memset(field, 0, sizeof field);
            }
            std::memset(password, 0, sizeof password);
            if (!allowed) {
                ++GetWebServerState().failedPasswords;
                // A refusal is no error result: AuthState with 0 makes DispatchHttpRequest send
                // the 401 reply.
                Own().AuthState = 1;
                return 0;
            }
        }
        if (StartsWithNoCase(url, "/QZCACHECLEAR")) ClearPageCache();
        return SendServerStatistics(StartsWithNoCase(url, "/QZHTMLSTATS"));
    }
    // With hasQbkt set, a path whose type lacks bit 32 is not tried as a file at all; it starts a
    // context at once.
    if (GetWebServerState().hasQbkt && !(kind & 32)) {
        Handle start = CStringToHandle(path.c_str());
        const int32_t result = StartContextForUrl(start);
        if (start) TbxDisposeHandle(start);
        return result;
    }
    const int32_t status = SendStaticFile(path.c_str());
    if (status == 0) return 0;
    // These results stand as they are. Any other failure, -43 for instance, means that the path is
    // no static file, so a context is started for it.
    if (status == -108 || (status <= -10000 && status >= -10051)) return status;
    Handle start = CStringToHandle(path.c_str());
    const int32_t result = StartContextForUrl(start);
    if (start) TbxDisposeHandle(start);
    return result;
}

// A GET served in a context.
int32_t HandleContextRequest(Handle url, bool newContext, bool startContext, int32_t clickH, int32_t clickV) {
    WebRequestState& web = Own();
    // Both flags hold only for a method URL that named no context. Its method is not run now but
    // when the browser comes back with the redirected URL.
    if (newContext && startContext) {
        // The browser asks again, with the new context in the URL.
        Handle location = LocationWithContext(url);
        if (!location) return -108;
        // SendRedirect gets a bare pointer into the handle, so the block must stay in place until
        // it returns.
        TbxLockHandle(location);
        const int32_t status = SendRedirect(Bytes(location), Size(location));
        TbxDisposeHandle(location);
        return status;
    }
    const int32_t context = web.ContextProcess;
    if (ProcessRecord* record = LiveWebContext(context)) {
        web.RelativeLinks = record->webRequest.RelativeLinks;
        // The body moves only to a context that holds none. Clearing the connection's field keeps
        // a single owner, so it is not disposed twice.
        if (!record->webRequest.PostedBody && web.PostedBody) {
            record->webRequest.PostedBody = web.PostedBody;
            web.PostedBody = 0;
        }
    }
    // Only a negative answer stops the request. Context -2, an engine resource, answers 0 and goes
    // on without a claim.
    if (ClaimSessionProcess(context) < 0) return -1;
    PassRequestThroughFilter();
    // The record is looked up again after the filter rather than kept across it. The binding's own
    // answer is dropped; only DispatchQZUrl's result counts.
    if (ProcessRecord* record = LiveWebContext(context);
        record && record->webRequest.PostedBody && Contains(url, "QZMETHOD"))
        BindPostedItemsAndRun(url, record->webRequest.PostedBody, record->webRequest.MultipartBoundary, 2);
    const int32_t result = DispatchQZUrl(url, clickH, clickV);
    ReleaseSessionProcess(context);
    return result;
}

// A POST forwarded to its context: its body goes to the context.
int32_t HandleSessionRequest(Handle url) {
    WebRequestState* web = &Own();
    const int32_t context = web->ContextProcess;
    const int32_t length = GetContentLength(web->RequestHeaderText);
    // The context is claimed twice: here for the filter, and again for the forwarding. It is given
    // back in between so that a body slow to arrive does not keep other connections from the
    // context.
    if (ClaimSessionProcess(context) < 0) return -1;
    PassRequestThroughFilter();
    ReleaseSessionProcess(context);
    Handle body = 0;
    int32_t status = ReadRequestBody(length, &body);
    web = &Own();
    // The context may have ended while the body was read, so it is looked up only now. If it is
    // gone, the body stays here and is disposed below.
    ProcessRecord* record = LiveWebContext(context);
    if (record) {
        record->webRequest.RelativeLinks = web->RelativeLinks;
        if (length >= 0 && body) {
            ReplaceHandle(&record->webRequest.PostedBody, body);
            // The context owns the body from here on; without this the disposal below would free
            // it under the context.
            body = 0;
            ReplaceHandle(&record->webRequest.MultipartBoundary, GetMultipartBoundary(web->RequestHeaderText));
        }
    }
    if (body) TbxDisposeHandle(body);
    if (status != 0) return status;
    if (ClaimSessionProcess(context) < 0) return -1;
    const int32_t result = ForwardRequestToContext(url);
    ReleaseSessionProcess(context);
    return result;
}

}  // namespace

// The keyword URLs of a context.
int32_t DispatchQZUrl(Handle url, int32_t clickH, int32_t clickV) {
    // The URL's first segment is the keyword that picks a branch, and `position` then lets the
    // handler read its own segments after it. A missing context answers -1 in most branches, which
    // becomes status page 51 when no reply went out.
    WebRequestState& web = Own();
    const int32_t context = web.ContextProcess;
    ProcessRecord* record = LiveWebContext(context);
    if (record) record->webRequest.PageRequested = 1;
    // Skips the leading slash so that the first segment read is the keyword.
    int32_t position = Size(url) > 0 && Bytes(url)[0] == '/' ? 1 : 0;
    uint8_t keyword[256];
    NextUrlSegment(url, &position, keyword);
    Handle segment = PStringToHandle(keyword);
    // Finds the word anywhere in the segment rather than comparing the whole, so the first branch
    // that matches wins and the order of the branches counts. Without a segment no keyword matches
    // and the result stays 0.
    auto has = [&](const char* word) { return segment && FindTextInHandle(word, segment) >= 0; };
    auto resetErrors = [&] {
        if (record) ResetProcessErrorState(int16_t(context));
    };
    int32_t result = 0;
    const bool exactlyRoot = Size(url) == 1 && Bytes(url)[0] == '/';
    if (exactlyRoot) {
        if (!record) result = -1;
        else if (!record->webRequest.UrlRest && !record->webRequest.FormShown && !record->webRequest.RedirectLocation) {
            // The menu bar is loaded only to learn whether it exists, and is released at once.
            Handle bar = record->menuBarNumber > 0 ? LoadMenuBar(record->menuBarNumber) : 0;
            if (bar) ReleaseMenuBar(record->menuBarNumber);
            if (!bar && !web.HomePage[0]) {
                // With neither a menu bar nor a home page the context has nothing to show, so it
                // is asked to end.
                SendHttpStatusPage(49);
                EndWebContext(int16_t(context));
            } else {
                Handle home = CStringToHandle("/QZHome");
                Handle location = home ? LocationWithContext(home) : 0;
                if (home) TbxDisposeHandle(home);
                // The root page itself sends nothing: the context gets a redirect to "/QZHome"
                // with its ids, which the reply step picks up.
                ReplaceHandle(&record->webRequest.RedirectLocation, location);
            }
        }
    } else if (has("QZHome")) {
        if (!record) result = -1;
        else {
            // Starts as a failure so that a missing home page leads to the generated menu bar
            // page, just as one that could not be sent does.
            int32_t status = -43;
            if (web.HomePage[0]) {
                const std::string page = "/" + std::string(reinterpret_cast<const char*>(web.HomePage + 1), web.HomePage[0]);
                status = SendPageFile(page.c_str());
            }
            // If the home page already sent something, a second page must not follow it.
            if (status != 0 && !Own().ReplySent) result = GenerateMenuBarHtml(record->menuBarNumber);
        }
    } else if (has("QZDisplaySel")) {
        if (!record) result = -1;
        else {
            resetErrors();
            // When CheckPage refuses, it has sent page 44 itself, so the result stays 0. The check
            // also moves the page counters, so call it once per request.
            if (CheckPage(false)) result = SetDisplaySelectionPage(url, &position);
        }
    } else if (has("QZMethod") || has("QZMethnc")) {
        if (!record) result = -1;
        else {
            resetErrors();
            // The strict check also takes a page number at or above the context's limit, where
            // menus, tabs and records need the exact page.
            if (CheckPage(true)) result = RunMethodFromUrl(url, &position);
        }
    } else if (has("QZACTION")) {
        if (!record) result = -1;
        else ReplaceHandle(&record->webRequest.RedirectLocation, CopyHandleRange(url, 0, Size(url) - 1));
    } else if (has("QZBin")) {
        Handle rest = RestOfUrl(url, position > 0 ? position - 1 : 0);
        std::string path = rest ? PathOf(rest) : std::string();
        if (rest) TbxDisposeHandle(rest);
        result = SendStaticFile(path.c_str());
    } else if (has("QZfile")) {
        if (!record) result = -1;
        else if (CheckPage(true)) result = PostFileUrlToContext(url, &position);
    } else if (has("QZframe")) {
        if (!record) result = -1;
        else {
            Handle rest = RestOfUrl(url, position > 0 ? position - 1 : 0);
            std::string path = rest ? PathOf(rest) : std::string();
            if (rest) TbxDisposeHandle(rest);
            // The page file is served as the context's user. The scope must outlive SendPageFile,
            // since its end brings the former user back.
            WebUserScope user(context);
            result = SendPageFile(path.c_str());
        }
    } else if (has("QZmap")) {
        if (!record) result = -1;
        else result = HandleMapClickUrl(url, &position, clickH, clickV);
    } else if (has("QZmenu")) {
        if (!record) result = -1;
        else {
            resetErrors();
            if (CheckPage(false)) result = RunMenuItemFromUrl(url, &position);
        }
    } else if (has("QZimg")) {
        // The one branch with a context check that lets -2 through: engine resources need no live
        // context.
        if (!record && context != -2) result = -1;
        else result = SendResourceUrl(url, &position);
    } else if (has("QZlayout")) {
        if (!record) result = -1;
        else {
            resetErrors();
            result = ReadLayoutUrlNumbers(url, &position);
        }
    } else if (has("QZdisprec")) {
        if (!record) result = -1;
        else {
            resetErrors();
            if (CheckPage(false)) result = PostDisplayRecordToContext(url, &position);
        }
    } else if (has("QZTab")) {
        if (!record) result = -1;
        else {
            resetErrors();
            if (CheckPage(false)) result = PostTabToContext(url, &position);
        }
    } else if (has("QZRefresh")) {
        // Refresh, process and resync URLs skip CheckPage, so an outdated page number does not
        // refuse them here.
        if (!record) result = -1;
        else result = PostRefreshToContext(url, &position);
    } else if (has("QZProcess")) {
        if (!record) result = -1;
        else result = EndContextFromUrl(url, &position);
    } else if (has("QZresync")) {
        if (!record) result = -1;
        else result = PostResyncToContext(url, &position);
    }
    // The branches all meet here, so a return inside one of them would leak the segment.
    if (segment) TbxDisposeHandle(segment);
    return result;
}

int16_t FindSpecialPathKind(Handle url, int16_t* flags) {
    for (const SpecialPath& entry : kSpecialPaths) {
        if (StartsWithNoCase(url, entry.path)) {
            *flags = entry.flags;
            return entry.kind;
        }
    }
    // Catches "/cgi-bin/" deeper in the path, such as "/site/cgi-bin/x", which no prefix in the
    // table matches.
    if (Contains(url, "/cgi-bin/")) {
        *flags = 3;
        return kContextlessUrl;
    }
    *flags = 1;
    // Ordinary URLs get the GET bit only, so ClassifyRequestUrl turns a POST to "/index.htm" into
    // a GET.
    return kDefaultUrl;
}

// Settles three things for DispatchHttpRequest: context 0 with Contextless 0 makes it start a
// context, context 0 with Contextless 1 is served in the connection process, and -2 goes the
// context way without a context.
void ClassifyRequestUrl(Handle url, int16_t* method, int32_t* context, int32_t* page, bool* startContext) {
    WebRequestState& web = Own();
    *startContext = false;
    if (*method != kGet && *method != kPost) {
        *context = 0;
        *page = 0;
        web.Contextless = 1;
        return;
    }
    int16_t flags = 1;
    const int16_t kind = FindSpecialPathKind(url, &flags);
    // Changes the caller's copy of the method, not RequestMethod. A POST to "/QZStats", whose
    // flags are 1, is served as a GET.
    if (*method == kPost && (!(flags & 2) || *context < 0)) *method = kGet;
    switch (kind) {
    case kEngineResourceUrl:
        *context = -2;
        *page = 0;
        web.Contextless = 0;
        break;
    case kMethodUrl:
        *page = 0;
        *startContext = *context == 0;
        web.Contextless = 0;
        break;
    case kContextPageUrl:
        // The context and page stay as the URL gave them; if it named none, the caller starts one
        // and shows its root page.
        web.Contextless = 0;
        break;
    case kContextlessUrl:
        *context = 0;
        *page = 0;
        web.Contextless = 1;
        break;
    case kRefreshUrl:
        // A refresh goes by the context's current page, not by the number in the URL.
        if (ProcessRecord* record = LiveWebContext(*context)) *page = record->webRequest.PageCounter;
        web.Contextless = 0;
        break;
    case kActionUrl:
        // An action runs in the context it names, or in the connection process when it names none.
        web.Contextless = *context == 0 ? 1 : 0;
        break;
    default:
        *context = 0;
        *page = 0;
        // Applet class files never start a context; other ordinary URLs follow the server's
        // setting.
        web.Contextless = EndsWith(url, ".class") ? 1 : GetWebServerSettings().contextless;
        break;
    }
}

// Answers 0 when no page is due. The codes for a missing item, lack of memory and the like give
// their page even after a reply, while an unlisted code such as -1 gives page 51 only when nothing
// was sent.
int16_t StatusPageForResult(int32_t result, bool replySent) {
    if (result == 0) return replySent ? 0 : 45;
    if (result == -120 || result == -43 || result == -35) return 45;
    if (result <= -10001 && result >= -10051) return 0;
    if (result == -108) return 46;
    if (result == -3) return 48;
    if (result == -2) return 52;
    return replySent ? 0 : 51;
}

// `web` is fetched again after steps that may wait or run other code, and contexts are looked up
// anew by number, since a context may end meanwhile. Keep to this when adding steps.
void DispatchHttpRequest() {
    ProcessRecord* self = CurrentProcessRecord();
    WebRequestState* web = &self->webRequest;
    int16_t method = web->RequestMethod;
    // An empty URL stands in for a missing one; DispatchSpecialPath later reads it as "/".
    if (!web->DecodedUrl) web->DecodedUrl = TbxNewHandle(0);
    int32_t context = 0, page = 0, clickH = -1, clickV = -1;
    ReadContextFromUrl(web->DecodedUrl, &context, &page, &clickH, &clickV);
    // The Authorization header's user, cut to 31 characters, and its
    // password, whole.
    uint8_t name[256], password[256];
    CheckBasicAuthorization(web->RequestHeaderText, name, password);
    if (name[0] > 31) name[0] = 31;
    // A context bound to its user serves only that user's requests: any
    // other request names no context.
    if (ProcessRecord* record = LiveWebContext(context); record && !WebCredentialsMatch(record->webRequest, name, password))
        context = 0;
    else if (context > 0 && !record)
        context = 0;
    bool startContext = false;
    ClassifyRequestUrl(web->DecodedUrl, &method, &context, &page, &startContext);
    web->StartContextFlag = startContext ? 1 : 0;
    // A GET's query is its posted body.
    if (method == kGet && web->RequestHeaderText) {
        const uint8_t* header = Bytes(web->RequestHeaderText);
        Handle raw = ExtractRequestUrl(header, Size(web->RequestHeaderText), false);
        web = &self->webRequest;
        const int32_t query = raw ? FindCharInHandle('?', raw, 0) : -1;
        // "/QZAction/X?a=1" leaves "a=1" as the body, so a query and a posted form go through the
        // same binding code.
        if (query >= 0) ReplaceHandle(&web->PostedBody, CopyHandleRange(raw, query + 1, Size(raw) - 1));
        if (raw) TbxDisposeHandle(raw);
    }
    bool newContext = false;
    int32_t creation = 0;
    if ((method == kGet || method == kPost) && context == 0 && !web->Contextless) {
        int32_t process = 0;
        if (CanStartWebContext()) process = StartWebContextProcess(web->DecodedUrl);
        else SendHttpStatusPage(56);
        web = &self->webRequest;
        creation = web->CreationResult;
        newContext = true;
        web->OpensNewContext = 1;
        // A POST that had to start a context goes on as a GET too, and so reaches
        // HandleContextRequest.
        method = kGet;
        // The new context was started with the browser's URL, so this request now asks for its
        // root page. A method URL is kept, because the redirect in HandleContextRequest is built
        // from it.
        if (!startContext) ReplaceHandle(&web->DecodedUrl, CStringToHandle("/"));
        if (ProcessRecord* record = LiveWebContext(process)) {
            record->webRequest.PageCounter = page;
            if (web->PostedBody) {
                ReplaceHandle(&record->webRequest.PostedBody, web->PostedBody);
                web->PostedBody = 0;
            }
            context = process;
        } else if (web->ReplySent) {
            if (const WebTransportHooks* hooks = GetWebTransportHooks(); hooks && hooks->notify)
                hooks->notify(web->Connection, creation);
            return;
        }
    }
    if (context > 0 && !web->Contextless) {
        ProcessRecord* record = LiveWebContext(context);
        web->ContextProcess = context;
        web->ContextNumber = record ? record->webRequest.OwnContextNumber : -2;
        web->PageCounter = page;
        if (record) record->webRequest.ConnectionProperty = web->ConnectionProperty;
        if (record && newContext) {
            std::memcpy(record->webRequest.UserName, name, size_t(name[0]) + 1);
            std::memcpy(record->webRequest.Password, password, size_t(password[0]) + 1);
            // The credentials are in place before the flag that asks the context to check them.
            // The wait has no time limit but also ends when the context does.
            record->webRequest.AuthPending = 1;
            record->webRequest.ContextReady = 0;
            WaitOnWebContext(int16_t(context), [](const WebRequestState& w) { return w.AuthPending == 0; }, -1);
            web = &self->webRequest;
            record = LiveWebContext(context);
            if (record && record->webRequest.AuthState) {
                // The context refused the user: the reply is the 401, and
                // the context ends once it sees the refusal taken.
                if (record->abort) self->abort = 1;
                // The refusal moves from the context to this connection, and the yield lets the
                // context see that it was taken.
                record->webRequest.AuthState = 0;
                web->AuthState = 1;
                YieldProcess();
                web = &self->webRequest;
                // -2 rather than 0 marks a request whose context is gone; AuthState keeps the
                // handlers below from running.
                context = -2;
                web->ContextProcess = -2;
                web->ContextNumber = -2;
            }
        }
        // Waits until the context has finished its current work, holding the claim so that no
        // other connection gets in first. It is released because the handlers make their own
        // claim.
        if (context > 0 && ClaimSessionProcess(context) > 0) {
            WaitOnWebContext(int16_t(context), [](const WebRequestState& w) { return w.ContextBusy == 0; }, -1);
            ReleaseSessionProcess(context);
        }
        web = &self->webRequest;
    }
    // The request's user name goes into the web log; a contextless request
    // is served as that user, with its password.
    std::memcpy(web->UserName, name, size_t(name[0]) + 1);
    if (web->Contextless) std::memcpy(web->Password, password, size_t(password[0]) + 1);
    std::memset(password, 0, sizeof password);
    int32_t result = 0;
    // Also true for -2, which is how engine resource URLs reach DispatchQZUrl.
    const bool withContext = context != 0;
    if (newContext && context <= 0 && !web->AuthState) {
        // No context could be made: the reply says why.
        result = SendActionReply(creation);
    } else if (method == kGet) {
        if (!web->AuthState)
            result = withContext ? HandleContextRequest(web->DecodedUrl, newContext, startContext, clickH, clickV)
                                 : DispatchSpecialPath(web->DecodedUrl);
    } else if (method == kPost) {
        int32_t readStatus = 0;
        if (!web->AuthState)
            result = withContext ? HandleSessionRequest(web->DecodedUrl) : HandlePostRequest(web->DecodedUrl, &readStatus);
    } else if (method == kHead) {
        result = SendHeadReply();
    } else {
        result = SendBadRequest();
    }
    web = &self->webRequest;
    // AuthState outweighs the handler's result: the 401, or page 50 when the process was told to
    // abort, is the whole reply.
    if (result == 0 || web->AuthState) {
        if (web->AuthState) {
            web->AuthState = 0;
            if (self->abort) SendHttpStatusPage(50);
            else SendUnauthorized(web->Contextless != 0);
            result = 0;
        } else if (web->Contextless) {
            result = SendMethodResult();
        } else {
            result = SendActionReply(creation);
        }
    }
    web = &self->webRequest;
    if (result != 0 && web->ContextProcess > 0 && !web->Contextless) {
        // A failed request ends its context: the browser's next request
        // starts a new one.
        if (ProcessRecord* record = LiveWebContext(web->ContextProcess)) {
            record->abort = 1;
            // A context waiting for a request sleeps on this word; clearing it after `abort` is
            // set lets it wake and see that it must end.
            record->webRequest.WaitWord = 0;
        }
    }
    if (const int16_t statusPage = StatusPageForResult(result, web->ReplySent != 0)) SendHttpStatusPage(statusPage);
    // The body was the request's: the context's next request brings its own.
    if (ProcessRecord* record = LiveWebContext(self->webRequest.ContextProcess)) {
        ReplaceHandle(&record->webRequest.PostedBody, 0);
        ReplaceHandle(&record->webRequest.MultipartBoundary, 0);
    }
}
