/*
 * Samples the run time and state of the processes, keeps them as rows with a history, and draws
 * lines, graphs and gauges from them. Process n owns the two rows 2n-1 (its line) and 2n (its
 * detail), counted from 1, and entry n-1 of the sample, tick and peak lists, so these must grow
 * together. Refresh takes new measurements once the interval has passed; drawing shows what it
 * stored, apart from the name, run time and ended mark, which are read live. Clicks change the
 * rows' flags, and PerformCommand acts on the selected process. Drawing goes through ViewerCanvas,
 * with overloads at the end for the toolbox's port.
 */
#include "engine/tools/debugger/ProcessViewer.h"

#include "engine/services/EngineQuit.h"
#include "engine/services/MainLoop.h"
#include "engine/db/Backup.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/web/WebServer.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/views/looks/Appearance.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kTicksPerSecond = 60;
// The gauge's scale is never below a second's ticks.
constexpr int32_t kLeastScale = 60;
// Refreshes a gauge's peak mark stays up.
constexpr int32_t kPeakRefreshes = 10;

bool ProcessGone(int16_t process) {
    // A missing entry and one no longer in use count alike, so numbers past the table's end are
    // gone too.
    ProcessEntry* entry = ProcessEntryAt(process);
    return !entry || !entry->inUse;
}

// Whether the process was made for the user (system bodies clear the flag).
bool IsUserProcess(int16_t process) {
    ProcessRecord* record = GetProcessRecord(process);
    return record && record->explorer;
}

} // namespace

// Keeps the samples in a ring. The index is the 1-based position of the newest one; after position
// kCpuSampleCount it returns to 1 and the oldest sample is overwritten. Readers go back from the
// index and wrap at the start.
void CpuSamples::Add(int32_t state, int32_t ticks) {
    index = int16_t(index >= kCpuSampleCount ? 1 : index + 1);
    // While the ring still fills, the index is one past the lists' length, so both lists are
    // extended together and stay equally long.
    if (int32_t(states.size()) < index) {
        states.push_back(state);
        ticksPerSecond.push_back(ticks);
    } else {
        states[size_t(index - 1)] = state;
        ticksPerSecond[size_t(index - 1)] = ticks;
    }
}

// The share in percent, rounded down. With 30 of 120 ticks it is 25. With 5 of 10 the scale is
// raised to 60 and the result is 8, so a nearly idle machine does not show large shares; a total
// of 0 cannot divide by zero either.
int32_t CpuShare(int32_t ticks, int32_t allTicks) {
    const int32_t scale = std::max(allTicks, kLeastScale);
    return std::clamp<int32_t>(ticks * 100 / scale, 0, 100);
}

ProcessViewerModel::ProcessViewerModel() {
    SetSpeed(1);
    AddMissingProcesses();
}

// A higher setting means a shorter interval in seconds: 0 gives 3, 1 gives 2 and 2 gives 1. Values
// beyond these are held at the nearest end.
void ProcessViewerModel::SetSpeed(int32_t setting) { interval_ = std::clamp<int32_t>(3 - setting, 1, 3); }

// Adds what lies beyond the processes already shown and removes nothing, so an ended process keeps
// its rows and row positions stay valid.
void ProcessViewerModel::AddMissingProcesses() {
    for (int32_t n = ProcessesShown() + 1; n <= ProcessCount(); ++n) {
        ProcessRow line;
        line.processLine = 1;
        line.processIndex = n;
        rows.push_back(line);
        ProcessRow detail;
        detail.processIndex = n;
        rows.push_back(detail);
        CpuSamples samples;
        int32_t none = -1;
        // Starts from the run time so far. Otherwise the first refresh would count the process's
        // whole past as if it had just been used.
        samples.lastRunTicks = GetProcessTime(int16_t(n), &none);
        samples_.push_back(samples);
        lastTicks_.push_back(0);
        peaks_.push_back(GaugePeak{});
    }
}

