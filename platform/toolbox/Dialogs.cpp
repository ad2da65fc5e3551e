#include "platform/toolbox/Dialogs.h"

#include <map>
#include <utility>

namespace {

struct DialogState {
    std::map<std::pair<void*, int16_t>, TbxItemProc> procedures;
    TbxFileDialogTypes types{};
};

DialogState& State() {
    static DialogState state;
    return state;
}

} // namespace

void TbxSetProcForItem(void* dialog, int16_t item, TbxItemProc proc) {
    if (proc) State().procedures[{dialog, item}] = proc;
    else State().procedures.erase({dialog, item});
}

TbxItemProc TbxGetProcForItem(void* dialog, int16_t item) {
    auto at = State().procedures.find({dialog, item});
    return at == State().procedures.end() ? nullptr : at->second;
}

void TbxSetFileDialogTypes(int16_t count, int16_t second, FourCharCode type) { State().types = {count, second, type}; }

TbxFileDialogTypes TbxGetFileDialogTypes() { return State().types; }

void TbxResetDialogs() { State() = DialogState{}; }
