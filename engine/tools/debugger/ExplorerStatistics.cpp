// The explorer's statistics nodes: figures of the chosen process, the time
// spent in each network component call and scheduler activity, and the web
// server's figures. Their values are computed anew at each display.
#include "engine/tools/debugger/ExplorerNodes.h"

#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/ExplorerListPane.h"
#include "engine/util/memory/PStrings.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/lang/text/ValueText.h"
#include "engine/web/PageFiles.h"
#include "engine/web/WebServer.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Kernel.h"

#include <cstring>

namespace {
// A Pascal string of one character, the dash shown when there is no figure, as when the web server
// is not running.
const uint8_t kNoFigure[] = {1, '-'};

// The maximum counts characters without the length byte, while CopyPString takes the size of the
// whole buffer; hence the added 1 here and in the calls of ExplorerStringItem that write straight
// to out.
void Finish(const uint8_t* text, uint8_t* out, int16_t maximum) { CopyPString(text, out, int16_t(maximum + 1)); }

// Item 7 (yes) or 8 (no) of the yes/no list.
void YesNo(bool yes, uint8_t* out, int16_t maximum) {
    ExplorerStringItem(kYesNoList, yes ? 7 : 8, out, int16_t(maximum + 1));
}

// The first "^" of text replaced by a, the next by b.
void FillCarets(uint8_t* text, int64_t a, int64_t b) {
    uint8_t digits[24];
    for (int64_t value : {a, b}) {
        // Both arguments are Pascal strings, so "\001^" is a length of 1 and the caret. The first
        // caret is gone by the second round, so the same search then finds the next one. As an
        // example, "^ of ^" with 12 and 40 becomes "12 of 40".
        const int16_t at = FindPStringBytes(reinterpret_cast<const uint8_t*>("\001^"), text);
        // Position 0 means that no caret is left, so a text with a single caret takes a and drops
        // b.
        if (at == 0) return;
        ExplorerNumberText(value, digits, sizeof digits);
        DeletePStringChars(text, at, 1);
        InsertPString(digits, text, at);
    }
}

// A figure of the chosen process, named by an item of string list 856.
class ProcessFigureNode : public ExplorerNode {
public:
    explicit ProcessFigureNode(int32_t type) : ExplorerNode(type) {}
    // The type is all the state this class has, so a new node of the same type is a full copy.
    ExplorerNode* Clone() override { return new ProcessFigureNode(nodeType); }
    int16_t GetIconId() override { return 877; }
    void GetName(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) override {
        ExplorerStringItem(kProcessFiguresList, NameItem(), out, int16_t(maximum + 1));
    }
    // The list items do not follow the type numbers: type 15 has item 13 and type 16 item 3. A new
    // figure needs a case here and one in GetValueText, or it gets item 0 and an empty value.
    int16_t NameItem() const {
        switch (nodeType) {
        case 13: return 1;
        case 14: return 2;
        case 15: return 13;
        case 16: return 3;
        case 17: return 4;
        case 22: return 7;
        case 23: return 8;
        case 24: return 10;
        case 25: return 11;
        case 26: return 9;
        case 27: return 12;
        case 28: return 14;
        case 47: return 15;
        case 48: return 16;
        case 49: return 17;
        case 50: return 18;
        default: return 0;
        }
    }
    void GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) override;
    bool HasChildren() override { return nodeType == 26; }
    void FillLine(ExplorerNodeLine* line, ExecutionFrame* context) override {
        ExplorerNode::FillLine(line, context);
        // Type 26 can have a child, but its line gets the expansion mark only while a query
        // destination is set.
        if (nodeType == 26 && DesignationKind() != 0) line->itemFlags |= kLineHasChildren;
    }
    void OnExpand(ExplorerListPane* pane, int32_t line) override;
    void OnCollapse(ExplorerListPane* pane, int32_t line) override {
        if (nodeType == 26) DeleteNodeChildren(pane, line);
    }
    bool Refresh(ExplorerListPane* pane, int32_t line, uint8_t, ExplorerNodeLine* record) override {
        if (nodeType != 26 || !record) return false;
        if (record->itemFlags & kLineExpanded) {
            // The destination may have changed since the row was opened, so the old child is
            // removed and the present one built. In the other order the new child would be deleted
            // as well.
            DeleteNodeChildren(pane, line);
            OnExpand(pane, line);
        }
        UpdateExpansionFlag(pane, line, record, DesignationKind() != 0);
        return false;
    }

