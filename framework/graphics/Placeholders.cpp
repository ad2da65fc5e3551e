#include "framework/graphics/Placeholders.h"

// Placeholder until the graphics layer builds pictures from images: no picture (0).
intptr_t BuildPictFromImageCallback(intptr_t, void*) { return 0; }

// Placeholder until the picture services exist: nothing to start.
void InitPictureServices() {}

// Placeholder until the picture services exist: nothing to end.
void ShutdownPictureServices() {}
