/*
 * Reads the text of an application description into an AppDescription, writes one back as text,
 * and answers the lookups that need the whole application. ParseDescription gives the text to a
 * Parser, which goes line by line, fills the caller's AppDescription and stops at the first
 * failure with a message in the caller's error string. Relations and reports are resolved as they
 * are read, so their tables must come earlier, while forms and label sets are checked after the
 * last line and may name tables that follow. FormatDescription writes the syntax the parser reads,
 * and NormaliseDescription strips layout so that two texts can be compared. Tables, fields and
 * methods are numbered from 1 in the order they are described, and the number lookups return 0 for
 * not found.
 */
#include "tools/appbuild/AppDescription.h"

#include "engine/db/Structure.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace {

// Pairs a word of the description with an engine type code. The one list serves both directions:
// Field goes from word to code, TypeWord from code to word.
struct TypeName {
    const char* word;
    uint8_t type;
};
// The field types a description may name, in the engine's type codes.
constexpr TypeName kTypes[] = {
    {"alpha", kFieldAlpha},     {"text", kFieldText},       {"real", kFieldReal},
    {"integer", kFieldInteger}, {"long", kFieldLong},       {"integer64", kFieldEightByte},
    {"date", kFieldDate},       {"time", kFieldTime},       {"boolean", kFieldBoolean},
    {"picture", kFieldPicture}, {"blob", kFieldBlob},
};
// Field's message spells out 80 separately, so the two must change together.
constexpr int kMaxAlphaLength = 80;
// Counted in bytes, because IsName compares std::string::size(): a name with multi-byte characters
// reaches the limit sooner.
constexpr size_t kMaxNameLength = 31;

// A word and the bits it sets in FieldSpec::flags. Field and Relation start from 0 and take 0 to
// mean an unknown word, so each entry needs a nonzero flag.
struct Attribute {
    const char* word;
    uint16_t flags;
};
constexpr Attribute kFieldAttributes[] = {
    {"indexed", kFieldIndexed}, {"unique", kFieldUnique}, {"invisible", kFieldInvisible}};
// These bits are stored on the field a relation starts from, not in the RelationSpec, and
// FormatDescription reads them back from that field.
constexpr Attribute kRelationAttributes[] = {
    {"automatic", kFieldAutomaticRelation}, {"automatic-many", kFieldAutomaticMany}};

// Returns null for a code that is not in kTypes, so a caller with a type from elsewhere than the
// parser must test the result.
const char* TypeWord(uint8_t type) {
    for (const TypeName& t : kTypes)
        if (t.type == type) return t.word;
    return nullptr;
}

// Types whose values are kept outside the record: no index, no relation.
bool IsVariableSize(uint8_t type) {
    return type == kFieldText || type == kFieldPicture || type == kFieldBlob;
}

// Each function has a bit of its own, so a column holds any combination of them in one value.
struct ReportFunction {
    const char* word;
    uint8_t bit;
};
// The order here is also the order of output: a column written with "count sum" is formatted as
// "sum count".
constexpr ReportFunction kReportFunctions[] = {
    {"sum", 0x80}, {"average", 0x40}, {"minimum", 0x20}, {"maximum", 0x10}, {"count", 0x08}};

