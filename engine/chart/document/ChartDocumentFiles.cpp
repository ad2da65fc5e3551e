/*
 * Moves an area's content to and from document files. Saving writes a replacement file, closes it
 * to put it in place, then opens the finished file and hands back that reference. Loading opens
 * the source first, empties the area, lets ReadChartDocument fill it and then registers its hot
 * links and field links. Both ways turn a volume and name into a location through
 * ChartFileLocation, and both keep the area's documentFile at 0 while it has no file open.
 */
#include "engine/chart/document/ChartDocumentFiles.h"

#include "engine/chart/component/FieldLinks.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/document/ChartDocument.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/International.h"

#include <cstring>

namespace {

constexpr FourCharCode kDocumentCreator = 0x515A3036; // "QZ06"
constexpr FourCharCode kDocumentType = 0x43544443;    // "CTDC"

// The length bytes are compared before the text, so the text call gets two names of equal length.
// An area with no open file never matches.
bool SameDocument(const ChartArea* area, const uint8_t* name, int16_t volume) {
    return area->documentFile != 0 && area->documentVolume == volume && area->documentName[0] == name[0] &&
           TbxIUMagString(area->documentName + 1, name + 1, name[0], name[0]) == 0;
}

} // namespace

OSErr ChartFileLocation(int16_t volume, const uint8_t* name, FSSpec* location) {
    int16_t volumeRef = 0;
    int32_t folder = 0;
    const OSErr err = TbxResolveFolderVolumeRef(volume, &volumeRef, &folder);
    if (err != noErr) return err;
    return TbxFSMakeFSSpec(volumeRef, folder, name, location);
}

OSErr SaveChartDocumentFile(ChartArea* area, const uint8_t* name, int16_t volume, int16_t* file) {
    *file = 0;
    FSSpec location{};
    OSErr err = ChartFileLocation(volume, name, &location);
    // A name not found is the normal case for a new document: the location is filled in all the
    // same, and the replacement is made there.
    if (err != noErr && err != fnfErr) return err;
    // The area's own open file is closed for the time of the save: the new
    // document replaces it at once, or it is opened again as it was.
    const bool own = SameDocument(area, name, volume);
    if (own) {
        TbxFSClose(area->documentFile);
        area->documentFile = 0;
    }
    int16_t replacement = 0;
    err = TbxFSpOpenReplacement(&location, kDocumentCreator, kDocumentType, &replacement);
    if (err == noErr) {
        err = WriteChartDocument(area, 0, replacement);
        if (err == noErr) err = TbxFSClose(replacement);
        else TbxFSDiscard(replacement);
    }
    int16_t reopened = 0;
    // This runs after a failed save too, because the area's own file was closed above and needs a
    // reference again. Under another name a failed save may open an older file here, which is
    // closed again below.
    const OSErr opened = TbxFSpOpenDF(&location, fsRdWrPerm, &reopened);
    if (own && opened == noErr) area->documentFile = reopened;
    if (err != noErr) {
        if (!own && opened == noErr) TbxFSClose(reopened);
        return err;
    }
    if (opened != noErr) return opened;
    *file = reopened;
    return noErr;
}

namespace {

// The content replaced by the document of the memory block or of the open
// file (closed afterwards unless kept).
OSErr LoadDocument(ChartArea* area, bool keepOpen, Handle memory, int16_t file, int16_t volume, const uint8_t* name) {
    // A refused document leaves the area as ReadChartDocument found it, which after this call
    // means empty: the old content does not come back.
    ClearAreaContent(area);
    if (area->documentFile) {
        TbxFSClose(area->documentFile);
        area->documentFile = 0;
    }
    const OSErr err = ReadChartDocument(area, memory, file);
    if (err != noErr) {
        if (file) TbxFSClose(file);
        // Empty but usable: the content's lists and page again.
        InitAreaContentObjects(area, nullptr);
        return err;
    }
    if (!memory) {
        area->documentVolume = volume;
        std::memcpy(area->documentName, name, size_t(name[0]) + 1);
        if (keepOpen) area->documentFile = file;
        else TbxFSClose(file);
    }
    area->modified = 0;
    if (!area->scrollPositions) InitAreaContentObjects(area, nullptr);
    // The hot links the document publishes are the area's from now on.
    const int32_t reference = int32_t(AreaHandleOf(area));
    for (Handle node = area->hotLinkList; node; node = HotLinkNext(node))
        HostRegisterHotLinkArea(HotLinkName(node), int32_t(HotLinkKind(node)), reference, true);
    PublishFieldLinks(area);
    return noErr;
}

} // namespace

// The file is opened before LoadDocument clears anything, so a name that cannot be found or opened
// leaves the area's content untouched.
OSErr LoadChartDocumentIntoArea(ChartArea* area, bool keepOpen, Handle memory, int16_t volume, const uint8_t* name) {
    int16_t file = 0;
    if (!memory) {
        FSSpec location{};
        OSErr err = ChartFileLocation(volume, name, &location);
        if (err == noErr) err = TbxFSpOpenDF(&location, fsRdWrPerm, &file);
        if (err != noErr) return err;
    }
    return LoadDocument(area, keepOpen, memory, file, volume, name);
}

OSErr LoadChartDocumentFromFile(ChartArea* area, int16_t file, const uint8_t* name) {
    return LoadDocument(area, false, 0, file, 0, name);
}