    // Without a usable context or process the answer is 0, the same as for no destination, so
    // callers need no null test.
    int16_t DesignationKind() const {
        ProcessRecord* process = ExplorerContextAvailable() ? CurrentProcessRecord() : nullptr;
        return process ? process->QueryDestination : 0;
    }
};

// Builds the value in a local buffer of full size and cuts it to the caller's maximum at the end.
// A figure that needs a process leaves the text empty when there is none.
void ProcessFigureNode::GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t) {
    out[0] = 0;
    ProcessRecord* process = ExplorerContextAvailable() ? CurrentProcessRecord() : nullptr;
    uint8_t text[256] = {0};
    switch (nodeType) {
    case 13:
        if (context && context->contextByte != 0) ExplorerStringItem(kContextKindsList, context->contextByte, text, 256);
        break;
    case 14: FormatByteSize(GetStackSpace(), text, 256); break;
    case 15: {
        CallChain* chain = process ? CurrentCallChain() : nullptr;
        // A negative lowestStack is not a size and leaves the value empty.
        if (chain && chain->lowestStack >= 0) FormatByteSize(chain->lowestStack, text, 256);
        break;
    }
    case 16: FormatByteSize(TbxFreeMem(), text, 256); break;
    case 17:
        if (process) YesNo(process->inTransaction != 0, text, 255);
        break;
    case 22:
    case 23:
        // Types 22 and 23 share this case and read relationFlags[0] and relationFlags[1].
        if (process) YesNo(process->relationFlags[nodeType == 22 ? 0 : 1] != 0, text, 255);
        break;
    case 24:
        if (process) ExplorerNumberText(process->triggerDepth, text, 256);
        break;
    case 25: {
        Handle reply = process ? process->webRequest.DataReply : 0;
        if (!reply) break;
        const int32_t size = TbxGetHandleSize(reply);
        // The reply is raw bytes, so its length is limited twice: to one less than the maximum,
        // then to the 255 that a length byte can hold. A reply of 500 bytes with a maximum of 80
        // shows 79; a negative limit shows none.
        const int32_t length = size < maximum - 1 ? size : maximum - 1;
        text[0] = uint8_t(length > 0 ? (length > 255 ? 255 : length) : 0);
        std::memcpy(text + 1, TbxDeref(reply), text[0]);
        break;
    }
    case 26: {
        if (!process) break;
        static const int16_t kItems[] = {25, 26, 27, 28};
        const int16_t kind = process->QueryDestination;
        // The kind is used as an index into the four items, so anything outside 0 to 3 must stop
        // here.
        if (kind < 0 || kind > 3) break;
        ExplorerStringItem(kExplorerTextsList, kItems[kind], text, 256);
        if (kind == 1 || kind == 2) {
            // The text is both the first part and the destination, so this relies on BuildPString
            // allowing the two to be the same buffer; the cases below do so too.
            BuildPString(text, 256, {text, process->queryDestinationName});
        } else if (kind == 3) {
            // For kind 3 the destination is held as an AssignmentTarget. Its scope picks the
            // marker before the name: 0 and 2 have one each, other scopes have none.
            const auto* target = reinterpret_cast<const AssignmentTarget*>(process->queryDestinationVariable);
            uint8_t name[32];
            CopyPString(target->name, name, 32);
            const uint8_t* prefix = target->scope == 0 ? ExplorerMarker(12)
                                    : target->scope == 2 ? ExplorerMarker(kInterprocessMarker)
                                                         : reinterpret_cast<const uint8_t*>("");
            BuildPString(text, 256, {text, prefix, name});
        }
        break;
    }
    case 27:
        if (process) ExplorerNumberText(process->queryLimit, text, 256);
        break;
    case 28: {
        const int32_t count = GetDebuggerState() ? GetDebuggerState()->shortagesLastMinute : 0;
        // The limits include their upper value: 5 shortages give item 2, 6 give item 3, 20 still
        // item 3 and 21 item 4. Without a debugger state the count is 0 and gives item 1.
        const int16_t item = count <= 1 ? 1 : count <= 5 ? 2 : count <= 20 ? 3 : 4;
        ExplorerStringItem(kMemoryPressureList, item, text, 256);
        break;
    }
    case 47: {
        if (!GetWebServerState().running) {
            CopyPString(kNoFigure, text, 256);
            break;
        }
        int32_t entries = 0, percent = 0;
        GetPageCacheUsage(&entries, &percent);
        ExplorerStringItem(kWebFiguresList, 27, text, 256);
        FillCarets(text, entries, percent);
        break;
    }
    case 48: {
        const WebServerState& server = GetWebServerState();
        if (!server.running) {
            CopyPString(kNoFigure, text, 256);
            break;
        }
        uint32_t now = 0;
        TbxGetDateTime(&now);
        // Both times are in seconds on the same clock, so their difference is how long the server
        // has been running.
        SecondsToTimeText(int32_t(now - server.startTime), text, 1);
        break;
    }
    case 50: {
        if (!GetWebServerState().running) {
            CopyPString(kNoFigure, text, 256);
            break;
        }
        int32_t current = 0, highest = 0;
        GetWebConnectionCounts(&current, &highest);
        ExplorerStringItem(kWebFiguresList, 29, text, 256);
        FillCarets(text, current, highest);
        break;
    }
    default: break;
    }
    Finish(text, out, maximum);
}

