// The dialogs a person answers, when one sits at the screen: the platform's
// common dialogs (open and save, folder, colour, page set-up and print), the
// engine's plain alerts and its choices from a list, drawn as modal windows
// on the software screen and worked with the mouse and the keyboard.
//
// They are a dialog responder (DialogResponder.h): the desktop installs it
// in place of the console's, so the common dialogs drive the same session a
// scripted responder drives, and their callers' hooks see the same
// messages. Headless, whatever responder the program or a test set answers.
//
// Each dialog is a window in front of all, run in a loop of its own on the
// engine's thread (as the system's common dialogs run theirs), taking the
// mouse and keys from the event queue:
// - Return opens what a list has selected (a folder, or the file chosen),
//   else presses the default button, as Enter always does; Escape cancels; Tab moves between the fields and
//   the list; in a list the arrows move the selection, typed letters select
//   the first entry that begins with them, Backspace goes up a folder, and a
//   double click opens.
// - The file dialog lists the folder's entries with their kinds (folders
//   first), offers the folders above in a pop-up and the file types in
//   another, and takes a name (or a path) in its name field; a save over an
//   existing file asks first.
// - The colour dialog offers a grid of swatches and the red, green and blue
//   fields; the print dialogs the printer, the pages and the copies, and the
//   orientation, paper, scale and margins.
// With a clock run by hand (tests), a dialog whose events have all been
// taken ends as cancelled: nothing else could come.
#pragma once

#include "platform/toolbox/Presentation.h"
#include "platform/win32/DialogResponder.h"

// The responder that draws the dialogs for a person.
win32::DialogResponder* PersonDialogResponder();
// Tests: called with each dialog's window once it is drawn and about to
// wait for the person (null: none).
void SetPersonDialogObserver(void (*observer)(WindowPtr dialog));
