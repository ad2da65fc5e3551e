// The label editor: the engine dialog "Labels_Editor" on the label
// document, run for a table by the label-printing command.
#include "engine/tools/reports/LabelsInternal.h"

#include "engine/app/Progress.h"
#include "engine/db/Structure.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Processes.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kEditorStrings = 1301;
constexpr int16_t kEditorTitleItem = 1;

// While the editor runs the process is in the engine's context: its areas
// are drawn and clicked through the engine's own area procedures then.
class InEngineContext {
public:
    InEngineContext() : process_(CurrentProcessRecord()) {
        if (!process_) return;
        saved_ = process_->engineContext;
        process_->engineContext = 1;
    }
    ~InEngineContext() {
        if (process_) process_->engineContext = saved_;
    }
    InEngineContext(const InEngineContext&) = delete;
    InEngineContext& operator=(const InEngineContext&) = delete;

private:
    ProcessRecord* process_;
    uint8_t saved_ = 0;
};

} // namespace

bool OpenLabelEditor(int16_t table, int32_t, Handle* document) {
    if (!CurrentLabelDocument()) NewLabelDocument(true);
    if (document && !*document) *document = CurrentLabelDocument();
    InEngineContext context;
    DialogContext* dialog = OpenDialogForm("Labels_Editor", nullptr, 1, 5, 0, nullptr, 0);
    bool accepted = false;
    if (dialog) {
        uint8_t title[256], name[256];
        GetIndexedString(title, kEditorStrings, kEditorTitleItem);
        GetTableName(table, name);
        const int n = std::min<int>(name[0], std::min(80, 255 - title[0]));
        std::memcpy(title + 1 + title[0], name + 1, size_t(n));
        title[0] = uint8_t(title[0] + n);
        if (WindowPtr window = GetDialogWindow(dialog)) TbxSetWTitle(window, title);
        uint8_t ending[32] = {0};
        uint8_t cancelled = 1;
        RunDialogModal(dialog, ending, &cancelled);
        accepted = !cancelled;
        CloseDialogForm(dialog);
    }
    // The printing loops read the flag as "cancelled".
    InterruptedFlag = accepted ? 0 : 1;
    if (accepted && document) *document = CurrentLabelDocument();
    return accepted;
}
