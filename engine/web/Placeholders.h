// Services of the web server that later parts of it build. Each is deleted
// by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct GrowableBuffer;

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
