// Services of the web server that later parts of it build. Each is deleted
// by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct GrowableBuffer;

// The page cache, released when memory runs short; the bytes freed.
int32_t ClearPageCache();
// Serves a parsed request of a connection process (its WebRequestState).
void DispatchHttpRequest();
// Releases the loaded server extensions when the server ends.
void ReleaseIsapiExtensions();
// The tag processor: appends a page's text with its tags evaluated.
void ProcessHtmlTags(GrowableBuffer* buffer, Handle text);
// The next number of the web number series (positive; pictures of forms
// loaded by web processes are numbered from it).
int32_t NextWebContextNumber();
