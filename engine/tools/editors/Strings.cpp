/*
 * Compares string objects for other code; two missing strings are unequal.
 */
#include "engine/tools/editors/Strings.h"

#include "framework/foundation/StringObject.h"

bool StringsEqual(StringObject* a, StringObject* b) { return a && b && a->CompareString(b, 0) == 0; }
