#include "framework/graphics/Placeholders.h"

// Placeholder until the graphics layer builds pictures from images: no picture (0).
intptr_t BuildPictFromImageCallback(intptr_t, void*) { return 0; }