// Splits at runs of whitespace, which also swallows the carriage return left at the end of a CRLF
// line. It knows nothing of quotes, so lines with quoted or free text are read again from the raw
// line.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Strips blanks, tabs and carriage returns from both ends: "  ab \r" has b = 2 and e = 3 and gives
// "ab". A newline is not in the set.
std::string Trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Names have no blanks, dots or brackets (so that "TABLE.FIELD" and method
// text read them back) and no path separators (the structure's name becomes
// its file names), at most 31 characters.
bool IsName(const std::string& s) {
    if (s.empty() || s.size() > kMaxNameLength) return false;
    // The byte is taken as unsigned so that values from 128 up pass. As a negative char they would
    // fall under the c <= ' ' test and be refused.
    for (unsigned char c : s)
        if (c <= ' ' || c == 127 || c == '.' || c == '[' || c == ']' || c == '#' || c == '/' || c == '\\' ||
            c == ':')
            return false;
    return true;
}

// Holds pointers to the caller's description and error string, so both must outlive it. The
// handlers get the line number n and the line's words w, append to the description when the line
// is good, and otherwise return Fail. It does not clear the description; ParseDescription does
// that first.
class Parser {
public:
    Parser(const std::string& file, AppDescription* app, std::string* error)
        : file_(file), app_(app), error_(error) {}

    // Returns false in every case so that a check can end with "return Fail(...)". The message
    // takes the form "file:12: text", where the line may be one remembered in a spec rather than
    // the line being read.
    bool Fail(int line, const std::string& message) {
        *error_ = file_ + ":" + std::to_string(line) + ": " + message;
        return false;
    }

    // A small state machine: the pointers below say which block is open, and the order in which
    // they are tested decides how a line is read. Method text comes first because it may hold
    // anything, then the label, report and form blocks, then the top-level words.
    bool Run(const std::string& text) {
        // Catches text of blanks, tabs and carriage returns only. Text made of empty lines gets
        // past this and fails further down for want of a structure line.
        if (Trimmed(text).empty()) return Fail(1, "the description is empty");
        std::vector<std::string> lines;
        {
            std::string line;
            std::istringstream in(text);
            while (std::getline(in, line)) lines.push_back(line);
        }
        // These point at the last element of a vector in the description. They stay valid because
        // nothing is appended to that vector while its block is open. A method may be open inside
        // a form, and then both pointers are set; the other blocks do not nest.
        MethodSpec* method = nullptr;
        FormSpec* form = nullptr;
        LabelSetSpec* labels = nullptr;
        ReportSpec* report = nullptr;
        for (size_t i = 0; i < lines.size(); ++i) {
            const int n = int(i) + 1;
            const std::string& line = lines[i];
            // Runs before the state tests, so it covers method text and # lines too. Tab and
            // carriage return are let through, and bytes from 128 up pass because the loop
            // variable is unsigned.
            for (unsigned char c : line)
                if ((c < ' ' && c != '\t' && c != '\r') || c == 127)
                    return Fail(n, "not a line of text (control byte " + std::to_string(c) +
                                       "): a description is a text file");
            std::vector<std::string> w = Words(line);
            // Must stay ahead of the skip of blank and # lines below: within a method those belong
            // to the text and are kept. A line made of exactly the two words "end method" closes
            // it.
            if (method) {
                if (w.size() == 2 && w[0] == "end" && w[1] == "method") {
                    method = nullptr;
                    continue;
                }
                std::string kept = line;
                // getline removes only the newline, so a CRLF file would otherwise leave a
                // carriage return on each stored line.
                if (!kept.empty() && kept.back() == '\r') kept.pop_back();
                method->lines.push_back(kept);
                continue;
            }
            // The emptiness test has to come first, since a blank line has no w[0].
            if (w.empty() || w[0][0] == '#') continue;
            bool ok = true;
            if (labels) {
                if (w.size() == 2 && w[0] == "end" && w[1] == "labels") labels = nullptr;
                else if (!LabelLine(n, line, w, labels)) return false;
                continue;
            }
            if (report) {
                if (w.size() == 2 && w[0] == "end" && w[1] == "report") report = nullptr;
                else if (!ReportLine(n, line, w, report)) return false;
                continue;
            }
            if (form) {
                if (w.size() == 2 && w[0] == "end" && w[1] == "form") form = nullptr;
                else if (w[0] == "object-method" || w[0] == "form-method") {
                    ok = FormMethod(n, w, form);
                    // The form pointer stays set, so after "end method" reading goes on inside the
                    // same form.
                    if (ok) method = &form->methods.back();
                } else
                    ok = FormLine(n, line, w, form);
                if (!ok) return false;
                continue;
            }
            // A field joins the last table and an item the last menu, whatever lines stand between
            // them. MenuItem gets the raw line because its text may be quoted and hold blanks.
            if (w[0] == "structure") ok = Structure(n, w);
            else if (w[0] == "table") ok = Table(n, w);
            else if (w[0] == "field") ok = Field(n, w);
            else if (w[0] == "relation") ok = Relation(n, w);
            else if (w[0] == "web") ok = Web(n, w);
            else if (w[0] == "menu") ok = Menu(n, w);
            else if (w[0] == "item") ok = MenuItem(n, line);
            else if (w[0] == "form") {
                ok = Form(n, w);
                if (ok) form = &app_->forms.back();
            }
            else if (w[0] == "method") {
                ok = Method(n, w);
                if (ok) method = &app_->methods.back();
            } else if (w[0] == "labels") {
                ok = Labels(n, w);
                if (ok) labels = &app_->labels.back();
            } else if (w[0] == "report") {
                ok = Report(n, w);
                if (ok) report = &app_->reports.back();
            } else
                ok = Fail(n, "unknown line \"" + w[0] +
                                 "\" (expected structure, table, field, relation, web, menu, item, method, form, "
                                 "report or labels)");
            if (!ok) return false;
        }
        // Tested before the form, because an unclosed form method leaves both open and the method
        // is the nearer cause. The line reported is the one that opened the block.
        if (method) return Fail(method->line, (form ? "a method of form " + form->name : "method " + method->name) +
                                                  " has no \"end method\"");
        if (form) return Fail(form->line, "form " + form->name + " has no \"end form\"");
        if (labels) return Fail(labels->line, "labels " + labels->name + " has no \"end labels\"");
        if (report) return Fail(report->line, "report " + report->name + " has no \"end report\"");
        // The structure line may stand anywhere at top level, so its absence shows only after the
        // last line.
        if (app_->name.empty()) return Fail(1, "no \"structure NAME\" line");
        // The numbers in a relation count from 1 and were set by Resolve from existing entries, so
        // the subtraction stays in range: table 1, field 2 is tables[0].fields[1].
        for (const RelationSpec& r : app_->relations) {
            const FieldSpec& f = app_->tables[size_t(r.table - 1)].fields[size_t(r.field - 1)];
            if (!(f.flags & kFieldIndexed))
                return Fail(r.line, "the field a relation starts from must be indexed: mark " + f.name + " indexed");
        }
        // The && stops at the first failure, so the error string keeps that message and
        // CheckLabels cannot overwrite it.
        return CheckForms() && CheckLabels();
    }

private:
    // Label set names are unique across the application, while form names need to differ only
    // within a table. The table is looked up later by CheckLabels, so it may be described after
    // the label set.
    bool Labels(int n, const std::vector<std::string>& w) {
        if (w.size() != 3 || !IsName(w[1]) || !IsName(w[2])) return Fail(n, "expected \"labels TABLE NAME\"");
        for (const LabelSetSpec& other : app_->labels)
            if (other.name == w[2]) return Fail(n, "a second label set " + w[2]);
        LabelSetSpec set;
        set.table = w[1];
        set.name = w[2];
        set.line = n;
        app_->labels.push_back(set);
        return true;
    }

    // Numbers from 0 (1 when positive) to 32767.
    bool Numbers(int n, const std::vector<std::string>& w, size_t from, std::initializer_list<int*> values,
                 bool positive, const char* usage) {
        // Asks only for enough words, so a caller that wants an exact count tests it first. With
        // from = 2 and one value, as for a font size, at least three words are needed.
        if (w.size() < from + values.size()) return Fail(n, usage);
        size_t k = from;
        for (int* value : values) {
            const std::string& word = w[k++];
            // The tests run in this order to keep std::stoi from throwing: digits only and at most
            // five of them means a value up to 99999, which fits an int. "32768" gets that far and
            // fails the range test, and "-1" is refused for its sign.
            if (word.empty() || word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(word) > 32767 || (positive && std::stoi(word) < 1))
                return Fail(n, std::string(usage) + ": numbers are " + (positive ? "1" : "0") + " to 32767");
            *value = std::stoi(word);
        }
        return true;
    }

    // The settings lines write straight into the set, so a repeated line replaces the earlier
    // values. Fields and text lines build an item on the side and append it only once the whole
    // line is accepted.
    bool LabelLine(int n, const std::string& text, const std::vector<std::string>& w, LabelSetSpec* set) {
        const std::string& k = w[0];
        if (k == "sheet") {
            const char* usage = "expected \"sheet ACROSS DOWN\"";
            if (w.size() != 3) return Fail(n, usage);
            if (!Numbers(n, w, 1, {&set->across, &set->down}, true, usage)) return false;
            if (set->across > 25 || set->down > 25) return Fail(n, "a sheet has 1 to 25 labels across and down");
            return true;
        }
        if (k == "label")
            return w.size() == 3 ? Numbers(n, w, 1, {&set->width, &set->height}, true, "expected \"label WIDTH HEIGHT\"")
                                 : Fail(n, "expected \"label WIDTH HEIGHT\"");
        if (k == "margins")
            return w.size() == 5 ? Numbers(n, w, 1, {&set->top, &set->left, &set->bottom, &set->right}, false,
                                           "expected \"margins TOP LEFT BOTTOM RIGHT\"")
                                 : Fail(n, "expected \"margins TOP LEFT BOTTOM RIGHT\"");
        if (k == "gaps")
            return w.size() == 3 ? Numbers(n, w, 1, {&set->gapAcross, &set->gapDown}, false, "expected \"gaps ACROSS DOWN\"")
                                 : Fail(n, "expected \"gaps ACROSS DOWN\"");
        if (k == "font") {
            // The font name must pass IsName and is a single word, so it cannot contain blanks or
            // dots.
            if (w.size() != 3 || !IsName(w[1])) return Fail(n, "expected \"font NAME SIZE\"");
            set->font = w[1];
            if (!Numbers(n, w, 2, {&set->size}, true, "expected \"font NAME SIZE\"")) return false;
            // Numbers has only the general limit of 32767, so the tighter limit is applied after
            // it.
            if (set->size > 127) return Fail(n, "a font size is 1 to 127");
            return true;
        }
        // Both kinds begin with X Y W H. They take two calls to Numbers because a position may be
        // 0 while a width or height must be at least 1.
        if (k == "fields" || k == "text") {
            LabelItemSpec item;
            item.line = n;
            item.fieldList = k == "fields";
            const char* usage = item.fieldList ? "expected \"fields X Y W H FIELD [FIELD|/ FIELD]...\""
                                               : "expected \"text X Y W H\" and the text in quotes";
            if (!Numbers(n, w, 1, {&item.x, &item.y}, false, usage) ||
                !Numbers(n, w, 3, {&item.width, &item.height}, true, usage))
                return false;
            if (item.fieldList) {
                bool newLine = false;
                // Words 0 to 4 are the keyword and the four numbers. "Name / Street City" gives
                // Name, Street with newLine set, and City without it. A leading or doubled slash
                // is refused in the loop and a trailing one after it.
                for (size_t i = 5; i < w.size(); ++i) {
                    if (w[i] == "/") {
                        if (item.fields.empty() || newLine) return Fail(n, "\"/\" goes between two fields");
                        newLine = true;
                        continue;
                    }
                    // IsName refuses dots, so a label lists fields of its own table only, though
                    // the lookup in CheckLabels could follow a relation.
                    if (!IsName(w[i])) return Fail(n, usage);
                    item.fields.push_back({w[i], newLine});
                    newLine = false;
                }
                if (item.fields.empty() || newLine) return Fail(n, usage);
                if (item.fields.size() > 100) return Fail(n, "a field list holds at most 100 fields");
            } else {
                // Split again from the raw line, because Words has cut the quoted text at its
                // blanks. Six words are expected: the keyword, four numbers and the text.
                std::vector<FormSourceWord> words;
                std::string why;
                if (!SplitFormSourceWords(text, words, why)) return Fail(n, why);
                if (words.size() != 6 || !words[5].quoted || words[5].text.empty() || words[5].text.size() > 255)
                    return Fail(n, usage);
                item.text = words[5].text;
            }
            if (set->items.size() >= 500) return Fail(n, "a label holds at most 500 elements");
            set->items.push_back(item);
            return true;
        }
        return Fail(n, "unknown line \"" + k + "\" in a label set (expected sheet, label, margins, gaps, font, "
                                                "fields or text)");
    }

    // Runs after the last line, when the tables are all known. ResolveFormField indexes the tables
    // by number, so a missing table has to be refused before the items are looked at.
    bool CheckLabels() {
        for (const LabelSetSpec& set : app_->labels) {
            const int table = FindTableNumber(*app_, set.table);
            if (!table) return Fail(set.line, "labels " + set.name + " of a missing table " + set.table);
            for (const LabelItemSpec& item : set.items)
                for (const LabelFieldRef& ref : item.fields) {
                    // The numbers found are dropped; only whether the field exists matters here.
                    int t = 0, f = 0;
                    std::string why;
                    if (!ResolveFormField(*app_, table, ref.field, &t, &f, &why)) return Fail(item.line, why);
                }
        }
        return true;
    }

    bool Report(int n, const std::vector<std::string>& w) {
        if (w.size() != 3 || !IsName(w[1]) || !IsName(w[2])) return Fail(n, "expected \"report TABLE NAME\"");
        // Unlike forms and label sets, a report needs its table described earlier, because
        // ReportLine checks columns against the table's fields as it reads them.
        if (!FindTable(w[1])) return Fail(n, "report " + w[2] + ": no table " + w[1]);
        for (const ReportSpec& r : app_->reports)
            if (r.name == w[2]) return Fail(n, "duplicate report " + w[2]);
        ReportSpec r;
        r.table = w[1];
        r.name = w[2];
        r.line = n;
        app_->reports.push_back(r);
        return true;
    }

    // The words after the first `skip` of the line, as written.
    static std::string Rest(const std::string& line, size_t skip) {
        // Each round steps over blanks and then over one word. "title Name  Full  name" with skip
        // 2 gives "Full  name", its inner blanks kept. A line that ends within the skipped words
        // gives an empty string.
        size_t at = 0;
        for (size_t k = 0; k < skip; ++k) {
            at = line.find_first_not_of(" \t", at);
            at = line.find_first_of(" \t", at);
            if (at == std::string::npos) return std::string();
        }
        return Trimmed(line.substr(at));
    }

    // The pointer goes into r->columns and is good only until the next column is appended.
    ReportColumnSpec* FindReportColumn(ReportSpec* r, const std::string& name) {
        for (ReportColumnSpec& c : r->columns)
            if (c.name == name) return &c;
        return nullptr;
    }

    bool ReportLine(int n, const std::string& line, const std::vector<std::string>& w, ReportSpec* r) {
        // Not null: Report accepted this table name, and tables are not removed or renamed during
        // parsing.
        const TableSpec* table = FindTable(r->table);
        const std::string& what = w[0];
        if (what == "column") {
            if (w.size() < 2) return Fail(n, "expected \"column FIELD [sum] [average] [minimum] [maximum] [count] "
                                             "[hidden] [repeat]\"");
            bool known = false;
            for (const FieldSpec& f : table->fields) known = known || f.name == w[1];
            if (!known) return Fail(n, "report " + r->name + ": no field " + w[1] + " in table " + r->table);
            // Fields and formulas share one set of column names, because the functions, title,
            // label, total and sort lines find a column by name alone.
            if (FindReportColumn(r, w[1])) return Fail(n, "report " + r->name + ": a second column " + w[1]);
            ReportColumnSpec c;
            c.name = w[1];
            c.line = n;
            // Options may come in any order and their bits add up: "sum count" gives 0x80 | 0x08 =
            // 0x88.
            for (size_t k = 2; k < w.size(); ++k) {
                bool matched = false;
                for (const ReportFunction& f : kReportFunctions)
                    if (w[k] == f.word) {
                        c.functions |= f.bit;
                        matched = true;
                    }
                if (w[k] == "hidden") c.hidden = matched = true;
                if (w[k] == "repeat") c.repeat = matched = true;
                if (!matched) return Fail(n, "unknown column option \"" + w[k] + "\"");
            }
            r->columns.push_back(c);
            return true;
        }
        if (what == "formula") {
            if (w.size() < 3 || !IsName(w[1])) return Fail(n, "expected \"formula NAME EXPRESSION\"");
            if (FindReportColumn(r, w[1])) return Fail(n, "report " + r->name + ": a second column " + w[1]);
            ReportColumnSpec c;
            c.name = w[1];
            // Taken from the raw line so that the blanks inside the expression survive. The test
            // for three words ensures that it is not empty, which matters because an empty formula
            // marks a plain field column.
            c.formula = Rest(line, 2);
            c.line = n;
            r->columns.push_back(c);
            return true;
        }
        // A formula line has no room for options, since everything after its name is the
        // expression, so its functions come on this line. The bits are added to those the column
        // already has.
        if (what == "functions") {
            ReportColumnSpec* c = w.size() >= 2 ? FindReportColumn(r, w[1]) : nullptr;
            if (!c) return Fail(n, "expected \"functions COLUMN FUNCTION...\" of a column listed before");
            for (size_t k = 2; k < w.size(); ++k) {
                bool matched = false;
                for (const ReportFunction& f : kReportFunctions)
                    if (w[k] == f.word) {
                        c->functions |= f.bit;
                        matched = true;
                    }
                if (!matched) return Fail(n, "unknown function \"" + w[k] + "\"");
            }
            return true;
        }
        if (what == "title" || what == "label" || what == "total") {
            // Asking for three words means the text is never empty here. A second line of the same
            // kind for the column replaces the first.
            ReportColumnSpec* c = w.size() >= 3 ? FindReportColumn(r, w[1]) : nullptr;
            if (!c) return Fail(n, "expected \"" + what + " COLUMN TEXT\" of a column listed before");
            if (what == "title" && !c->formula.empty()) return Fail(n, "a formula column's title is its name");
            const std::string text = Rest(line, 2);
            if (text.size() > 50) return Fail(n, "a report's " + what + " is at most 50 characters");
            (what == "title" ? c->title : what == "label" ? c->label : c->total) = text;
            return true;
        }
        if (what == "sort") {
            const bool descending = w.size() == 3 && w[2] == "descending";
            if ((w.size() != 2 && !descending) || !FindReportColumn(r, w[1]))
                return Fail(n, "expected \"sort COLUMN [descending]\" of a column listed before");
            if (r->sorts.size() >= 19) return Fail(n, "a report sorts on at most 19 levels");
            // Stored as an index, from the distance to the first column, because a pointer would
            // not survive a later append. The third column gives 2, and as columns are only
            // appended the index stays right.
            r->sorts.push_back({int(FindReportColumn(r, w[1]) - r->columns.data()), descending});
            return true;
        }
        if (what == "hide") {
            if (w.size() != 2 || (w[1] != "titles" && w[1] != "details"))
                return Fail(n, "expected \"hide titles\" or \"hide details\"");
            (w[1] == "titles" ? r->hideTitles : r->hideDetails) = true;
            return true;
        }
        if (what == "header" || what == "footer") {
            static const char* const kPlaces[] = {"left", "centre", "right"};
            int place = -1;
            // The place is also the index into the headers or footers, in the order
            // FormatDescription uses. It stays -1 for an unknown word and when no text follows.
            for (int k = 0; k < 3; ++k)
                if (w.size() >= 3 && w[1] == kPlaces[k]) place = k;
            if (place < 0) return Fail(n, "expected \"" + what + " left|centre|right TEXT\"");
            const std::string text = Rest(line, 2);
            if (text.size() > 81) return Fail(n, "a page " + what + " is at most 81 characters");
            (what == "header" ? r->headers : r->footers)[place] = text;
            return true;
        }
        return Fail(n, "unknown report line \"" + what +
                           "\" (expected column, formula, functions, title, label, total, sort, hide, header, "
                           "footer or end report)");
    }

    // Checks only the shape of the line. The table may be described later, so its existence and
    // the clashes with other forms are left to CheckForms.
    bool Form(int n, const std::vector<std::string>& w) {
        const char* usage = "expected \"form TABLE NAME [input|output] [WIDTH HEIGHT]\"";
        if (w.size() < 3 || !IsName(w[1]) || !IsName(w[2])) return Fail(n, usage);
        FormSpec form;
        form.table = w[1];
        form.name = w[2];
        form.line = n;
        // Index of the next unread word. For "form Clients Entry input 400 300" it goes from 3 to
        // 4 past the role, 4 + 2 equals the six words, and the two sizes take it to 6. With a
        // single number the sizes are not read and the count test below fails.
        size_t next = 3;
        if (next < w.size() && (w[next] == "input" || w[next] == "output"))
            form.role = w[next++] == "input" ? FormRole::Input : FormRole::Output;
        if (next + 2 == w.size()) {
            for (int* value : {&form.width, &form.height}) {
                const std::string& word = w[next++];
                if (word.empty() || word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos ||
                    std::stoi(word) < 1 || std::stoi(word) > 32767)
                    return Fail(n, "a form's width and height are 1 to 32767");
                *value = std::stoi(word);
            }
        }
        if (next != w.size()) return Fail(n, usage);
        app_->forms.push_back(form);
        return true;
    }

    // A form method is stored under the empty name, which is how CheckForms and FormatDescription
    // tell it from an object's method. An object's name is a word and so never empty. Whether the
    // object exists is checked later, so the method may come before it.
    bool FormMethod(int n, const std::vector<std::string>& w, FormSpec* form) {
        const bool object = w[0] == "object-method";
        if (object ? w.size() != 2 : w.size() != 1)
            return Fail(n, object ? "expected \"object-method OBJECT\"" : "expected \"form-method\"");
        const std::string name = object ? w[1] : std::string();
        for (const MethodSpec& m : form->methods)
            if (m.name == name)
                return Fail(n, object ? "object " + name + " already has a method" : "a second form method");
        form->methods.push_back(MethodSpec{name, {}, n});
        return true;
    }

    bool FormLine(int n, const std::string& text, const std::vector<std::string>& w, FormSpec* form) {
        std::vector<FormSourceWord> words;
        std::string why;
        if (!SplitFormSourceWords(text, words, why)) return Fail(n, why);
        // The pages counter is the number of the latest page: while it is 1 only "page 2" is
        // accepted. The comparison is by text, so "02" is refused.
        if (w[0] == "page") {
            if (w.size() != 2 || w[1] != std::to_string(form->pages + 1))
                return Fail(n, "expected \"page " + std::to_string(form->pages + 1) + "\": pages follow in order");
            ++form->pages;
            return true;
        }
        FormObjectSpec object;
        // An object goes on the page opened last, so the objects are stored in rising page order,
        // which CompileFormStream relies on.
        object.page = form->pages;
        object.line = n;
        if (!ParseFormDescriptionLine(words, object.object, why)) return Fail(n, why);
        form->objects.push_back(object);
        return true;
    }

    // What can be checked once every table, relation and method is known.
    bool CheckForms() {
        for (size_t f = 0; f < app_->forms.size(); ++f) {
            const FormSpec& form = app_->forms[f];
            const int table = FindTableNumber(*app_, form.table);
            if (!table) return Fail(form.line, "form " + form.name + " of a missing table " + form.table);
            // Looks only at earlier forms, so a clash is reported on the later one. A table can
            // have many forms without a role but one input and one output form at most.
            for (size_t g = 0; g < f; ++g) {
                const FormSpec& other = app_->forms[g];
                if (other.table != form.table) continue;
                if (other.name == form.name)
                    return Fail(form.line, "a second form " + form.name + " in table " + form.table);
                if (form.role != FormRole::None && other.role == form.role)
                    return Fail(form.line, std::string("table ") + form.table + " already has its " +
                                               (form.role == FormRole::Input ? "input" : "output") + " form " +
                                               other.name);
            }
            std::vector<std::string> names;
            for (const FormObjectSpec& o : form.objects) {
                const FormDescriptionLine& line = o.object;
                std::string why;
                int t = 0, fld = 0;
                // A field or list column may name a field of the form's own table or, as
                // TABLE.FIELD, one in a table its relations lead to.
                if ((line.kind == FormLineKind::Field || line.kind == FormLineKind::ListColumn) &&
                    !ResolveFormField(*app_, table, line.name, &t, &fld, &why))
                    return Fail(o.line, why);
                if (line.kind == FormLineKind::Subform && !ResolveSubform(*app_, table, line, &why))
                    return Fail(o.line, why);
                if (line.kind == FormLineKind::Button && line.action == FormButtonAction::Method &&
                    !ProjectMethodId(*app_, line.method))
                    return Fail(o.line, "button " + line.name + " runs a missing method " + line.method);
                // Buttons and charts are checked against the names so far, because their names are
                // free choices. A field's name is a reference to a table's field and may appear
                // again.
                if (line.kind == FormLineKind::Button || line.kind == FormLineKind::Chart)
                    for (const std::string& name : names)
                        if (name == line.name) return Fail(o.line, "a second object " + line.name);
                if (line.kind == FormLineKind::Field || line.kind == FormLineKind::Button || line.kind == FormLineKind::Chart)
                    names.push_back(line.name);
            }
            for (const MethodSpec& m : form.methods) {
                // The form method has no object to look for.
                if (m.name.empty()) continue;
                const FormObjectSpec* found = nullptr;
                for (const FormObjectSpec& o : form.objects)
                    if ((o.object.kind == FormLineKind::Field || o.object.kind == FormLineKind::Button ||
                         o.object.kind == FormLineKind::ListColumn) &&
                        o.object.name == m.name)
                        found = &o;
                if (!found) return Fail(m.line, "form " + form.name + " has no object " + m.name);
                // An object carries one method number, and CompileFormStream would let the
                // object's own method replace the one the button names.
                if (found->object.action == FormButtonAction::Method)
                    return Fail(m.line, "button " + m.name + " already runs method " + found->object.method);
            }
            // A trial run whose stream is thrown away, so that whatever the form builder refuses
            // is reported with its line while parsing. It must come after the checks above, since
            // CompileFormStream does not test the table number it looks up.
            int failed = 0;
            std::vector<uint8_t> stream;
            std::string why;
            if (!CompileFormStream(*app_, f, &stream, &failed, &why)) return Fail(failed, why);
        }
        return true;
    }

    bool Structure(int n, const std::vector<std::string>& w) {
        if (w.size() != 2 || !IsName(w[1])) return Fail(n, "expected \"structure NAME\"");
        // IsName refuses an empty name, so a name that is not empty proves an earlier structure
        // line.
        if (!app_->name.empty()) return Fail(n, "a second structure line");
        app_->name = w[1];
        return true;
    }

    bool Web(int n, const std::vector<std::string>& w) {
        const char* usage = "expected \"web PORT [contextless] [log] [ssl] [by-method] [folder NAME]\"";
        // The enabled flag doubles as the sign that a web line has been read.
        if (app_->web.enabled) return Fail(n, "a second web line");
        // At most five digits keeps std::stoi within an int. Values such as 70000 pass here and
        // are refused by the range test below.
        if (w.size() < 2 || w[1].empty() || w[1].size() > 5 ||
            w[1].find_first_not_of("0123456789") != std::string::npos)
            return Fail(n, usage);
        WebSpec web;
        web.enabled = true;
        web.port = std::stoi(w[1]);
        web.line = n;
        if (web.port < 1 || web.port > 65535) return Fail(n, "the web port is 1 to 65535");
        for (size_t i = 2; i < w.size(); ++i) {
            // Options may come in any order. "folder" takes the next word as its value and moves i
            // past it, so a folder called "log" is not read as an option.
            if (w[i] == "contextless") web.contextless = true;
            else if (w[i] == "log") web.log = true;
            else if (w[i] == "ssl") web.ssl = true;
            else if (w[i] == "by-method") web.byMethod = true;
            else if (w[i] == "folder" && i + 1 < w.size() && IsName(w[i + 1])) web.folder = w[++i];
            else return Fail(n, usage);
        }
        // Stored only when every word has been accepted, so a bad line leaves no half-filled
        // settings.
        app_->web = web;
        return true;
    }

    bool Menu(int n, const std::vector<std::string>& w) {
        // The title is a single word of at most 15 bytes, since the line was split at blanks.
        if (w.size() != 2 || w[1].size() > 15) return Fail(n, "expected \"menu TITLE\" (at most 15 characters)");
        app_->menus.push_back(MenuSpec{w[1], {}, n});
        return true;
    }

    // The item's text is a word, or words in double quotes.
    bool MenuItem(int n, const std::string& line) {
        if (app_->menus.empty()) return Fail(n, "an item before any menu");
        std::vector<FormSourceWord> w;
        std::string why;
        if (!SplitFormSourceWords(line, w, why)) return Fail(n, why);
        // The option must stand without quotes.
        const bool newWindow = w.size() == 4 && !w[3].quoted && w[3].text == "new-window";
        if ((w.size() != 3 && !newWindow) || w[1].text.empty() || w[1].text.size() > 31 || w[2].quoted ||
            !IsName(w[2].text))
            return Fail(n, "expected \"item TEXT METHOD [new-window]\"");
        app_->menus.back().items.push_back(MenuItemSpec{w[1].text, w[2].text, newWindow, n});
        return true;
    }

    // A table's number is its position in the description plus 1, so moving tables around
    // renumbers them.
    bool Table(int n, const std::vector<std::string>& w) {
        if (w.size() != 2 || !IsName(w[1]))
            return Fail(n, "expected \"table NAME\" (a name of at most 31 characters, no blanks or dots)");
        if (FindTable(w[1])) return Fail(n, "duplicate table " + w[1]);
        app_->tables.push_back(TableSpec{w[1], {}, n});
        return true;
    }

    bool Field(int n, const std::vector<std::string>& w) {
        if (app_->tables.empty()) return Fail(n, "a field before any table");
        if (w.size() < 3 || !IsName(w[1])) return Fail(n, "expected \"field NAME TYPE [LENGTH] [attributes]\"");
        // The new field goes to the table described last, and its name has to differ only from
        // others in that table.
        TableSpec& table = app_->tables.back();
        for (const FieldSpec& f : table.fields)
            if (f.name == w[1]) return Fail(n, "duplicate field " + w[1] + " in table " + table.name);
        FieldSpec field;
        field.name = w[1];
        field.line = n;
        bool known = false;
        for (const TypeName& t : kTypes)
            if (w[2] == t.word) field.type = t.type, known = true;
        if (!known)
            return Fail(n, "unknown field type \"" + w[2] +
                               "\" (alpha, text, real, integer, long, integer64, date, time, boolean, "
                               "picture, blob)");
        // Index of the first attribute word: 3, or 4 for an alpha field, whose length comes first.
        size_t next = 3;
        if (field.type == kFieldAlpha) {
            int length = 0;
            if (w.size() > 3) {
                // std::stoi throws on text that is not a number and on overflow, and it stops at
                // the first odd character: "20x" uses 2 of 3 characters. All these cases become 0,
                // which the range test refuses along with a missing length.
                try {
                    size_t used = 0;
                    length = std::stoi(w[3], &used);
                    if (used != w[3].size()) length = 0;
                } catch (...) {
                    length = 0;
                }
            }
            if (length < 1 || length > kMaxAlphaLength)
                return Fail(n, "an alpha field needs its length, 1 to 80");
            field.length = int16_t(length);
            next = 4;
        }
        for (size_t i = next; i < w.size(); ++i) {
            uint16_t flag = 0;
            for (const Attribute& a : kFieldAttributes)
                if (w[i] == a.word) flag = a.flags;
            if (!flag) return Fail(n, "unknown field attribute \"" + w[i] + "\" (indexed, unique, invisible)");
            field.flags |= flag;
        }
        // Tested after all the attributes are read, so their order on the line does not matter:
        // "unique indexed" is as good as "indexed unique".
        if (IsVariableSize(field.type) && (field.flags & (kFieldIndexed | kFieldUnique)))
            return Fail(n, std::string("a ") + w[2] + " field cannot be indexed or unique");
        if ((field.flags & kFieldUnique) && !(field.flags & kFieldIndexed))
            return Fail(n, "a unique field is checked through its index: mark it indexed too");
        if (table.fields.size() >= 100) return Fail(n, "more than 100 fields in table " + table.name);
        table.fields.push_back(field);
        return true;
    }

    bool Relation(int n, const std::vector<std::string>& w) {
        // The arrow has to be a word of its own, with blanks on both sides.
        if (w.size() < 4 || w[2] != "->") return Fail(n, "expected \"relation TABLE.FIELD -> TABLE.FIELD [automatic] [automatic-many]\"");
        RelationSpec r;
        r.line = n;
        // Both ends are looked up at once, so their tables and fields must be described above the
        // relation.
        if (!Resolve(n, w[1], &r.table, &r.field) || !Resolve(n, w[3], &r.relatedTable, &r.relatedField))
            return false;
        // Not const, unlike the other end: the relation's attributes are added to this field's
        // flags.
        FieldSpec& from = app_->tables[size_t(r.table - 1)].fields[size_t(r.field - 1)];
        const FieldSpec& to = app_->tables[size_t(r.relatedTable - 1)].fields[size_t(r.relatedField - 1)];
        if (r.table == r.relatedTable) return Fail(n, "a relation must join two different tables");
        // Checking the starting field is enough, as the next test demands the same type at the
        // other end. TypeWord cannot return null here because Field took the type from the same
        // list.
        if (IsVariableSize(from.type)) return Fail(n, "a relation cannot start from a " + std::string(TypeWord(from.type)) + " field");
        // An alpha field of length 20 does not match one of length 30.
        if (from.type != to.type || from.length != to.length)
            return Fail(n, "the two fields of a relation must have the same type and length");
        // A field can start one relation only, but any number of relations may lead to it.
        for (const RelationSpec& other : app_->relations)
            if (other.table == r.table && other.field == r.field)
                return Fail(n, "field " + w[1] + " already has a relation");
        for (size_t i = 4; i < w.size(); ++i) {
            uint16_t flag = 0;
            for (const Attribute& a : kRelationAttributes)
                if (w[i] == a.word) flag = a.flags;
            if (!flag) return Fail(n, "unknown relation attribute \"" + w[i] + "\" (automatic, automatic-many)");
            from.flags |= flag;
        }
        app_->relations.push_back(r);
        return true;
    }

    // The order of these lines sets the numbers ProjectMethodId gives, and the numbers of the form
    // methods follow on from them.
    bool Method(int n, const std::vector<std::string>& w) {
        if (w.size() != 2 || !IsName(w[1])) return Fail(n, "expected \"method NAME\"");
        for (const MethodSpec& m : app_->methods)
            if (m.name == w[1]) return Fail(n, "duplicate method " + w[1]);
        app_->methods.push_back(MethodSpec{w[1], {}, n});
        return true;
    }

    // The pointer is into the table vector and is lost when another table is added. Names are
    // compared exactly, case included.
    const TableSpec* FindTable(const std::string& name) const {
        for (const TableSpec& t : app_->tables)
            if (t.name == name) return &t;
        return nullptr;
    }

    bool Resolve(int n, const std::string& ref, int* table, int* field) {
        // Names cannot contain a dot, so splitting at the first one is enough: "A.B.C" looks for a
        // field "B.C" and finds none.
        size_t dot = ref.find('.');
        if (dot == std::string::npos) return Fail(n, "expected TABLE.FIELD, not \"" + ref + "\"");
        std::string t = ref.substr(0, dot), f = ref.substr(dot + 1);
        for (size_t i = 0; i < app_->tables.size(); ++i) {
            if (app_->tables[i].name != t) continue;
            for (size_t j = 0; j < app_->tables[i].fields.size(); ++j) {
                if (app_->tables[i].fields[j].name != f) continue;
                *table = int(i) + 1;
                *field = int(j) + 1;
                return true;
            }
            return Fail(n, "relation to a missing field: table " + t + " has no field " + f);
        }
        return Fail(n, "relation to a missing table " + t);
    }

    std::string file_;
    AppDescription* app_;
    std::string* error_;
};

} // namespace

