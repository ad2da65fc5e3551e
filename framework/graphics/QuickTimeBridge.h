// The framework's contact with QuickTime for pictures (our stand-in in
// platform/quicktime): the version every picture operation tests first, the
// moves of picture data between toolbox handles and QuickTime handles, and
// importing picture files and exporting pictures to other formats.
//
// A toolbox handle holds a PICT with its size and frame in host order; a
// QuickTime handle holds it in file order. Moving a PICT between the two
// swaps those five words; other image data is copied unchanged.
#pragma once

#include "framework/foundation/StringObject.h"
#include "framework/foundation/BufferStrings.h"
#include "platform/quicktime/QuickTime.h"
#include "platform/toolbox/MacTypes.h"

class FileSpec;
class ObjectPtrList;

// Starts QuickTime: its version, or 0 when it is skipped. On Windows 5.1 a
// command line whose text from its second character up to the next double
// quote (for a quoted program path, the path) holds "-s" runs the program
// without QuickTime.
int32_t InitQuickTime();
// Called by framework start-up: keeps InitQuickTime's answer; without QuickTime
// the toolbox's image hook is taken away, as nothing could draw the images.
void InitPictureServices();
void ShutdownPictureServices();
// The installed QuickTime's version (0: none), kept by InitPictureServices.
int32_t GetQuickTimeVersion();

// Import results besides 0.
constexpr int32_t kImportNoMemory = 100;
constexpr int32_t kImportFailed = 600;

// A new toolbox handle of a QuickTime PICT, the header in host order; the
// QuickTime handle is disposed. 0 when none could be had.
Handle MoveHandleData(QtHandle pict);
// A new QuickTime handle of a toolbox PICT, the header in file order; the
// toolbox handle stays.
QtHandle CopyPictToQuickTimeHandle(Handle pict);
// A QuickTime PICT of a picture file, or 0 with the error (100 or 600).
QtHandle ImportFileToPict(const char* path, int32_t* error);
// A toolbox PICT of a picture file, or 0 with the error.
Handle ImportPictureFromFile(FileSpec* file, int32_t* error);
// A new toolbox handle holding the picture as a file of the exporter's
// subtype ('PNGf', 'JPEG'); 0 without QuickTime 4 or when the export fails.
Handle ExportPictureWithQuickTime(Handle pict, FourCharCode subtype);

// --- Moves between toolbox and QuickTime handles ---
// Each answers the resulting handle, 0 when nothing could be allocated.
// Image data copied unchanged into the toolbox destination (resized) or a
// new toolbox handle; the QuickTime handle is disposed. A destination that
// cannot be resized is answered without the data.
Handle MoveQuickTimeData(QtHandle data, Handle destination);
// Bytes copied unchanged into the QuickTime destination (resized), or into a
// new QuickTime handle when none is given or it cannot be resized; the
// toolbox handle is disposed when asked.
QtHandle CopyToQuickTimeHandle(Handle data, QtHandle destination, bool dispose);
// A new QuickTime handle of n bytes of a PICT in host order, the header
// swapped to file order.
QtHandle NewHandleFromBlock(const void* address, int32_t n);
// As CopyToQuickTimeHandle with the header swapped to file order; the
// toolbox PICT is always disposed.
QtHandle MovePictToQuickTimeHandle(Handle pict, QtHandle destination);

// --- Import of image data ---
// QuickTime importer subtypes of picture format codes; 0 for no importer.
FourCharCode QuickTimeImporterSubtype(int32_t format);
// Picture format codes of file types; 0 for an unknown type.
int32_t PictureFormatFromFileType(FourCharCode fileType);
// A QuickTime PICT of n bytes of image data of the importer's format, or 0
// with the error (100 or 600).
QtHandle ImportImageFromMemory(const void* address, int32_t n, FourCharCode subtype, int32_t* error);
// The same, 0 below QuickTime 3.
QtHandle ImportImageData(const void* address, int32_t n, FourCharCode subtype, int32_t* error);
// A QuickTime PICT of the image data in a QuickTime handle, of any format an
// importer reads; 0 when none does.
QtHandle ConvertHandleToPict(QtHandle data);
// A toolbox PICT of image data in a toolbox handle; 0 below QuickTime 4 or
// when no importer reads it. The data stays the caller's.
Handle ConvertImageDataToPict(Handle data);

// --- Export ---
// A new QuickTime handle holding the exported file's bytes, or 0.
QtHandle ExportPictureToHandle(QtHandle pict, FourCharCode subtype);
// Exports the QuickTime PICT into the file named by the path; QuickTime's
// result of the first failing step, 0 when the picture or the path buffer
// is missing. An empty path lets the user choose format and file in the
// PICT importer's export dialog (the picture handle then holds 512 bytes
// more, the layout of a PICT file): the chosen path is written into the
// buffer; -128 when the user cancels, -108 when the handle cannot grow.
OSErr ExportPictureWithExporter(char* path, int32_t pathSize, QtHandle pict, FourCharCode subtype, bool askSettings);
// Exports the toolbox PICT into the file; -108 when no QuickTime copy was
// had. Asked for a file, the user chooses format and file in the export
// dialog: the caller's file is left alone and *chosen (when given) receives
// a new file of the path chosen (type '????'), the caller's to delete;
// -128, *chosen untouched, when the user cancels.
OSErr ExportPictureToFile(FileSpec* file, Handle pict, FourCharCode subtype, bool askSettings, bool askFile,
                          FileSpec** chosen);

// --- The formats QuickTime can write ---
// One format the picture commands offer: an exporter component ('grex'), or
// an entry of the importer's export list ('grip').
class PictureFormatEntry : public RootObject {
public:
    PictureFormatEntry() = default;
    // From a component's information; zero codes and empty texts without it.
    explicit PictureFormatEntry(const QtComponentInfo* component);

    FourCharCode componentType = 0;
    FourCharCode componentSubtype = 0;
    MacString255 name;
    MacString255 information;
    FourCharCode fileType = 0;
    FourCharCode creator = 0;
    FourCharCode extension = 0;
};
// A new list (the caller owns it and its entries) of the formats of the
// component type: every component above QuickTime 3, the importer's export
// list with QuickTime 3, none below.
ObjectPtrList* ListPictureFormats(FourCharCode componentType);