bool ProcessViewerModel::Refresh(uint32_t now) {
    // The difference is unsigned, so it stays right when the tick counter wraps round. With an
    // interval of 2 the refresh happens from 121 ticks on; before that nothing changes.
    if (now - lastRefresh <= uint32_t(interval_ * kTicksPerSecond)) return false;
    // Whole seconds, rounded down: 130 ticks count as 2. It is kept at 1 or more because it
    // divides the run time below.
    const int32_t seconds = std::max<int32_t>(int32_t((now - lastRefresh) / kTicksPerSecond), 1);
    lastRefresh = now;
    allTicks_ = 0;
    // New processes join before the loop with their present run time as the base, so they start
    // near 0 ticks in this round.
    AddMissingProcesses();
    for (int32_t n = 1; n <= ProcessesShown(); ++n) {
        CpuSamples& samples = samples_[size_t(n - 1)];
        int32_t none = -1;
        const int32_t runTicks = GetProcessTime(int16_t(n), &none);
        // An ended process is recorded as -1, which the graph later draws in the colour for ended
        // ones.
        const int32_t state = ProcessGone(int16_t(n)) ? -1 : GetProcessState(int16_t(n));
        // The average over the time since the last refresh: 90 more ticks in 2 seconds give 45. A
        // run time lower than before counts as 0.
        const int32_t perSecond = std::max<int32_t>(runTicks - samples.lastRunTicks, 0) / seconds;
        // Only the last second's sample matters for the gauge; each
        // elapsed second gets its sample in the graph.
        for (int32_t s = 0; s < std::min(seconds, kCpuSampleCount); ++s) samples.Add(state, perSecond);
        samples.lastRunTicks = runTicks;
        lastTicks_[size_t(n - 1)] = perSecond;
        // The sum over the processes is the full scale for the gauges, so they can be compared
        // with one another.
        allTicks_ += perSecond;
        // The peak mark stays at the highest value for ten refreshes, then
        // falls to the current one.
        GaugePeak& peak = peaks_[size_t(n - 1)];
        // The age is raised only when the value is below the peak, as the first test ends the
        // condition otherwise. After a peak of 50, nine lower refreshes leave the mark alone and
        // the tenth moves it.
        if (perSecond >= peak.value || ++peak.age >= kPeakRefreshes) {
            peak.value = perSecond;
            peak.age = 0;
        }
        // Both rows of the process get the state: process 3 has the list positions 4 and 5.
        rows[size_t(2 * n - 2)].lastState = state;
        rows[size_t(2 * n - 1)].lastState = state;
    }
    return true;
}

void ProcessViewerModel::SetExpanded(int32_t process, bool open, bool all) {
    // The open flag is kept on the process line alone; RowHeight reads it there for the detail row
    // below.
    for (int32_t n = 1; n <= ProcessesShown(); ++n)
        if (all || n == process) rows[size_t(2 * n - 2)].expanded = open ? 1 : 0;
}

int16_t ProcessViewerModel::RowHeight(int32_t row) const {
    if (row < 1 || row > int32_t(rows.size())) return 0;
    if (row % 2 == 1) return kProcessLineHeight;
    // An even row is a detail, and its process line sits two below the row number in the list: row
    // 4 looks at position 2, the line of process 2. A closed detail stays in the list with height
    // 0.
    return rows[size_t(row - 2)].expanded ? kOpenDetailHeight : 0;
}

// Sets one line's flag and clears the others, so at most one process is selected. Process 3 is
// list position 4; process 0 matches no row and so clears the selection.
void ProcessViewerModel::SelectProcess(int32_t process) {
    for (size_t r = 0; r < rows.size(); ++r) rows[r].selected = int32_t(r) + 1 == 2 * process - 1 ? 1 : 0;
}

