/*
 * Builds and removes the small structure the debugger tests run against: two tables, a resource
 * file, the text tables and the debugger state. SetUp lays these down from the base fixture
 * upwards, and TearDown takes them apart with the debugger object going first. In between, a test
 * fills in forms and methods through the setters, which write the packed lists straight into
 * handles reached from the shared structure globals. Each setter replaces what an earlier call
 * left, so a test may call it again midway.
 */
#include "engine/tools/debugger/tests/DebuggerFixture.h"

#include "engine/services/EngineResources.h"
#include "engine/services/TextTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/core/MethodTables.h"
#include "engine/db/Users.h"
#include "engine/core/DebuggerState.h"

void DebuggerFixture::SetUp() {
    ResourceFixture::SetUp();
    StructureResourceRef = Create("Base.QZB");
    ASSERT_GT(StructureResourceRef, 0);
    SetDefaultResourceFile(StructureResourceRef);
    StructureReadOnly = 0;
    SetTestTables({{"Invoices", {{"Number", 9, 0, 0}}}, {"Lines", {{"Item", 0, 0, 0}}}});
    // Names read the short strings (a table's brackets) as the program has
    // them after start-up, whatever an earlier test left in the tables.
    savedTextTables = GetTextTables();
    // The copy has to be taken before this call, since loading overwrites the tables that TearDown
    // puts back.
    LoadTextTables();
    CreateDebuggerObject();
}

void DebuggerFixture::TearDown() {
    DestroyDebuggerObject();
    // Has to come before the tables are emptied: the form list is reached through the definition
    // of table 1.
    SetForms({});
    SetMethods({});
    SetTestTables({});
    for (Handle h : owned) TbxDisposeHandle(h);
    owned.clear();
    CurrentUser = 0;
    GetTextTables() = savedTextTables;
    StructureReadOnly = 0;
    StructureResourceRef = 0;
    // Tokenizing a condition builds the command order on first use.
    ResetSortedCommandList();
    ResourceFixture::TearDown();
}

void DebuggerFixture::SetForms(const std::vector<TestForm>& forms) {
    Handle definition = GetTableDefinition(1);
    if (!definition) return;
    Handle old = TableFormList(definition);
    if (old) TbxDisposeHandle(old);
    Handle list = 0;
    if (!forms.empty()) {
        // The block is cleared, so entry bytes not written below read as zero.
        list = TbxNewHandleClear(kFormListHeaderSize + kFormListEntrySize * int32_t(forms.size()));
        int16_t count = int16_t(forms.size());
        std::memcpy(TbxDeref(list), &count, 2);
        for (size_t i = 0; i < forms.size(); ++i) {
            uint8_t* entry = TbxDeref(list) + kFormListHeaderSize + kFormListEntrySize * i;
            // Names are stored with a length byte first: "Input" becomes 5 and then its five
            // characters.
            entry[kFormListNameOffset] = uint8_t(forms[i].name.size());
            std::memcpy(entry + kFormListNameOffset + 1, forms[i].name.data(), forms[i].name.size());
            std::memcpy(entry + kFormListIdOffset, &forms[i].id, 2);
            std::memcpy(entry + kFormListMethodOffset, &forms[i].method, 2);
        }
    }
    // Written for an empty list too, where the 0 replaces the handle freed above.
    std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &list, 4);
}

void DebuggerFixture::SetMethods(const std::vector<std::pair<std::string, int16_t>>& methods) {
    if (gStructure.methodDirectory) TbxDisposeHandle(gStructure.methodDirectory);
    gStructure.methodDirectory = 0;
    gStructure.methodCount = 0;
    if (methods.empty()) return;
    Handle directory = TbxNewHandleClear(int32_t(sizeof(MethodTableEntry) * methods.size()));
    for (size_t i = 0; i < methods.size(); ++i) {
        auto* entry = reinterpret_cast<MethodTableEntry*>(TbxDeref(directory)) + i;
        entry->name[0] = uint8_t(methods[i].first.size());
        std::memcpy(entry->name + 1, methods[i].first.data(), methods[i].first.size());
        entry->resourceId = methods[i].second;
    }
    gStructure.methodDirectory = directory;
    gStructure.methodCount = int32_t(methods.size());
    NoteMethodDirectoryChanged();
}

Handle DebuggerFixture::Statements(int16_t n) {
    Handle lines = TbxNewHandleClear(int32_t(sizeof(Handle)) * n);
    owned.push_back(lines);
    return lines;
}
