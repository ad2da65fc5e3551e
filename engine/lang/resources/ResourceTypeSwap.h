// Byte-order conversion of engine resources by their type: the table of
// types and the layout walks behind it, used when a resource is loaded from,
// or written to, a file of the other byte order.
//
// direction (convert): non-zero converts data read in the other order to
// host order (from file), zero host-order data to the other order (to file).
// Counts and lengths that steer a walk are taken in host order. A layout
// that does not fit the data sets SwapOverflowFlag and stops the walk; what
// was converted stays converted.
#pragma once

#include "platform/toolbox/MacTypes.h"

// 1 when the type is known (converted, or known to need nothing), 0 when it
// is unknown (the data unchanged). With convert 0 nothing happens and 1 is
// returned.
uint8_t SwapResourceFromFile(uint8_t convert, FourCharCode type, int32_t size, void* data);
uint8_t SwapResourceToFile(uint8_t convert, FourCharCode type, int32_t size, void* data);

// The walks other code calls directly.
void SwapFormListResource(uint8_t direction, int32_t size, void* data);
// True when the token list was malformed (SwapOverflowFlag is then set).
bool SwapTypedItemList(uint8_t direction, int32_t size, void* data);
void SwapItemListResource(uint8_t direction, int32_t size, void* data);
// The users-and-groups record; scrambled data is unscrambled around the walk.
int16_t SwapUsersResource(uint8_t direction, int32_t size, void* data, uint8_t scrambled);
void SwapRecords238Resource(uint8_t direction, int32_t size, void* data);
