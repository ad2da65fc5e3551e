// The toolbox file calls: file locations and files opened by reference
// number, over POSIX files.
//
// FSSpec: a file named by volume, directory id and name, laid out as the
// engine stores it (262 bytes, 2-byte packing): a 16-bit volume reference,
// a 32-bit directory id and a length-prefixed name of up to 255 bytes.
// - There is one volume, reference -1. Directory ids name folders: 2 is "/",
//   and every other folder gets the next free id (from 100) the first time a
//   file location names it, and keeps it for the rest of the run (ids are
//   never stored; they mean nothing to another run).
// - Names are kept in the 8-bit text they were given in (the Windows code
//   page, as the engine converts it before calling); paths follow
//   platform/win32/Paths.h: POSIX, backslash as separator, and a missing name
//   matched ignoring case when exactly one entry of its folder matches.
// - Making a file location of a missing file in an existing folder fills the
//   file location and answers fnfErr; a missing folder answers dirNFErr and
//   leaves the directory id 0.
//
// Open files: a reference number (from 1) names an open file with its own mark
// (the position of the next transfer) and permission. Positions and lengths
// are 32-bit, as the engine keeps them: a file cannot be made to pass
// 2,147,483,647 bytes (dskFulErr). Within this process a file may be open for
// writing once (opWrErr for a second writer, unless both ask fsRdWrShPerm).
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Resources.h" // fnfErr, dupFNErr, ioErr, eofErr, wrPermErr

#include <string>

#pragma pack(push, 2)
struct FSSpec {
    int16_t vRefNum;
    int32_t parID;     // at offset 2: copy it out before taking its address
    uint8_t name[256]; // length byte, then the name
};
#pragma pack(pop)
static_assert(sizeof(FSSpec) == 262, "the engine stores file locations in 262 bytes");

enum : OSErr {
    dskFulErr = -34, // disk full, or the file would pass 2 GB
    nsvErr = -35,    // no such volume
    bdNamErr = -37,  // empty name, or longer than 255 bytes
    fnOpnErr = -38,  // the file is not open (also: a reference number of a closed file)
    posErr = -40,    // a position before the start of the file
    tmfoErr = -42,   // too many files open
    fLckdErr = -45,  // the file is locked
    vLckdErr = -46,  // the volume is locked (a read-only file system)
    fBsyErr = -47,   // the file is open, or the folder is not empty (delete)
    opWrErr = -49,   // the file is already open for writing
    rfNumErr = -51,  // not a reference number of an open file
    permErr = -54,   // the permission asked is not possible (a read-only file for writing)
    dirNFErr = -120, // the folder does not exist
};

// Positioning modes of TbxSetFPos.
enum : int16_t { fsAtMark = 0, fsFromStart = 1, fsFromLEOF = 2, fsFromMark = 3 };

// Open permissions: fsCurPerm is read and write when the file can be written,
// else read only.
enum : int8_t { fsCurPerm = 0, fsRdPerm = 1, fsWrPerm = 2, fsRdWrPerm = 3, fsRdWrShPerm = 4 };

constexpr int16_t kToolboxVolume = -1;
constexpr int32_t kRootDirectoryId = 2;

// A file location from a path (relative paths start at the current directory).
OSErr TbxPathToFSSpec(const char* path, FSSpec* location);
// A file location from a folder and a name: dirID 0 means the current
// directory; a name holding separators is a path from that folder, and a
// name starting with one is a full path. nsvErr for a volume other than 0 or
// -1; dirNFErr for an unknown directory id.
OSErr TbxFSMakeFSSpec(int16_t vRefNum, int32_t dirID, const uint8_t* name, FSSpec* location);
// The full POSIX path (UTF-8) a file location names; empty for an unknown
// directory id.
std::string TbxFSpPath(const FSSpec* location);

// Creates an empty file; dupFNErr when it exists, dirNFErr without its folder.
// The type and creator go into the file's Macintosh information record (the
// extended attribute "user.AFP_AfpInfo", 60 bytes, type and creator at bytes
// 16-23 most significant byte first) when the file system keeps one.
OSErr TbxFSpCreate(const FSSpec* location, FourCharCode creator, FourCharCode fileType,
                   int16_t scriptTag);