// Walks down from the top of the area, adding up the heights, so it must agree with the layout in
// DrawProcessViewer. A point in an open detail belongs to the process above it; a point below the
// last row gives 0.
int32_t ProcessViewerModel::ProcessAt(const Rect& area, Point where, bool* onMark) const {
    if (onMark) *onMark = false;
    if (where.h < area.left || where.h >= area.right || where.v < area.top) return 0;
    int32_t v = area.top;
    for (int32_t n = 1; n <= ProcessesShown(); ++n) {
        const int32_t lineBottom = v + kProcessLineHeight;
        const int32_t bottom = lineBottom + RowHeight(2 * n);
        if (where.v < bottom) {
            // The mark is the leftmost 20 pixels of the line itself; the same strip beside an open
            // detail does not count.
            if (onMark) *onMark = where.v < lineBottom && where.h < area.left + 20;
            return n;
        }
        v = bottom;
    }
    return 0;
}

bool ProcessViewerModel::Click(const Rect& area, Point where, bool all) {
    bool onMark = false;
    const int32_t process = ProcessAt(area, where, &onMark);
    if (process == 0) return false;
    // The clicked process decides for the others when all is set: clicking a closed one opens them
    // together, even those already open.
    if (onMark) SetExpanded(process, !rows[size_t(2 * process - 2)].expanded, all);
    else SelectProcess(process);
    return true;
}

// Turns the first selected row back into a process number: list position 4 is row 5 and gives
// process 3. The result is 0 when nothing is selected, which CommandAllowed refuses.
int32_t ProcessViewerModel::SelectedProcess() const {
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].selected) return (int32_t(r) + 1 + 1) / 2;
    return 0;
}

bool ProcessViewerModel::CommandAllowed(int32_t command, int16_t process, int16_t own) const {
    // These refusals hold for all commands: no process, the viewer's own process, an ended one, or
    // a command outside 27 to 33.
    if (process < 1 || process == own || ProcessGone(process) || command < 27 || command > 33) return false;
    const int16_t interfaceProcess = gMainLoop.userProcess;
    const int16_t capture = gScheduler.eventCaptureProcess;
    const int16_t backup = gBackup.processNumber;
    const int16_t server = GetWebServerState().serverProcess;
    // Numbers of 0 or below stand for a process that does not exist, so they are not allowed to
    // match.
    const bool isServer = server > 0 && process == server;
    const bool isCapture = capture > 0 && process == capture;
    const bool isBackup = backup > 0 && process == backup;
    switch (command) {
    // Differs from the default case in two ways: compiled code being installed rules it out, and
    // the process need not be one made for the user.
    case 29:
        return process != interfaceProcess && !isCapture && !isBackup && !CompiledCodeInstalled() && process != 2 &&
               !isServer;
    case 30: return process != 1 && process != interfaceProcess;
    case 31: return process != interfaceProcess;
    case 32: return true;
    default: // 27, 28, 33
        // The strictest set, shared by pausing, resuming and aborting: the process must be made
        // for the user and be none of the special ones tested here.
        return process != 1 && process != interfaceProcess && !isCapture && IsUserProcess(process) && !isBackup &&
               process != 2 && !isServer;
    }
}

bool ProcessViewerModel::PerformCommand(int32_t command, int16_t own) {
    const int16_t process = int16_t(SelectedProcess());
    // Checked again at the time of the call, since the process may have ended after the command
    // was offered. A refusal returns false and changes nothing.
    if (!CommandAllowed(command, process, own)) return false;
    switch (command) {
    case 27: PauseProcess(process); break;
    case 28: ResumeProcess(process); break;
    case 30: HideProcess(process); break;
    case 31: ShowProcess(process); break;
    case 32: BringProcessToFront(process); break;
    case 33: AbortProcess(process); break;
    default: break; // 29: tracing is an empty operation here
    }
    return true;
}

// --- Drawing ---

namespace {

const RGBColor kGaugeBack{0x1000, 0x1000, 0x1000};
// Multiplying by 257 spreads an 8-bit level over the 16 bits of a toolbox colour, so that 255
// becomes 65535 exactly.
const RGBColor kDimGreen{0, 100 * 257, 0};
const RGBColor kBrightGreen{0, 200 * 257, 0};
const RGBColor kInk{0, 0, 0};
const RGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};
const RGBColor kSelection{0xCCCC, 0xDDDD, 0xFFFF};
constexpr int16_t kStateList = 205;
constexpr int16_t kEndedList = 169;
constexpr int16_t kEndedItem = 3;

