#include "engine/forms/model/Placeholders.h"
#include "engine/forms/model/FormDrawing.h"

#include "engine/util/UtilState.h"
#include "engine/util/text/TextHelpers.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"

#include <cstring>


// Placeholder until the framework's drop targets exist: none holds entries.
int32_t CountDropTargetEntries(void*, int16_t, int16_t) { return 0; }

