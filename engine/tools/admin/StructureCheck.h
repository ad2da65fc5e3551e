// The structure tools the database open calls: the format upgrade of an
// older structure.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The structure format this engine writes (the properties' byte 4).
constexpr uint8_t kCurrentStructureFormat = 12;

// At open, on the structure header ('PRQZ' 0): formats below 10 are
// refused; 13 and above are shown string list 400 item 12 and go on as
// they are; 10 and 11 are converted when the user accepts ("ConvertConfirm",
// string list 1012 item 2) and the structure is not compiled ("VART" 0;
// else item 14 and refused): with writing allowed the format becomes 12 and
// the stored data file path "STR " 13000 goes. Formats 10 to 12 then get
// "INQZ" 0 renewed as a copy of "INQZ" 1. True when the open may go on.
bool UpgradeStructureFormat(Handle header, uint8_t allowWriting);
