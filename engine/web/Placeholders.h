// Services of the web server that later parts of it build. Each is deleted
// by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct GrowableBuffer;

// The page cache, released when memory runs short; the bytes freed.
int32_t ClearPageCache();
// The page cache's entry count and the percentage of its limit in use.
void GetPageCacheUsage(int32_t* entries, int32_t* percent);
// Releases the loaded server extensions when the server ends.
void ReleaseIsapiExtensions();
// The tag processor: appends a page's text with its tags evaluated.
void ProcessHtmlTags(GrowableBuffer* buffer, Handle text);
// Asks a context process to send the page of the form it shows; the result
// of flushing the reply.
int32_t RequestFormPageFromContext(GrowableBuffer* replyBuffer);
// Sends the current form, or the current selection, as an HTML page.
int32_t GenerateFormHtml(int16_t mode, int16_t a, int16_t b, Handle argument);
int32_t GenerateDisplaySelectionHtml(int16_t mode, int16_t a, int16_t b, Handle argument);
// The next number of the web number series (positive; pictures of forms
// loaded by web processes are numbered from it).
int32_t NextWebContextNumber();
// The list areas of a list form set up for the web: the row record
// returned, the header record in *header (page containers; 0 when none),
// from the form's objects and its entry in the table's form list.
Handle SplitListFormAreas(Handle objects, Handle formList, int16_t formEntry, Handle* header);
// Orders the chain at *head by position: top to bottom, and left to right
// within objects whose tops lie within a pixel.
void SortFormObjectsByPosition(Handle* head);
// Serves a request for a CGI program (the method text, "GET" or "POST");
// 0 or the result that chooses a status page.
int32_t RunCgiPath(const char* method);
