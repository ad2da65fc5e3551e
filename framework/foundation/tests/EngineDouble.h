// A stand-in for the engine callback entry, for the tests of the host bridge.
//
// It keeps the entry's contract: a negative selector is served as its
// absolute value; before dispatching, the result code is set to 0 and the
// conversion flag to 1; a selector without a handler answers -1. Handlers are
// set per selector by each test (On), written to the engine's side of each
// request; a few, common to many tests, come with the double (the
// application information, a small database of tables and fields with a
// current record and a selection). Every call is recorded: the selector as
// sent and the block as it came in and as it went back.
//
// One double is current at a time (the entry reaches it through a global);
// the host bridge of the test fixture calls it.
#pragma once

#include "framework/foundation/HostBridge.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct EngineCall {
    int16_t sent;
    EngineCallbackBlock in;
    EngineCallbackBlock out;
};

// A field of the double's database: its type and its value in the current
// record (alpha and text as characters, numbers in the value slots).
struct EngineField {
    EngineField(std::string n, int16_t t, std::string s = {}, double r = 0, int32_t l = 0,
                int16_t sv = 0)
        : name(std::move(n)), type(t), text(std::move(s)), real(r), longValue(l), shortValue(sv) {}
    std::string name;
    int16_t type;
    std::string text; // alpha, text, picture and BLOB data
    double real;
    int32_t longValue;  // long integer, time
    int16_t shortValue; // integer, boolean
    int16_t date[3] = {0, 0, 0};
};

// --- Form dialogs: what the double keeps of each engine dialog context ---

// A form variable: a number, a real, a text (short or long), or an array of
// texts, longs or reals; with the visibility of its objects.
struct DialogVariable {
    int32_t number = 0;
    double real = 0;
    std::string text;
    bool hasLongText = false;
    bool visible = true;
    bool isArray = false;
    std::vector<std::string> texts;
    std::vector<int32_t> longs;
    std::vector<double> reals;
    std::string entryFilter;
};

// An event the engine hands an object of the form during a run step.
struct DialogObjectEvent {
    std::string object;
    int32_t code = 0;
    ToolboxEvent record{};
};

// One run step (-203) or window event (-385): the events delivered through
// the controller's callback, then the ending object. An accept or cancel
// requested from a hook (-425) ends the step with the name "+".
struct DialogStep {
    std::vector<DialogObjectEvent> events;
    std::string endName;
    bool accepted = false;
    bool ended = false;
    bool handled = true; // -385: whether the dialog handled the event
};

struct EngineDialogContext {
    int32_t reference = 0;
    int32_t engineReference = 0; // the value kept by -258
    bool opened = false, closed = false, freed = false;
    GrafPort* window = nullptr;
    int16_t page = 1;
    std::vector<DialogStep> steps;
    size_t nextStep = 0;
    int runawaySteps = 0;
    // Set by -425.
    bool endRequested = false, endAccepted = false;
    // Rectangles of objects by name: top, left, bottom, right.
    std::map<std::string, Rect> objectRects;
    std::map<std::string, bool> namedObjectsVisible;
    std::map<std::string, int32_t> tableLists; // name -> list reference
    int32_t lastListReference = 0;
};

struct EngineTable {
    std::string name;
    std::vector<EngineField> fields;
    int32_t selected = 0; // records in the selection
    int32_t position = 0; // 0-based position of the current record
};

class EngineDouble {
public:
    using Handler = std::function<void(EngineCallbackBlock&)>;

    EngineDouble();
    ~EngineDouble();
    EngineDouble(const EngineDouble&) = delete;
    EngineDouble& operator=(const EngineDouble&) = delete;

    // The engine callback entry.
    static void Entry(int16_t selector, void* block);

    // Replaces the handler of a selector (by absolute value); an empty
    // handler removes it (the selector then has none).
    void On(int16_t selector, Handler handler) { handlers_[selector] = std::move(handler); }
    void Remove(int16_t selector) { handlers_.erase(selector); }
    // No handler at all: every selector answers -1.
    void RemoveAll() { handlers_.clear(); }

    // --- The record of calls ---
    std::vector<EngineCall> calls;
    int Count(int16_t selector) const;
    // The last call of the selector (fails the test when there is none).
    const EngineCall& Last(int16_t selector) const;
    std::vector<int16_t> Sent() const;
    void Forget() { calls.clear(); }

    // --- The application information (selector 56) ---
    uint32_t flags = 0;    // "272"
    uint32_t flagWord = 0; // "266"
    int32_t version = 0;   // "276"
    std::string structureName;
    std::string dataName;
    int16_t resourceFile = -1; // "304"

    // --- The database ---
    std::vector<EngineTable> tables;
    // Alternate numbering: alternate table number -> real table number (0: none).
    std::map<int16_t, int16_t> alternateTables;
    EngineTable& AddTable(const std::string& name, std::vector<EngineField> fields);
    // The data handles the double gave for text, picture and BLOB fields
    // (the double keeps them and disposes of them when it goes).
    std::vector<Handle> fieldHandles;
    // What the last write (18) stored: its handle and length.
    Handle writtenHandle = 0;
    int16_t writtenLength = 0;
    bool refuseWrites = false;

    // --- Form dialogs (EngineDoubleDialogs.cpp) ---
    // Serves the dialog, variable, object, array and list selectors from
    // the records below.
    void InstallDialogs();
    std::vector<EngineDialogContext> dialogContexts;
    std::map<std::string, DialogVariable> dialogVariables;
    // The open call fails (+272 left 0) when set.
    bool refuseDialogOpen = false;
    // The marker kinds the engine knows, by kind.
    std::map<int32_t, std::string> markers;
    // The context of a reference; null for an unknown one.
    EngineDialogContext* DialogContext(int32_t reference);
    // The context made last (fails the test when there is none).
    EngineDialogContext& LastDialog();
    // The name a request carries at "310" (zero-terminated).
    static std::string DialogName(const EngineCallbackBlock& b);

private:
    void InstallDatabase();
    void InstallDialogRuns();
    void InstallDialogValues();
    void InstallDialogArrays();
    EngineTable* TableOf(const EngineCallbackBlock& b);
    EngineField* FieldOf(const EngineCallbackBlock& b, EngineTable* table);

    std::map<int16_t, Handler> handlers_;
};

// The host bridge over a fresh double, made for each test and ended after it
// (with the engine callback and the resource entries).
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    EngineDouble engine;
    HostBridge* bridge = nullptr;
};

// A resource file made for one test, with the framework's byte-order
// conversion installed (resources are given in host order); closed and
// removed afterwards.
class TestResourceFile {
public:
    TestResourceFile();
    ~TestResourceFile();
    int16_t Ref() const { return ref_; }
    void Add(const char (&type)[5], int16_t id, const std::vector<uint8_t>& bytes);
    // A 'STR#' list of the items.
    void AddStrings(int16_t id, const std::vector<std::string>& items);

private:
    std::string folder_;
    int16_t ref_ = -1;
};

// Writes a length-prefixed text.
void PutPascal(uint8_t* destination, const std::string& text);
std::string GetPascal(const uint8_t* source);
