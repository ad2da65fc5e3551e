// Temporary folders: the system's own, and private folders made in one for
// files that no other program may see or plant (swap and transaction files).
#pragma once

#include "platform/toolbox/MacTypes.h"

// The system temporary folder: $TMPDIR when it names an existing folder,
// else /tmp. *vRefNum is the one volume (-1), *dirID the folder's id.
OSErr TbxGetTemporaryFolder(int16_t* vRefNum, int32_t* dirID);
// Makes a new folder with a unique name inside the folder parentID, readable
// and writable by this user alone (mode 0700); *dirID its id. dirNFErr for
// an unknown parent; ioErr when the folder cannot be made.
OSErr TbxCreatePrivateFolder(int16_t vRefNum, int32_t parentID, int32_t* dirID);
// Removes a folder and the plain files in it (not the folders inside).
OSErr TbxDeleteFolderAndFiles(int16_t vRefNum, int32_t dirID);