// The icons of a process line: closed and open marks, the state icons
// (540 + state) and the ended process's.
constexpr int16_t kClosedIcon = 138, kOpenIcon = 139, kStateIconBase = 540, kEndedIcon = 547;

// The canvas of the toolbox's current port.
class ToolboxCanvas final : public ViewerCanvas {
public:
    void SetColor(const RGBColor& color) override { TbxRGBForeColor(&color); }
    void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
        // A toolbox Rect is ordered top, left, bottom, right, unlike the parameters of Fill.
        const Rect r{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
        TbxPaintRect(&r);
    }
    void Text(const uint8_t* text, int32_t h, int32_t v) override {
        TbxMoveTo(int16_t(h), int16_t(v));
        TbxDrawString(text);
    }
    int32_t TextWidth(const uint8_t* text) override { return TbxStringWidth(text); }
    void Icon(int16_t id, const Rect& rect, const RGBColor& background) override {
        Handle icon = TbxGetIcon(id);
        if (!icon) return;
        // The icon is plotted in the port's two colours, so both are set first. The background
        // goes back to white afterwards, but the foreground stays at the ink, so callers set their
        // colour again before drawing on.
        TbxRGBBackColor(&background);
        TbxRGBForeColor(&kInk);
        TbxPlotIcon(&rect, icon);
        TbxRGBBackColor(&kWhite);
    }
};

// Cuts the text at the 255 characters a length byte can count. The caller's buffer must hold the
// text and one byte more; the percentage in DrawCpuGauge is at most 5 characters, so 32 bytes are
// enough there.
void PString(const std::string& text, uint8_t* out) {
    out[0] = uint8_t(std::min<size_t>(text.size(), 255));
    std::memcpy(out + 1, text.data(), out[0]);
}

void DrawText(ViewerCanvas& canvas, const std::string& text, int32_t h, int32_t v) {
    uint8_t p[256];
    PString(text, p);
    canvas.Text(p, h, v);
}

// The state's colour as the current look gives it (the shared look colours
// without one; grey for a code neither knows).
RGBColor StateColor(int32_t state, bool ended) {
    const int32_t code = ProcessStateColorCode(state, ended);
    Appearance* look = GetCurrentAppearance();
    int32_t value = look ? look->GetColor(code) : -1;
    if (value < 0) value = SharedLookColor(code);
    if (value < 0) value = Rgb(128, 128, 128);
    // The colour value holds red in its low byte, then green, then blue. A level of 128 becomes
    // 32896.
    return RGBColor{uint16_t((value & 0xFF) * 257), uint16_t(((value >> 8) & 0xFF) * 257),
                    uint16_t(((value >> 16) & 0xFF) * 257)};
}

} // namespace

// Fill leaves out its right and bottom edge, so 1 is added to include the end points; equal points
// give a single pixel. The callers here draw horizontal or vertical lines, as a slanted one would
// fill its whole box.
void ViewerCanvas::Line(int32_t h1, int32_t v1, int32_t h2, int32_t v2) {
    Fill(std::min(h1, h2), std::min(v1, v2), std::max(h1, h2) + 1, std::max(v1, v2) + 1);
}

