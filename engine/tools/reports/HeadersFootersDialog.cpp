// The report editor's headers and footers: one set (headers or footers)
// at a time, its three texts, band height in the report's unit, font, size
// and style, the cell frames, and the page picture that shows where they
// print. The dialog edits the record as it goes and puts back the copy it
// took when it is cancelled.
#include "engine/tools/reports/ReportPanes.h"

#include "engine/services/EngineMenus.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/services/Printing.h"
#include "engine/tools/reports/ReportTools.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Printing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int16_t kDialogStrings = 852;
// Each of these three numbers starts a run of neighbouring strings in the list. WillOpen adds 0, 1
// or 2 to reach the others, so the strings must stay consecutive and in this order.
constexpr int16_t kEditWhatItem = 38;  // 38 headers, 39 footers
constexpr int16_t kUnitItem = 40;      // 40 points, 41 centimetres, 42 inches
constexpr int16_t kCodeItem = 43;      // 43 page number, 44 time, 45 date
constexpr int16_t kStyleMenu = 282;
constexpr int16_t kFirstSizeItem = 13; // items 13 to 20 of the style menu
// StoreValues turns the chosen position into points through this table and does not read the
// menu's text. Items 13 to 19 of the style menu must therefore show these sizes in this order.
constexpr int16_t kListedSizes[7] = {9, 10, 12, 14, 18, 24, 36};
constexpr int16_t kOtherSizeItem = 8;
// With its length byte, a text of 81 characters exactly fills the 82 bytes the record has for it.
constexpr int32_t kMostTextLength = 81;
constexpr const char* kCodes[3] = {"#P", "#H", "#D"};
constexpr const char* kTextNames[3] = {"vLeft", "vCenter", "vRight"};
constexpr const char* kCodeNames[3] = {"tCodeLeft", "tCodeCenter", "tCodeRight"};
// The position in this table is the bit number in the style byte: cbFace405 is bit 0 and cbFace409
// is bit 4. Style 5 (1 + 4) thus ticks cbFace405 and cbFace407.
constexpr const char* kFaceNames[5] = {"cbFace405", "cbFace406", "cbFace407", "cbFace408", "cbFace409"};

// The two bytes are copied out, so the offset needs no alignment.
int16_t PrintRecordWord(const ReportDocument* record, size_t offset) {
    int16_t v;
    std::memcpy(&v, record->printRecord + offset, 2);
    return v;
}
Rect PrintRecordPage(const ReportDocument* record) {
    Rect r;
    std::memcpy(&r, record->printRecord + kPrintRecordPageOffset, sizeof r);
    return r;
}

// Keeps the length byte with the characters. An empty text gives a single zero byte and not an
// empty vector, so data() can be passed on as a string in every case.
std::vector<uint8_t> Item(const uint8_t* text) { return std::vector<uint8_t>(text, text + text[0] + 1); }
std::vector<uint8_t> ListItem(int16_t list, int16_t n) {
    uint8_t text[256] = {0};
    GetIndexedString(text, list, n);
    return Item(text);
}

// Gives one list object its texts and then, under the same name, its current position. Positions
// count from 1; 0 leaves nothing chosen, as WillOpen wants for the code lists.
void SetTextList(DialogContext* dialog, const char* name, const std::vector<std::vector<uint8_t>>& items,
                 int32_t current) {
    TypedValue array{};
    NewTextArray(&array);
    for (const std::vector<uint8_t>& item : items) AppendTextElement(&array, item.data());
    SetDialogValue(dialog, name, &array, true);
    SetDialogNumber(dialog, name, current);
}

// The font menu's names: the engine's font menu when it is built, else
// the fonts it would list.
std::vector<std::vector<uint8_t>> FontMenuNames() {
    std::vector<std::vector<uint8_t>> names;
    Handle menu = TbxGetMenuHandle(kFontMenuId);
    // Only a menu made here is disposed at the end. The engine's own font menu is just read and
    // must outlive this call.
    const bool own = menu == 0;
    if (own) {
        menu = TbxNewMenu(kFontMenuId, reinterpret_cast<const uint8_t*>("\004Font"));
        if (menu) TbxAppendResMenu(menu, MakeFourCharCode("FONT"));
    }
    if (!menu) return names;
    for (int16_t item = 1; item <= TbxCountMItems(menu); ++item) {
        uint8_t text[256] = {0};
        TbxGetMenuItemText(menu, item, text);
        names.push_back(Item(text));
    }
    if (own) TbxDisposeMenu(menu);
    return names;
}

