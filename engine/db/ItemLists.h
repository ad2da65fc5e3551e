// The item lists of older-format forms: the walk that finds every item
// referring to another resource by number, so that the structure tools can
// copy that resource with the form.
//
// An item list (host byte order): kind 13 at 0, the number of item sequences
// (16-bit) at 2, the sequences from 4. A sequence is items up to one of kind
// 0; each item's size follows from its kind. The list is valid only when the
// sequences end exactly at the end of the data.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Receives an item's resource number, its name (kind 9 its own, kind 1
// " ..."), the walk's context value and the caller's two values.
using CodeItemCallback = void (*)(int16_t resourceNumber, const uint8_t* itemName, int32_t context,
                                  int32_t callbackValue, void* userData);

// Walks every sequence of the list, reporting the items of kinds 1 and 9
// with a non-zero resource number. True when the list is valid and every
// item was understood; on false the callback may have seen earlier items.
// The name prefix is kept for the callers that name the form being copied.
bool WalkCodeItems(const uint8_t* namePrefix, Handle itemList, int32_t context, CodeItemCallback callback,
                   int32_t callbackValue, void* userData);
// Walks the sequence at *position (nested ones at depth + 1) and advances
// the position past it; false when an item is bad or leaves the data.
bool WalkCodeItem(const uint8_t* data, int32_t* position, int32_t size, int16_t depth, int32_t context,
                  CodeItemCallback callback, int32_t callbackValue, void* userData);
