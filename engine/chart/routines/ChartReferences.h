// How chart routines name the objects of an area: -1 the first object of
// its list, 0 the first selected one, n > 0 the object whose id is n.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/MacTypes.h"

enum : OSErr {
    kErrReferenceBelowFirst = 11,
    kErrNoObjectWithId = 12,
    kErrWrongObjectKind = 13,
    kErrNothingSelected = 15,
    kErrAreaHasNoObjects = 16,
};

// One object of the kind (0 for any) at the top level of the area's list.
OSErr ResolveObjectReference(ChartArea* area, uint8_t kind, int32_t reference, Handle* object);
// The objects a reference names: the area's list (-1) or the selection's
// members (0), which stay the area's; or a new one-object list the caller
// disposes (*made set), the id searched inside groups when asked.
OSErr ResolveObjectListReference(ChartArea* area, bool searchGroups, int32_t reference, Handle* list, bool* made);
