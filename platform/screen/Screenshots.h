// Screenshots of a run, for looking at what a headless run showed: when the
// environment variable QZ_SCREENSHOT_DIR names a folder, each document
// window's pixels are written there as "NN-TITLE.png" (NN counting the
// files of the run from 01, TITLE the window's title with anything that
// cannot stand in a file name made "_") when the window is first fully
// drawn, and at quit for the windows still open; a window's picture is
// written again only when it differs from the one written of it last.
#pragma once

#include "platform/toolbox/Presentation.h"

#include <string>
#include <vector>

// Whether screenshots are asked for (QZ_SCREENSHOT_DIR is set and not empty).
bool ScreenshotsRequested();
// Called by the window layer when an update of the window ends: the first
// time nothing of it is left to draw, it counts as drawn and, when asked
// for, its pixels are saved.
void ScreenshotWindowDrawn(WindowPtr window);
// Whether the document window was fully drawn (since it was made, or since
// ScreenshotWindowAgain), whether or not screenshots are asked for.
bool ScreenshotTaken(WindowPtr window);
// The window shows something new (a form starts in it): its next full
// drawing is saved again.
void ScreenshotWindowAgain(WindowPtr window);
// Saves every visible document window whose picture is not saved yet (the
// run is ending).
void ScreenshotWindowsAtQuit();
// The window has a document frame but shows no document (a progress
// window): it is never saved.
void ExcludeFromScreenshots(WindowPtr window);
// The files written so far, in order.
const std::vector<std::string>& ScreenshotFiles();
// Forgets the windows and files (tests); the folder is read again.
void ResetScreenshots();
