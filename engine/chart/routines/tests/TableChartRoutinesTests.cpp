// Chart routines that build charts from fields of records, bring them up to date and run the creation dialog. Sent through the component's entry.
#include "engine/chart/routines/tests/RoutineFixture.h"
