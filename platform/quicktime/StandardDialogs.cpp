/*
 * Fills in the records of three dialogs and hands them to whatever answers them. The compression
 * settings travel as named numbers to the dialog responder and come back the same way, while the
 * open and export dialogs go through the Win32 file dialogs. Each entry point asks
 * QtGestaltVersion first, and writes the caller's results only once the dialog, and for the export
 * also the writing of the file, has succeeded.
 */
#include "platform/quicktime/StandardDialogs.h"

#include "platform/win32/CommonDialogs.h"
#include "platform/win32/DialogResponder.h"

#include <cstring>
#include <string>

namespace {

constexpr FourCharCode kImageFileType = 0x71746966; // 'qtif'

// The cast to int16_t keeps the sign: bytes FF F6 give -10, so a frame starting left of or above
// zero still has the right width and height.
int16_t BigEndianWord(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

// A file dialog's record over the caller's name buffer.
win32::OPENFILENAMEA FileDialogRecord(const char* filters, char* file, uint32_t fileSize, const char* title,
                                      uint32_t flags) {
    // The record keeps the pointers it is given and copies no text, so the filters, title and name
    // buffer must outlive the dialog call.
    win32::OPENFILENAMEA record{};
    record.lStructSize = win32::kOpenFileRecordSize;
    record.lpstrFilter = filters;
    record.nFilterIndex = 1;
    record.lpstrFile = file;
    record.nMaxFile = fileSize;
    record.lpstrTitle = title;
    record.Flags = flags;
    return record;
}

} // namespace

OSErr QtRequestImageSettings(QtSpatialSettings* settings, QtHandle testImage, const Rect*, int16_t) {
    if (!QtGestaltVersion()) return kQtNotInstalled;
    if (!settings) return paramErr;
    win32::EngineDialog dialog;
    dialog.name = "Image compression";
    dialog.numbers["codecType"] = int32_t(settings->codecType);
    dialog.numbers["codec"] = settings->codec;
    dialog.numbers["depth"] = settings->depth;
    dialog.numbers["quality"] = settings->spatialQuality;
    int32_t width = 0, height = 0;
    // Ten bytes are the picture's 16-bit size and the four 16-bit sides of its frame; with less,
    // the test size stays 0 by 0.
    if (testImage && QtGetHandleSize(testImage) >= 10) {
        // The frame of a PICT in file order: top, left, bottom, right.
        const uint8_t* p = QtLockHandle(testImage);
        // A frame of 0, 0, 20, 48 gives a width of 48 here and a height of 20 below.
        width = BigEndianWord(p + 8) - BigEndianWord(p + 4);
        height = BigEndianWord(p + 6) - BigEndianWord(p + 2);
        QtUnlockHandle(testImage);
    }
    dialog.numbers["testWidth"] = width;
    dialog.numbers["testHeight"] = height;
    win32::DialogResponder* responder = win32::GetDialogResponder();
    // No responder counts as a cancel. The settings are copied back only below this line, which
    // leaves them untouched on either path.
    if (!responder || responder->AnswerEngineDialog(&dialog).empty()) return kQtUserCancelled;
    settings->codecType = FourCharCode(dialog.numbers["codecType"]);
    settings->codec = dialog.numbers["codec"];
    settings->depth = int16_t(dialog.numbers["depth"]);
    settings->spatialQuality = dialog.numbers["quality"];
    return noErr;
}

OSErr QtStandardGetFilePreview(const FourCharCode* types, int16_t typeCount, std::string* path) {
    if (!QtGestaltVersion()) return kQtNotInstalled;
    if (!path) return paramErr;
    // No types at all means every image. A positive count with a null list leaves this false and
    // lists all files.
    bool images = typeCount <= 0;
    for (int16_t i = 0; i < typeCount && types; ++i) images = images || types[i] == kImageFileType;
    // Label and pattern each end in a NUL and an empty string closes the list.
    static const char kImages[] = "Pictures\0*.png;*.jpg;*.jpeg;*.bmp;*.gif;*.pct;*.pict\0\0";
    static const char kAll[] = "All files\0*.*\0\0";
    char file[1024] = {};
    win32::OPENFILENAMEA record =
        FileDialogRecord(images ? kImages : kAll, file, sizeof file, "Open a picture",
                         win32::OFN_HIDEREADONLY | win32::OFN_PATHMUSTEXIST | win32::OFN_FILEMUSTEXIST);
    if (!win32::GetOpenFileNameA(&record)) return kQtUserCancelled;
    *path = file;
    return noErr;
}

OSErr QtDoExportImageFileDialog(QtHandle pictFile, int32_t quality, std::string* path, FourCharCode* subtype) {
    if (!QtGestaltVersion()) return kQtNotInstalled;
    if (!path || !pictFile || QtGetHandleSize(pictFile) < 512 + 10) return paramErr;
    const QtComponentInfo* exporters = nullptr;
    int32_t count = QtListComponents(kQtExporterType, &exporters);
    // The filter pairs of the exporters' formats, by their extensions.
    std::string filters;
    for (int32_t i = 0; i < count; ++i) {
        // The code's bytes are taken from the highest down, and trailing spaces are dropped from
        // the pattern: 'abc ' becomes "*.abc".
        char extension[5] = {char(exporters[i].extension >> 24), char(exporters[i].extension >> 16),
                             char(exporters[i].extension >> 8), char(exporters[i].extension), 0};
        std::string pattern = "*." + std::string(extension);
        while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
        // The NULs are added as one-character strings because appending the literal "\0" would add
        // nothing.
        filters += exporters[i].name + std::string(1, '\0') + pattern + std::string(1, '\0');
    }
    filters += std::string(1, '\0');
    char file[1024] = {};
    win32::OPENFILENAMEA record =
        FileDialogRecord(filters.c_str(), file, sizeof file, "Export picture",
                         win32::OFN_HIDEREADONLY | win32::OFN_PATHMUSTEXIST | win32::OFN_OVERWRITEPROMPT);
    if (!win32::GetSaveFileNameA(&record)) return kQtUserCancelled;
    // The filter index counts from 1, so 2 picks exporters[1]; 0 or an index past the list falls
    // back to the first exporter.
    int32_t chosen = int32_t(record.nFilterIndex) - 1;
    if (chosen < 0 || chosen >= count) chosen = 0;
    // The picture after the file's 512-byte header.
    int32_t size = QtGetHandleSize(pictFile) - 512;
    QtHandle pict = QtNewHandle(size);
    if (!pict) return kQtNoMemory;
    // QtExportPictToFile takes a picture without the file header, so the bytes from 512 on move to
    // the start of a handle of their own.
    std::memcpy(QtLockHandle(pict), QtLockHandle(pictFile) + 512, size_t(size));
    QtUnlockHandle(pictFile);
    QtUnlockHandle(pict);
    OSErr result = QtExportPictToFile(pict, exporters[chosen].subtype, quality, file);
    QtDisposeHandle(pict);
    if (result != noErr) return result;
    *path = file;
    if (subtype) *subtype = exporters[chosen].subtype;
    return noErr;
}
