// The error method command through method text: the name (cut to 31
// characters) is the process's error method, and an empty name removes it.
#include "engine/lang/commands/tests/CommandHarness.h"

#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Processes.h"

#include <string>

namespace {

// Installs error methods by typed command lines and reads the result straight from the current
// process record. The cases share that record, so the last one, with an empty name, removes what
// the case before it installed.
class MethodInstallCommands : public CommandHarness {
protected:
    void ErrorMethod(std::string* name, bool* active) {
        InProcess([&] {
            const ProcessRecord* p = CurrentProcessRecord();
            // The stored name is a Pascal string: byte 0 holds the length and the characters
            // follow without a closing zero.
            name->assign(reinterpret_cast<const char*>(p->ErrorMethodName + 1), p->ErrorMethodName[0]);
            *active = p->ErrorMethodActive != 0;
        });
    }
};

// The long name has 34 characters, and its first 31 end at the D. A second argument of 1 changes
// nothing here.
TEST_F(MethodInstallCommands, TheErrorMethodIsNamedAndAnEmptyNameRemovesIt) {
    const struct {
        const char* line;
        std::string name;
        bool active;
    } cases[] = {
        {"InstallErrorMethod(\"OnError\")", "OnError", true},
        {"InstallErrorMethod(\"OnError\";1)", "OnError", true},
        {"InstallErrorMethod(\"A123456789B123456789C123456789D123\")", "A123456789B123456789C123456789D", true},
        {"InstallErrorMethod(\"\")", "", false},
    };
    for (const auto& c : cases) {
        RunText(c.line);
        EXPECT_EQ(lastError, 0) << c.line;
        std::string name;
        bool active = false;
        ErrorMethod(&name, &active);
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(active, c.active) << c.line;
    }
}

} // namespace