class HeadersFootersDialog;
HeadersFootersDialog* gOpenDialog = nullptr;

class HeadersFootersDialog : public EngineDialog {
public:
    explicit HeadersFootersDialog(ReportDocument* record)
        : EngineDialog("Headers & Footers"), record_(record), saved_(*record) {
        // The record keeps a handle to its columns: the copy only restores
        // the record's own fields.
        previous_ = gOpenDialog;
        gOpenDialog = this;
    }
    ~HeadersFootersDialog() override {
        // The form closes while this object's members still exist and gOpenDialog still points
        // here. After that the dialog that was open before, or none, takes the place back.
        CloseOwnForm();
        gOpenDialog = previous_;
    }

    // Fills the lists and first values before the form exists. The resolution comes first because
    // LoadValues needs it to show the band height.
    void WillOpen() override {
        resolution_ = PrintRecordWord(record_, 4);
        // The height conversion divides by the resolution, so a record without a usable one falls
        // back to 72.
        if (resolution_ <= 0) resolution_ = 72;
        if (!context) return;
        std::vector<std::vector<uint8_t>> codes;
        for (int16_t k = 0; k < 3; ++k) codes.push_back(ListItem(kDialogStrings, int16_t(kCodeItem + k)));
        for (const char* name : kCodeNames) SetTextList(context, name, codes, 0);
        SetTextList(context, "tEditWhat",
                    {ListItem(kDialogStrings, kEditWhatItem), ListItem(kDialogStrings, kEditWhatItem + 1)}, 1);
        SetTextList(context, "tUnits",
                    {ListItem(kDialogStrings, kUnitItem), ListItem(kDialogStrings, kUnitItem + 1),
                     ListItem(kDialogStrings, kUnitItem + 2)},
                    record_->rulerUnit + 1);
        // fonts_ runs parallel to the list shown: position p in arFont402 is the font number
        // fonts_[p - 1]. LoadValues and StoreValues both depend on that, so names must not be
        // filtered or sorted after this loop.
        const std::vector<std::vector<uint8_t>> names = FontMenuNames();
        fonts_.clear();
        for (const std::vector<uint8_t>& name : names) {
            int16_t number = 0;
            TbxGetFNum(name.data(), &number);
            fonts_.push_back(number);
        }
        SetTextList(context, "arFont402", names, 1);
        FillSizes(0);
        SetDialogNumber(context, "bWithFrame", record_->withFrame ? 1 : 0);
        // The variables get their types before the form makes them.
        LoadValues();
        DrawPreview();
    }
    void InitValues() override {
        SetDialogNumber(context, "bWithFrame", record_->withFrame ? 1 : 0);
        LoadValues();
    }

    // While endOfEntry is zero the form stays open, and the event is passed to HandleObject. At
    // the end the result is 1 for an accepted dialog and 0 for a cancelled one.
    int32_t HandleEndObject(int16_t, const uint8_t* name, uint8_t cancelled, uint8_t* endOfEntry) override {
        if (*endOfEntry) {
            // Accepted: what is shown is kept; cancelled: the copy goes back.
            if (cancelled) *record_ = saved_;
            else StoreValues();
            return cancelled ? 0 : 1;
        }
        HandleObject(name);
        return 0;
    }

