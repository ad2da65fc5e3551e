// The print settings stream fuzz target, shared by the libFuzzer program and
// the unit tests' campaign.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PrintSettings;

// The first byte picks the stream's byte order (bit 0) and the reader (bit
// 1: the printer's when set, the base settings' otherwise); the rest is the
// stream. Aborts when a refused stream leaves anything but the defaults or
// a handle, or an accepted one does not write back to the same bytes (a
// printer's settings not validated yet: once read again). 1 when the stream
// was taken, else 0.
int PrintSettingsFuzzInput(const uint8_t* data, size_t size);

// Reads settings from the bytes in a byte order (kMsbFirst, kLsbFirst);
// answers the reader's result.
int32_t ReadPrintSettingsBytes(PrintSettings* settings, const uint8_t* data, size_t size, int16_t order);
// The bytes the settings write in a byte order.
std::vector<uint8_t> PrintSettingsBytes(PrintSettings* settings, int16_t order);
