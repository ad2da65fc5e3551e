// The links of an area's objects to database fields: texts holding field
// references (a table's field, or an expression) and pictures taking a
// picture field's value; which fields an area shows, and bringing the
// objects up to date with the current record.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/MacTypes.h"

// Whether a text of the list (groups' members too) has field references or
// a picture a field link.
bool HasFieldLinks(ChartArea* area, Handle list);
// The (table, field) pairs the area's objects show, as a handle of int16
// pairs (a reference without a table adds (-3, 0) and (-2, 0)); 0 when
// none.
Handle CollectFieldLinks(ChartArea* area, Handle list);
// Tells the engine which fields the area's objects show, so that it asks
// the area to refresh when one of them changes (none: the area shows no
// field).
void PublishFieldLinks(ChartArea* area);
// Every reference's text made again from the current record (or, with the
// field display off, the reference itself) and every linked picture given
// its field's picture; whether anything changed.
bool RefreshFieldValues(ChartArea* area, bool redraw, Handle list);
// The display text of one reference entry (a handle of its characters).
Handle FieldReferenceDisplayText(ChartArea* area, Handle entry);
// The references replaced by their texts and the picture and object links
// removed: the objects no longer change.
void FreezeFieldLinks(ChartArea* area, Handle list);
// A new format for references: those within the selected characters of the
// text being edited, else every reference of the list's texts (groups'
// members too). The kind (0 a number or text format, 1 a date format, 2 a
// time format) and its code are kept with the format text; the references
// are then shown anew.
void SetFieldReferenceFormat(ChartArea* area, uint8_t kind, uint8_t code, const uint8_t* format, Handle list);
// The two bytes kept with a reference entry: its format's kind and code.
constexpr int32_t kRefFormatKind = 12;
constexpr int32_t kRefFormatCode = 13;
