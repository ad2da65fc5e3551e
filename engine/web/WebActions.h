// The keyword URLs of a web context and the names of variables and fields
// in URLs, image sources and posted items.
//
// The dispatcher reads a URL's first segment (its keyword) and calls one of
// the handlers here in the connection process. Most hand a request to the
// context process through its request channel and wait until it has taken
// it (PostRequestToContext); the others send a picture, a resource or a
// file, or end the context. Each handler takes the URL and the position
// where its next segment starts (advanced past what it reads) and answers 0
// when done (or when it already replied), -43 when a method is missing or
// not allowed, -109 when a picture URL lacks the segment after its keyword.
//
// Names: a variable is "QZVar." and its name (process variable) or "QZVar-"
// and its name (interprocess); readers accept any case of "QZvar" and take
// the scope from the separator. In a compiled structure a variable's name is
// five bytes, written "0x" and ten upper-case hexadecimal digits. A field is
// "QZField-" table "-" field.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct TypedValue;

// What a context is asked to do (RequestKind).
enum : int16_t {
    kMenuItemRequest = 1,
    kPostedFormRequest = 3,
    kDisplayRecordRequest = 6,
    kResyncRequest = 7,
    kMethodRequest = 8,
    kFileRequest = 9,
    kContextMethodRequest = 10,
    kTabRequest = 14,
    kRefreshRequest = 15,
};

// Hands a request to the running request's context: waits until the
// context waits for one, fills its request channel (setup may fill more of
// the context's state first) and, unless wait is false, waits until the
// context has handled it. 0, or -1 when the context ended, the running
// process was told to stop or the context did not become free within its
// time-out.
struct WebRequestState;
int32_t PostRequestToContext(int16_t kind, int16_t method, int32_t row, void (*setup)(WebRequestState&, void*),
                             void* data, bool wait = true);

int16_t SetDisplaySelectionPage(Handle url, int32_t* position);
int16_t RunMethodFromUrl(Handle url, int32_t* position);
int16_t PostFileUrlToContext(Handle url, int32_t* position);
int16_t HandleMapClickUrl(Handle url, int32_t* position, int32_t clickH, int32_t clickV);
int16_t RunMenuItemFromUrl(Handle url, int32_t* position);
int16_t SendResourceUrl(Handle url, int32_t* position);
int16_t ReadLayoutUrlNumbers(Handle url, int32_t* position);
int16_t PostDisplayRecordToContext(Handle url, int32_t* position);
int16_t PostTabToContext(Handle url, int32_t* position);
int16_t PostRefreshToContext(Handle url, int32_t* position);
int16_t EndContextFromUrl(Handle url, int32_t* position);
int16_t PostResyncToContext(Handle url, int32_t* position);
// A request of a context handed over whole (a POST): "QZdataentry" posts
// the form, "qzmethod/M" runs M in the context when the user may.
int16_t ForwardRequestToContext(Handle url);
// Gives a plug-in area back what it answered to a page event (event 130),
// so it can free it; the form's own event record is left as it was.
struct AreaEventRecord;
void ReturnAreaAnswer(Handle object, const AreaEventRecord& answer);

// The active object of the context's form bound to the variable the next
// segment names ("QZvar.x", "QZvar-x"), or 0; the variable's value (a copy
// the caller disposes) in *value when given (undefined when unresolved).
Handle ResolveQZVarUrl(Handle url, int32_t* position, TypedValue* value);
// The variable a segment names: its name (length-prefixed, at most 31, or
// the five bytes of a compiled name) and scope; false when it names none.
bool ReadQZVarSegment(const uint8_t* segment, uint8_t* name, bool* interprocess);

// "QZField-" table "-" field (length-prefixed).
void FormatFieldItemName(int16_t table, int16_t field, uint8_t* out);
// A variable's name for URLs and item names: with bare, the name alone (a
// compiled name in its "0x" form), else behind "QZVar-" (interprocess) or
// "QZVar." (process). out holds 256 bytes.
void FormatVariableReferenceForUrl(const uint8_t* name, bool interprocess, uint8_t* out, bool bare);
