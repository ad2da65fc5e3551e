// The web server commands: start and stop the server, answer the request
// the process serves (a file, a text, a BLOB, a redirection, header fields),
// read the request (header fields, posted items) and set the web options of
// the process or, outside the web, the engine-wide defaults.
//
// A process serves the web as a context process, which keeps its state for
// one browser across requests, or as a single-request process, which runs
// one method for one request and ends after its reply; several commands act
// only in one of the two.
#include "engine/commands/CommandTable.h"
#include "engine/lang/Commands.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/web/PageFiles.h"
#include "engine/web/WebReplies.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

WebRequestState* WebOf(ProcessRecord* p) { return p && p->webRequest.IsWebProcess ? &p->webRequest : nullptr; }
WebRequestState* Web() { return WebOf(CurrentProcessRecord()); }
bool SingleRequest(const WebRequestState* web) { return web && !web->IsContextProcess; }

void StoreOk(int16_t ok) {
    SetProcessOk(ok);
    SetOKVariableLong(ok);
}

void ReplaceHandle(Handle* slot, Handle value) {
    if (*slot) TbxDisposeHandle(*slot);
    *slot = value;
}

Handle HandleOf(const std::string& text) {
    Handle h = TbxNewHandle(int32_t(text.size()));
    if (h && !text.empty()) std::memcpy(TbxDeref(h), text.data(), text.size());
    return h;
}

std::string TextOf(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

std::string TextParameter(CommandCall* call, int16_t n) {
    Handle h = GetTextParameter(call, n);
    if (!h) return {};
    std::string text(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
    TbxDisposeHandle(h);
    return text;
}

// A text parameter given as a value or as a variable (the one-text form
// of 660 shares its graph with the arrays).
std::string ValueOrVariableText(CommandCall* call, int16_t n) {
    if (ValueParameter(call, n)) return TextParameter(call, n);
    void* item = nullptr;
    TypedValue value{};
    if (!ReadVariable(call, n, &item, &value)) return {};
    if (value.type == kTextValue) {
        Handle h = interp::TextHandleOf(&value);
        return h ? std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : "";
    }
    uint8_t text[256];
    CopyValueToPString(&value, text);
    return TextOf(text);
}

// --- Header fields a method sets ---
// A reply header line must be a field the server can relay as it stands:
// the name an HTTP token, the value free of CR, LF and other control
// characters. Anything else could add header lines or split the reply.

bool IsTokenCharacter(unsigned char c) {
    return c > 32 && c < 127 && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}
bool IsFieldName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), IsTokenCharacter);
}
bool IsFieldValue(const std::string& value) {
    return std::none_of(value.begin(), value.end(), [](unsigned char c) { return c < 32 || c == 127; });
}
// "HTTP/" and a version number.
bool IsVersion(const std::string& version) {
    return version.size() > 5 && version.compare(0, 5, "HTTP/") == 0 &&
           std::all_of(version.begin() + 5, version.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}
// "NNN" or "NNN reason".
bool IsStatus(const std::string& status) {
    if (status.size() < 3 || !std::all_of(status.begin(), status.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return status.size() == 3 || (status[3] == ' ' && IsFieldValue(status));
}

// The one-text form: its lines up to the first empty one (CR LF, CR or LF
// end a line), each a field; false when one is not, and nothing is stored.
bool HeaderLinesFromText(const std::string& text, std::string* out) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.empty()) break;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || !IsFieldName(line.substr(0, colon)) || !IsFieldValue(line)) return false;
        *out += line;
        // A text of one line without a line end is kept as it stands.
        if (end < text.size() || at > 0) *out += "\r";
        at = end;
        if (at < text.size() && text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        if (at < text.size()) ++at;
    }
    return true;
}

// The text array parameter n's elements.
std::vector<std::string> TextArray(CommandCall* call, int16_t n) {
    std::vector<std::string> items;
    const int32_t size = GetArrayParameterSize(call, n);
    for (int32_t i = 1; i <= size; ++i) {
        uint8_t text[256];
        GetTextArrayElement(i, text);
        items.push_back(TextOf(text));
    }
    return items;
}

