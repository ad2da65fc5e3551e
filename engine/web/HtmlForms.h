// Forms as HTML: the data-entry page of an input form or engine dialog and
// the "Display Selection" page of a list form, generated in the context
// process from the form's objects into the reply buffer of the connection
// that asked for them.
//
// Three layouts: HTML 3.2 as a flow of objects separated by line breaks,
// HTML 3.2 as a table of 5-pixel cells, and HTML 4.0 with each object at
// its absolute position. The names of posted items are those the form
// runtime's binder reads back: "QZField-table-field" for fields and
// "QZVar." / "QZVar-" with the name for variables. Every value written into
// an attribute or element is HTML-encoded.
#pragma once

#include <cstdint>

#include "platform/toolbox/MacTypes.h"

struct GrowableBuffer;

// HtmlLevel: 0 automatic, 1 HTML 3.2 flow, 2 HTML 3.2 grid, 3 HTML 4.0.
enum : int32_t { kHtmlAutomatic = 0, kHtmlFlow = 1, kHtmlGrid = 2, kHtmlAbsolute = 3 };

// The running process's form as HTML: a full page (its reply header
// included) or only the objects with their FORM element, into `out` (the
// reply buffer of the requesting connection when null). A null object list
// means the objects of the form's current page. 0, or -9700 when the
// process shows no form.
int16_t GenerateFormHtml(int16_t fullPage, int16_t unused, Handle objects, GrowableBuffer* out);
// The running process's list form as the Display Selection page; null
// records mean the list areas of the form. The HTML level in force.
int32_t GenerateDisplaySelectionHtml(int16_t fullPage, Handle rowRecord, Handle headerRecord, GrowableBuffer* out);
// From a connection process: asks the context process for the page of the
// form it shows (request 16) or of its list (17), written into the reply
// buffer, and sends it; the result of sending, 0 when the context ended.
int32_t RequestFormPageFromContext(GrowableBuffer* replyBuffer);
int32_t RequestListPageFromContext(GrowableBuffer* replyBuffer);

// The list areas of a list form set up for the web: the row record
// returned (page 0 the header-area objects outside header containers, page
// 1 the break-and-footer objects, pages 2 and up one row container each),
// the header record in *header (pages 2 and up one header container each),
// from the form's objects and its entry in the table's form list.
Handle SplitListFormAreas(Handle objects, Handle formList, int16_t formEntry, Handle* header);
// Orders the chain at *head by position: top to bottom, and left to right
// within objects whose tops lie within a pixel.
void SortFormObjectsByPosition(Handle* head);
// The next number of the web number series: positive, never 0, seeded
// from the platform's secure random source.
int32_t NextWebContextNumber();

// The plain picture of every object of the chart area the reference names
// (a new handle the caller disposes, or 0), asked of the chart component in
// the running process.
Handle ChartAreaPicture(int32_t areaReference);
// The picture number of a chart area's URL: the chart is asked for its
// picture once (so it is drawn with the context's data), which is thrown
// away, and a new number of the web series is returned.
int32_t ChartPictureUrlNumber(int32_t areaReference);

// For tests: whether an object appears in the HTML at the level, in a
// list form or not, with or without contexts.
bool IsFormObjectRenderedInHtml(Handle object, int32_t level, bool listForm, bool contextless);