void ViewerCanvas::Icon(int16_t id, const Rect& rect, const RGBColor& background) {
    // An 'ICON' is 32 rows of 32 bits; every other bit of every other row
    // gives the 16 by 16 picture.
    Handle icon = TbxGetIcon(id);
    // The picture takes 32 rows of 4 bytes, 128 in all, so a shorter handle is left undrawn.
    if (!icon || TbxGetHandleSize(icon) < 128) return;
    SetColor(background);
    Fill(rect.left, rect.top, rect.right, rect.bottom);
    SetColor(kInk);
    const auto* bits = reinterpret_cast<const uint8_t*>(TbxDeref(icon));
    const int32_t side = std::min(rect.right - rect.left, rect.bottom - rect.top);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            // Each target pixel takes one source bit, scaled to the side: with side 16, x = 5
            // reads column 10, which is byte 1 of the row and mask 0x20. Set bits are drawn in ink
            // over the background.
            const int32_t row = y * 32 / side, column = x * 32 / side;
            if (bits[row * 4 + column / 8] & (0x80 >> (column % 8)))
                Fill(rect.left + x, rect.top + y, rect.left + x + 1, rect.top + y + 1);
        }
}

// Being ended wins over the state. The table is not a plain run, since state 6 gives 18 and not
// 17; a state outside 0 to 6 gives 10.
int32_t ProcessStateColorCode(int32_t state, bool ended) {
    static const int32_t kStateColors[7] = {11, 12, 13, 14, 15, 16, 18};
    if (ended) return 0;
    return state >= 0 && state <= 6 ? kStateColors[state] : 10;
}

// State 0 is item 1 of the list. The text for other states carries its own length byte, octal 17
// for 15 characters, hence the 16 bytes copied.
void GetProcessStateText(int32_t state, bool ended, uint8_t* out) {
    out[0] = 0;
    if (ended) TbxGetIndString(out, kEndedList, kEndedItem);
    else if (state >= 0 && state <= 6) TbxGetIndString(out, kStateList, int16_t(state + 1));
    else std::memcpy(out, "\017Not created yet", 16);
}

// The reverse of the placement in DrawCpuGraph, where the newest sample stands 9 pixels left of
// the right edge and older ones follow leftwards. With right 200, h 187, index 3 and 10 samples,
// back is 4 and the position -1 wraps to 9.
int32_t StateAtGraphPoint(const Rect& area, const CpuSamples& samples, int32_t h) {
    const int32_t count = int32_t(samples.states.size());
    const int32_t back = area.right - 9 - h;
    // INT32_MIN says that no sample lies there. It has to differ from -1, which is the state
    // stored for an ended process.
    if (back < 0 || back >= count || count == 0) return INT32_MIN;
    int32_t position = samples.index - back;
    if (position < 1) position += count;
    return samples.states[size_t(position - 1)];
}

void DrawCpuGauge(ViewerCanvas& canvas, const Rect& area, int32_t ticks, int32_t allTicks, int32_t peak) {
    canvas.SetColor(kGaugeBack);
    canvas.Fill(area.left, area.top, area.right, area.bottom);
    const int32_t share = CpuShare(ticks, allTicks);
    const int32_t peakShare = CpuShare(peak, allTicks);
    const int32_t centre = (area.left + area.right) / 2;
    const int32_t bottom = area.bottom - 20;
    // One step for each 4 pixels, with the lowest 20 kept for the percentage. An area 80 high
    // gives 14 steps, and a very low one still gets 1.
    const int32_t steps = std::max<int32_t>((bottom - area.top - 2) / 4, 1);
    for (int32_t step = 0; step < steps; ++step) {
        const int32_t v = bottom - 2 - step * 4;
        // With 14 steps and a share of 50, steps 0 to 6 are lit.
        const bool lit = step * 100 < share * steps;
        // A peak of 75 marks step 10 of 14. A peak of 100 would land on step 14, one above the
        // top, so it is held at 13. The peak is measured against the present total, as the share
        // is.
        const bool peakMark = peakShare > 0 && step == std::min(steps - 1, peakShare * steps / 100);
        canvas.SetColor(lit || peakMark ? kBrightGreen : kDimGreen);
        canvas.Line(centre - 12, v, centre - 2, v);
        canvas.Line(centre + 2, v, centre + 12, v);
    }
    uint8_t p[32];
    PString(std::to_string(share) + " %", p);
    canvas.SetColor(kBrightGreen);
    canvas.Text(p, centre - canvas.TextWidth(p) / 2, area.bottom - 6);
}

