// A loaded form of one page for the key, idle and event tests, the fuzz
// target and the typing benchmark: its window registered as the active
// front window of process 1, its first object the entry object.
#pragma once

#include "engine/forms/runtime/FormState.h"
#include "engine/lang/ProcessWindows.h"
#include "platform/toolbox/Windows.h"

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
