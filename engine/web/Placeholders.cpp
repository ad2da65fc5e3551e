#include "engine/web/Placeholders.h"

#include <cstring>

#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Processes.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/web/WebReplies.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

// Placeholder until the page cache exists: no pages are cached.
int32_t ClearPageCache() { return 0; }

// Placeholder until request dispatch exists: served as in contextless mode
// (the test, blank and statistics pages and static files; 404 otherwise).
void DispatchHttpRequest() {
    WebRequestState& web = CurrentProcessRecord()->webRequest;
    char url[1024] = {};
    if (web.DecodedUrl) {
        const int32_t n = TbxGetHandleSize(web.DecodedUrl);
        std::memcpy(url, TbxDeref(web.DecodedUrl), n < 1023 ? n : 1023);
    }
    if (char* query = std::strchr(url, '?')) *query = 0;
    if (std::strcmp(url, "/QZWEBTEST") == 0) SendTestPage();
    else if (std::strcmp(url, "/QZBLANK") == 0) SendBlankPage();
    else if (std::strcmp(url, "/QZSTATS") == 0 || std::strcmp(url, "/QZHTMLSTATS") == 0)
        SendServerStatistics(url[3] == 'H');
    else if (SendStaticFile(url) == fnfErr && !web.ReplySent && web.TransferStatus == 0)
        SendHttpStatusPage(45);
}

// Placeholder until server extensions exist: none are loaded.
void ReleaseIsapiExtensions() {}

// Placeholder until the tag processor exists: the text goes out unchanged.
void ProcessHtmlTags(GrowableBuffer* buffer, Handle text) {
    if (text) AppendToBuffer(buffer, TbxDeref(text), TbxGetHandleSize(text));
}

// Placeholder until request dispatch exists: a context is taken when free or
// already held by the running process, without waiting for another holder.
int32_t ClaimSessionProcess(int32_t context) {
    if (context == -2 || context == 0) return 0;
    ProcessRecord* record = GetProcessRecord(int16_t(context));
    if (!record) return -1;
    const int16_t self = GetCurrentProcessNumber();
    if (record->webRequest.ClaimedBy && record->webRequest.ClaimedBy != self) return -1;
    record->webRequest.ClaimedBy = self;
    return 1;
}

// Placeholder until request dispatch exists: see ClaimSessionProcess.
void ReleaseSessionProcess(int32_t context) {
    ProcessRecord* record = context > 0 ? GetProcessRecord(int16_t(context)) : nullptr;
    if (record && record->webRequest.ClaimedBy == GetCurrentProcessNumber()) record->webRequest.ClaimedBy = 0;
}

// Placeholder until forms are generated as HTML: no page is sent.
int32_t RequestFormPageFromContext(GrowableBuffer*) { return 0; }

// Placeholder until the menu bar page exists: no page is sent.
int32_t GenerateMenuBarHtml(int16_t) { return 0; }
// Placeholders until the HTML pages of forms exist: nothing is sent.
int32_t GenerateFormHtml(int16_t, int16_t, int16_t, Handle) { return 0; }
int32_t GenerateDisplaySelectionHtml(int16_t, int16_t, int16_t, Handle) { return 0; }

// Placeholder until web context processes exist: the context runs no more
// methods.
void EndWebContext(int16_t process) {
    if (ProcessRecord* record = GetProcessRecord(process)) record->abort = 1;
}

namespace {
int32_t gWebContextNumber = 0;
}
// Placeholder until web contexts exist: a counter from 1.
int32_t NextWebContextNumber() { return ++gWebContextNumber; }
