#include "framework/graphics/Placeholders.h"

// Placeholder until the graphics layer builds pictures from images: no picture (0).
intptr_t BuildPictFromImageCallback(intptr_t, void*) { return 0; }

// Placeholder until menus are built: no items to show again.
void Menu::CommandChanged(Command*) {}

// Placeholder until menus are built: no item keeps a command.
void Menu::ForgetCommand(Command*) {}

// Placeholder until menu bars are built: no top-level items to update.
void MenuBar::UpdateFromCommand(Command*) {}
