// Record command tests: the command harness over a real data file ("Base.QZD"
// in a temporary folder) with a small structure, the test process holding
// its own table contexts, and helpers that make records and read the
// process's state of a table.
#pragma once

#include "engine/commands/tests/CommandHarness.h"

#include "engine/db/tests/StructureFixture.h"

#include <memory>
#include <string>
#include <vector>

struct TableContext;
class RecordCommandDatabase;

class RecordCommandTest : public CommandHarness {
protected:
    RecordCommandTest();
    ~RecordCommandTest() override;
    void SetUp() override;
    void TearDown() override;
    // The structure (before the base SetUp runs: tables 1 "Orders" with an
    // indexed long "id", an alpha "name", a real "amount"; 2 "Customers"
    // with an alpha "name").
    virtual std::vector<TestTable> Tables();
    // Called once the tables exist and before their layout, indexes and the
    // process contexts: subtables and relations are linked here.
    virtual void LinkDefinitions() {}

    // Items naming a table (a field reference of field 0) and a field.
    void AddTable(int16_t table);
    void AddField(int16_t table, int16_t field);
    // An item naming a field of the subtable a subtable field holds.
    void AddSubfield(int16_t table, int16_t subtableField, int16_t field);
    // Runs a command with the items given, clearing them first and after.
    void RunWith(int16_t command, const std::vector<std::function<void()>>& items = {});

    // Saves a new record of table 1 with the id, the name and the amount;
    // its record number.
    int32_t NewOrder(int32_t id, const std::string& name = "", double amount = 0);
    // The running process's state of a table.
    TableContext Context(int16_t table = 1);
    // The selection's record numbers in order.
    std::vector<int32_t> Selection(int16_t table = 1);
    // The current record's long field (or -1 without a record).
    int32_t CurrentLong(int16_t field, int16_t table = 1);

    // Gives the table a stored form of field objects, one under another, as
    // its one form (its input and its output form); the form and its
    // resource file go at TearDown.
    void GiveTableForm(int16_t table, const std::vector<int16_t>& fields);

    std::unique_ptr<RecordCommandDatabase> database;

private:
    struct GivenForm {
        int16_t table;
        Handle list, saved;
    };
    std::vector<GivenForm> givenForms;
    std::string formFile;
};
