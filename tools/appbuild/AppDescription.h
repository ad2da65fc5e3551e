// The readable description of an application that appbuild turns into a
// structure file and an empty data file, and prints back from one. The
// format is line-based (examples/README.md describes it):
//
//   structure NAME
//   table NAME
//   field NAME TYPE [LENGTH] [indexed] [unique] [invisible]
//   relation TABLE.FIELD -> TABLE.FIELD [automatic] [automatic-many]
//   method NAME            (its lines as written, up to "end method")
//   web PORT [contextless] [log] [folder NAME]
//   menu TITLE             (a menu of the menu bar, in order)
//   item TEXT METHOD [new-window]   (an item of the last menu)
//   labels TABLE NAME      (a label set, up to "end labels")
//   report TABLE NAME      (a report document, its lines up to "end report")
//
// Parsing knows nothing of the engine: it checks what a reader of the text
// can check (names, types, references), and every mistake is reported once,
// as "FILE:LINE: message".
#pragma once

#include "tools/rescomp/FormSource.h"

#include <cstdint>
#include <string>
#include <vector>

struct FieldSpec {
    std::string name;
    uint8_t type = 0;
    int16_t length = 0; // the alpha length; 0 for other types
    uint16_t flags = 0; // indexed, unique, invisible and the relation bits
    int line = 0;
};

struct TableSpec {
    std::string name;
    std::vector<FieldSpec> fields;
    int line = 0;
};

struct RelationSpec {
    int table = 0, field = 0;               // 1-based
    int relatedTable = 0, relatedField = 0; // 1-based
    int line = 0;
};

struct MethodSpec {
    std::string name;
    std::vector<std::string> lines; // as written, leading indentation kept
    int line = 0;                   // the line of "method NAME"
};

// The web server, started when the database opens: its port, whether
// requests are served without context processes, whether the web log is
// written, and the web folder (empty: "WebFolder" beside the structure).
struct WebSpec {
    bool enabled = false;
    int port = 0;
    bool contextless = false;
    bool log = false;
    bool ssl = false; // served over TLS with cert.pem and key.pem beside the structure
    bool byMethod = false; // not started when the database opens: a method starts it
    std::string folder;
    int line = 0;
};

// One object line of a form, on its page (from 1).
struct FormObjectSpec {
    FormDescriptionLine object;
    int page = 1;
    int line = 0;
};

// A form of a table: its objects and the methods its events run (the form
// method has no object name).
enum class FormRole { None, Input, Output };
struct FormSpec {
    std::string table;
    std::string name;
    FormRole role = FormRole::None;
    int width = 0, height = 0; // 0: sized by its objects
    int pages = 1;
    std::vector<FormObjectSpec> objects;
    std::vector<MethodSpec> methods; // name: the object's; empty for the form method
    int line = 0;
};

// The application's menu bar (bar 1): its menus in order, each item's text
// and the project method it runs (new-window: in a process of its own, on
// the web a second browser window).
struct MenuItemSpec {
    std::string text;
    std::string method;
    bool newWindow = false;
    int line = 0;
};
struct MenuSpec {
    std::string title;
    std::vector<MenuItemSpec> items;
    int line = 0;
};

// A label set ("labels TABLE NAME" ... "end labels"), written as NAME.QLB
// beside the structure: the sheet (labels across and down), the label's
// size (0: taken from the sheet), the margins and gaps in points, the font
// and the label's field lists and texts with their rectangles.
struct LabelFieldRef {
    std::string field; // "FIELD" of the set's table
    bool newLine = false;
};
struct LabelItemSpec {
    bool fieldList = false;
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<LabelFieldRef> fields;
    std::string text;
    int line = 0;
};
struct LabelSetSpec {
    std::string table;
    std::string name;
    int across = 2, down = 7;
    int width = 0, height = 0;
    int top = 36, left = 36, bottom = 36, right = 36;
    int gapAcross = 0, gapDown = 0;
    std::string font = "Helvetica";
    int size = 10;
    std::vector<LabelItemSpec> items;
    int line = 0;
};

// A report document of a table, written as NAME.QRP beside the structure:
// its columns (a field of the table, or a formula with its title), the sort
// levels (columns by name), the functions every break row of a column
// shows, labels, hidden lines, and the page headers and footers.
struct ReportColumnSpec {
    std::string name;    // the field's name, or the formula column's title
    std::string formula; // empty for a field column
    std::string title;   // empty: the name
    std::string label;   // on the sort levels' break rows; "#" the value that broke
    std::string total;   // on the grand total's row
    uint8_t functions = 0; // sum 0x80, average 0x40, minimum 0x20, maximum 0x10, count 0x08
    bool hidden = false;
    bool repeat = false;
    int line = 0;
};
struct ReportSpec {
    std::string table;
    std::string name;
    std::vector<ReportColumnSpec> columns;
    std::vector<std::pair<int, bool>> sorts; // column (0-based), descending
    bool hideTitles = false;
    bool hideDetails = false;
    std::string headers[3]; // left, centre, right
    std::string footers[3];
    int line = 0;
};

struct AppDescription {
    std::string name;
    WebSpec web;
    std::vector<MenuSpec> menus;
    std::vector<TableSpec> tables;
    std::vector<RelationSpec> relations;
    std::vector<MethodSpec> methods;
    std::vector<FormSpec> forms; // in the order of their tables, then as written
    std::vector<LabelSetSpec> labels;
    std::vector<ReportSpec> reports;
};

// The table (1-based) of a form, and the table and field numbers of a field
// a form line names ("FIELD" of the form's table, or "TABLE.FIELD" of a
// table a relation leads to from it); false with *error set.
bool ResolveFormField(const AppDescription& app, int formTable, const std::string& ref, int* table, int* field,
                      std::string* error);
int FindTableNumber(const AppDescription& app, const std::string& name);
// Whether a subform line names a table whose records a relation ties to the
// form's table, and one of its forms; false with *error set.
bool ResolveSubform(const AppDescription& app, int formTable, const FormDescriptionLine& line, std::string* error);
// The code resource id of a project method by name, 0 when none; and of
// the methods of the forms, numbered on after the project methods, in the
// order of the forms and of their methods.
int ProjectMethodId(const AppDescription& app, const std::string& name);
int FormMethodId(const AppDescription& app, size_t form, size_t method);
// Compiles a form's objects into its stream with the structure's numbers.
bool CompileFormStream(const AppDescription& app, size_t form, std::vector<uint8_t>* stream, int* failedLine,
                       std::string* error);

// Reads a description; false with *error set ("FILE:LINE: message") on the
// first mistake. file is the name used in messages.
bool ParseDescription(const std::string& text, const std::string& file, AppDescription* out,
                      std::string* error);

// The description as text, in the canonical order and spelling that
// ParseDescription reads back to the same description.
std::string FormatDescription(const AppDescription& app);

// The text with every run of blanks made one space, blank lines and
// trailing blanks dropped and comments removed: two descriptions that say
// the same thing compare equal after it.
std::string NormaliseDescription(const std::string& text);
