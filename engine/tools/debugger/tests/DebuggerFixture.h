// A structure for the debugger's tests: tables with forms, a method table,
// the engine's resource file (the debugger's texts) and a structure file of
// the engine resource manager for the stored lists; the debugger state made.
#pragma once

#include "engine/services/TextTables.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"

#include <string>
#include <vector>

class DebuggerFixture : public ResourceFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // Form entries of table 1 (1-based in this order): name, 'FOQZ' id and
    // form method id.
    struct TestForm {
        std::string name;
        int16_t id;
        int16_t method;
    };
    void SetForms(const std::vector<TestForm>& forms);
    // The method table: names and code ids.
    void SetMethods(const std::vector<std::pair<std::string, int16_t>>& methods);
    // A method's statement list of n lines (empty code handles), freed at
    // the end of the test.
    Handle Statements(int16_t n);

    int16_t engineFile = 0;
    std::vector<Handle> owned;
    TextTables savedTextTables{};
};