    // One object's event (the form's objects by their variable names).
    void HandleObject(const uint8_t* name) {
        if (NameEquals(name, "tUnits")) {
            const int32_t unit = GetDialogNumber(context, "tUnits");
            if (unit >= 1 && unit <= 3) {
                // The height shown is taken in the old unit first.
                StoreHeight();
                // The list counts from 1 and the record from 0. At a resolution of 72, a height
                // shown as 1 inch is first stored as 72 points and then shown again as 2.54
                // centimetres.
                record_->rulerUnit = uint8_t(unit - 1);
                ShowHeight();
            }
            return;
        }
        if (NameEquals(name, "tEditWhat")) {
            const bool headers = GetDialogNumber(context, "tEditWhat") == 1;
            // The shown values are stored while editingHeaders_ still names the old set; the flag
            // then turns and the other set is loaded. Storing after the turn would write the
            // header texts over the footers. Choosing the set already shown does nothing.
            if (headers != editingHeaders_) {
                StoreValues();
                editingHeaders_ = headers;
                LoadValues();
            }
            return;
        }
        if (NameEquals(name, "bWithFrame")) {
            record_->withFrame = GetDialogNumber(context, "bWithFrame") ? 1 : 0;
        } else if (int k = CodeObject(name); k >= 0) {
            const int32_t choice = GetDialogNumber(context, kCodeNames[k]);
            if (choice >= 1 && choice <= 3) {
                uint8_t text[256] = {0};
                GetDialogText(context, kTextNames[k], text);
                // A length-prefixed string holds at most 255 characters. At length 254 only one
                // character of the code is added, and at 255 none.
                const size_t room = std::min<size_t>(2, size_t(255 - text[0]));
                std::memcpy(text + 1 + text[0], kCodes[choice - 1], room);
                text[0] = uint8_t(text[0] + room);
                SetDialogText(context, kTextNames[k], text);
            }
            // Back to no choice, so the list is ready to insert another code, the same one
            // included.
            SetDialogNumber(context, kCodeNames[k], 0);
        } else if (NameEquals(name, "arSize403")) {
            if (GetDialogNumber(context, "arSize403") == kOtherSizeItem) {
                // The last item asks for a size. Cancelling gives -1000, which fails the test
                // below and keeps the old size; FillSizes then moves the list off the bare "Other"
                // choice in either case.
                const int16_t answer = RunFontSizeChooser(SetSize());
                if (answer > 0) SetSize() = answer;
                FillSizes(SetSize());
            }
        } else if (name[0] >= 6 && std::memcmp(name + 1, "cbFace", 6) == 0) {
            // Plain (cbFace404) and the five styles exclude each other: ticking plain clears the
            // five, and touching one of the five clears plain. StoreValues looks at plain first,
            // so a stale tick there would discard the styles.
            if (NameEquals(name, "cbFace404")) {
                for (const char* face : kFaceNames) SetDialogNumber(context, face, 0);
            } else {
                SetDialogNumber(context, "cbFace404", 0);
            }
        }
        // Store before drawing: the preview is made from the record and not from the form's
        // variables.
        StoreValues();
        DrawPreview();
    }

private:
    // These accessors return references into the record for the set being edited. The load and
    // store code is thus the same for headers and footers, and editingHeaders_ alone decides where
    // a value goes.
    int16_t& SetSize() { return editingHeaders_ ? record_->headerSize : record_->footerSize; }
    int16_t& SetFont() { return editingHeaders_ ? record_->headerFont : record_->footerFont; }
    uint8_t& SetStyle() { return editingHeaders_ ? record_->headerStyle : record_->footerStyle; }
    int16_t& SetHeight() { return editingHeaders_ ? record_->topMargin : record_->bottomMargin; }
    uint8_t (*SetTexts())[82] { return editingHeaders_ ? record_->headers : record_->footers; }

    static int CodeObject(const uint8_t* name) {
        for (int k = 0; k < 3; ++k)
            if (NameEquals(name, kCodeNames[k])) return k;
        return -1;
    }

    // The size list: 9 to 36, then a last item that shows a size not listed.
    void FillSizes(int16_t size) {
        // Without the menu, or where an item is empty, the text comes from kListedSizes, with
        // "Other" for the eighth item.
        Handle menu = TbxGetMenuHandle(kStyleMenu);
        std::vector<std::vector<uint8_t>> items;
        for (int16_t k = 0; k < 8; ++k) {
            uint8_t text[256] = {0};
            if (menu) TbxGetMenuItemText(menu, int16_t(kFirstSizeItem + k), text);
            if (text[0] == 0) {
                const std::string fallback = k < 7 ? std::to_string(kListedSizes[k]) : "Other";
                text[0] = uint8_t(fallback.size());
                std::memcpy(text + 1, fallback.data(), fallback.size());
            }
            items.push_back(Item(text));
        }
        int32_t current = kOtherSizeItem;
        for (int k = 0; k < 7; ++k)
            if (kListedSizes[k] == size) current = k + 1;
        // An unlisted size replaces the text of the last item: for 11 the item becomes the length
        // 2 and the digits "11". HandleObject goes by position, so this item still opens the size
        // chooser.
        if (current == kOtherSizeItem && size > 0) {
            const std::string number = std::to_string(size);
            items.back().assign(1, uint8_t(number.size()));
            items.back().insert(items.back().end(), number.begin(), number.end());
        }
        SetTextList(context, "arSize403", items, current);
    }

