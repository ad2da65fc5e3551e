// Services of the import/export, query and formula editors that the utility
// layer calls before the editors exist. Each is deleted by the issue that
// builds it.
#pragma once

#include "engine/lang/Values.h"
#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

// Runs the import (export) editor with a settings document's name (a
// length-prefixed text), a BLOB in place of the data document (null for
// none; what the editor produced or consumed comes back in *blob, the same
// handle resized) and whether it runs without showing its dialog; true when
// it succeeded.
bool RunImportEditor(const uint8_t* settingsName, Handle* blob, bool direct);
bool RunExportEditor(const uint8_t* settingsName, Handle* blob, bool direct);
// What the two editors were asked, oldest first, and the answer they give
// (tests): when it is true and a BLOB came in, the BLOB then holds
// `produced`.
struct RecordedEditorRun {
    bool import;
    std::string settingsName;
    bool blobGiven;
    bool direct;
};
std::vector<RecordedEditorRun>& RecordedEditorRuns();
void SetEditorRunAnswer(bool succeeded, const std::string& produced);