// Removes a file or an empty folder: fnfErr when missing, fBsyErr when the
// file is open here or the folder holds entries.
OSErr TbxFSpDelete(const FSSpec* location);
// Whether the file can be written, and whether its folder takes new files
// (an unnamed file is made there and dropped, leaving nothing behind):
// noErr, else fnfErr (no such file or folder), permErr (the file's
// read-only attribute, or access denied), vLckdErr (a read-only file
// system) or ioErr, with the system's reason in words in *reason
// ("permission denied").
OSErr TbxFSpProbeWrite(const FSSpec* location, std::string* reason);
OSErr TbxFSpProbeFolderWrite(const FSSpec* location, std::string* reason);
// Gives a file or folder a new name in its folder, never replacing another
// entry: dupFNErr (-48) when the new name exists, fnfErr when the file is
// missing, bdNamErr for an empty name or one holding a separator. A file
// created under a temporary name and renamed this way appears whole or not at
// all.
OSErr TbxFSpRename(const FSSpec* location, const uint8_t* newName);
// Opens a file's data: fnfErr when missing (or a folder), permErr for write
// access to a read-only file, opWrErr (with *refNum the open one) when it is
// already open for writing here.
OSErr TbxFSpOpenDF(const FSSpec* location, int8_t permission, int16_t* refNum);
// Opens by path for reading and writing, or reading only when the file cannot
// be written.
OSErr TbxFSOpenPath(const char* path, int16_t* refNum);
// Closes a file. A replacement (TbxFSpOpenReplacement) is forced to the
// disk, renamed over its target and the folder forced to the disk; when that
// fails the temporary is removed and the target stays as it was.
OSErr TbxFSClose(int16_t refNum);
// Opens, for reading and writing, a new empty file that will replace the
// target at close: an unnamed file in the target's folder (named only then),
// with the type and creator. The target (which may be missing) is not
// touched before the close. fBsyErr when the target is open here or is a
// folder, fLckdErr when it is locked, as deleting it would answer.
OSErr TbxFSpOpenReplacement(const FSSpec* location, FourCharCode creator, FourCharCode fileType,
                            int16_t* refNum);
// Closes a replacement without replacing anything (its temporary removed);
// an ordinary file is just closed.
OSErr TbxFSDiscard(int16_t refNum);

// Read and write *count bytes at the mark, which then moves past them. A read
// that meets the end answers eofErr with *count the bytes read. A write to a
// file opened for reading only answers wrPermErr; a write the disk takes only
// partly answers dskFulErr with *count the bytes written. A reading on a file
// opened for writing only answers permErr. A negative count is paramErr.
OSErr TbxFSRead(int16_t refNum, int32_t* count, void* buffer);
OSErr TbxFSWrite(int16_t refNum, int32_t* count, const void* buffer);
OSErr TbxGetEOF(int16_t refNum, int32_t* length);
// The full path of an open file (of a replacement, the file it replaces),
// zero-terminated: rfNumErr for a reference not open, fnfErr when the
// system no longer knows it, bdNamErr when it does not fit in size bytes.
OSErr TbxGetOpenFilePath(int16_t refNum, char* path, int32_t size);
// The bytes waiting to be read on an open reference (a device or a file from
// its position on); rfNumErr for a reference not open, ioErr when the
// system cannot tell.
OSErr TbxGetVolumeSize(int16_t refNum, int32_t* bytes);
// Cuts or extends (with zeros) the file; a mark past the new end moves to it.
// wrPermErr on a file opened for reading only; paramErr for a negative length.
OSErr TbxSetEOF(int16_t refNum, int32_t length);
OSErr TbxGetFPos(int16_t refNum, int32_t* position);
// Moves the mark: a position before the start answers posErr and leaves the
// mark; one past the end sets the mark to the end and answers eofErr.
OSErr TbxSetFPos(int16_t refNum, int16_t mode, int32_t offset);

// The volume information the engine asks for: the allocation block size and
// the free blocks of the file system holding a folder. In: ioVRefNum (0 or
// the one volume, -1, or a working-directory reference naming the folder; any
// other is nsvErr), ioDirID (the folder measured; 0 the current directory).
// Out: ioVAlBlkSiz and ioVFrBlk (the blocks an
// ordinary user may still fill, at most 4294967295), and ioResult.
struct VolumeParamBlock {
    OSErr ioResult;
    int16_t ioVRefNum;
    int32_t ioDirID;
    uint32_t ioVAlBlkSiz;
    uint32_t ioVFrBlk;
};
// dirNFErr for an unknown folder; ioErr when the file system cannot be asked.
OSErr TbxResolvePathBlock(VolumeParamBlock* block);

// --- Calls over parameter blocks, working directories and volumes ---

