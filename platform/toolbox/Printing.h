// The print manager: the toolbox's printing calls over the page printer
// (the Win32 layer's "Page Printer", platform/win32/Printing.h) and the one
// PDF document writer (platform/win32/PdfDocument.h).
//
// A document's port records each page as a picture (TbxPrOpenPage opens one
// of the page rectangle on the port, TbxPrClosePage closes it); the page is
// then written to the document's PDF as a drawn page made from the picture
// (PicturePdf.h), and the picture is let go unless a test keeps the pages.
// A page image is that picture played into the page printer's page (300
// dots per inch, the picture's frame over the printable area), made on
// request (TbxPrPageImage).
//
// The print record (120 bytes, one relocatable handle, fields in host
// order as the library keeps them) describes the page printer at 72 units
// an inch. The fields this layer reads and writes:
//
// | offset | field |
// |---|---|
// | 0 | version (3) |
// | 2 | device (kPrintDevice) |
// | 4, 6 | vertical and horizontal resolution: 72 |
// | 8 | page rectangle: the printable area (top, left, bottom, right) |
// | 16 | paper rectangle, relative to the page's origin |
// | 24 | style: device, paper height and width in hundredths of an inch, orientation (1 portrait, 2 landscape), feed |
// | 32 | a copy of the device, resolutions and page rectangle |
// | 62, 64 | first and last page to print (1 and 9999: all) |
// | 66 | copies |
// | 68 | document loop kind: 0 immediate, 1 spooled (TbxPrPicFile after the document) |
// | 69 | set when the job dialog filled the job fields |
// | 70 | idle procedure: a 32-bit reference number from TbxPrRegisterIdleProc, 0 none |
// | 82 | paper code of the page printer (1 US Letter; win32::GetPaperSizeTenths) |
//
// US Letter portrait: page (0, 0, 756, 576), paper (-18, -18, 774, 594);
// landscape swaps the sides. Every sheet keeps a quarter inch (18 units)
// unprinted on each edge.
//
// Errors: TbxPrError answers the error of the last call that failed, and it
// stays until the outermost TbxPrOpen; TbxPrSetError sets it. While it is
// not 0 the document's pages are not drawn or written (TbxPrOpenPage and
// TbxPrClosePage do nothing); TbxPrCloseDoc still ends the file.
//
// Options (TbxSetOption) the print manager reads: 61 not 0 lays pages over
// the whole sheet (no unprinted edge) in the records TbxPrintDefault and
// TbxPrValidate make; 155 not 0 writes each page to the PDF as its page
// image (the old printing method 1); 1002 not 0 makes the job dialog start
// from the copies and page range of the job before (the engine sets it to
// 0 after each dialog).
#pragma once

#include "platform/screen/Surface.h"
#include "platform/toolbox/Presentation.h"

#include <string>
#include <vector>

constexpr int32_t kPrintRecordBytes = 120;
constexpr int16_t kPrintRecordVersion = 3;
constexpr int16_t kPrintDevice = 0x0300;
constexpr int32_t kPrintRecordPageOffset = 8;
constexpr int32_t kPrintRecordPaperOffset = 16;
constexpr int32_t kPrintRecordFirstPageOffset = 62;
constexpr int32_t kPrintRecordLastPageOffset = 64;
constexpr int32_t kPrintRecordCopiesOffset = 66;
constexpr int32_t kPrintRecordLoopOffset = 68;
constexpr int32_t kPrintRecordIdleOffset = 70;
constexpr int32_t kPrintRecordPaperCodeOffset = 82;
// The error of an aborted document (TbxPrSetError) and of a call out of
// order (a page without a document, a document without TbxPrOpen).
constexpr int16_t kPrintAbort = 128;
constexpr int16_t kPrintCallOutOfOrder = -27;
// The page printer's resolution: its pages are 300 dots an inch, the record
// 72 units an inch.
constexpr int32_t kPrintPageDpi = 300;

// The record's fields (host order); the empty rectangle and 0 for a handle
// shorter than the field.
Rect TbxPrintRecordPage(Handle record);
Rect TbxPrintRecordPaper(Handle record);
int16_t TbxPrintRecordWord(Handle record, int32_t offset);
void TbxSetPrintRecordWord(Handle record, int32_t offset, int16_t value);
uint32_t TbxPrintRecordIdleProc(Handle record);
void TbxSetPrintRecordIdleProc(Handle record, uint32_t number);

// Fills the record (grown to 120 bytes) with the page printer's defaults:
// US Letter portrait, one copy, every page, immediate, no idle procedure.
void TbxPrintDefault(Handle record);
// Makes any 120 bytes a consistent record: the page printer's geometry for
// the paper code (US Letter when it names none) and the orientation the
// page rectangle has (wider than high: landscape), pages and copies within
// their ranges, the loop kind 0 or 1, an idle procedure only when it is
// registered in this run. True when it had to change the record.
bool TbxPrValidate(Handle record);

