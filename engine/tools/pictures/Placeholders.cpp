#include "engine/tools/pictures/Placeholders.h"

// Placeholder until the picture editor exists: the editor is cancelled.
bool StandalonePictureEditor(Handle, const uint8_t*, int32_t, Handle* edited) {
    *edited = 0;
    return false;
}
