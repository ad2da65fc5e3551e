// Services of the application shell that the utility layer reads before the
// shell's start-up exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>


// --- Picture conversions for plug-ins (service 254), before the clipboard's ---
// The picture as an enhanced metafile or a metafile of the subtype; null.
void* PictureToEnhMetafile(Handle picture, FourCharCode subtype);
void* PictureToMetafile(Handle picture, FourCharCode subtype);