// A file named in a folder: ioVRefNum is the volume (0 or -1, the folder then
// being ioDirID, 0 the current directory) or a working-directory reference
// from TbxGetFolderVolumeRef (which names the folder itself).
struct FileParamBlock {
    OSErr ioResult;
    int16_t ioVRefNum;
    int32_t ioDirID;
    const uint8_t* ioNamePtr; // length-prefixed
    int8_t ioPermssn;         // fsRdPerm, fsRdWrPerm, ...
    int16_t ioRefNum;         // out: the open file
};
// Opens the named file as TbxFSpOpenDF does: fnfErr for a missing file,
// permErr for writing a read-only one, opWrErr for a second writer, nsvErr
// for an unknown volume or working directory.
OSErr TbxPBOpenFile(FileParamBlock* block);
// A 16-bit reference naming a folder (a working directory): the same folder
// always answers the same reference, which stays valid for the run. Working
// directory references are below -32000; the plain volume -1 stays the volume.
OSErr TbxGetFolderVolumeRef(int16_t vRefNum, int32_t dirID, int16_t* folderRef);
// The default folder: relative names and directory id 0 resolve against it
// (the program's current directory until one is set; the current directory
// itself is never changed, so each language process can keep its own).
// TbxGetVol answers a working-directory reference of it (-1 when none is
// set); TbxSetVol takes a working-directory reference (-1 or 0: back to the
// current directory). TbxGetFullPathName answers a working-directory
// reference for a volume and folder id.
OSErr TbxGetVol(uint8_t* volumeName, int16_t* vRefNum);
OSErr TbxSetVol(const uint8_t* volumeName, int16_t vRefNum);
OSErr TbxGetFullPathName(int16_t vRefNum, int32_t dirID, int16_t* workingRef);
// The volume and folder id a volume or working-directory reference names.
OSErr TbxResolveFolderVolumeRef(int16_t folderRef, int16_t* vRefNum, int32_t* dirID);
// Forces the data of one open file to the disk (fsync); the reference is in
// ioRefNum.
struct IOParamBlock {
    OSErr ioResult;
    int16_t ioRefNum;
};
OSErr TbxPBVolumeCall(IOParamBlock* block, bool wait);
// Forces the folder holding a file location to the disk (fsync of the
// folder), so that a file created, renamed or removed there stays so after
// a crash. dirNFErr for an unknown folder.
OSErr TbxSyncFolder(const FSSpec* location);
// Forces every file open for writing on the volume to the disk. There is one
// volume: any volume or working-directory reference flushes them all.
OSErr TbxFlushVol(const uint8_t* volumeName, int16_t vRefNum);
// Removes the named file in the volume or working directory.
OSErr TbxFSDelete(const uint8_t* name, int16_t vRefNum);

// A file's Finder information: its type and creator from the file's
// information record. A file without one answers the type of its extension
// for the engine's own files ("QZB" 'BAS5', "QZC" 'BASY', "QZD" and "QZR"
// 'dat5', "QZS" 'dax5', any case) and '????' for any other, with creator
// '????'.
struct FInfo {
    FourCharCode fdType;
    FourCharCode fdCreator;
    uint16_t fdFlags;
};
OSErr TbxFSpGetFInfo(const FSSpec* location, FInfo* info);
// Stores the type and creator in the file's information record; ioErr when
// the file system keeps none.
OSErr TbxFSpSetFInfo(const FSSpec* location, const FInfo* info);

// The absolute form (UTF-8) of a path in the Windows code page: a relative
// path starts at the default folder (TbxSetVol), never at the current
// directory once a default folder is set. Nothing is checked on disk.
std::string TbxAbsolutePath(const char* path);
// Creates a folder in the folder dirID (0: the default folder): dupFNErr
// when the name exists, dirNFErr without the parent, bdNamErr for an empty
// name; *createdID is the new folder's id.
OSErr TbxDirCreate(int16_t vRefNum, int32_t parentDirID, const uint8_t* name, int32_t* createdID);
// The volume asked by index (ioVolIndex from 1): there is one, "/", the
// toolbox volume -1; nsvErr past it. ioNamePtr (256 bytes) receives its name.
struct HVolumeParam {
    OSErr ioResult;
    uint8_t* ioNamePtr;
    int16_t ioVRefNum;
    int16_t ioVolIndex;
};
OSErr TbxPBHGetVInfo(HVolumeParam* block);
// Tests: the next `count` reads or writes (TbxFSRead, TbxFSWrite) answer ioErr
// and transfer nothing.
void TbxFailNextFileTransfers(int16_t count);
// How many transfers TbxFSRead and TbxFSWrite have run since the reset (tests).
int32_t TbxFileTransferCount();
// Tests: of the open file's reads (writes false) or writes, the next `after`
// go through and the `count` after them answer ioErr and transfer nothing;
// the file's own other transfers are untouched, and the whole is forgotten
// when it closes. Also starts counting its transfers of that kind afresh.
void TbxFailFileTransfersOf(int16_t refNum, bool writes, int32_t after, int32_t count);
// Its reads or writes since the last TbxFailFileTransfersOf (tests).
int32_t TbxFileTransfersOf(int16_t refNum, bool writes);
// Whether one of the hooks above may make the open file's next read (writes
// false) or write fail: a caller that merges transfers keeps them apart
// meanwhile, so that the transfer a test fails is the one it means.
bool TbxFileTransferFaultArmed(int16_t refNum, bool writes);

// A read window for a file read many times in small pieces (the structure
// checked resource by resource): its reads are served from pieces of 64 KB
// read whole, about `bytes` of them kept (two at least); 0 turns it off, and
// it goes with the close. Each TbxFSRead still counts as one transfer and
// meets the test hooks as before; a read past the end of the file, or one
// whose piece cannot be read, goes to the file as without a window. Any write
// to the file or new length, through any reference, lets the pieces go, so a
// read never answers bytes the file no longer holds (a writer elsewhere than
// this program is not seen: keep the window to a run that holds the file).
void TbxSetReadWindow(int16_t refNum, int32_t bytes);

// Tests: closes every open file and forgets the directory ids.
void TbxResetFiles();
