// A printer: print settings bound to the system's printer. It holds the
// printer's device mode, keeps the settings and the device mode in step,
// prints a document page by page through a graphics port whose origin is
// the paper's corner, and lends graphics ports a measuring context.
#pragma once

#include "framework/views/printing/PrintSettings.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Kernel.h"

class GraphicsPort;

class Printer : public PrintSettings {
public:
    // Reads the default printer and applies the defaults.
    Printer();
    // The same, then reads the settings from the stream.
    explicit Printer(Stream* stream);
    ~Printer() override;

    // The profile's default printer ("windows", "device": name, driver and
    // port, separated by commas) and its device mode; none when it has none.
    void ReadDefaultPrinter();
    // The measuring context, made on demand for the device mode (the stock
    // system font selected); null without a device mode.
    win32::HDC GetDC();
    // Records the port measuring through the printer; true when it differs
    // from the one recorded before.
    bool SetMeasuringPort(GraphicsPort* port);
    // Has the printer check the device mode in place.
    void ApplyDocumentProperties();

    // The page-setup and print dialogs (DialogResponder.h plays the user):
    // false while printing, when the print job cannot be taken or when the
    // dialog is cancelled. Accepted, the printer's device mode and names
    // become the dialog's and the settings are read back from them.
    bool RunPageSetupDialog() override;
    bool RunPrintDialog() override;
    void ReleasePrintJob() override;
    BasicPort* BeginDocument(StringObject* name) override;
    void EndDocument() override;
    bool NextPage() override;
    int32_t ReadChunk(Stream* stream, int32_t tag, int32_t version) override;
    void WriteChunks(Stream* stream) override;
    void Validate() override;
    void ResetToDefaults() override;
    void Revalidate() override;
    bool Clear() override;

    // Read by tests: the device mode (null when none) and the page count.
    const win32::DEVMODEA* GetDeviceMode() const;
    int32_t GetCurrentPage() const { return currentPage; }

private:
    void ReleaseDeviceMode();
    void DeleteMeasuringContext();
    // Device origin and the port's: the paper's corner at the port's (0, 0).
    void PreparePage();
    // Takes the fields of a stored device mode that both it and the
    // current one list.
    void MergeDeviceMode(const win32::DEVMODEA& stored);
    // The page's orientation, paper and scale (and, with copies, the
    // copies) into the device mode, as the dialogs start from them.
    void FillDeviceMode(bool withCopies);
    // The dialog's blocks take the place of the printer's.
    void TakeDialogBlocks(win32::HGLOBAL mode, win32::HGLOBAL names);
    win32::DEVMODEA* LockMode();
    void UnlockMode();

    GraphicsPort* measuringPort = nullptr;
    win32::HDC measuringDc = nullptr;
    win32::HGLOBAL deviceMode = nullptr;
    win32::HGLOBAL deviceNames = nullptr;
    win32::HDC printingDc = nullptr;
    char deviceName[256] = {};
    char driverName[256] = {};
    BasicPort* port = nullptr;
    double portScaleX = 1, portScaleY = 1;
};
