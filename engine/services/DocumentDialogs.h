// Documents by file type: the file-extension table and the two document
// dialogs.
//
// Documents are typed by four-character file types while files on disk are
// named by extensions. The extension table maps a type to a three-letter
// extension and a description. It is built from the 'ExtW' resources of every
// open resource file (the engine's, the structure's, the plug-ins'), handed
// to the toolbox layer so its file calls see the same mapping, and read by
// the document dialogs, which choose a file to open or a name to save under
// and may store the chosen path in the process variable "DOCUMENT".
#pragma once

#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <vector>

// One entry of the table and of an 'ExtW' resource (an array of them): the
// type, its extension and a zero-terminated description (in the Windows
// character set once in the table).
struct ExtensionEntry {
    uint32_t type;
    char extension[3];
    char description[33];
};
static_assert(sizeof(ExtensionEntry) == 40);

// The table ends with the type 0 followed by the bytes "???" and 0.
constexpr int32_t kExtensionTableEndSize = 8;

// Rebuilds the table from the 'ExtW' resources (the one counted first,
// the highest index, comes first so its entries win) and registers it with
// the toolbox layer. Entries of type 0 and the bytes past the last whole
// entry of a resource are skipped; a description is always terminated.
void LoadExtensionTable();
// After more resource files opened (the plug-ins'): loads the table again
// when it was built; one not built yet takes them in when first used.
void RefreshExtensionTable();
// The table, built on first use (registered by LoadExtensionTable and by
// the frame's start-up, which hands it to the toolbox layer).
Handle GetExtensionTable();
void DisposeExtensionTable();
// True when the type is in the table: its extension as a zero-terminated
// four-byte code (extension may be null) and its description (null or room
// for 33 bytes).
bool FindExtensionOfFileType(uint32_t type, char* extension, char* description);
// Adds an entry before the end marker unless the type is there already, and
// registers the table again.
void AddExtensionForFileType(uint32_t type, const char* extension, const char* description);

// The file types a dialog code offers ('????' alone: every file).
std::vector<uint32_t> DocumentTypesOfCode(uint32_t code);

// What a document dialog answers: whether a file was chosen or named, the
// extension the system environment gives for the chosen file's type, and the
// file's location.
struct DocumentReply {
    uint8_t good;
    uint32_t extension;
    FSSpec location;
};

// The open dialog for a type code: "!!!!" structures, "$$$$" data files,
// "****" the four types of 'QZTY' 0 (every file without it), 0 or "@@@@"
// every file, "----" report documents, "////" data files, "daxx" segments,
// any other code that type. A given name runs no dialog: it is the file of
// that name in the structure's folder, with the type's extension added when
// no such file exists. Answers the index (from 1) of the file type chosen in
// the dialog, 0 when no dialog ran or it was cancelled (the name emptied);
// 1 with a reply that is not good stands for the New answer, which the
// dialogs of the data file (code 0) and of the log file ("QLOG") offer as a
// button (the console answers it with "--create-data"). A chosen file the
// engine cannot name (a path over 254 characters, a character its names
// cannot hold) is no answer: an alert says so and the dialog shows again.
// With setDocument the name goes to "DOCUMENT".
int16_t OpenDocumentDialog(uint8_t* name, uint32_t typeCode, uint8_t setDocument, DocumentReply* reply,
                           const uint8_t* prompt);
// The save dialog: a given name without askAlways runs no dialog (the name in
// the structure's folder, the type's extension added when it has none);
// otherwise the framework's save dialog, starting at the given name. Type 0
// stands for "TEXT". With no one to answer (no responder, or the console's),
// a data file (dataFileVariant) takes the proposed name, as if accepted.
// Answers the dialog's type index (0 when none ran).
int16_t SaveDocumentDialog(uint8_t* name, const uint8_t* prompt, uint8_t askAlways, uint32_t type,
                           uint8_t setDocument, DocumentReply* reply, uint8_t dataFileVariant);
