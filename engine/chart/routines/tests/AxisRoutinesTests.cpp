// Chart routines on a chart's axes, axis labels and titles, date scales, depth and 3D view. Sent through the component's entry.
#include "engine/chart/routines/tests/RoutineFixture.h"
