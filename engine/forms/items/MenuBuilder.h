// MenuBuilder: the pop-up menus of the report editor's text and format
// settings. A main menu (id 992) is built from a string list; entries whose
// text names a special submenu (the names of 'STR#' 658, each led by one
// marker character) get the font, size, alignment, style, list or formats
// submenu. PopUp decodes the choice into a kind and a value:
//
//   kind 0  none, or another menu: the raw choice (menu id << 16 | entry)
//   kind 1  font number          kind 2  size in points
//   kind 3  alignment entry      kind 4  style entry (negative: unmark)
//   kind 5  list number          kind 6  a new handle holding the chosen
//                                        format as a length-prefixed text
//                                        (the caller disposes of it)
//   kind -1 the size chooser was cancelled
//
// The formats submenu follows the value type (the type codes of values);
// the application's formats of "STQZ" 0 come first, shown as "|" and their
// name, and every built-in format follows them.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <vector>

// The submenu kinds, by their position in 'STR#' 658.
enum MenuBuilderSubmenu : int16_t {
    kFontSubmenu = 1,
    kSizeSubmenu = 2,
    kAlignmentSubmenu = 3,
    kStyleSubmenu = 4,
    kListSubmenu = 5,
    kFormatsSubmenu = 6,
};

// What PopUp answers in its kind.
enum : int16_t {
    kMenuChoiceCancelled = -1,
    kMenuChoiceOther = 0,
    kMenuChoiceFont = 1,
    kMenuChoiceSize = 2,
    kMenuChoiceAlignment = 3,
    kMenuChoiceStyle = 4,
    kMenuChoiceList = 5,
    kMenuChoiceFormat = 6,
};

constexpr int16_t kMenuBuilderMainMenu = 992;
constexpr int16_t kSpecialMenuNames = 658;
constexpr int16_t kFormatListNames = 72;
constexpr FourCharCode kApplicationFormatsType = MakeFourCharCode("STQZ");
// One application format: a length-prefixed name at its start.
constexpr int32_t kApplicationFormatSize = 114;

// The format list a value type offers: 1 number, 2 date, 3 picture, 4 time,
// 5 text; 0 disables the formats entry (type 5); -1 offers all five.
int16_t FormatListForValueType(int16_t valueType);
// The names of the application's formats held in "STQZ" data: a signed
// 16-bit count, then 114-byte entries. Entries past the data, and names
// longer than their entry, end the list.
std::vector<std::vector<uint8_t>> ReadApplicationFormats(const uint8_t* data, int32_t size);

class MenuBuilder {
public:
    MenuBuilder();
    virtual ~MenuBuilder();
    MenuBuilder(const MenuBuilder&) = delete;
    MenuBuilder& operator=(const MenuBuilder&) = delete;

    virtual void Build(int16_t stringListId);
    virtual int32_t PopUp(Point where, int16_t* kind);
    virtual void CheckAlignmentItem(int16_t alignment);
    virtual void CheckStyleItems(uint8_t style);
    virtual void CheckSizeItem(int16_t size);
    virtual void CheckFontItem(int16_t font);

    // Rebuilds the formats submenu for the value type (PopUp does it first).
    void PrepareFormatsMenu();

    Handle mainMenu = 0;
    std::vector<Handle> submenus;
    int16_t stringListId = 0;
    int16_t valueType = 12;
    int16_t formatEntry = 0;
    int16_t currentSize = 0;
    int16_t firstFormatMenuId = 230;
    Handle fontMenu = 0;
    Handle sizeMenu = 0;
    Handle alignmentMenu = 0;
    Handle styleMenu = 0;
    Handle listMenu = 0;
    Handle formatsMenu = 0;

private:
    void AttachSubmenu(int16_t kind, int16_t entry);
    // Fills the menu with format list `list`, naming entry `entry` of
    // `titled` after it.
    void FillFormatList(Handle menu, int16_t list, Handle titled, int16_t entry);
    void DropFormatSubmenus();
};
