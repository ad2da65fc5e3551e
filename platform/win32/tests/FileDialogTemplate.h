// A module (a resource file loaded as data) holding the file dialogs' extra
// button template, as the program's resources hold it: 'DLOG' 6701 and its
// 'DITL' with one push button, control 6702, its label left to the hook.
#pragma once

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/ModuleResources.h"

#include <cstring>
#include <string>

inline win32::HMODULE FileDialogTemplateModule(const std::string& path) {
    TbxCreateResFile(path.c_str());
    int16_t ref = TbxOpenResFile(path.c_str());
    uint8_t dlog[21] = {0};
    dlog[18] = 6701 >> 8;
    dlog[19] = 6701 & 0xFF;
    Handle d = TbxNewHandle(sizeof dlog);
    std::memcpy(TbxDeref(d), dlog, sizeof dlog);
    TbxAddResource(d, MakeFourCharCode("DLOG"), 6701, nullptr);
    uint8_t ditl[16] = {0, 0, 0, 0, 6702 >> 8, 6702 & 0xFF, 0, 10, 0, 8, 0, 30, 0, 88, 4, 0};
    Handle i = TbxNewHandle(sizeof ditl);
    std::memcpy(TbxDeref(i), ditl, sizeof ditl);
    TbxAddResource(i, MakeFourCharCode("DITL"), 6701, nullptr);
    TbxCloseResFile(ref);
    return win32::LoadLibraryExA(path.c_str(), nullptr, win32::LOAD_LIBRARY_AS_DATAFILE);
}
