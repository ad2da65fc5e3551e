// The process viewer's model: for every language process a line (number,
// name, state, time used) and a detail line with the history of its
// processor use (a sample a second, 1024 kept, the oldest overwritten) and
// its share of the last second. The viewer samples when more than its
// interval (1 to 3 seconds, from the explorer's speed setting) passed, and
// performs the process commands of the explorer's buttons on the selected
// process, refusing those the process must not take.
//
// Rows come in pairs: process n has the process line 2n - 1 and the
// detail line 2n (closed: 0 pixels high, open: 50).
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Presentation.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t kCpuSampleCount = 1024;
constexpr int16_t kProcessLineHeight = 20;
constexpr int16_t kOpenDetailHeight = 50;

// One process's history. index: the last sample written (1 to 1024, 0
// before the first); the arrays grow to 1024 entries, then the next sample
// overwrites the oldest.
struct CpuSamples {
    int16_t index = 0;
    std::vector<int32_t> states;
    std::vector<int32_t> ticksPerSecond;
    int32_t lastRunTicks = 0;
    // Appends (or overwrites) one sample.
    void Add(int32_t state, int32_t ticks);
    // The sample at a 1-based position of the arrays.
    int32_t TicksAt(int32_t position) const { return ticksPerSecond[size_t(position - 1)]; }
};

// The gauge: the process's ticks in the last second against all processes'
// (never less than 60): a whole percentage, 0 to 100.
int32_t CpuShare(int32_t ticks, int32_t allTicks);

struct ProcessRow {
    uint8_t expanded = 0;
    uint8_t processLine = 0;
    uint8_t selected = 0;
    int32_t processIndex = 0;
    int32_t lastState = 0;
};

class ProcessViewerModel {
public:
    // The rows and samples of the processes that exist now; the interval
    // of speed setting 1.
    ProcessViewerModel();

    // interval := 3 - setting (settings 0, 1 and 2).
    void SetSpeed(int32_t setting);
    int32_t Interval() const { return interval_; }
    // Nothing until more than 60 × interval ticks passed since the last
    // refresh; then samples every process (a sample per elapsed second).
    // Whether it sampled.
    bool Refresh(uint32_t now);
    // The processes shown (rows are only ever added).
    int32_t ProcessesShown() const { return int32_t(samples_.size()); }
    const CpuSamples& Samples(int32_t process) const { return samples_[size_t(process - 1)]; }
    // Ticks of the process in the last second and of all processes.
    int32_t LastTicks(int32_t process) const { return lastTicks_[size_t(process - 1)]; }
    int32_t AllTicks() const { return allTicks_; }
    // The gauge's peak: the highest ticks a second of the last ten
    // refreshes since it was set.
    int32_t Peak(int32_t process) const { return peaks_[size_t(process - 1)].value; }
    // Opens or closes a detail line (all of them with all).
    void SetExpanded(int32_t process, bool open, bool all);
    int16_t RowHeight(int32_t row) const;
    // Selects the process line of the process (row 2n - 1), none else.
    void SelectProcess(int32_t process);
    // (selected row + 1) / 2; 0 without selection.
    int32_t SelectedProcess() const;
    // Whether the command (27 to 33) may act on the process; the command
    // on the selected process when allowed. The process running the viewer
    // is `own`.
    bool CommandAllowed(int32_t command, int16_t process, int16_t own) const;
    bool PerformCommand(int32_t command, int16_t own);
    // The process whose line or detail line lies at the point in the table
    // drawn in the area (0 for none); onMark: the point is on its line's
    // disclosure mark.
    int32_t ProcessAt(const Rect& area, Point where, bool* onMark) const;
    // A click in the table drawn in the area: on a disclosure mark it opens
    // or closes that detail line (every one with all), elsewhere on a
    // process's rows it selects the process. Whether anything changed.
    bool Click(const Rect& area, Point where, bool all);

    uint32_t lastRefresh = 0;
    std::vector<ProcessRow> rows;

private:
    void AddMissingProcesses();
    int32_t interval_ = 2;
    int32_t allTicks_ = 0;
    std::vector<CpuSamples> samples_;
    std::vector<int32_t> lastTicks_;
    struct GaugePeak {
        int32_t value = 0;
        int32_t age = 0;
    };
    std::vector<GaugePeak> peaks_;
};

// --- Drawing ---
// What the viewer draws with: the toolbox's current port (the functions
// without a canvas) or a framework port (the viewer's panes).
class ViewerCanvas {
public:
    virtual ~ViewerCanvas() = default;
    virtual void SetColor(const RGBColor& color) = 0;
    virtual void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    // Text (length-prefixed) with its baseline at v.
    virtual void Text(const uint8_t* text, int32_t h, int32_t v) = 0;
    virtual int32_t TextWidth(const uint8_t* text) = 0;
    // An 'ICON' shrunk to the rectangle, its clear bits in the background.
    virtual void Icon(int16_t id, const Rect& rect, const RGBColor& background);
    // A line one pixel wide, both ends drawn (the viewer's are straight).
    void Line(int32_t h1, int32_t v1, int32_t h2, int32_t v2);
};

// The gauge: the scale in dim green, the share in bright green, in 4-pixel
// steps from the bottom (20 pixels kept for "n %"); the peak mark.
void DrawCpuGauge(ViewerCanvas& canvas, const Rect& area, int32_t ticks, int32_t allTicks, int32_t peak);
void DrawCpuGauge(const Rect& area, int32_t ticks, int32_t allTicks, int32_t peak);
// The graph: a grid of 6-pixel squares scrolled by the offset, the use
// samples as a step line from the newest (9 pixels from the right edge)
// leftwards above a baseline 13 pixels from the bottom, and a mark along
// the bottom at each change of state, in the colour of that state.
void DrawCpuGraph(ViewerCanvas& canvas, const Rect& area, const CpuSamples& samples, int32_t offset);
void DrawCpuGraph(const Rect& area, const CpuSamples& samples, int32_t offset);
// The state of the sample drawn at column h of a graph in the area;
// INT32_MIN where no sample is drawn.
int32_t StateAtGraphPoint(const Rect& area, const CpuSamples& samples, int32_t h);
// A process line: the disclosure mark, the state icon, " (n) name", the
// state text in its colour and the seconds used.
void DrawProcessLine(ViewerCanvas& canvas, const ProcessViewerModel& viewer, int32_t process, const Rect& line,
                     int32_t graphWidth);
// The whole table: per process its line (number, name, state, seconds
// used) and, when open, its graph and gauge.
void DrawProcessViewer(ViewerCanvas& canvas, const ProcessViewerModel& viewer, const Rect& area);
void DrawProcessViewer(const ProcessViewerModel& viewer, const Rect& area);
// The look colour code of a state, used for its marks in the graph and its
// text: states 0 to 6 take 11 to 16 and 18, an ended process 0, a process
// not made yet 10.
int32_t ProcessStateColorCode(int32_t state, bool ended);
// The text of a state code (item state + 1 of the state list; ended
// processes and processes not made yet have their own).
void GetProcessStateText(int32_t state, bool ended, uint8_t* out);
