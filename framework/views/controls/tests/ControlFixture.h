// What the control tests share: a view that answers commands, key bindings
// and the tip question like a docking view, and a sample kind that draws a
// push button in the state its command gives and counts its redraws.
#pragma once

#include "framework/foundation/StringObject.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/View.h"
#include "framework/views/controls/CommandControls.h"

#include <utility>
#include <vector>

// Owns its commands and bindings (deleted before its subviews, so commands
// die before their controls); records the commands performed through it.
class CommandHost : public View {
public:
    explicit CommandHost(View* superview) : View(superview, nullptr) {}
    ~CommandHost() override {
        for (Command* command : commands) delete command;
        for (KeyBinding* binding : bindings) delete binding;
    }
    Command* Add(int32_t commandId, const char* title) {
        UnicodeString255 text(title);
        commands.push_back(new Command(commandId, &text, false));
        return commands.back();
    }
    Command* FindCommand(int32_t commandId) override {
        for (Command* command : commands)
            if (command->GetId() == commandId) return command;
        return nullptr;
    }
    KeyBinding* FindKeyBinding(int32_t commandId) override {
        for (KeyBinding* binding : bindings)
            if (binding->commandId == commandId) return binding;
        return nullptr;
    }
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override {
        if (code > 0) {
            performed.push_back({sender, code});
            return true;
        }
        if (code == -995) {
            ++tipQuestions;
            return allowTips;
        }
        return View::HandleMessage(sender, code, argument);
    }

    std::vector<Command*> commands;
    std::vector<KeyBinding*> bindings;
    std::vector<std::pair<Pane*, int32_t>> performed;
    int tipQuestions = 0;
    bool allowTips = true;
};

class SampleControl : public CommandControl {
public:
    SampleControl(View* superview, int32_t commandId, int32_t h = 0, int32_t v = 0)
        : CommandControl(superview, commandId) {
        MoveTo(h, v, false);
        SetSize(60, 20, false);
    }
    SampleControl(View* superview, ResourceFile* file, ResType type, int16_t descriptionId, int32_t commandId)
        : CommandControl(superview, 0) {
        description = BuildFromDescription(file, type, descriptionId, commandId, 60, 20);
    }
    void DrawControl(GraphicsPort* port, int32_t state) override {
        states.push_back(state);
        port->DrawStandardElement(9, state, 0, 0, width, height, title, 0);
    }
    void DrawNeutral(GraphicsPort* port) override {
        ++neutral;
        port->DrawStandardElement(9, 0, 0, 0, width, height, title, 0);
    }
    void RefreshRect(int32_t h, int32_t v, int32_t w, int32_t ht, bool drawNow) override {
        ++refreshes;
        if (drawNow) ++refreshesNow;
        CommandControl::RefreshRect(h, v, w, ht, drawNow);
    }

    ControlDescription description;
    std::vector<int32_t> states;
    int neutral = 0, refreshes = 0, refreshesNow = 0;
};
