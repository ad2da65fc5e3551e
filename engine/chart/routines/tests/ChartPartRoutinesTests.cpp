// Chart routines on a chart's legend, parts, value labels, tips, frame and series pictures. Sent through the component's entry.
#include "engine/chart/routines/tests/RoutineFixture.h"
