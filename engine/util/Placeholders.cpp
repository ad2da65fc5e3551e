#include "engine/util/Placeholders.h"

#include "engine/lang/Interpreter.h"
#include "engine/lang/Processes.h"

#include <cmath>

// Placeholder until the small runtime helpers exist: the tolerance test.
bool RealsNearlyEqual(const double* a, const double* b) { return std::fabs(*b - *a) <= ComparisonTolerance; }

// Placeholder until the small runtime helpers exist: the tolerance test.
bool RealLessBeyondTolerance(const double* a, const double* b) { return *b - *a > ComparisonTolerance; }

// Placeholder until the small runtime helpers exist: the tolerance test.
bool RealGreaterBeyondTolerance(const double* a, const double* b) { return *a - *b > ComparisonTolerance; }

// Placeholder until the window helpers exist: the slice check itself.
void YieldCallback() { SwitchIfSliceElapsed(); }
