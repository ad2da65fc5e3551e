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

// Placeholder until server extensions exist: none are loaded.
void ReleaseIsapiExtensions() {}

// Placeholder until the tag processor exists: the text goes out unchanged.
void ProcessHtmlTags(GrowableBuffer* buffer, Handle text) {
    if (text) AppendToBuffer(buffer, TbxDeref(text), TbxGetHandleSize(text));
}

// Placeholder until forms are generated as HTML: no page is sent.
int32_t RequestFormPageFromContext(GrowableBuffer*) { return 0; }

// Placeholders until the HTML pages of forms exist: nothing is sent.
int32_t GenerateFormHtml(int16_t, int16_t, int16_t, Handle) { return 0; }
int32_t GenerateDisplaySelectionHtml(int16_t, int16_t, int16_t, Handle) { return 0; }

namespace {
int32_t gWebContextNumber = 0;
}
// Placeholder until web contexts exist: a counter from 1.
int32_t NextWebContextNumber() { return ++gWebContextNumber; }

// Placeholder until CGI programs run: none is found.
int32_t RunCgiPath(const char*) { return -43; }
