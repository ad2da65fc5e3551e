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
// Takes a context for the running connection process: 1 taken, 0 for no
// context (-2 or 0), -1 when another process holds it.
int32_t ClaimSessionProcess(int32_t context);
// Gives a context back when the running process holds it.
void ReleaseSessionProcess(int32_t context);
// Asks a context process to send the page of the form it shows; the result
// of flushing the reply.
int32_t RequestFormPageFromContext(GrowableBuffer* replyBuffer);
// Builds and sends the page of a menu bar.
int32_t GenerateMenuBarHtml(int16_t menuBar);
// Sends the current form, or the current selection, as an HTML page.
int32_t GenerateFormHtml(int16_t mode, int16_t a, int16_t b, Handle argument);
int32_t GenerateDisplaySelectionHtml(int16_t mode, int16_t a, int16_t b, Handle argument);
// Ends a web context process after its reply.
void EndWebContext(int16_t process);
// The next number of the web number series (positive; pictures of forms
// loaded by web processes are numbered from it).
int32_t NextWebContextNumber();
