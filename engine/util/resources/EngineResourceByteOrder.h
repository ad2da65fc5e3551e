// Byte-order conversion of the engine's own resource types: the types of
// the engine's resource file and of the structure's settings that neither
// the toolbox nor the engine resource manager's tables know. Each maps to a
// numbered byte-swap description (engine/util/resources/ByteSwapDescriptions.h);
// the command syntax graphs ('SYNT') are converted by a walk of their own.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Converts a resource's data in place: direction non-zero from file order
// (most significant byte first) to host order, 0 from host order to file
// order. A described type is converted only when its description is loaded
// (else its data stays as it is), over the whole resource as one structure
// and never past its size; 'CUST' always with the from-file walk, whatever
// the direction. Answers 1 for the types of the table (and 'SYNT'), 0 for
// any other type, whose data is left untouched. Fits ResourceFlipProc
// (platform/toolbox/Resources.h).
uint8_t FlipEngineResourceByteOrder(int16_t direction, FourCharCode type, int32_t size, void* data);

// The swap description of a described type; 0 for 'SYNT' and for a type
// outside the table.
int16_t EngineResourceSwapDescription(FourCharCode type);
