// A loaded form of one page for the key, idle and event tests, the fuzz
// target and the typing benchmark: its window registered as the active
// front window of process 1, its first object the entry object.
#pragma once

#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/util/Runtime.h"
#include "framework/foundation/PluginInterface.h"
#include "engine/core/ProcessWindows.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

inline void RegisterActiveFormWindow(WindowPtr window) {
    TbxSelectWindow(window);
    if (WindowRegistryEntry* entry = RegisterWindow(window, 1, kDocumentLayer)) {
        entry->active = 1;
        entry->canActivate = 1;
    }
}

inline void InitEntryForm(FormState* form, WindowPtr window, Handle pages, Handle objects) {
    form->window = window;
    form->tableNumber = 1;
    form->formLoaded = 1;
    form->subformCount = 0;
    form->modificationAllowed = 1;
    form->pendingPage = -1;
    form->pendingSelectionStart = form->pendingSelectionEnd = -1;
    form->pageContainer = pages;
    form->pageObjects = objects;
    form->entryObject = objects;
    form->currentPage = 1;
    form->contentRect = window->portRect;
}

// An entered plug-in area that answers every request to leave it with a
// refusal, so that leaving the entry object with its checks fails; dropped
// again by DropRefusingArea.
inline void AnswerAreaRefusesLeave(Handle, bool) {
    if (CurrentFormEvent.eventCode == kAreaLeft) CurrentFormEvent.reply = kAreaRefusesLeave;
}
inline Handle EnterRefusingArea(FormState* form) {
    Handle area = NewActiveObjectRecord();
    FormObjectOf(area)->rect = Rect{150, 200, 180, 280};
    auto* active = FormObjectAs<ActiveObjectRecord>(area);
    active->kind = kPluginAreaKind;
    active->entry = 1;
    std::memcpy(active->variableName, "\5vArea", 6);
    form->entryObject = area;
    SetObjectFocus(area, true);
    FormObjectDrawTestHook = &AnswerAreaRefusesLeave;
    return area;
}
inline void DropRefusingArea(FormState* form, Handle area) {
    FormObjectDrawTestHook = nullptr;
    if (form->entryObject == area) form->entryObject = 0;
    DisposeFormObject(area);
}
