// The procedure of a framework-hosted area: an active object of kind 11 in
// an engine dialog whose content is a framework pane. The framework hands
// the procedure's address to the engine through selector 221; the engine
// calls it with every event of the area.
#pragma once

#include <cstdint>

struct AreaEventRecord;
struct Rect;

// The arguments: the place where the engine keeps the pane hosted on the
// area (in the object, out of reach of methods), the area's name
// (length-prefixed), the value selector 221 gave the area, the current event
// record (its code is the area's event, answered in place) and the area's
// rectangle.
using HostedAreaProc = int32_t (*)(void** areaData, const uint8_t* name, intptr_t value, AreaEventRecord* event,
                                   const Rect* area);
// Selector 221's procedure slot holds either the number of one of the
// engine's own area procedures or the address of a HostedAreaProc; an address
// is never this low.
constexpr intptr_t kLowestHostedAreaProcAddress = 0x10000;
