// Everything the web server sends: the reply buffer and its sending in
// pieces, the status line and header lines of each kind of reply, the status
// pages, static files with their types, and the small built-in pages.
//
// All replies are HTTP/1.0; every header line ends with CR LF and the header
// with an empty line. The functions act on the running process's request
// (its WebRequestState): its connection, its reply buffer and its
// TransferStatus, which once non-zero stops all further sending.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct GrowableBuffer;

constexpr int32_t kWebPieceSize = 8192;

// "Server: QZ_Kestrel_D/6.74" (bare: the token alone), as a PString.
void BuildServerHeader(uint8_t* out, bool bare);
// The content type line of generated HTML (with the character set's name).
void AppendContentTypeHtml(GrowableBuffer* buffer);
// The type of a file by its suffix (without regard to case), and its kind
// flags (16 HTML page, 32 image, 64 XML family, 128 page a context sends,
// 256 program, 512 extension, 1024 script, 2048 refused script); a suffix
// in no row gives kind 0 and an empty type.
int32_t FindMimeTypeForPath(const char* path, const char** type);

// Writes bytes on the connection in one call; the status (also kept in
// TransferStatus). Nothing is written while the server stops.
int32_t WriteConnectionData(const void* data, int32_t length);
// Writes in pieces of 8192 bytes, letting other processes run between them.
int32_t SendWebData(const void* data, int32_t length);
// Sends the reply buffer (translated to ISO-8859-1) and empties it.
int32_t FlushWebReply();
// The same, translating the buffer where it lies and sending it from there:
// only for a reply nothing else can write into while it is sent (no context
// still holds the buffer as the page it writes).
int32_t FlushWebReplyInPlace();

// The status page of an 'Html' resource id (45 not found, 56 unavailable...).
int32_t SendHttpStatusPage(int16_t id);
// The 503 reply written straight on a connection no process could take.
void SendServiceUnavailable(int32_t connection, int16_t component);
int32_t SendBadRequest();
// The refusal of a request whose Content-Length passes the body limit.
int32_t SendPayloadTooLarge();
// The refusal of a request that did not come whole within the read time.
int32_t SendRequestTimeout();
// The refusal of a request whose method the server does not serve.
int32_t SendNotImplemented();
int32_t SendHeadReply();
int32_t SendNoContent();
// A 302 to the location; control bytes in it are percent-encoded.
int32_t SendRedirect(const uint8_t* location, int32_t length);
// A file of the web folder named by a URL path; -43 when it is missing,
// outside the folder, or one of the engine's own files.
int32_t SendStaticFile(const char* urlPath);
// The file named by the rest of a URL after its first segment (before any
// "?"): "/QZBin/a/b.gif" sends "/a/b.gif"; -43 as SendStaticFile, and when
// there is no rest.
int32_t SendStaticFileFromUrl(Handle url);
// The application's header lines (contextless replies): cut at CR and LF,
// each line kept unless it names the status line, Server, Content-Length or
// Date.
void AppendCustomHeaderLines(GrowableBuffer* buffer, Handle custom);
// The header of a page built whole in memory: 200, the dates, no caching,
// the length (none when negative) and the HTML type.
void WriteGeneratedPageHeader(GrowableBuffer* buffer, int32_t bodyLength);
// Sends a text the application gave as the reply: "text/html", "text/xml"
// and "text/xsl" through the tag processor, any other type unchanged.
int32_t SendTextReply(Handle text, const char* mimeType);
// Sends a page of the web folder: an HTML or XML page through the tag
// processor, anything else as a static file; -43 when it is missing.
int32_t SendPageFile(const char* urlPath);
// Finishes a contextless request that its method left without a reply: its
// redirection, else its data or its page; -43 when it named none.
int32_t SendMethodResult();
// Finishes a request served in a context that its handler left without a
// reply: the context's redirection, its data or page, its form (or "204 No
// Content" when no page was asked for), else its home or menu bar page.
// Without a context process: -2 or -3 for the two failed creations (the
// result of starting the context), else 0; -1 when the context cannot be
// claimed.
int32_t SendActionReply(int32_t creationResult);
int32_t SendTestPage();
int32_t SendBlankPage();
int32_t SendServerStatistics(bool htmlOnly);

// The web log (when 'wlog' is set): one Common Log Format line per request,
// written out in blocks.
void OpenWebLog(const char* folder);
void WriteWebLogLine(uint32_t client, const uint8_t* user, const uint8_t* requestLine, int32_t status,
                     int32_t length);
void FlushWebLog(bool force);
void CloseWebLog();
// The status and body length of a reply's first bytes ("HTTP/1.0 200 OK",
// "Content-Length:"); 0 when absent.
void ReadReplyStatus(const uint8_t* reply, int32_t length, int32_t* status, int32_t* bodyLength);
