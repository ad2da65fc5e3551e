/*
 * Records import and export runs in one shared list and gives both the same preset answer. The
 * answer and the produced bytes are file-wide state, so they hold for later runs until
 * SetEditorRunAnswer replaces them.
 */
#include "engine/tools/editors/Placeholders.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {
std::vector<RecordedEditorRun> gEditorRuns;
bool gEditorAnswer = false;
std::string gEditorProduced;

bool RecordEditorRun(bool import, const uint8_t* name, Handle* blob, bool direct) {
    // Recorded before anything can fail, so a run that returns false is listed too.
    gEditorRuns.push_back({import, std::string(reinterpret_cast<const char*>(name + 1), name[0]), blob != nullptr, direct});
    if (gEditorAnswer && blob) {
        const int32_t size = int32_t(gEditorProduced.size());
        if (!*blob) *blob = TbxNewHandle(size);
        else TbxSetHandleSize(*blob, size);
        // Covers both branches: a failed allocation leaves null, a failed resize the wrong size,
        // and copying then could overrun the block.
        if (!*blob || TbxGetHandleSize(*blob) != size) return false;
        if (size) std::memcpy(TbxDeref(*blob), gEditorProduced.data(), size_t(size));
    }
    return gEditorAnswer;
}
} // namespace

// Placeholders until the import and export editors exist: the run is recorded and fails (tests set another answer).
bool RunImportEditor(const uint8_t* name, Handle* blob, bool direct) { return RecordEditorRun(true, name, blob, direct); }
bool RunExportEditor(const uint8_t* name, Handle* blob, bool direct) { return RecordEditorRun(false, name, blob, direct); }
std::vector<RecordedEditorRun>& RecordedEditorRuns() { return gEditorRuns; }
void SetEditorRunAnswer(bool succeeded, const std::string& produced) {
    gEditorAnswer = succeeded;
    gEditorProduced = produced;
}

