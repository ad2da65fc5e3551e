/*
 * Keeps what callers say about dialogs and controls in one process-wide state that the getters
 * read back. Moving or sizing a control also edits its record, after the call has been logged
 * through Keep. The texts set by TbxParamText stay in the state until TbxFillParamTexts copies
 * them into a dialog. TbxResetDialogs clears everything at once.
 */
#include "platform/toolbox/Dialogs.h"

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/win32/DialogResponder.h"

#include <map>
#include <utility>

namespace {

struct DialogState {
    // Keyed by dialog address and item together, so item 3 of two dialogs can have different
    // procedures. An entry stays until a null procedure or a reset removes it.
    std::map<std::pair<void*, int16_t>, TbxItemProc> procedures;
    TbxFileDialogTypes types{};
    std::vector<TbxControlCall> controlCalls;
    std::vector<Handle> releasedPrintRecords;
    std::string paramTexts[4];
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

namespace {
// The calls are kept for tests to read back, but an engine that runs for
// hours moves controls millions of times: only the latest calls are kept.
constexpr size_t kKeptCalls = 4096;

template <typename T> void Keep(std::vector<T>& calls, const T& call) {
    // Dropping half at a time keeps the costly front erase rare: at 4096 entries the oldest 2048
    // go, and the push leaves 2049.
    if (calls.size() >= kKeptCalls) calls.erase(calls.begin(), calls.begin() + kKeptCalls / 2);
    calls.push_back(call);
}

// Null for a zero handle or a block too small for a ControlRecord; callers then return without
// recording anything.
ControlRecord* ControlOf(Handle control) {
    if (!control || TbxGetHandleSize(control) < int32_t(sizeof(ControlRecord))) return nullptr;
    return reinterpret_cast<ControlRecord*>(TbxDeref(control));
}
} // namespace

void TbxMoveControl(Handle control, int16_t h, int16_t v) {
    ControlRecord* record = ControlOf(control);
    if (!record) return;
    Keep(State().controlCalls, TbxControlCall{control, false, h, v, record->contrlVis});
    Rect& r = record->contrlRect;
    // Bottom and right come first because they need the old top and left. With top 10 and bottom
    // 30, moving to v 50 sets bottom to 70, then top to 50.
    r.bottom = int16_t(v + (r.bottom - r.top));
    r.right = int16_t(h + (r.right - r.left));
    r.top = v;
    r.left = h;
}

void TbxSizeControl(Handle control, int16_t width, int16_t height) {
    ControlRecord* record = ControlOf(control);
    if (!record) return;
    Keep(State().controlCalls, TbxControlCall{control, true, width, height, record->contrlVis});
    record->contrlRect.bottom = int16_t(record->contrlRect.top + height);
    record->contrlRect.right = int16_t(record->contrlRect.left + width);
}

const std::vector<TbxControlCall>& TbxRecordedControlCalls() { return State().controlCalls; }

void TbxReleasePrintRecordData(Handle record) { Keep(State().releasedPrintRecords, record); }

const std::vector<Handle>& TbxReleasedPrintRecords() { return State().releasedPrintRecords; }

void TbxParamText(const uint8_t* text0, const uint8_t* text1, const uint8_t* text2, const uint8_t* text3) {
    const uint8_t* texts[4] = {text0, text1, text2, text3};
    // The first byte of each text is its length, so embedded zero bytes survive. All four are
    // replaced on each call, a null one becoming empty.
    for (int i = 0; i < 4; ++i)
        State().paramTexts[i] = texts[i] ? std::string(reinterpret_cast<const char*>(texts[i] + 1), texts[i][0])
                                         : std::string();
    TbxRecordPresentation(("ParamText " + State().paramTexts[0]).c_str());
}

std::string TbxGetParamText(int index) { return index >= 0 && index < 4 ? State().paramTexts[index] : std::string(); }

void TbxFillParamTexts(win32::EngineDialog* dialog) {
    // An empty text is skipped, so whatever the dialog already holds under that key remains.
    for (int i = 0; i < 4; ++i)
        if (!State().paramTexts[i].empty()) dialog->texts["^" + std::to_string(i)] = State().paramTexts[i];
}

// Assigns over the same object, so references handed out earlier by the recorded-call getters stay
// valid and then read empty.
void TbxResetDialogs() { State() = DialogState{}; }
