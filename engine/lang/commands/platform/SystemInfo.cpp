/*
 * Reads the computer and user names from Windows into a local buffer and converts them to Pascal
 * strings for the caller; a failed call gives an empty name.
 */
#include "engine/lang/commands/platform/SystemInfo.h"

#include "engine/lang/commands/platform/DocumentHelpers.h"
#include "platform/win32/SystemInfo.h"

void GetComputerNameText(uint8_t* buffer) {
    char name[256] = {0};
    win32::DWORD size = sizeof name;
    if (!win32::GetComputerNameA(name, &size)) name[0] = 0;
    WindowsTextToPString(name, buffer);
}

void GetUserNameText(uint8_t* buffer) {
    char name[256] = {0};
    win32::DWORD size = sizeof name;
    if (!win32::GetUserNameA(name, &size)) name[0] = 0;
    WindowsTextToPString(name, buffer);
}