// Clears *out first, so nothing of an earlier description remains. After a failure *out holds what
// was read up to that point and should not be used as a whole application.
bool ParseDescription(const std::string& text, const std::string& file, AppDescription* out,
                      std::string* error) {
    *out = AppDescription();
    return Parser(file, out, error).Run(text);
}

// Writes the sections in a fixed order, tables first, so that relations and reports come after the
// tables they need when the text is read again. The numbers in relations are used as indexes
// without a test, so they must be valid. Comments and the original order of the sections are not
// kept.
std::string FormatDescription(const AppDescription& app) {
    std::ostringstream out;
    out << "structure " << app.name << "\n";
    for (const TableSpec& t : app.tables) {
        out << "\ntable " << t.name << "\n";
        for (const FieldSpec& f : t.fields) {
            const char* word = TypeWord(f.type);
            // A type without a word is written as "type" and its number, which the parser does not
            // accept. The c_str() of the temporary string stays valid until the end of this
            // statement.
            out << "field " << f.name << " " << (word ? word : ("type" + std::to_string(f.type)).c_str());
            if (f.type == kFieldAlpha) out << " " << f.length;
            for (const Attribute& a : kFieldAttributes)
                if (f.flags & a.flags) out << " " << a.word;
            out << "\n";
        }
    }
    if (!app.relations.empty()) out << "\n";
    for (const RelationSpec& r : app.relations) {
        const TableSpec& from = app.tables[size_t(r.table - 1)];
        const TableSpec& to = app.tables[size_t(r.relatedTable - 1)];
        const FieldSpec& f = from.fields[size_t(r.field - 1)];
        out << "relation " << from.name << "." << f.name << " -> " << to.name << "."
            << to.fields[size_t(r.relatedField - 1)].name;
        // Taken from the starting field, where Relation put them.
        for (const Attribute& a : kRelationAttributes)
            if (f.flags & a.flags) out << " " << a.word;
        out << "\n";
    }
    if (app.web.enabled) {
        out << "\nweb " << app.web.port;
        if (app.web.contextless) out << " contextless";
        if (app.web.log) out << " log";
        if (app.web.ssl) out << " ssl";
        if (app.web.byMethod) out << " by-method";
        if (!app.web.folder.empty()) out << " folder " << app.web.folder;
        out << "\n";
    }
    for (const MenuSpec& m : app.menus) {
        out << "\nmenu " << m.title << "\n";
        // Text with a blank, tab, quote or backslash is written in quotes, so that MenuItem gets
        // it back as one word.
        for (const MenuItemSpec& i : m.items)
            out << "item " << (i.text.find_first_of(" \t\"\\") == std::string::npos && i.text[0] != '"' ? i.text : QuoteFormSourceText(i.text)) << " " << i.method << (i.newWindow ? " new-window" : "") << "\n";
    }
    for (const MethodSpec& m : app.methods) {
        out << "\nmethod " << m.name << "\n";
        for (const std::string& line : m.lines) out << line << "\n";
        out << "end method\n";
    }
    for (const FormSpec& f : app.forms) {
        out << "\nform " << f.table << " " << f.name;
        if (f.role == FormRole::Input) out << " input";
        if (f.role == FormRole::Output) out << " output";
        // A width of 0 stands for no size given, and then both numbers are left out, as Form
        // requires both or neither.
        if (f.width > 0) out << " " << f.width << " " << f.height;
        out << "\n";
        // Objects in the order of their place: by page, top to bottom, then
        // left to right (a list's columns by where the list puts them).
        std::vector<std::pair<std::array<int, 3>, const FormObjectSpec*>> placed;
        // The right edge of the last list column, handed on as the left edge for the next: after a
        // column that ends at 80, the next is placed from 80. This needs the described order, so
        // the rectangles are worked out before sorting.
        int listLeft = 0;
        for (const FormObjectSpec& o : f.objects) {
            int rect[4];
            FormDescriptionBuilder::ObjectRect(o.object, listLeft, rect);
            if (o.object.kind == FormLineKind::ListColumn) listLeft = rect[3];
            placed.push_back({{o.page, rect[0], rect[1]}, &o});
        }
        // Stable, so that objects with the same page, top and left keep the order of the
        // description.
        std::stable_sort(placed.begin(), placed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // The last page written so far. Going from page 1 to an object on page 3 writes both "page
        // 2" and "page 3", because FormLine accepts no gap. The loop after the objects adds
        // trailing pages that hold none.
        int page = 1;
        for (const auto& [where, object] : placed) {
            const FormObjectSpec& o = *object;
            while (page < o.page) out << "  page " << ++page << "\n";
            out << "  " << FormatFormDescriptionLine(o.object) << "\n";
        }
        while (page < f.pages) out << "  page " << ++page << "\n";
        // The form method first, then the objects' methods as written.
        std::vector<const MethodSpec*> methods;
        for (const MethodSpec& m : f.methods)
            if (m.name.empty()) methods.push_back(&m);
        for (const MethodSpec& m : f.methods)
            if (!m.name.empty()) methods.push_back(&m);
        for (const MethodSpec* method : methods) {
            const MethodSpec& m = *method;
            out << (m.name.empty() ? std::string("  form-method") : "  object-method " + m.name) << "\n";
            for (const std::string& line : m.lines) out << "  " << line << "\n";
            out << "  end method\n";
        }
        out << "end form\n";
    }
    for (const ReportSpec& r : app.reports) {
        out << "\nreport " << r.table << " " << r.name << "\n";
        for (const ReportColumnSpec& c : r.columns) {
            // A column with an empty formula is a plain field. Formula columns put their functions
            // on a line of their own, because ReportLine reads the rest of a formula line as the
            // expression.
            if (c.formula.empty()) {
                out << "  column " << c.name;
                for (const ReportFunction& f : kReportFunctions)
                    if (c.functions & f.bit) out << " " << f.word;
                if (c.hidden) out << " hidden";
                if (c.repeat) out << " repeat";
                out << "\n";
            } else {
                out << "  formula " << c.name << " " << c.formula << "\n";
                if (c.functions) {
                    out << "  functions " << c.name;
                    for (const ReportFunction& f : kReportFunctions)
                        if (c.functions & f.bit) out << " " << f.word;
                    out << "\n";
                }
            }
            // These lines must follow their column, as ReportLine accepts them only for a column
            // listed before.
            if (!c.title.empty()) out << "  title " << c.name << " " << c.title << "\n";
            if (!c.label.empty()) out << "  label " << c.name << " " << c.label << "\n";
            if (!c.total.empty()) out << "  total " << c.name << " " << c.total << "\n";
        }
        // Sort lines wait until all the columns are out, and the stored index is turned back into
        // the column's name.
        for (const auto& [column, descending] : r.sorts)
            out << "  sort " << r.columns[size_t(column)].name << (descending ? " descending" : "") << "\n";
        if (r.hideTitles) out << "  hide titles\n";
        if (r.hideDetails) out << "  hide details\n";
        static const char* const kPlaces[] = {"left", "centre", "right"};
        for (int k = 0; k < 3; ++k)
            if (!r.headers[k].empty()) out << "  header " << kPlaces[k] << " " << r.headers[k] << "\n";
        for (int k = 0; k < 3; ++k)
            if (!r.footers[k].empty()) out << "  footer " << kPlaces[k] << " " << r.footers[k] << "\n";
        out << "end report\n";
    }
    for (const LabelSetSpec& l : app.labels) {
        out << "\nlabels " << l.table << " " << l.name << "\n";
        out << "  sheet " << l.across << " " << l.down << "\n";
        // Left out when no size was set, because the parser refuses a 0 here. Margins may be 0 and
        // are written in all cases.
        if (l.width > 0) out << "  label " << l.width << " " << l.height << "\n";
        out << "  margins " << l.top << " " << l.left << " " << l.bottom << " " << l.right << "\n";
        // One gap that is not 0 is enough to write both, since the line takes two numbers.
        if (l.gapAcross || l.gapDown) out << "  gaps " << l.gapAcross << " " << l.gapDown << "\n";
        out << "  font " << l.font << " " << l.size << "\n";
        for (const LabelItemSpec& item : l.items) {
            out << "  " << (item.fieldList ? "fields " : "text ") << item.x << " " << item.y << " " << item.width
                << " " << item.height;
            if (item.fieldList) {
                // The slash stands before the field that starts a new line, so Name followed by
                // Street with newLine set gives "Name / Street".
                for (const LabelFieldRef& ref : item.fields) out << (ref.newLine ? " / " : " ") << ref.field;
            } else {
                out << " " << QuoteFormSourceText(item.text);
            }
            out << "\n";
        }
        out << "end labels\n";
    }
    return out.str();
}

// Reduces a description to a form in which two texts that differ only in layout or comments
// compare equal. It checks nothing and accepts text that the parser would refuse.
std::string NormaliseDescription(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    bool inMethod = false;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> w = Words(line);
        // Empty lines are dropped everywhere, inside method text too.
        if (w.empty()) continue;
        std::string kept;
        if (inMethod && !(w.size() == 2 && w[0] == "end" && w[1] == "method")) {
            // Method text: blanks outside quoted strings carry no meaning
            // (the language reads "a:=b+1" as "a := b + 1").
            bool quoted = false;
            // The quote state starts afresh on each line. A line such as a := "x y" becomes a:="x
            // y", with the blank inside the quotes kept.
            for (char c : line) {
                if (c == '"') quoted = !quoted;
                if (quoted || (c != ' ' && c != '\t' && c != '\r')) kept += c;
            }
        } else {
            // Reached only outside method text, so a # line within a method is kept, as it is by
            // the parser.
            if (w[0][0] == '#') continue;
            // Joins the words with single blanks: "field  Name   alpha 20" becomes "field Name
            // alpha 20".
            for (const std::string& word : w) kept += (kept.empty() ? "" : " ") + word;
            if (w[0] == "method" || w[0] == "object-method" || w[0] == "form-method") inMethod = true;
            if (w.size() == 2 && w[0] == "end" && w[1] == "method") inMethod = false;
        }
        out += kept + "\n";
    }
    return out;
}

