// The engine's standard messages: an alert with one message, a confirmation
// with a message, a confirmation without one, the fatal-error window and the
// stop alert of the start-up.
//
// The first three are engine dialog forms ("attention", "daccord",
// "areyousur") whose message goes into the variable "mess0"; the other two
// are dialog resources (999, 301) made by NewScreenSizedDialog, which takes
// a larger variant of a dialog on a larger main window.
#pragma once

#include "platform/toolbox/Presentation.h"

#include <cstdint>

// Shows the message and returns when the alert ends; the process's abort
// flag does not end it. The window active before is active again after.
void ShowAlert(const uint8_t* message);
// Tests: the message of the last alert or confirmation shown (empty when
// none was; tests clear it with an empty message).
uint8_t* LastAlertMessage();
// The confirmations: true when the dialog ends accepted (its cancelled flag
// clear). A process asked to abort leaves them unanswered (false).
bool ShowConfirmAlert(const uint8_t* message);
bool AskAreYouSure();
// The fatal-error window (dialog 999), until item 1 or an abort; answers
// -9996 and leaves it in LastError and the last toolbox error.
int16_t ShowFatalErrorWindow();
// The start-up's stop alert (dialog 301, the message as its first
// substitution text), until item 1; the caller then shuts down.
void ShowStartupAlert(const uint8_t* message);
// Makes, places and shows a dialog of a 'DLOG' id: on a main window area of
// at least 800 x 600 the id + 6000 when it exists, else (an id below 5000 on
// at least 640 x 480) the id + 5000 when it exists; centred across the area,
// its top 20 pixels plus a third of the height left below that.
WindowPtr NewScreenSizedDialog(int16_t id, void* storage, WindowPtr behind);
// The 'DLOG' id NewScreenSizedDialog uses for an id on a main window area.
int16_t ScreenSizedDialogId(int16_t id, const Rect& area);
// Shows the runtime error dialog for the code of the running method at no
// position (outside code, for no method) and answers its result.
int16_t ReportErrorInCurrentMethod(int16_t code);
