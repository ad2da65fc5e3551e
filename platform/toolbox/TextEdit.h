// The text edit record: the text length, the handle of the characters, the
// destination and view rectangles, the selection, the line count and the
// line starts (nLines + 1 offsets, the last one the text length). Lines end
// after each return; the editing engine, with wrapping, comes later.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct TERec {
    int16_t teLength;
    Handle hText;
    Rect destRect;
    Rect viewRect;
    int16_t selStart;
    int16_t selEnd;
    int16_t nLines;
    int16_t lineStarts[1]; // nLines + 1 entries in the record's block
};
using TEHandle = Handle;

// A new empty record over the rectangles (null when memory runs out).
TEHandle TbxTENew(const Rect* destRect, const Rect* viewRect);
// Replaces the text by a copy of length characters (at most 32767) and
// selects its end; the memory error when the copy cannot be made (the
// record then keeps its text).
OSErr TbxTESetText(const void* text, int32_t length, TEHandle te);
// Selects start to end, both kept within the text.
void TbxTESetSelect(int32_t start, int32_t end, TEHandle te);
// The handle of the record's characters (the record's own).
Handle TbxTEGetText(TEHandle te);
// Frees the record and its text.
void TbxTEDispose(TEHandle te);