// Shows the query destination as a single child node. The kinds match those in GetValueText: 1 and
// 2 use the stored name, 3 the variable.
void ProcessFigureNode::OnExpand(ExplorerListPane* pane, int32_t line) {
    if (nodeType != 26) return;
    ProcessRecord* process = ExplorerContextAvailable() ? CurrentProcessRecord() : nullptr;
    if (!process) return;
    ExplorerNode* child = nullptr;
    switch (process->QueryDestination) {
    case 1: child = new ExplorerNamedNode(6, process->queryDestinationName); break;
    case 2: child = new ExplorerNamedNode(12, process->queryDestinationName); break;
    case 3: {
        const auto* target = reinterpret_cast<const AssignmentTarget*>(process->queryDestinationVariable);
        uint8_t name[32];
        CopyPString(target->name, name, 32);
        // Scope 0 makes a local variable node; of the rest, scope 2 is passed on as 2 and others
        // become 3.
        if (target->scope == 0) child = new ExplorerLocalVariableNode(name);
        else child = new ExplorerVariableNode(target->scope == 2 ? 2 : 3, name);
        break;
    }
    default: return;
    }
    InsertNodeLine(pane, line, -1, child);
    // Deleted here if the line did not keep it. The default case has returned before this point,
    // so child is never null.
    if (child->referenceCount < 1) delete child;
}

// The request rate: requests per second since the last display.
class RequestRateNode : public ProcessFigureNode {
public:
    RequestRateNode() : ProcessFigureNode(49) {}
    // The copy starts without an earlier reading, so its first display shows the dash.
    ExplorerNode* Clone() override { return new RequestRateNode(); }
    void GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) override {
        const uint32_t now = TbxTickCount();
        const WebServerState& server = GetWebServerState();
        const int32_t counter = server.requests;
        uint8_t text[256];
        CopyPString(kNoFigure, text, 256);
        // A rate needs two readings at different ticks. The first display has none to compare
        // with, and two displays within the same tick would divide by zero.
        if (server.running && lastTicks != 0 && lastTicks != now) {
            ExplorerStringItem(kWebFiguresList, 28, text, 256);
            // A tick is a sixtieth of a second. With 120 ticks and 31 more requests the rate is
            // about 15.5, which the conversion to a whole number cuts to 15.
            const double seconds = double(int32_t(now - lastTicks)) * 0.016666668;
            FillCarets(text, counter, int64_t(double(counter - lastCounter) / seconds));
        }
        // The reading is stored on each call, even when the dash is shown, so the rate covers the
        // time between two displays and gets coarser the more often the row is drawn.
        lastTicks = now;
        lastCounter = counter;
        Finish(text, out, maximum);
    }

    uint32_t lastTicks = 0;
    int32_t lastCounter = 0;
};

// "Time in: " and the name of a network call or a scheduler activity, and
// the time it took per second over the last three-second period.
class TimingNode : public ExplorerNode {
public:
    TimingNode(int32_t type, int16_t slot) : ExplorerNode(type), number(slot) {}
    ExplorerNode* Clone() override { return new TimingNode(nodeType, number); }
    bool Equals(ExplorerNode* other) override {
        // The rows of one timing type differ in their number alone, so without this comparison
        // they would all count as the same node.
        return ExplorerNode::Equals(other) && static_cast<TimingNode*>(other)->number == number;
    }
    int16_t GetIconId() override { return 877; }
    void GetName(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) override {
        // The activity names follow the 32 network call names in one table: activity 2 of type 46
        // reads name 34.
        const int16_t slot = nodeType == 45 ? number : int16_t(32 + number);
        const char* name = (number >= 0 && ((nodeType == 45 && number < 32) || (nodeType == 46 && number < 7)))
                               ? NetworkCallName(slot)
                               : "";
        uint8_t text[256];
        const char* prefix = "Time in: ";
        const size_t p = std::strlen(prefix), n = std::strlen(name);
        // The sum is capped at 255 for the length byte, and the copy of the name below takes only
        // what is left after the nine characters of the prefix.
        text[0] = uint8_t(p + n > 255 ? 255 : p + n);
        std::memcpy(text + 1, prefix, p);
        std::memcpy(text + 1 + p, name, text[0] - p);
        Finish(text, out, maximum);
    }
    void GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) override;

    int16_t number;
};

