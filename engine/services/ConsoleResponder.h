// The program's own answers to its dialogs when it runs with no window
// system: alerts and confirmations become lines on the error stream.
//
// Each alert is one line "qzengine: TEXT" and takes its default button; a
// confirmation prints its question and answers Cancel, as does every other
// dialog. While the database opens the texts are held back: a failed open
// reports the last of them in its own message, a successful one prints them.
#pragma once

#include <ostream>
#include <string>

// Installs the console responder writing to err (null uninstalls it; the
// open's last held text and file-dialog mark stay readable).
void InstallConsoleResponder(std::ostream* err);
// Holds the alert texts from now on.
void HoldConsoleAlerts();
// Ends the holding: the held texts are printed when print is set, else
// dropped. The last held text stays readable.
void ReleaseConsoleAlerts(bool print);
// The last alert text held during the open (empty when none).
std::string LastHeldConsoleAlert();
// Whether a file dialog was asked during the open (the data file could not
// be found or opened, and no one chose one).
bool ConsoleAskedForFile();
// The document dialogs say that a file dialog was asked for.
void NoteConsoleFileDialog();
// "--create-data": the open dialog asking for the data file is answered
// with New (the data file is made beside the structure, on the proposed
// name). Off, the dialog is cancelled.
void SetConsoleCreatesData(bool create);
// Whether the console responder is installed and answers New.
bool ConsoleAnswersNewDataFile();
// A line of the program's own on the error stream ("qzengine: TEXT"), when
// the console responder is installed.
void SayOnConsole(const std::string& text);
// Whether an error dialog (a runtime or database error) was answered since
// the responder was installed: the run then ends with status 1.
bool ConsoleReportedError();
