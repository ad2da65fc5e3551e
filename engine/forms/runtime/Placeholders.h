// Services of other subsystems that the form runtime uses before they
// exist. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// --- Answers of the plug-in host, until it is built ---
// Tests steer the few answers through gFormHandlerAnswers.
struct FormHandlerAnswers {
    bool liveHierList = false;      // the entry object's list is alive
    bool externalWindow = false;    // the window is a plug-in's
};
extern FormHandlerAnswers gFormHandlerAnswers;
// Whether a window is a plug-in's external window (the answer a test set).
bool FindExternalWindow(void* window);
