// The standard file dialogs: a file to open, or a name to save under.
//
// They draw nothing of their own: each runs the common open or save dialog
// (platform/win32/CommonDialogs.h), which the dialog responder answers when
// no one is at the screen (cancelled when there is none) and the desktop
// front end draws when someone is. The file types offered are the ones last
// given to TbxSetFileDialogTypes (Dialogs.h): one type shows the files of
// that type, under the extension the shell's table of document types gives
// it (TbxSetFileTypeMap); none (a count below 1) shows every file.
//
// The reply names the chosen file as the engine keeps file names: vRefNum
// is a working-directory reference of its folder (Files.h,
// TbxGetFolderVolumeRef) and fName the file's own name in the Windows
// character set, at most 255 bytes.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct SFReply {
    uint8_t good;
    uint8_t copy;
    FourCharCode fType;
    int16_t vRefNum;
    int16_t version;
    uint8_t fName[256];
};

// The open dialog with the prompt as its title (none: the default title).
// fType is the chosen file's type (from its information record or its
// extension, as TbxFSpGetFInfo gives it). A position of (-1, -1) centres the
// dialog; the common dialog always is.
void TbxSFGetFile(Point where, const uint8_t* prompt, SFReply* reply);
// The save dialog proposing the name (in the default folder unless it is a
// path). A name chosen without an extension gets the extension of the one
// type offered; fType is that type.
void TbxSFPutFile(Point where, const uint8_t* prompt, const uint8_t* origName, SFReply* reply);
