// An area's content: its objects with their ids, its print record and page,
// the hot links it publishes, and the operations that make, replace and
// free them.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/MacTypes.h"

// The content part of a new area's defaults: a print record (a default one
// when it has none) and the page centred on the origin from its page
// rectangle, an empty object list and scroll-position list.
void InitAreaContentObjects(ChartArea* area, const Rect* windowRect);
// Frees what the content owns: the undo record, the hot links (unregistered
// and announced once more, not deleted from the engine), the objects, the
// selection group's shell, the scroll positions, the print record and the
// default series fills.
void ClearAreaContent(ChartArea* area);
// Closes the area's document file and window and frees its content.
void CloseAreaContent(Handle area);

// Appends the object (error 26 past 32700 objects) and gives it, and each
// member of a group, a new id from the area's counter.
OSErr AddObjectToArea(ChartArea* area, Handle object);
OSErr AddObjectListToArea(ChartArea* area, Handle list);

// The handle of an area record (0 when it is in no list).
Handle AreaHandleOf(const ChartArea* area);

// Hot links: the objects flagged deleted leave every hot link (an undo
// copy of its list kept), which is announced again; undo puts the copies
// back; discarding the undo frees them and deletes from the engine the
// hot links left without objects.
void RemoveDeletedFromHotLinks(ChartArea* area);
void RestoreHotLinkLists(ChartArea* area, bool publish);
void DiscardHotLinkUndo(ChartArea* area);
// Announces a hot link's current data to the engine: the three values
// (-32000 when not given: the first two a table and field its data are
// stored in, the third the volume of the document file whose name is the
// text), the text (at most 80 characters; null for none), the (table,
// field) pairs its objects show and the references of the hot links its
// objects are linked to.
void UpdateHotLink(ChartArea* area, int16_t value1, int16_t value2, int16_t value3, const uint8_t* text, Handle node);
// The same for every hot link of the area: after its data went into a
// field (its table and field), and after the document was saved to a file
// (its folder reference and name; no table and field).
void UpdateAllHotLinks(ChartArea* area, int16_t value1, int16_t value2);
void UpdateAllHotLinksWithText(ChartArea* area, int16_t value3, const uint8_t* text);
// Publishes the objects (a copy of the list is kept) under the name as a
// "PICT" hot link of the area: the engine's code when it refuses.
OSErr PublishHotLink(ChartArea* area, const uint8_t* name, Handle objects);
// Error 5 when the area publishes no such hot link.
OSErr UnpublishHotLink(ChartArea* area, FourCharCode kind, const uint8_t* name);
// The hot link then covers its objects and the given ones, in the area's
// stacking order; error 5 when there is no such hot link.
OSErr AddObjectsToHotLink(ChartArea* area, Handle objects, FourCharCode kind, const uint8_t* name);
// After an event that changed objects: each hot link covering a changed
// object is announced once; the objects' changed flags are cleared.
void PropagateHotLinkChanges(ChartArea* area);

// Pictures and objects linked to hot links published elsewhere.
// The picture object's picture (its cached bitmap dropped, the old picture
// freed): a picture with an empty frame is freed and none kept; with the
// fit flag the object takes the picture's size, its top-left staying.
void SetPicture(ChartArea* area, Handle picture, Handle object);
// Tells the engine the area uses the hot link of every linked object
// (groups' members too).
void SubscribeLinkedObjects(ChartArea* area, Handle list);
// Takes each linked object's hot link data when its stamp moved: a "PICT"
// link gives a picture object its picture, a "TTR " link a chart its data
// from the text; a link the engine no longer knows (or of another kind) is
// removed. Whether anything changed.
bool RefreshLinkedObjects(ChartArea* area, Handle list);

// The area's content replaced by a new, empty document whose settings are
// the default area's (its own defaults for the default area itself); it
// counts as changed since it was last stored.
void NewAreaContent(ChartArea* area);