// Opening and closing the printing layer (they nest). TbxPrOpen starts over
// with no error at the outermost level.
void TbxPrOpen();
void TbxPrClose();
bool TbxPrIsOpen();
int16_t TbxPrError();
void TbxPrSetError(int16_t error);
// The driver's general call: the block is the 8-byte record {opcode, error,
// 32-bit reserved}. Opcode 7 (the draft-bits mode off) is done (error 0);
// any other answers 2, not done.
void TbxPrGeneral(void* block);

// A document on the record (validated into the document's own copy): its
// port, whose rectangle is the page rectangle; null (with the error set)
// when the layer is not open, an error stands, or the PDF cannot be created.
// The PDF is "NN-NAME.pdf" in the output folder (below); a document with
// no folder is recorded and counted but not written.
GrafPtr TbxPrOpenDoc(Handle record, GrafPtr port, void* ioBuffer);
void TbxPrCloseDoc(GrafPtr port);
// A page of the document whose port is given: the port becomes the current
// port and records the page, its rectangle as the port sees it then (an
// origin set before moves what lands at the printable corner), clipped to
// the frame when one is given, else to that rectangle. The current port before is current again after
// TbxPrClosePage.
void TbxPrOpenPage(GrafPtr port, const Rect* frame);
void TbxPrClosePage(GrafPtr port);
// Prints a spooled document: its pages went out as they ended, so this
// only calls the idle procedure; the status record is left alone.
void TbxPrPicFile(Handle record, void* port, void* ioBuffer, void* device, void* status);

// The page set-up and print dialogs over the page printer's
// (win32::PageSetupDlgA, win32::PrintDlgA: the dialog responder answers
// them). The page set-up dialog changes the paper code and the
// orientation; the print dialog the copies and the page range, with the
// shell's print dialog hook installer called around it (Startup.h). True
// when the user accepted; the record is validated then.
bool TbxPrStlDialog(Handle record);
bool TbxPrJobDialog(Handle record);

// The idle procedures of records: a procedure registered here gets a
// number (from 1) that a record may hold at offset 70. The document's
// record's procedure is called at each page's start and end and for each
// page TbxPrPicFile goes over, unless an error stands. A number not
// registered in this run is never called.
using PrintIdleProc = void (*)();
uint32_t TbxPrRegisterIdleProc(PrintIdleProc proc);

// Where the next document's PDF goes: the folder in QZ_PRINT_DIR when the
// environment names one, else the folder given here (none: nowhere), and
// the name it takes: NN is one more than the highest number of the "NN-"
// files of the folder, NAME the name given (characters a file name cannot
// hold become "_"; empty: "Document").
void TbxPrSetOutputFolder(const std::string& folder);
void TbxPrSetDocumentName(const std::string& name);
// The path the last document's PDF was written to (empty when none).
const std::string& TbxPrLastDocumentPath();
// The pages the document in progress (or the last) has ended.
int32_t TbxPrPagesEnded();

// --- Page images and tests ---
// While on, each ended page's picture is kept, document after document (the
// caller's to read, the layer's to dispose of when keeping goes off or the
// layer is reset).
void TbxPrKeepPages(bool keep);
const std::vector<Handle>& TbxPrKeptPages();
// The page image of a page picture on the record's page: the sheet at 300
// dots an inch (2550 x 3300 for US Letter portrait), white, the picture's
// frame played over the printable area (the page rectangle scaled by
// 300/72 from the sheet's corner plus the unprinted edge). False when the
// picture plays nothing.
bool TbxPrPageImage(Handle picture, Handle record, Surface& out);
// Tests: closes a document left open and forgets every state (but the
// registered idle procedures).
void TbxResetPrinting();

// --- Ports made by the caller ---
// A colour port on a surface of its own in a block the caller gives (at
// least sizeof(GrafPort) bytes; 108 zeroed bytes as the engine makes them):
// its rectangle the screen's, normal pen, clip wide open. TbxCloseCPort
// lets the surface and regions go (the block stays the caller's).
void TbxOpenCPort(GrafPtr port);
void TbxCloseCPort(GrafPtr port);
// A port in the caller's block that draws for a device context: its
// rectangle is (0, 0) to the bounds' size, and what it draws goes to the
// context at the bounds' place (one transfer of its pixels) when it is
// closed with TbxCloseCPort. A metafile's context records that transfer.
void TbxUseHDCPort(GrafPtr port, void* context, const Rect* bounds);
