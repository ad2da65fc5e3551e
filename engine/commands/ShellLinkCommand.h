// The shell link command (command 694): makes a shell link at the path of
// text parameter 2 pointing at the file or folder of text parameter 1, and
// reports success through the variable "OK". A link path that does not end
// in ".lnk" (any case) gets that extension.
#pragma once

struct CommandCall;

void CreateShellLinkCommand(CommandCall* call);
