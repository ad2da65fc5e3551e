// The parts every page a context generates shares: the HEAD section, the
// start of the BODY with its refresh timer and second-window script, the
// context ids that links carry, the IMG tags of pictures of variables and
// fields, values as page text; the menu bar page; and the replies that send
// pictures.
//
// Links that carry the context append "/%23%23" and the context ids
// (ContextNumber "." PageCounter of the running request) to their URL; with
// RelativeLinks they carry nothing, the page's BASE HREF naming the context.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct GrowableBuffer;
struct TypedValue;

// "<HEAD>" with the BASE HREF of a context page and the second-window
// script; the caller closes the HEAD.
void WriteHtmlHead(GrowableBuffer* page);
// "<BODY" with its background picture URL and colour (length-prefixed, null
// for none), the load script of a second window and of a refresh timer of
// refreshTicks (0: none), and the refresh script.
void WritePageBodyStart(GrowableBuffer* page, const uint8_t* backgroundUrl, const uint8_t* backgroundColor,
                        int32_t refreshTicks = 0);
// ContextNumber "." PageCounter of the running request (length-prefixed).
void FormatWebContextIds(uint8_t* out);
// Builds and sends the page of menu bar n for the running request's
// context; status page 49 (and the context ends) when the bar cannot be
// loaded. The send status.
int32_t GenerateMenuBarHtml(int16_t menuBar);

// IMG tags, each a new handle (0 when memory ran out). A variable's picture
// (chart: a chart area's, numbered by the chart); a field's picture by
// table, field and record number; a field's picture in the context.
Handle WriteVariablePictureTag(const uint8_t* variable, bool interprocess, bool chart);
Handle WriteImgFieldTag(int16_t table, int16_t field, int32_t record);
Handle WriteFieldPictureTag(int16_t table, int16_t field, int32_t record);

// A value as page text (a new handle; an empty text for types without
// one), with a display format (length-prefixed, null none).
Handle FormatValueForHtml(const TypedValue* value, const uint8_t* format);
// A field of a record buffer as page text, and the field's type; with
// datesOnly the display format is used for date fields only.
Handle FormatFieldValueForHtml(Handle definition, Handle record, int16_t field, const uint8_t* format,
                               bool datesOnly, uint8_t* type);
// Array values the pages show element by element (types 14 to 18 and 21),
// the current element as text, and an array's current element and size.
bool IsWebArrayValueType(uint8_t type);
Handle FormatArrayElementForHtml(const TypedValue* value, const uint8_t* format);
void GetArrayElementIndex(const TypedValue* value, int32_t* current, int32_t* size);

// Picture formats of SendPictureAsGif.
constexpr FourCharCode kGifPictureFormat = 0x47494620;  // 'GIF '
constexpr FourCharCode kJpegPictureFormat = 0x4A504547; // 'JPEG'
constexpr FourCharCode kPictPictureFormat = 0x50494354; // 'PICT'
// Sends a picture: GIF and JPEG data as they are; a PICT as the JPEG it
// holds, else converted to GIF. With expires, the reply may be kept a day.
// The send status.
int32_t SendPictureAsGif(Handle picture, bool expires, FourCharCode format);
// Serves "/QZImgField/table.field.record-n": the picture field of that
// record, for a user of the table's read group; -43 when nothing was sent.
int32_t SendPictureFieldImage(Handle url);