    void ShowHeight() {
        SetDialogReal(context, "vHeight", BandHeightInUnit(SetHeight(), record_->rulerUnit, resolution_));
    }
    // Reads the height in the unit the record holds at this moment, so it must run before
    // rulerUnit changes.
    void StoreHeight() {
        double value = 0;
        GetDialogReal(context, "vHeight", &value);
        SetHeight() = BandHeightFromUnit(value, record_->rulerUnit, resolution_);
    }

    // Copies the current set from the record into the form's variables; StoreValues is the way
    // back.
    void LoadValues() {
        if (!context) return;
        ShowHeight();
        for (int k = 0; k < 3; ++k) SetDialogText(context, kTextNames[k], SetTexts()[k]);
        int32_t position = 0;
        for (size_t i = 0; i < fonts_.size(); ++i)
            if (fonts_[i] == SetFont()) {
                // The first match wins. A font that is not in the list leaves position 0, which
                // StoreValues ignores, so the record keeps its font.
                position = int32_t(i) + 1;
                break;
            }
        SetDialogNumber(context, "arFont402", position);
        FillSizes(SetSize());
        const uint8_t style = SetStyle();
        SetDialogNumber(context, "cbFace404", style == 0 ? 1 : 0);
        for (int k = 0; k < 5; ++k) SetDialogNumber(context, kFaceNames[k], style != 0 && (style & (1 << k)) ? 1 : 0);
    }

    void StoreValues() {
        if (!context) return;
        StoreHeight();
        for (int k = 0; k < 3; ++k) {
            uint8_t text[256] = {0};
            GetDialogText(context, kTextNames[k], text);
            // The form may hold up to 255 characters. Cutting the length byte to 81 first keeps
            // the copy below within the record's 82 bytes.
            text[0] = uint8_t(std::min<int32_t>(text[0], kMostTextLength));
            std::memcpy(SetTexts()[k], text, size_t(text[0]) + 1);
        }
        const int32_t font = GetDialogNumber(context, "arFont402");
        if (font >= 1 && font <= int32_t(fonts_.size())) SetFont() = fonts_[size_t(font - 1)];
        const int32_t size = GetDialogNumber(context, "arSize403");
        // Position 8 is left out on purpose: the size it stands for is already in the record, put
        // there by the chooser or loaded with it.
        if (size >= 1 && size <= 7) SetSize() = kListedSizes[size - 1];
        uint8_t style = 0;
        if (!GetDialogNumber(context, "cbFace404"))
            for (int k = 0; k < 5; ++k)
                if (GetDialogNumber(context, kFaceNames[k])) style = uint8_t(style | (1 << k));
        SetStyle() = style;
    }

    void DrawPreview() {
        if (!context) return;
        // The picture is made anew from the whole record, so both bands appear whichever set is
        // being edited.
        Handle picture = DrawHeadersFootersPreview(record_);
        SetDialogPicture(context, "vPreview", picture);
        // Redrawn in its object at the next update.
        const Rect whole{};
        InvalidateDialogVariableObject(context, "vPreview", &whole);
    }

    ReportDocument* record_;
    ReportDocument saved_;
    bool editingHeaders_ = true;
    std::vector<int16_t> fonts_;
    double resolution_ = 72;
    HeadersFootersDialog* previous_ = nullptr;
};

// The three texts of a band in the band's font, where the printed page has
// them.
void DrawPreviewBand(const ReportDocument* r, const uint8_t (*texts)[82], int16_t bandTop, int16_t bandHeight,
                     int16_t pageWidth) {
    // Measures with the port's current font, so the caller must set font, size and style first.
    FontInfo info{};
    TbxGetFontInfo(&info);
    const int16_t lineHeight = int16_t(info.ascent + info.descent + info.leading);
    // Centres the line in the band and goes down to its baseline. With a band of 40 at 0, ascent
    // 9, descent 3 and no leading, the line is 12 high and the baseline lies at 14 + 9 = 23.
    const int16_t baseline = int16_t(bandTop + (bandHeight - lineHeight) / 2 + info.ascent);
    for (int i = 0; i < 3; ++i) {
        const uint8_t* text = texts[i];
        if (text[0] == 0) continue;
        const int16_t width = TbxTextWidth(text + 1, 0, text[0]);
        int16_t x = r->leftMargin;
        if (i == 1) x = int16_t((pageWidth - 2 * r->rightMargin - width) / 2 + r->leftMargin);
        // The right text ends at the right margin: on a page 600 wide with a margin of 30, a text
        // 100 wide starts at 470.
        if (i == 2) x = int16_t(pageWidth - r->rightMargin - width);
        TbxMoveTo(x, baseline);
        TbxDrawText(text + 1, 0, text[0]);
    }
}

} // namespace

