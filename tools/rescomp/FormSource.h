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

// Builds the stream of one stored form from its lines, one at a time.
class FormStreamBuilder {
public:
    // One line of the block: "page N", "end page", "group T L B R",
    // "end group" or an object line. Answers false with error set (without
    // a position) when the line is not one of them.
    bool AddLine(const std::vector<FormSourceWord>& words, std::string& error);
    // The stream: the version word, the last page and the pages' object
    // lists, most significant byte first. False when a page or group is
    // left open.
    bool Finish(std::vector<uint8_t>& stream, std::string& error);

private:
    std::vector<uint8_t> pages_;
    int lastPage_ = 0;
    bool inPage_ = false;
    int groupDepth_ = 0;
};

// Compiles one object line (not a group) to its stored bytes: the type
// byte, its second byte and the body.
bool CompileFormObjectLine(const std::vector<FormSourceWord>& words, std::vector<uint8_t>& bytes,
                           std::string& error);

// The lines of a stored form stream, each indented by `indent` spaces and
// followed by a line end. False, with out unchanged, when the bytes are not
// what the form block would write again byte for byte.
bool FormatFormStream(const std::vector<uint8_t>& stream, int indent, std::string& out);

// The version word of a compiled stream: the version byte (13) repeated, so
// that it reads the same in both byte orders (the resource conversion of a
// stored form copies the word's first byte into its second).
constexpr uint8_t kFormSourceVersion = 13;
