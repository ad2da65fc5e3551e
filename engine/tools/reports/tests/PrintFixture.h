// Printing tests over a real data file: the "Orders" table (id, name,
// amount, notes) with its output form written in the resource sources'
// form language into a resource file of its own, the form list entry
// carrying the areas, the print manager keeping each page as its picture
// (and writing PDFs into a folder of the test's), the scheduler's patches
// in place (the progress step runs only with them), and a responder that
// answers the print dialogs and the engine dialogs as a test script says.
#pragma once

#include "engine/commands/tests/RecordCommandFixture.h"

#include "platform/toolbox/PictureTargets.h"
#include "platform/win32/DialogResponder.h"

#include <functional>
#include <string>
#include <vector>

// One text run of a recorded page: where it starts and what it says.
struct PageText {
    int16_t v, h;
    std::string text;
};
// The text runs a page picture draws, in drawing order.
std::vector<PageText> PageTexts(Handle picture);
// The texts alone, runs on one baseline joined with a space.
std::vector<std::string> PageLines(Handle picture);

class PrintUser : public win32::DialogResponder {
public:
    bool AnswerPrintDialog(win32::PrintDialogChoices* choices) override {
        (choices->pageSetup ? pageSetups : jobs)++;
        if (!choices->pageSetup && onJob) onJob(choices);
        return choices->pageSetup ? acceptPageSetup : acceptJob;
    }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        seen.push_back(dialog->name);
        return engine ? engine(dialog) : std::string();
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }

    bool acceptPageSetup = true, acceptJob = true;
    int pageSetups = 0, jobs = 0;
    std::function<void(win32::PrintDialogChoices*)> onJob;
    std::function<std::string(win32::EngineDialog*)> engine;
    std::vector<std::string> seen;
};

class PrintTest : public RecordCommandTest {
protected:
    std::vector<TestTable> Tables() override;
    void SetUp() override;
    void TearDown() override;

    // The output form "Printed" of Orders from form source lines (its
    // objects between "page 1" and "end page") and the areas of its form
    // list entry: the header's bottom A0, the detail's A1, the further
    // bounds A2... (break areas), the break headers' bottoms, the footer's
    // bottom.
    struct Areas {
        std::vector<int16_t> bounds; // A0, A1, A2, ...
        int16_t breakAreas = 0;
        std::vector<int16_t> headerBottoms;
        int16_t footerBottom = 0;
    };
    void MakeOutputForm(const std::string& objects, const Areas& areas);
    // The form method's lines (method text, one line each); it runs for
    // the events the form's stored mask lets through (the detail, header,
    // break and footer events among them).
    void SetFormMethod(const std::vector<std::string>& lines);
    // The structure's one project method, of the name and lines (the
    // structure's own methods come back when the test ends).
    void SetProjectMethod(const std::string& name, const std::vector<std::string>& lines);

    // Saves a record of Orders.
    int32_t Order(int32_t id, const std::string& name, double amount = 0, const std::string& notes = "");
    // Stores a value in a field of a saved record of Orders.
    void SetOrderField(int32_t record, int16_t field, TypedValue value);
    // The pages ended since the test began (their pictures).
    const std::vector<Handle>& Pages();

    PrintUser user;
    std::string folder;
    std::string formsPath;
    int16_t formsFile = 0;
    Handle formList = 0;
    Handle savedRecord = 0;
    Handle savedMethodDirectory = 0;
    int32_t savedMethodCount = 0;
    bool savedMethods = false;
};