// Unit 1 is centimetres, 2 is inches, and any other value leaves points as they are. 36 points at
// a resolution of 72 give 0.5 inches or 1.27 centimetres. The resolution must not be zero.
double BandHeightInUnit(int16_t points, uint8_t unit, double resolution) {
    if (unit == 1) return points / resolution * 2.54;
    if (unit == 2) return points / resolution;
    return points;
}

// The inverse of BandHeightInUnit, rounded to whole points: 1.27 centimetres at 72 give 36.
int16_t BandHeightFromUnit(double value, uint8_t unit, double resolution) {
    double points = value;
    if (unit == 1) points = value * resolution * 0.39370078740157477;
    else if (unit == 2) points = value * resolution;
    // Clamping does not remove a NaN, and rounding one has no defined result, so this test comes
    // first. The clamp then keeps the number within 16 bits.
    if (!std::isfinite(points)) return 0;
    return int16_t(std::lround(std::clamp(points, -32768.0, 32767.0)));
}

// Records the page into a picture through a port of its own, so the caller's port keeps its font
// and colours. Returns 0 when no port can be made.
Handle DrawHeadersFootersPreview(const ReportDocument* r) {
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    GrafPtr port = CreatePortRecord();
    if (!port) return 0;
    TbxSetPort(port);
    const RGBColor black{0, 0, 0}, white{65534, 65535, 65535}, grey{32768, 32768, 32768};
    TbxRGBForeColor(&black);
    TbxRGBBackColor(&white);
    Rect page = PrintRecordPage(r);
    // Moves the page's corner to 0, 0, so that right and bottom can serve as width and height
    // below.
    TbxOffsetRect(&page, int16_t(-page.left), int16_t(-page.top));
    TbxClipRect(&page);
    Handle picture = TbxOpenPicture(&page);
    TbxEraseRect(&page);
    TbxFrameRect(&page);
    const int16_t width = page.right, height = page.bottom;
    // DrawPreviewBand draws with whatever the port has set, so each band's font, size and style
    // are set just before its call.
    TbxTextFont(r->headerFont);
    TbxTextSize(r->headerSize);
    TbxTextFace(r->headerStyle);
    DrawPreviewBand(r, r->headers, 0, r->topMargin, width);
    TbxTextFont(r->footerFont);
    TbxTextSize(r->footerSize);
    TbxTextFace(r->footerStyle);
    DrawPreviewBand(r, r->footers, int16_t(height - r->bottomMargin), r->bottomMargin, width);
    TbxRGBForeColor(&grey);
    auto line = [](int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
        TbxMoveTo(h1, v1);
        TbxLineTo(h2, v2);
    };
    // The grey margin lines are drawn last and lie over the texts. On a page 800 high with a
    // bottom margin of 50, the lower line is at 749, just above the footer band.
    line(0, r->topMargin, width, r->topMargin);
    line(0, int16_t(height - r->bottomMargin - 1), width, int16_t(height - r->bottomMargin - 1));
    line(int16_t(width - r->rightMargin - 1), 0, int16_t(width - r->rightMargin - 1), height);
    line(r->leftMargin, 0, r->leftMargin, height);
    TbxClosePicture();
    TbxRGBForeColor(&black);
    // The caller's port is made current again before the private one is disposed, so the current
    // port is not left pointing at a disposed record.
    TbxSetPort(saved);
    DisposePortRecord(port);
    return picture;
}

// The dialog works directly on the caller's record, so the record must stay in place until this
// returns.
bool RunHeadersFootersDialog(ReportDocument* record) {
    if (!record) return false;
    HeadersFootersDialog dialog(record);
    return dialog.OpenAndRun() != 0;
}

// The context of the innermost open dialog, or null when none is open.
DialogContext* HeadersFootersContext() { return gOpenDialog ? gOpenDialog->context : nullptr; }