void DrawCpuGraph(ViewerCanvas& canvas, const Rect& area, const CpuSamples& samples, int32_t offset) {
    canvas.SetColor(kGaugeBack);
    canvas.Fill(area.left, area.top, area.right, area.bottom);
    canvas.SetColor(kDimGreen);
    // Brings the offset into 0 to 5 even when it is negative: -1 becomes 5. It moves the vertical
    // grid lines alone; the curve stays in place.
    const int32_t shift = ((offset % 6) + 6) % 6;
    for (int32_t h = area.right - 1 - shift; h >= area.left; h -= 6) canvas.Line(h, area.top, h, area.bottom - 1);
    for (int32_t v = area.bottom - 1; v >= area.top; v -= 6) canvas.Line(area.left, v, area.right - 1, v);
    // The curve ends 13 pixels above the bottom, which leaves a strip below it for the marks of
    // state changes.
    const int32_t baseline = area.bottom - 13;
    const int32_t height = std::max<int32_t>(baseline - area.top - 1, 1);
    const int32_t count = int32_t(samples.ticksPerSecond.size());
    int32_t h = area.right - 9;
    // Both starting values mean that no newer sample has been drawn yet, so the first sample gets
    // neither a joining line nor a mark.
    int32_t lastV = -1, lastState = INT32_MIN;
    canvas.SetColor(kBrightGreen);
    for (int32_t n = 0; n < count && h >= area.left; ++n, --h) {
        // From the newest sample backwards, wrapping at the start.
        int32_t position = samples.index - n;
        // With index 3 and 10 samples, the fifth from the newest is at -1 and wraps to 9.
        if (position < 1) position += count;
        const int32_t ticks = std::clamp<int32_t>(samples.TicksAt(position), 0, 60);
        // The scale is fixed at 60 ticks a second, unlike the gauge's: 30 ticks reach half the
        // height whatever the other processes use.
        const int32_t v = baseline - ticks * height / 60;
        // The step between two values is drawn in the newer sample's column, one to the right, so
        // the curve has no gaps.
        if (lastV >= 0 && v != lastV) canvas.Line(h + 1, lastV, h + 1, v);
        canvas.Line(h, v, h, v);
        lastV = v;
        // A change of state is marked along the bottom in the colour of
        // the state the process went to (reading from the newest, that is
        // the state right of the mark).
        const int32_t state = samples.states[size_t(position - 1)];
        if (lastState != INT32_MIN && state != lastState) {
            canvas.SetColor(StateColor(lastState, lastState < 0));
            canvas.Line(h, area.bottom - 6, h, area.bottom - 2);
            // The curve goes on in green; without this the older samples would take the mark's
            // colour.
            canvas.SetColor(kBrightGreen);
        }
        lastState = state;
    }
}