int FindTableNumber(const AppDescription& app, const std::string& name) {
    for (size_t t = 0; t < app.tables.size(); ++t)
        if (app.tables[t].name == name) return int(t) + 1;
    return 0;
}

// Without a dot the name is a field of the form's own table. With one, the table must be the
// form's own or one that a relation leads to from it: given Invoices.Client -> Clients.Code, a
// form of Invoices may show Clients.Name, but a form of Clients may not show Invoices.Total.
// formTable must be a valid number from 1, and *table and *field are set only on success.
bool ResolveFormField(const AppDescription& app, int formTable, const std::string& ref, int* table, int* field,
                      std::string* error) {
    const size_t dot = ref.find('.');
    int t = formTable;
    std::string name = ref;
    if (dot != std::string::npos) {
        t = FindTableNumber(app, ref.substr(0, dot));
        name = ref.substr(dot + 1);
        if (!t) return *error = "a field of a missing table " + ref.substr(0, dot), false;
        // A form may also write its own table's name in front of the field, and that needs no
        // relation.
        bool related = t == formTable;
        for (const RelationSpec& r : app.relations)
            related = related || (r.table == formTable && r.relatedTable == t);
        if (!related)
            return *error = "no relation leads from table " + app.tables[size_t(formTable - 1)].name + " to table " +
                            app.tables[size_t(t - 1)].name,
                   false;
    }
    const TableSpec& fields = app.tables[size_t(t - 1)];
    for (size_t f = 0; f < fields.fields.size(); ++f)
        if (fields.fields[f].name == name) {
            *table = t;
            *field = int(f) + 1;
            return true;
        }
    return *error = "table " + fields.name + " has no field " + name, false;
}

