// Services of the form runtime that the language runtime uses before the
// form runtime exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The current form window context and the current form's horizontal and
// vertical scroll offsets, which a language process carries.
extern void* CurrentFormContext;
extern int16_t FormScroll[2];