void DrawProcessLine(ViewerCanvas& canvas, const ProcessViewerModel& viewer, int32_t process, const Rect& line,
                     int32_t graphWidth) {
    // The process must be one that is shown, from 1 up, as its line is taken from the rows
    // directly.
    const ProcessRow& row = viewer.rows[size_t(2 * process - 2)];
    ProcessRecord* record = GetProcessRecord(int16_t(process));
    const std::string name = record ? std::string(reinterpret_cast<const char*>(record->name + 1), record->name[0])
                                    : std::string();
    // Asked again at drawing time, so a process that ended after the last refresh shows as ended
    // although its row still has the old state.
    const bool gone = ProcessGone(int16_t(process));
    uint8_t state[256];
    GetProcessStateText(row.lastState, gone, state);
    int32_t none = -1;
    const int32_t seconds = GetProcessTime(int16_t(process), &none) / 60;
    const RGBColor& background = row.selected ? kSelection : kWhite;
    canvas.SetColor(background);
    canvas.Fill(line.left, line.top, line.right, line.bottom);
    // The disclosure mark and the state's icon, then the texts.
    const int16_t top = line.top, left = line.left;
    canvas.Icon(row.expanded ? kOpenIcon : kClosedIcon,
                Rect{int16_t(top + 2), int16_t(left + 2), int16_t(top + 18), int16_t(left + 18)}, background);
    // State 2 gives icon 542. An unknown state gives 0, and the place is then left empty.
    const int16_t stateIcon =
        gone ? kEndedIcon : int16_t(row.lastState >= 0 && row.lastState <= 6 ? kStateIconBase + row.lastState : 0);
    if (stateIcon)
        canvas.Icon(stateIcon, Rect{int16_t(top + 2), int16_t(left + 20), int16_t(top + 18), int16_t(left + 36)},
                    background);
    canvas.SetColor(kInk);
    DrawText(canvas, " (" + std::to_string(process) + ") " + name, left + 38, top + 14);
    // The state in its colour where that reads on the line (an ended
    // process's and an unknown state's in the ink).
    const int32_t stateLeft = left + 40 + graphWidth / 2;
    if (!gone && row.lastState >= 0 && row.lastState <= 6) canvas.SetColor(StateColor(row.lastState, false));
    canvas.Text(state, stateLeft, top + 14);
    canvas.SetColor(kInk);
    // Placed after the measured width of the state's text, so the seconds do not overlap a long
    // state name.
    DrawText(canvas, "  " + std::to_string(seconds) + " s  ", stateLeft + canvas.TextWidth(state), top + 14);
}

void DrawProcessViewer(ViewerCanvas& canvas, const ProcessViewerModel& viewer, const Rect& area) {
    canvas.SetColor(kWhite);
    canvas.Fill(area.left, area.top, area.right, area.bottom);
    // Takes off 40 pixels left of the graph and 61 right of it: a gap of 8, the gauge's 45 and a
    // margin of 8. An area 400 wide leaves 299 for the graph.
    const int32_t graphWidth = area.right - area.left - 61 - 40;
    int32_t v = area.top;
    // Stops at the first process that would start below the area. One that starts inside is drawn
    // whole, which is why the toolbox overload clips.
    for (int32_t n = 1; n <= viewer.ProcessesShown() && v < area.bottom; ++n) {
        DrawProcessLine(canvas, viewer, n,
                        Rect{int16_t(v), area.left, int16_t(v + kProcessLineHeight), area.right}, graphWidth);
        v += kProcessLineHeight;
        if (!viewer.rows[size_t(2 * n - 2)].expanded) continue;
        const Rect graph{int16_t(v), int16_t(area.left + 40), int16_t(v + kOpenDetailHeight),
                         int16_t(area.left + 40 + graphWidth)};
        DrawCpuGraph(canvas, graph, viewer.Samples(n), 0);
        const Rect gauge{int16_t(v), int16_t(graph.right + 8), int16_t(v + kOpenDetailHeight),
                         int16_t(graph.right + 53)};
        DrawCpuGauge(canvas, gauge, viewer.LastTicks(n), viewer.AllTicks(), viewer.Peak(n));
        v += kOpenDetailHeight;
    }
}

void DrawCpuGauge(const Rect& area, int32_t ticks, int32_t allTicks, int32_t peak) {
    ToolboxCanvas canvas;
    DrawCpuGauge(canvas, area, ticks, allTicks, peak);
}

void DrawCpuGraph(const Rect& area, const CpuSamples& samples, int32_t offset) {
    ToolboxCanvas canvas;
    DrawCpuGraph(canvas, area, samples, offset);
}

void DrawProcessViewer(const ProcessViewerModel& viewer, const Rect& area) {
    // Lines below the area are cut at its edge.
    Handle savedClip = TbxNewRgn();
    TbxGetClip(savedClip);
    // This replaces the port's clip region, so the former one is saved before and put back after
    // drawing; whatever the port draws next would otherwise be cut to this area.
    TbxClipRect(&area);
    ToolboxCanvas canvas;
    DrawProcessViewer(canvas, viewer, area);
    TbxSetClip(savedClip);
    TbxDisposeRgn(savedClip);
}
