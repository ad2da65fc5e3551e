// The 'XCOM' fuzz target, shared by the libFuzzer program and the unit
// tests' campaign.
#pragma once

#include <cstddef>
#include <cstdint>

class CommandTable;

// The table's invariants, whatever it read; aborts when one fails.
void CheckCommandTable(const CommandTable& table);
// 1 when the table read commands, else 0.
int CommandTableFuzzInput(const uint8_t* data, size_t size);
// Closes and removes the target's resource file.
void CommandTableFuzzDone();
