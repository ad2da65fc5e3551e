// The looks' face: the base look and the three concrete looks the graphics
// start-up makes.
#pragma once

#include "framework/views/looks/Appearance.h"
#include "framework/views/looks/MacAppearance.h"
#include "framework/views/looks/PaletteAppearance.h"
#include "framework/views/looks/WindowsAppearance.h"