void TimingNode::GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) {
    int64_t total = 0;
    int32_t calls = 0;
    // The range tests guard the arrays. A number outside them leaves both figures at 0, which
    // shows as the dash.
    if (nodeType == 45 && number >= 0 && number < 32) {
        total = LastNetworkCallStatistics().times[number];
        calls = LastNetworkCallStatistics().counts[number];
    } else if (nodeType == 46 && number >= 0 && number < kTimedCategories) {
        total = gScheduler.timing.lastTotals[number];
        calls = gScheduler.timing.lastCounts[number];
    }
    uint8_t text[256];
    // Both must be 0: a call too short to measure still shows its count.
    if (total == 0 && calls == 0) {
        Finish(kNoFigure, out, maximum);
        return;
    }
    int64_t frequency = 0;
    win32::QueryPerformanceFrequency(&frequency);
    text[0] = 0;
    // Without a frequency the ticks cannot be turned into time, so only the number of calls is
    // shown.
    if (frequency != 0) {
        // Milliseconds per second over the three-second period.
        const double perMillisecond = double(frequency) / 1000.0;
        NumberText number{};
        // With 10,000,000 counts per second, a total of 6,000,000 is 600 milliseconds; spread over
        // the three seconds it gives 200 ms/s.
        LongToNumberText(int32_t(double(total) / perMillisecond / 3.0), &number);
        // The leading \014 is octal for 12, the number of characters that follow; it must change
        // with the text.
        static const uint8_t format[] = "\014### ##0 ms/s";
        FormatNumber(&number, format);
        CopyPString(number.text, text, 256);
    }
    uint8_t digits[24];
    // Whole-number division, so 10 calls in the period show as 3 a second and 2 calls as 0.
    ExplorerNumberText(calls / 3, digits, sizeof digits);
    BuildPString(text, 256, {text, reinterpret_cast<const uint8_t*>("\002 ("), digits,
                             reinterpret_cast<const uint8_t*>("\007 calls)")});
    Finish(text, out, maximum);
}

} // namespace

// Makes a node from its type number alone and returns null for a type not listed, so callers must
// test the result.
ExplorerNode* CreateStatisticsNode(int32_t type) {
    switch (type) {
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 22:
    case 23:
    case 26:
    case 27:
    case 28:
    case 47:
    case 48:
    case 50: return new ProcessFigureNode(type);
    // Type 49 needs its own class because it keeps the last reading; a plain ProcessFigureNode has
    // no value case for it.
    case 49: return new RequestRateNode();
    case 45:
    // The type does not tell which call or activity is meant, so the node starts at number 0.
    case 46: return new TimingNode(type, 0);
    default: return nullptr;
    }
}

// Fills a branch in display order, which is not the order of the type numbers. It inserts 17
// nodes, and 38 more when timing is switched on.
void BuildExplorerNodeList(ExplorerListPane* pane, int32_t parent) {
    int32_t after = -1;
    // Adds one node after the last line that was inserted and deletes it if no line kept it. After
    // a failed insertion the position stays, so the following nodes still keep their order.
    auto insert = [&](ExplorerNode* node) {
        const int32_t line = InsertNodeLine(pane, parent, after, node);
        if (line >= 0) after = line;
        if (node->referenceCount < 1) delete node;
    };
    insert(new ExplorerProcessContextNode());
    for (int32_t type : {13, 17, 28, 14, 15, 16}) insert(new ProcessFigureNode(type));
    // Read when the branch is built, so a branch that is already open gets the timing rows once it
    // is filled again.
    if (ExplorerTimingOn) {
        for (int16_t n = 0; n < 32; ++n) insert(new TimingNode(45, n));
        for (int16_t n = 0; n < 6; ++n) insert(new TimingNode(46, n));
    }
    for (int32_t type : {22, 23, 26, 27, 24, 25, 47, 48}) insert(new ProcessFigureNode(type));
    // Added on its own because the loop above makes plain figure nodes, which could not remember
    // the last reading.
    insert(new RequestRateNode());
    insert(new ProcessFigureNode(50));
}