// The two-array form: the status line from "X-VERSION" and "X-STATUS", then
// one line a field, the first of a repeated name only.
bool HeaderLinesFromArrays(const std::vector<std::string>& names, const std::vector<std::string>& values,
                           std::string* out) {
    if (names.size() != values.size()) return false;
    size_t first = 0;
    if (names.size() >= 2 && names[0] == "X-VERSION" && names[1] == "X-STATUS") {
        if (!IsVersion(values[0]) || !IsStatus(values[1])) return false;
        *out += values[0] + " " + values[1] + "\r";
        first = 2;
    }
    for (size_t i = first; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (name.empty() || name.size() > 80 || values[i].empty()) continue;
        if (std::find(names.begin(), names.begin() + long(i), name) != names.begin() + long(i)) continue;
        // A pair that is no field is left out.
        if (!IsFieldName(name) || !IsFieldValue(values[i])) continue;
        *out += name + ": " + values[i] + "\r";
    }
    return true;
}

// Stores text arrays into parameters n and n + 1 (names and values).
void StoreTextArray(CommandCall* call, int16_t n, const std::vector<std::string>& items) {
    ResizeTextArrayParameter(call, n, int32_t(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        uint8_t text[256];
        const size_t length = std::min<size_t>(items[i].size(), 255);
        text[0] = uint8_t(length);
        std::memcpy(text + 1, items[i].data(), length);
        if (length) SetTextArrayElement(int32_t(i + 1), text);
    }
    StoreTextArrayParameter(call, n);
}

// --- Replies ---

// Hands the page over to the form runtime's web bridge: a context process
// serves its context's next requests meanwhile; a single-request process
// keeps the page, which goes out once its method has ended, and is asked
// to end.
void HandOverWebPage(WebRequestState* web, Handle page, bool end) {
    web->CloseContextAfterReply = SingleRequest(web) ? 1 : uint8_t(end);
    ReplaceHandle(&web->UrlRest, page);
    if (SingleRequest(web)) {
        ServeWebDocumentRequests(0);
    } else if (page) {
        Handle pending = page;
        if (TbxHandToHand(&pending) == noErr) ServeWebDocumentRequests(pending);
    }
}

bool EndParameter(CommandCall* call, int16_t n) {
    uint8_t end = 0;
    return GetOptionalBooleanParameter(call, n, &end) && end;
}

// 654 and 677: the data as the reply of the given type.
void SendDataReply(CommandCall* call, Handle data, const std::string& typeOrName, int16_t endAt) {
    WebRequestState* web = Web();
    StoreOk(0);
    if (!web) {
        if (data) TbxDisposeHandle(data);
        return;
    }
    std::string type = typeOrName.substr(0, 63);
    if (type.find('.') != std::string::npos) {
        const char* found = nullptr;
        FindMimeTypeForPath(type.c_str(), &found);
        type = found ? found : "";
    }
    std::memset(web->DataContentType, 0, sizeof web->DataContentType);
    std::memcpy(web->DataContentType, type.data(), std::min(type.size(), sizeof web->DataContentType - 1));
    ReplaceHandle(&web->DataReply, data);
    if (data) {
        StoreOk(1);
        web->ReplyIsData = 1;
    }
    HandOverWebPage(web, HandleOf("BLOB"), EndParameter(call, endAt));
}

// The URL text of 659 and 673: with "://" the path after the host goes out
// in ISO-8859-1; the star keeps the text as it stands. Empty: none.
std::string UrlText(CommandCall* call, bool* none) {
    std::string text = TextParameter(call, 1);
    *none = text.empty();
    if (*none || IsStarParameter(call, 2)) return text;
    const size_t scheme = text.find("://");
    if (scheme == std::string::npos) return text;
    const size_t slash = text.find('/', scheme + 3);
    if (slash == std::string::npos) {
        *none = true;
        return {};
    }
    Handle rest = HandleOf(text.substr(slash + 1));
    Handle iso = rest ? TranslateHandleToIso(rest) : 0;
    std::string path = iso ? std::string(reinterpret_cast<const char*>(TbxDeref(iso)), size_t(TbxGetHandleSize(iso))) : "";
    if (rest) TbxDisposeHandle(rest);
    if (iso) TbxDisposeHandle(iso);
    return text.substr(0, slash + 1) + path;
}

int16_t CollectPostedItem(Handle name, Handle value, bool, void* context) {
    auto* items = static_cast<std::pair<std::vector<std::string>, std::vector<std::string>>*>(context);
    auto text = [](Handle h) {
        return h ? std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : std::string();
    };
    items->first.push_back(text(name));
    items->second.push_back(text(value));
    return 0;
}

} // namespace