// The 0 for not found is what lets CheckForms use the result as a test.
int ProjectMethodId(const AppDescription& app, const std::string& name) {
    for (size_t m = 0; m < app.methods.size(); ++m)
        if (app.methods[m].name == name) return int(m) + 1;
    return 0;
}

// Form methods are numbered after all the project methods, form by form. With 3 project methods
// and 2 methods in form 0, the first method of form 1 gets 3 + 2 + 0 + 1 = 6. Both indexes count
// from 0, and adding a project method shifts every form method's number.
int FormMethodId(const AppDescription& app, size_t form, size_t method) {
    int id = int(app.methods.size());
    for (size_t f = 0; f < form; ++f) id += int(app.forms[f].methods.size());
    return id + int(method) + 1;
}

// Feeds one form to the builder in the order described, turning names into numbers on the way. The
// form must already have passed the name checks in CheckForms, because a lookup that returns 0 is
// not tested here. *failedLine follows the object being worked on, so a failure can be reported at
// its line.
bool CompileFormStream(const AppDescription& app, size_t form, std::vector<uint8_t>* stream, int* failedLine,
                       std::string* error) {
    const FormSpec& described = app.forms[form];
    const int table = FindTableNumber(app, described.table);
    FormDescriptionBuilder builder(described.width, described.height, described.role == FormRole::Output);
    int page = 1;
    *failedLine = described.line;
    for (const FormObjectSpec& o : described.objects) {
        *failedLine = o.line;
        // Adds the pages between the current one and the object's, so an object on page 3 after
        // page 1 adds pages 2 and 3. It relies on objects coming in rising page order.
        while (page < o.page)
            if (!builder.AddPage({{false, "page"}, {false, std::to_string(++page)}}, *error)) return false;
        FormObjectNumbers numbers;
        const FormDescriptionLine& line = o.object;
        if (line.kind == FormLineKind::Field || line.kind == FormLineKind::ListColumn)
            if (!ResolveFormField(app, table, line.name, &numbers.table, &numbers.field, error)) return false;
        // A subform carries its table's name, so the number here is of the table it lists rather
        // than of the form's table.
        if (line.kind == FormLineKind::Subform) numbers.table = FindTableNumber(app, line.name);
        if (line.action == FormButtonAction::Method) numbers.method = ProjectMethodId(app, line.method);
        // The object's own method is matched by name and replaces any number set above. Subforms
        // are passed over because their name is a table's, which could equal the name of an object
        // with a method.
        for (size_t m = 0; m < described.methods.size(); ++m)
            if (line.kind != FormLineKind::Label && line.kind != FormLineKind::Subform && described.methods[m].name == line.name)
                numbers.method = FormMethodId(app, form, m);
        if (!builder.AddObject(line, numbers, *error)) return false;
    }
    *failedLine = described.line;
    // Pages after the last object still have to exist in the stream. A failure from here on is
    // reported at the form's own line.
    while (page < described.pages)
        if (!builder.AddPage({{false, "page"}, {false, std::to_string(++page)}}, *error)) return false;
    return builder.Finish(*stream, *error);
}

// The relation runs the opposite way to the one a field needs: from the subform's table to the
// form's. A form of Clients can list Invoices when Invoices.Client -> Clients.Code exists. The
// line's name is the table and its text is the form to use, which must belong to that table.
bool ResolveSubform(const AppDescription& app, int formTable, const FormDescriptionLine& line, std::string* error) {
    const int t = FindTableNumber(app, line.name);
    if (!t) return *error = "a subform of a missing table " + line.name, false;
    bool related = false;
    for (const RelationSpec& r : app.relations)
        related = related || (r.table == t && r.relatedTable == formTable);
    if (!related)
        return *error = "no relation leads from table " + line.name + " to table " +
                        app.tables[size_t(formTable - 1)].name,
               false;
    for (const FormSpec& f : app.forms)
        if (f.table == line.name && f.name == line.text) return true;
    return *error = "table " + line.name + " has no form " + line.text, false;
}
