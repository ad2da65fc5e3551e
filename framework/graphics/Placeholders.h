// Services of the graphics layer that other code calls before it exists.
// Each is deleted by the issue that builds it.
#pragma once

#include "framework/foundation/RootObject.h"
#include "platform/toolbox/Presentation.h"

class Command;

// The toolbox library's way to have a picture built around image data it
// delivers: the operation and its data; the picture handle, 0 for none.
intptr_t BuildPictFromImageCallback(intptr_t operation, void* data);

// A menu that shows an item for a command. Placeholder until menus are
// built: the two things a command asks of the menus that show it.
class Menu : public RootObject {
public:
    // The command's state or title changed: its items are shown again.
    virtual void CommandChanged(Command* command);
    // The command is being destroyed: the menu drops every reference to it.
    virtual void ForgetCommand(Command* command);
};

// A menu bar. Placeholder until menu bars are built: the update a command
// asks for.
class MenuBar : public RootObject {
public:
    // The top-level item of the command shows its title and enabled state.
    virtual void UpdateFromCommand(Command* command);
};
