// Services of the application shell that the utility layer reads before the
// shell's start-up exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>


// The user's setting that code is shown plain, without the styles of its
// token classes.
extern uint8_t PlainCodeDisplay;
// --- Language processes ---
struct ToolboxEvent;
// The process that drains the notification queue (0: any).
extern int16_t NotificationOwnerProcess;

// --- Document dialogs and the file-extension table ---
// One entry of the table (40 bytes): the file type, its three-letter
// extension and a zero-terminated description; the table ends with the type
// 0 and the bytes "???" 0.
struct ExtensionEntry {
    uint32_t type;
    char extension[3];
    char description[33];
};
static_assert(sizeof(ExtensionEntry) == 40);
// The table, made (empty) on first use; freed at the program's end.
Handle GetExtensionTable();
void DisposeExtensionTable();
// Adds an entry unless the type is there already.
void AddExtensionForFileType(uint32_t type, const char* extension, const char* description);
// What a document dialog answers: whether a file was chosen or named, the
// extension of its type, and its file location.
struct DocumentReply {
    uint8_t good;
    uint32_t extension;
    FSSpec location;
};
// The open dialog for a type code ("////" and "$$$$" any data file, "dax5"
// segments, 0 any file): a given name runs no dialog, being the file of that
// name in the structure's folder (with the type's extension added when no
// such file exists). Answers 1 when the dialog's New button was used. With
// no one to answer, the dialog is cancelled (name emptied, reply not good).
int16_t OpenDocumentDialog(uint8_t* name, uint32_t typeCode, uint8_t setDocument, DocumentReply* reply,
                           const uint8_t* prompt);
// The save dialog: a given name without forced asking runs no dialog (the
// name in the structure's folder, the type's extension added when it has
// none); otherwise the framework's save dialog, starting at the given name.
// With no one to answer (no responder, or the console's), a data file
// (dataFileVariant) is named as proposed, as if the dialog were accepted.
int16_t SaveDocumentDialog(uint8_t* name, const uint8_t* prompt, uint8_t askAlways, uint32_t type,
                           uint8_t setDocument, DocumentReply* reply, uint8_t dataFileVariant);

// Built when a database opens, after its structure is loaded.
void StructureHelpTips();
void BuildHelpMenu();
// The help-tips object of the engine's resource file, made at start-up (false
// when it could not be allocated) and deleted at the end.
bool CreateHelpTips(int16_t resourceFile);
void DeleteHelpTips();


// Takes the plug-ins menu (444) out of the menu bar and disposes of it,
// when it exists, before another database opens.
void RemovePluginsMenu();

// --- Help tips of form objects, before help tips exist ---
// The 'STR#' list and index of a help tip's text (0 and 0 for none).
void LookUpHelpTipEntry(int16_t number, int16_t* list, int16_t* index);
// The request dialog: the message, the default text and button titles
// (length-prefixed; null: the standard ones); the entered text goes to
// entry (256 bytes). True when the user accepted.
bool RunRequestDialog(const uint8_t* message, const uint8_t* defaultText, uint8_t* entry, const uint8_t* buttons);
