// Items of string lists: the way the engine reads its messages, labels and
// format texts.
//
// A string list ('STR#', and 'THM#' for plug-in command names) is a signed
// 16-bit item count (stored most significant byte first; the toolbox converts
// it to host order when it loads the list), then the items one after the
// other, each a length byte and that many characters. Items are numbered
// from 1. A list whose items run past the end of its block is cut there: an
// item that does not lie wholly inside the block reads as empty.
//
// GetIndexedString keeps what it fetched last (gUtil.indexCache: list id,
// handle, the resource file current then, the number of the item returned
// minus 1 and its offset), and the offsets of the items of the lists it read
// lately, so that reading any item of a loaded list costs one step.
#pragma once

#include "platform/toolbox/MacTypes.h"

// destination (256 bytes) := item n of 'STR#' list; empty when the item
// does not exist. In double-byte mode items 1-3 of list 73 come from list
// -18000 and item 4 is a date mask built from the international settings.
void GetIndexedString(uint8_t* destination, int16_t list, int16_t n);
// Drops the item offsets kept of every list (the utility state is reset).
void ForgetIndexedStringOffsets();
// 'STR ' number for numbers up to 2048, else item number mod 256 of 'STR#'
// number / 256.
void GetStringByNumber(uint8_t* destination, int16_t number);
// The resource's name, at most 80 characters; empty when it does not exist.
void GetResourceNameText(uint8_t* destination, FourCharCode type, int16_t id);

constexpr int16_t kDateFormatList = 73;
constexpr int16_t kDoubleByteTextsList = -18000;

// Reading the items of a loaded list, shared with the plug-ins' command names.
namespace string_lists {
// The list's item count; 0 for a block too short to hold one.
int16_t ListCount(Handle list);
// Steps over `items` items from offset; -1 when the walk leaves the block.
int32_t StepOver(Handle list, int32_t offset, int32_t items);
// Copies the item at offset when it lies wholly inside the block.
void CopyItem(Handle list, int32_t offset, uint8_t* destination, int16_t size);
} // namespace string_lists
