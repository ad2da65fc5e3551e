/*
 * Turns two text parameters into a shell link and leaves the outcome in the process's OK value.
 * The link path is completed and checked before the target is read, and a failure at any step ends
 * the work with OK at 0.
 */
#include "engine/commands/ShellLinkCommand.h"

#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/lang/Commands.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Memory.h"

namespace {

// Sets the string from text parameter n; false without the parameter.
bool TakeParameter(CommandCall* context, int16_t n, StringObject* string) {
    Handle text = GetTextParameter(context, n);
    if (text == 0) return false;
    // The text is locked while its characters are copied, then disposed of here, since the string
    // keeps what it needs.
    LockHandle(text);
    SetStringFromMacChars(string, reinterpret_cast<const uint8_t*>(TbxDeref(text)), TbxGetHandleSize(text));
    DisposeHandleChecked(text);
    return true;
}

bool MakeLink(CommandCall* context, MacHandleString* linkPath, MacHandleString* targetPath) {
    if (!TakeParameter(context, 2, linkPath)) return false;
    // ".lnk" in any case of its letters ends a link path once.
    int32_t length = linkPath->GetLength();
    // Characters count from 1: in "a.lnk", length 5, the dot is at 2 and the letters at 3 to 5.
    bool hasSuffix = length >= 4 && linkPath->GetCharAt(length - 3) == u'.';
    for (int32_t i = 0; hasSuffix && i < 3; ++i) {
        char16_t ch = linkPath->GetCharAt(length - 2 + i);
        hasSuffix = ch == u"lnk"[i] || ch == u"LNK"[i];
    }
    if (!hasSuffix) linkPath->AppendText(".lnk", kAnsiKind);
    if (linkPath->GetLength() <= 3) return false;
    DiskFile link(linkPath, 0, 0);
    if (!TakeParameter(context, 1, targetPath)) return false;
    DiskFile target(targetPath, 0, 0);
    // The target is tried as a file first and as a folder only if that fails.
    if (target.RefreshInfo()) return link.MakeAlias(&target) == 0;
    FolderSpec folder(targetPath);
    return folder.RefreshInfo() && link.MakeAlias(&folder) == 0;
}

} // namespace

void CreateShellLinkCommand(CommandCall* context) {
    ProcessRecord* process = CurrentProcessRecord();
    process->ok = 0;
    MacHandleString linkPath, targetPath;
    process->ok = MakeLink(context, &linkPath, &targetPath) ? 1 : 0;
    SetOKVariable();
}
