// The component's private block: the objects (and, for a whole area, its
// settings and hot links) in the chart document's format, carried after a
// picture on the clipboard and in picture fields.
//
// Block layout: "CTDC", the version, the block's even total length, then
// the offset and length of the settings, object list and hot-link pieces
// (0 when absent), zeros up to byte 64, the pieces, and a zero byte when
// the total would be odd. All in the writer's byte order.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/MacTypes.h"

constexpr int32_t kScrapHeaderSize = 64;
constexpr OSErr kErrFieldPictureTooShort = 8;

// Piece writers appended at the end of a handle (cut back on an error); the
// bytes appended in *length.
OSErr AppendAreaSettings(ChartArea* area, int32_t* length, Handle handle);
OSErr AppendObjectListPiece(ChartArea* area, int32_t* length, Handle list, Handle handle);
OSErr AppendHotLinkList(ChartArea* area, int32_t* length, Handle handle);
// "CTDC" and version 9 into the caller's 64-byte header, appended; -50
// without a header or a handle.
OSErr AppendScrapHeader(ChartArea* area, uint8_t* header, Handle handle);

// Appends a private block of the list (and the area's settings, with its
// hot links when the list is the area's own) to the handle.
OSErr BuildPrivateScrap(ChartArea* area, bool withSettings, Handle list, Handle handle);
// The offset of the first block whose header holds (a version of 7 to 9,
// an even total within the handle, pieces inside it), in either byte
// order; -1 when none.
int32_t FindPrivateBlock(ChartArea* area, Handle handle);
// Reads the block at the offset: the settings and hot links into the
// target area (when given and present) and the object list.
OSErr ReadPrivateBlock(ChartArea* area, ChartArea* target, Handle* list, int32_t offset, Handle handle);
// Cuts a picture's private block out of the handle.
void StripPrivateBlock(ChartArea* area, Handle handle);
// A field picture value without its 6-byte trailer: error 8 when shorter
// than 17 bytes.
OSErr CopyFieldPictureData(ChartArea* area, Handle value, Handle* copy);

// Frees the component's own clipboard (the copied objects, the copied text
// and its field references) and takes the system clipboard's change count,
// so it never outlives a change made by another program.
void ClearClipboardState();
