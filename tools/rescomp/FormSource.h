// The `form` block of the resource sources: a stored form ('FOQZ' in the
// stream format) written as pages of object lines, and the same lines read
// back out of the stored bytes.
//
//     form 1 "attention" purgeable
//         page 1
//             text 10 20 30 300 text="Are you sure?" font=0 size=12
//             variable 50 220 70 300 name="bOK" kind=2 title="OK"
//             group 80 10 160 300
//                 rect 80 10 160 300 penwidth=2
//             end group
//         end page
//     end
//
// An object line is a type word, the rectangle (top left bottom right) and
// `name=value` settings of the stored fields; a field not given keeps its
// default. Values are numbers (decimal or 0x hex), hex bytes for patterns
// and reals (`fillpattern=FFFFFFFFFFFFFFFF`), or quoted texts. Fields and
// variables take `tip=N` (the help-tip marker) and their entry attributes
// as `attr.…` settings. The object line reader is shared with the
// application builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One word of a source line: a plain word, or a quoted text already in the
// Macintosh character set.
struct FormSourceWord {
    bool quoted = false;
    std::string text;
};

// Builds the stream of one stored form from its lines, one at a time. A
// variable's name holds up to 11 characters in the stream; a form with a
// longer one (up to 31) is written in the chunked layout instead, which
// keeps names of 31 characters (see WriteChunkedForm).
constexpr size_t kStreamVariableNameLength = 11;
constexpr size_t kLongVariableNameLength = 31;

class FormStreamBuilder {
public:
    // One line of the block: "page N", "end page", "group T L B R",
    // "end group" or an object line. Answers false with error set (without
    // a position) when the line is not one of them.
    bool AddLine(const std::vector<FormSourceWord>& words, std::string& error);
    // The stream: the version word, the last page and the pages' object
    // lists, most significant byte first; or the chunked form when a name
    // needs it. False when a page or group is left open.
    bool Finish(std::vector<uint8_t>& stream, std::string& error);

private:
    std::vector<uint8_t> pages_;
    // Per variable, in stream order: its name when longer than the stream
    // holds, else empty.
    std::vector<std::string> longNames_;
    bool anyLongName_ = false;
    int lastPage_ = 0;
    bool inPage_ = false;
    int groupDepth_ = 0;
};

// Compiles one object line (not a group) to its stored bytes: the type
// byte, its second byte and the body.
bool CompileFormObjectLine(const std::vector<FormSourceWord>& words, std::vector<uint8_t>& bytes,
                           std::string& error);

// The chunked layout of a form stream (as Finish writes it), most
// significant byte first: one 'FORM' group of type 'LAYO' with 'Vers' 3, the
// last page in 'PAG#', and per page (from the empty page 0) its objects and
// a 'PAGE' chunk. Colours and font attributes go into 'DRAW' (by colour
// code) and 'FONT' chunks before the objects that take them, written when
// they change; entry attributes into 'SATT'; a group's members into a
// 'FORM' group of type 'OBJG' after its 'GRUP'. longNames replaces the
// names of the stream's variables, in order (empty: the stream's own).
// False, with error set, for an object the layout does not take here (a
// subform, a text coloured from the palette).
bool WriteChunkedForm(const std::vector<uint8_t>& stream, const std::vector<std::string>& longNames,
                      std::vector<uint8_t>& out, std::string& error);

// The lines of a stored form stream, each indented by `indent` spaces and
// followed by a line end. False, with out unchanged, when the bytes are not
// what the form block would write again byte for byte.
bool FormatFormStream(const std::vector<uint8_t>& stream, int indent, std::string& out);

// --- The forms of an application description ---
//
// The same block holds the object lines of the forms an application
// description (tools/appbuild) writes by hand. Their positions are left,
// top, width and height, and they name fields and methods rather than
// numbers:
//
//     field FIELD X Y W H                  an entry area for a field
//     label "TEXT" X Y                     a text
//     button NAME "TITLE" X Y W H [accept|cancel|method METHOD]
//     list-column FIELD WIDTH              a column of an output form's list
//     subform TABLE FORM X Y W H           the related records of TABLE, listed
//                                          with its form FORM
//     page N                               the next page (page 1 starts by itself)
//
// A list form's rows sit under a header band: its columns go side by side
// from the left, in the order written.
constexpr int kListHeaderHeight = 20;
constexpr int kListLineHeight = 18;
// A column's values stand this far inside its edges on both sides, so that a
// right-aligned number and the left-aligned text of the next column do not
// run together.
constexpr int kListColumnInset = 3;
// A label's height and the width a character is given for its rectangle.
constexpr int kLabelHeight = 16;
constexpr int kLabelCharacterWidth = 10;
// A button's variable name holds at most this many characters.
constexpr size_t kButtonNameLength = 11;

enum class FormLineKind { Field, Label, Button, ListColumn, Subform };
// A subform's form name holds at most this many characters.
constexpr size_t kSubformFormNameLength = 15;
enum class FormButtonAction : uint8_t { None = 0, Cancel = 1, Accept = 2, Method = 255 };

struct FormDescriptionLine {
    FormLineKind kind = FormLineKind::Field;
    std::string name; // the field ("FIELD" or "TABLE.FIELD"), the button's name, the subform's table
    std::string text; // the label's text, the button's title, the subform's form
    int x = 0, y = 0, width = 0, height = 0; // a list column has its width only
    FormButtonAction action = FormButtonAction::None;
    std::string method; // the project method a button runs
};

// Splits a source line into words: blanks separate them, a quoted text is
// one word (with \", \\ and \xHH escapes). False when a quote is left open.
bool SplitFormSourceWords(const std::string& line, std::vector<FormSourceWord>& words, std::string& error);
// Reads one object line of a description's form; false with error set
// (without a position) when it is not one.
bool ParseFormDescriptionLine(const std::vector<FormSourceWord>& words, FormDescriptionLine& line,
                              std::string& error);
// The line as ParseFormDescriptionLine reads it back, in one fixed spelling.
std::string FormatFormDescriptionLine(const FormDescriptionLine& line);
// A text as a quoted source word.
std::string QuoteFormSourceText(const std::string& text);

// The numbers a description line's names stand for in the structure: the
// field's (or subform's) table and the field's number, and the code
// resource of the object's method (0 none).
struct FormObjectNumbers {
    int table = 0;
    int field = 0;
    int method = 0;
};

// Builds the stream of a description's form: its objects on pages, checked
// to lie inside the form (when it has a size) and not to overlap each other.
class FormDescriptionBuilder {
public:
    // width and height 0: the form takes the size of its objects.
    FormDescriptionBuilder(int width, int height, bool listForm);
    // "page N": the next page.
    bool AddPage(const std::vector<FormSourceWord>& words, std::string& error);
    bool AddObject(const FormDescriptionLine& line, const FormObjectNumbers& numbers, std::string& error);
    bool Finish(std::vector<uint8_t>& stream, std::string& error);
    // The rectangle (top, left, bottom, right) an object line is given.
    static void ObjectRect(const FormDescriptionLine& line, int listLeft, int rect[4]);

private:
    struct Placed {
        int rect[4];
        std::string what;
    };
    FormStreamBuilder stream_;
    std::vector<Placed> placed_; // on the current page
    int width_, height_;
    bool list_;
    int page_ = 1;
    int listLeft_ = 0;
};

// The version word of a compiled stream: the version byte (13) repeated, so
// that it reads the same in both byte orders (the resource conversion of a
// stored form copies the word's first byte into its second).
constexpr uint8_t kFormSourceVersion = 13;
