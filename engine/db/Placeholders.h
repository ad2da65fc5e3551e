// Services of the database engine that the utility layer calls before the
// database engine exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// A block of the cache area used like a handle, or null. While there is no
// cache area the cache is always full: with fallback set the block is a
// toolbox handle (allocated with ReserveReleaseAllowed cleared for the call
// and restored after), without it the result is null and LastToolboxError
// -108. LastToolboxError is the TbxMemError of the fallback otherwise.
Handle CacheAllocate(int32_t size, uint8_t fallback);
// The data size of a cache block or of a toolbox handle; LastToolboxError := 0.
int32_t CacheBlockSize(Handle block);
// destination := a length-prefixed string of the n bytes (n cut to 255).
void BytesToPString(const uint8_t* bytes, int32_t length, uint8_t* destination);
// Copies the characters of a length-prefixed string, without its length byte.
void PStringToBytes(const uint8_t* string, uint8_t* destination);
// The structure option that confines the wildcard to the first and last
// character of a pattern (0 until a database sets it).
extern uint8_t WildcardEndsOnly;

// The field count of a 1-based table of the structure, -1 when the structure
// has no such table.
int16_t TableFieldCount(int16_t table);
// Describes the tables TableFieldCount answers for until a structure exists:
// fieldCounts[i] is the field count of table i + 1 (tests).
void SetPlaceholderTableFieldCounts(const int16_t* fieldCounts, int16_t tableCount);
