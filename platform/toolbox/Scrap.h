// The clipboard: data of several types, each a four-character code.
//
// What callers rely on: TbxInfoScrap answers a change count that every
// TbxZeroScrap and TbxPutScrap increases, so a caller can tell whether
// anyone (another program included) changed the clipboard since it looked.
#pragma once

#include "platform/toolbox/MacTypes.h"

enum : OSErr { noTypeErr = -102 };

// Empties the clipboard.
OSErr TbxZeroScrap();
// Puts length bytes of the type (replacing earlier data of the same type).
OSErr TbxPutScrap(int32_t length, FourCharCode type, const void* source);
// The length of the data of the type, or noTypeErr. With a destination
// handle the data is copied into it (resized to fit). *offset, when given,
// receives 0.
int32_t TbxGetScrap(Handle destination, FourCharCode type, int32_t* offset);
int16_t TbxInfoScrap();
