// Text comparisons of the editors that other subsystems share.
#pragma once

class StringObject;

// True when the two string objects compare equal, case ignored (header
// names, method names); false when either is missing.
bool StringsEqual(StringObject* a, StringObject* b);
