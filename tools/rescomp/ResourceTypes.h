// The resource types the compiler knows, and the text form each is written in.
//
// A source may only use a known type (a misspelt type is an error, not a new
// resource), or a type it declares with a `type` line. Every issue that adds
// resources of a new type adds the type here.
#pragma once

#include "platform/toolbox/MacTypes.h"

// How a resource's data is given in the text form.
enum class ResourceForm : uint8_t {
    Fields,     // numbers of explicit widths, strings, raw hex (every type may use it)
    StringList, // 'STR#': one `string` line per item; the count is written by the compiler
    String,     // 'STR ': dumped as one `pstr` line
    Text,       // 'TEXT' and other texts: dumped as `chars` lines, one per line of text
};

// True when the type is known; form receives its text form.
bool LookUpResourceType(ResType type, ResourceForm& form);