void StartWebService(CommandCall*) {
    StoreOk(0);
    if (StartWebServer(1)) StoreOk(1);
}

void StopWebService(CommandCall*) { StopWebServer(); }

void SendWebFile(CommandCall* call) {
    WebRequestState* web = Web();
    StoreOk(0);
    if (!web) return;
    StoreOk(1);
    uint8_t path[256];
    GetStringParameter(call, 1, path);
    web->ReplyIsData = 0;
    HandOverWebPage(web, path[0] ? HandleOf(TextOf(path)) : 0, EndParameter(call, 2));
}

void SendWebBlob(CommandCall* call) {
    TypedValue scratch{};
    Handle blob = GetBlobParameter(call, 1, &scratch);
    Handle copy = blob;
    if (blob && TbxHandToHand(&copy) != noErr) {
        LastError = -108;
        return;
    }
    uint8_t type[256];
    GetStringParameter(call, 2, type);
    SendDataReply(call, blob ? copy : 0, TextOf(type), 3);
}

void SendWebText(CommandCall* call) {
    const std::string text = TextParameter(call, 1);
    Handle data = text.empty() ? 0 : HandleOf(text);
    if (!text.empty() && !data) {
        LastError = -108;
        return;
    }
    SendDataReply(call, data, "text/html", 2);
}

void SendWebRedirect(CommandCall* call) {
    WebRequestState* web = Web();
    if (!web) return;
    bool none = false;
    std::string url = UrlText(call, &none);
    if (none) return;
    while (!url.empty() && url.back() == '\0') url.pop_back();
    ReplaceHandle(&web->RedirectLocation, HandleOf(url));
}

void OpenWebAddress(CommandCall* call) {
    if (Web()) return;
    bool none = false;
    const std::string url = UrlText(call, &none);
    if (none || url.size() > 255) return;
    uint8_t text[256];
    text[0] = uint8_t(url.size());
    std::memcpy(text + 1, url.data(), url.size());
    OpenUrlInBrowser(text);
}

void SetWebReplyHeader(CommandCall* call) {
    WebRequestState* web = Web();
    if (!SingleRequest(web)) return;
    std::string lines;
    bool valid = false;
    if (call->parameterCount >= 2) {
        const std::vector<std::string> names = TextArray(call, 1);
        const std::vector<std::string> values = TextArray(call, 2);
        valid = HeaderLinesFromArrays(names, values, &lines);
    } else {
        valid = HeaderLinesFromText(ValueOrVariableText(call, 1), &lines);
    }
    // A refused header keeps the one set before.
    if (!valid) return;
    ReplaceHandle(&web->CustomHeader, lines.empty() ? 0 : HandleOf(lines));
}

void GetWebRequestHeader(CommandCall* call) {
    WebRequestState* web = Web();
    const bool serving = SingleRequest(web) && web->RequestHeaderText;
    const std::string header =
        serving ? std::string(reinterpret_cast<const char*>(TbxDeref(web->RequestHeaderText)),
                              size_t(TbxGetHandleSize(web->RequestHeaderText)))
                : std::string();
    if (call->parameterCount < 2) {
        SetTextVariableParameterFromBytes(call, 1, reinterpret_cast<const uint8_t*>(header.data()),
                                          int32_t(header.size()));
        return;
    }
    std::vector<std::string> names, values;
    if (serving) {
        static const char* const kMethods[] = {"", "GET", "POST", "HEAD"};
        const int16_t method = web->RequestMethod >= 1 && web->RequestMethod <= 3 ? web->RequestMethod : 0;
        auto text = [](Handle h) {
            return h ? std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)))
                     : std::string();
        };
        names = {"X-METHOD", "X-URL", "X-VERSION"};
        values = {kMethods[method], text(web->DecodedUrl), text(web->HttpVersion)};
        // The lines after the request line, up to an empty one or one
        // without a colon.
        size_t at = header.find('\r');
        while (at != std::string::npos) {
            ++at;
            if (at < header.size() && header[at] == '\n') ++at;
            const size_t end = std::min(header.find('\r', at), header.size());
            const std::string line = header.substr(at, end - at);
            const size_t colon = line.find(':');
            if (line.empty() || colon == std::string::npos) break;
            size_t value = colon + 1;
            while (value < line.size() && static_cast<unsigned char>(line[value]) < 33) ++value;
            names.push_back(line.substr(0, colon));
            values.push_back(line.substr(value));
            at = end < header.size() ? end : std::string::npos;
        }
    }
    StoreTextArray(call, 1, names);
    StoreTextArray(call, 2, values);
}

