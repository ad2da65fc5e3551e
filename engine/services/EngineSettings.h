// The engine's customisation and international records, read once at
// start-up from the engine's resource chain and kept for the whole run, and
// the memory settings that size the toolbox library's memory.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <vector>

// 'CUST' 0 in host order, at least 92 bytes (128 held, the rest zeros). Before it is loaded the record
// is all zeros. Fields the shell reads: 26 the main window's placement kind,
// 38 the restore-after-command switch, 40 the start-up process's stack
// (long), 44 the least free memory (long), 54 the sort order, 82 the cache
// area in 16 KB units, 84 the memory block count, 86 the block size in KB.
uint8_t* CustomSettings();
constexpr int kSortOrderOffset = 54;
constexpr int kPlacementKindOffset = 26;
constexpr int kRestoreAfterCommandOffset = 38;
// A 16-bit value of the record.
int16_t ReadCustomWord(int offset);
constexpr int32_t kCustomSettingsSize = 92;

// The record's image as stored (most significant byte first: words at 0-39,
// longs at 40-47, words after) becomes the kept record: padded with zeros to
// 92 bytes, then a zero cache size becomes 64, block count 2, block size 768.
void SetCustomSettings(const uint8_t* stored, int32_t size);
// The start-up's memory rules: a zero stack becomes 50000, a least free
// memory below 300000 becomes 300000.
void ApplyMemorySettingRules();

// The user's display settings, from the "QZ" section of QZ.INI, read by
// LoadEngineSettings (and again by LoadUserSettings): "PlainCode" set to 1
// shows method text plain, without the styles of its token classes (0, the
// default: styled).
extern uint8_t PlainCodeDisplay;
void LoadUserSettings();

// 'INT4' 0 in host order, at least 34 bytes, with its first five values
// normalised (below 0 becomes 1; below 1, 12; below 1, 9; below 0, 4;
// below 1, 9): the default fonts and sizes.
const std::vector<int16_t>& InternationalValues();
void SetInternationalValues(const uint8_t* stored, int32_t size);

// Loads both records from the current resource chain (a missing one reads as
// empty, so the padding gives the defaults), each taken as its file stores
// it whether or not the file converts what it loads to host order, makes the memory settings of
// 'mem!' 0, 1 and -2 of the current resource file agree with the
// customisation record where they are missing or zero, and sets the
// toolbox library's memory partition from them. Answers the memory total.
int32_t LoadEngineSettings();
// The 'mem!' value of the current resource file: written from value when
// missing or zero, then read (defaultValue when it still cannot be read).
int32_t SettleMemorySetting(int16_t id, int32_t value, int32_t defaultValue);

// The cache area's size as 'mem!' -2 gave it when the settings were loaded:
// the cache is allocated after the settings' file is no longer the current
// one, so the value is kept here. 4 MB until then, or when it could not be read.
constexpr int32_t kDefaultCacheAreaSize = 4 * 1024 * 1024;
int32_t CacheAreaSetting();
void SetCacheAreaSetting(int32_t bytes);

// The memory reserves, each allocated only when missing: the 10000 bytes an
// error dialog is built in after a memory failure, and the 64000 bytes the
// memory-shortage callback gives up last (the scheduler makes it again).
inline constexpr int32_t kErrorDialogReserveSize = 10000;
inline constexpr int32_t kShortageReserveSize = 64000;
void AllocateErrorDialogReserve();
void AllocateShortageReserve();
