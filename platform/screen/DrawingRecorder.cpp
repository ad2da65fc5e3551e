/*
 * Keeps the drawing lines in one state built on first use. The switch gates appending alone: lines
 * already logged stay readable after recording stops, until cleared.
 */
#include "platform/screen/DrawingRecorder.h"

namespace {

struct RecorderState {
    bool on = false;
    std::vector<std::string> log;
};

RecorderState& R() {
    static RecorderState state;
    return state;
}

} // namespace

void SetDrawingRecording(bool on) {
    R().on = on;
}
bool IsDrawingRecording() {
    return R().on;
}

void RecordDrawing(const std::string& line) {
    if (R().on) R().log.push_back(line);
}

const std::vector<std::string>& DrawingLog() {
    return R().log;
}
void ClearDrawingLog() {
    R().log.clear();
}