void GetPostedFormItems(CommandCall* call) {
    std::pair<std::vector<std::string>, std::vector<std::string>> items;
    WebRequestState* web = Web();
    if (web && web->PostedBody) SplitPostedFormData(web->PostedBody, web->MultipartBoundary, CollectPostedItem, &items);
    StoreTextArray(call, 1, items.first);
    StoreTextArray(call, 2, items.second);
}

void QueryWebConnectionFlag(CommandCall* call) {
    WebRequestState* web = Web();
    // While the connection is still linked to its component, the component
    // answers for it now; otherwise what it said at request time.
    if (web && web->NetComponent > 0 && web->Connection)
        SetBooleanResult(call, IsSecureNetConnection(web->Connection, web->NetComponent));
    else SetBooleanResult(call, web ? web->ConnectionProperty != 0 : 0);
}

void IsWebContextProcess(CommandCall* call) {
    WebRequestState* web = Web();
    SetBooleanResult(call, web ? !SingleRequest(web) : 1);
}

void SetWebHomePage(CommandCall* call) {
    uint8_t page[256];
    GetStringParameter(call, 1, page);
    WebRequestState* web = Web();
    std::memcpy(web ? web->HomePage : GetWebServerSettings().homePage, page, size_t(page[0]) + 1);
}

void SetWebContextTimeout(CommandCall* call) {
    const int32_t seconds = GetLongParameter(call, 1);
    const int32_t ticks = seconds <= 0 || seconds > kWebTimeoutNever / 60 ? kWebTimeoutNever : seconds * 60;
    WebRequestState* web = Web();
    if (web) web->ContextTimeout = ticks;
    else GetWebServerSettings().contextTimeout = ticks;
}

void SetWebFolder(CommandCall* call) {
    WebRequestState* web = Web();
    if (SingleRequest(web)) return;
    const std::string path = TextParameter(call, 1);
    Handle h = HandleOf(path);
    if (!h) return;
    const int32_t error = ResolveUrlToFile(h);
    TbxDisposeHandle(h);
    // The resolver's code goes with the message: a method's error handler
    // tells a missing folder (-120) from a name no folder can have (-43).
    if (error) ReportError(104, int16_t(error));
}

void SetWebSelectionPaging(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    WebRequestState& web = p->webRequest;
    web.RowsPerPage = GetLongParameter(call, 1);
    int32_t value = 0;
    if (GetOptionalLongParameter(call, 2, &value)) web.MaxPageLinks = value;
    if (GetOptionalLongParameter(call, 3, &value)) {
        web.LinkPictureNumber = int16_t(value);
        web.LinkPictureFromEngine = value == 0 ? 1 : 0;
    }
}

void GetWebCacheStatistics(CommandCall* call) {
    int32_t entries = 0, percent = 0;
    GetPageCacheUsage(&entries, &percent);
    std::vector<std::string> names;
    std::vector<int32_t> hits;
    for (int32_t i = 1; i <= entries; ++i) {
        uint8_t name[256];
        int32_t count = 0;
        if (!GetPageCacheEntryInfo(i, name, &count)) break;
        names.push_back(TextOf(name));
        hits.push_back(count);
    }
    StoreTextArray(call, 1, names);
    TypedValue numbers{};
    if (ResizeNumberArrayParameter(call, 2, int32_t(hits.size()), &numbers)) return;
    for (size_t i = 0; i < hits.size(); ++i) SetNumberArrayElement(&numbers, int32_t(i + 1), hits[i]);
    StoreNumberArrayParameter(call, 2, &numbers);
    SetLongVariableParameter(call, 3, percent);
}
