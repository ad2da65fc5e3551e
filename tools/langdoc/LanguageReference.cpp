/*
 * Composes a Markdown language reference from the engine's resource tables and two hand-written
 * texts, and gathers the mismatches between them as a list of problems. Builder carries the state
 * of one run, and Make drives it: the command tables are read first, then the entries are checked
 * against them, then the command sections and the index are composed, and last the language text
 * is copied with its directives replaced. The order matters, because composing the commands
 * records which argument kinds they use, and the closing checks compare those with the kinds the
 * text describes. Missing command names or syntax graphs end the run with an empty page; other
 * problems are noted and the page is still made.
 */
#include "tools/langdoc/LanguageReference.h"

#include "tools/langdoc/SyntaxForms.h"
#include "tools/rescomp/MacRomanText.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

namespace {

// --- The engine's tables ---

const SourceResource* FindResource(const std::vector<SourceResource>& resources, const char (&type)[5], int16_t id) {
    // The result points into the caller's vector, so it holds only while that vector is left
    // unchanged.
    for (const SourceResource& resource : resources)
        if (resource.type == MakeFourCharCode(type) && resource.id == id) return &resource;
    return nullptr;
}

// Converts byte by byte, so that names from the resources can be compared with words from the text
// files and written to the page.
std::string Utf8(const std::string& mac) {
    std::string out;
    for (char c : mac) AppendMacRomanAsUtf8(uint8_t(c), out);
    return out;
}

// The items of a string list, in UTF-8; false when it is missing or not a list.
bool StringList(const std::vector<SourceResource>& resources, int16_t id, std::vector<std::string>& items) {
    items.clear();
    const SourceResource* resource = FindResource(resources, "STR#", id);
    if (!resource || resource->data.size() < 2) return false;
    const std::vector<uint8_t>& data = resource->data;
    // A big-endian count comes first, then each item as a length byte and its text. The bytes 00
    // 02 01 41 02 42 43 give "A" and "BC", with at going from 2 to 4 to 7.
    size_t count = size_t(data[0]) << 8 | data[1], at = 2;
    for (size_t k = 0; k < count; ++k) {
        // An item that would run past the data ends the reading with false; the items before it
        // stay in the list.
        if (at >= data.size() || at + 1 + data[at] > data.size()) return false;
        items.push_back(Utf8(std::string(reinterpret_cast<const char*>(&data[at + 1]), data[at])));
        at += 1 + data[at];
    }
    return true;
}

// Reads big-endian signed words, so FF FE becomes -2. A single byte left at the end is ignored.
std::vector<int> Words(const SourceResource& resource) {
    std::vector<int> words;
    for (size_t at = 0; at + 1 < resource.data.size(); at += 2)
        words.push_back(int16_t(resource.data[at] << 8 | resource.data[at + 1]));
    return words;
}

// The formula editor's categories in menu order: each its name and its
// command numbers.
struct Category {
    std::string name;
    std::vector<int> commands;
};

// Joins three resources: the category names, a table of command numbers with one row per category,
// and the order in which the rows are shown. On false, categories already appended stay in out,
// and Make goes on with them.
bool Categories(const std::vector<SourceResource>& resources, std::vector<Category>& out) {
    out.clear();
    std::vector<std::string> names;
    const SourceResource* rows = FindResource(resources, "TR2#", 5);
    const SourceResource* order = FindResource(resources, "TR2#", 4);
    if (!StringList(resources, 4, names) || !rows || !order) return false;
    std::vector<int> rowWords = Words(*rows), orderWords = Words(*order);
    // A row is a count followed by room for 50 command numbers.
    constexpr size_t kRowWords = 51;
    if (rowWords.empty() || orderWords.empty()) return false;
    size_t rowCount = size_t(rowWords[0]);
    if (rowWords.size() < 1 + rowCount * kRowWords || orderWords.size() < 1 + size_t(orderWords[0])) return false;
    for (size_t k = 1; k <= size_t(orderWords[0]); ++k) {
        int row = orderWords[k];
        // Rows count from 1 and must exist in both the number table and the name list, since both
        // are indexed with the same row.
        if (row < 1 || size_t(row) > rowCount || size_t(row) > names.size()) return false;
        // Word 0 of the table is the row count, so row 1 starts at word 1 and row 2 at word 52.
        const int* words = &rowWords[1 + size_t(row - 1) * kRowWords];
        Category category{names[size_t(row - 1)], {}};
        // The second condition keeps a count above 50 from running into the next row.
        for (int i = 1; i <= words[0] && i < int(kRowWords); ++i) category.commands.push_back(words[i]);
        out.push_back(category);
    }
    return true;
}

// GitHub's anchor of a heading.
std::string Anchor(const std::string& heading) {
    // Spaces become hyphens and other punctuation is dropped, without merging hyphens: "Dates &
    // Times" gives "dates--times". Bytes from 0x80 up are kept so that UTF-8 letters survive.
    std::string out;
    for (char c : heading) {
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80) out += char(std::tolower(u));
        else if (c == ' ') out += '-';
    }
    return out;
}

// Removes carriage returns too, so entries in a file with CRLF line ends read the same as others.
// Text of blanks only gives an empty string.
std::string Trim(const std::string& text) {
    size_t a = text.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = text.find_last_not_of(" \t\r");
    return text.substr(a, b - a + 1);
}

// A newline at the end of the text adds no empty line, while empty lines inside are kept, so index
// + 1 is the line number used in problems.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The first word of text and the rest after the blanks that follow it.
std::pair<std::string, std::string> SplitWord(const std::string& text) {
    // "12 Foo number Gives it" gives "12" and "Foo number Gives it". Missing parts come back
    // empty, so repeated splitting of a short line is harmless.
    std::string trimmed = Trim(text);
    size_t blank = trimmed.find_first_of(" \t");
    if (blank == std::string::npos) return {trimmed, ""};
    return {trimmed.substr(0, blank), Trim(trimmed.substr(blank))};
}

// An unescaped bar would end the cell in a Markdown table.
std::string EscapeCell(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += "\\|";
        else out += c;
    }
    return out;
}

// Text in a code span (a span holding a backtick is opened with two).
std::string CodeSpan(const std::string& text) {
    if (text.find('`') != std::string::npos) return "`` " + text + " ``";
    return "`" + text + "`";
}

// A symbol in a table cell: in a code span, with a space inside the span
// when the symbol holds a backtick.
std::string CodeCell(const std::string& symbol) {
    if (symbol.find('`') != std::string::npos) return "`` " + symbol + " ``";
    return "`" + EscapeCell(symbol) + "`";
}

// "-" stands for a command without a result; CommandItem writes no arrow for it.
const std::set<std::string>& ResultWords() {
    static const std::set<std::string> words = {"-", "number", "text", "date", "time", "boolean",
                                                "picture", "blob", "pointer", "value"};
    return words;
}

struct Entry {
    std::string result;
    std::string meaning;
    // Set once CommandItem has written the entry to the page.
    bool used = false;
};

// Holds references to the sources and the result, so both must outlive it. The members are filled
// in stages by ReadTables, ReadEntries and CommandItem, and later stages rely on the earlier ones.
struct Builder {
    Builder(const ReferenceSources& s, LanguageReference& o) : sources(s), out(o) {}
    const ReferenceSources& sources;
    LanguageReference& out;

    std::vector<std::string> names; // item n - 1 is command n's name
    // Keyed by command number; if two blocks give the same command, the later one stands.
    std::map<int, SyntaxBlock> graphs;
    std::map<int, Entry> entries;
    std::map<std::string, int> firstNumber; // a name's lowest number
    // Collected by CommandItem and compared at the end of Make with the kinds that the language
    // text describes.
    std::set<ArgumentLabel> labelsUsed;

    void Problem(const std::string& text) { out.problems.push_back(text); }
    void Problem(const std::string& file, size_t line, const std::string& text) {
        Problem(file + ":" + std::to_string(line) + ": " + text);
    }

    bool ReadTables() {
        const std::vector<SourceResource>& resources = sources.resources;
        if (!FindCommandNames(resources, names)) {
            Problem("the resource file has no command names ('STR#' 8)");
            return false;
        }
        std::vector<SyntaxBlock> blocks;
        const SourceResource* syntax = FindResource(resources, "SYNT", kSyntaxResourceId);
        if (!syntax || !ReadSyntaxResource(syntax->data, names, blocks)) {
            Problem("the resource file has no syntax graphs in the layout the engine reads ('SYNT' 0)");
            return false;
        }
        for (SyntaxBlock& block : blocks) graphs[block.command] = block;
        // The names are converted only after ReadSyntaxResource has taken them as they were read,
        // and before firstNumber is built, so its keys match the words of the text files.
        for (std::string& name : names) name = Utf8(name);
        // Going from the highest number down lets a lower one overwrite a higher: if commands 7
        // and 90 share a name, 7 remains. Empty names get no number.
        for (size_t n = names.size(); n >= 1; --n)
            if (!names[n - 1].empty()) firstNumber[names[n - 1]] = int(n);
        return true;
    }

    void ReadEntries() {
        std::vector<std::string> lines = Lines(sources.commands);
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string line = Trim(lines[i]);
            if (line.empty() || line[0] == '#') continue;
            // A line is number, name, result and meaning; only the meaning may contain blanks.
            // Since the parts fill from the left, an empty meaning shows that at least one of the
            // four is missing.
            auto [number, rest] = SplitWord(line);
            auto [name, rest2] = SplitWord(rest);
            auto [result, meaning] = SplitWord(rest2);
            const std::string& file = sources.commandsName;
            int n = 0;
            // The digits are checked before stoi, and at most six are passed to it, so neither
            // letters nor a very long number can make it throw.
            if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
                (n = std::stoi(number.substr(0, 6))) < 1) {
                Problem(file, i + 1, "a line begins with the command's number");
                continue;
            }
            if (meaning.empty()) {
                Problem(file, i + 1, "the line needs a number, a name, a result and a meaning");
                continue;
            }
            if (size_t(n) > names.size() || names[size_t(n) - 1].empty()) {
                Problem(file, i + 1, "command " + number + " has no name in the command table");
                continue;
            }
            if (names[size_t(n) - 1] != name) {
                Problem(file, i + 1, "command " + number + " is named " + names[size_t(n) - 1] + ", not " + name);
                continue;
            }
            // The name has just been matched to a non-empty name in the table, so it is present in
            // firstNumber and the lookup adds nothing.
            if (firstNumber[name] != n) {
                Problem(file, i + 1, "command " + number + " shares its name with command " +
                                         std::to_string(firstNumber[name]) + ", whose entry holds for both");
                continue;
            }
            if (!ResultWords().count(result)) {
                Problem(file, i + 1, "'" + result + "' is no result (-, number, text, date, time, boolean, "
                                                    "picture, blob, pointer or value)");
                continue;
            }
            // emplace leaves an existing entry alone, so the first entry for a command is the one
            // shown.
            if (!entries.emplace(n, Entry{result, meaning}).second)
                Problem(file, i + 1, "command " + number + " has a second entry");
        }
    }

    // A meaning with the names of commands in it written as code.
    std::string MarkCommandNames(const std::string& meaning) {
        // Compares whole words, so a command name inside a longer word is left plain. Words
        // already between backticks are copied unchanged, as a second pair would break the span.
        std::string out;
        bool inCode = false;
        for (size_t i = 0; i < meaning.size();) {
            auto wordChar = [&](size_t k) {
                return k < meaning.size() && (std::isalnum(static_cast<unsigned char>(meaning[k])) || meaning[k] == '_');
            };
            if (meaning[i] == '`') inCode = !inCode;
            if (!wordChar(i)) {
                out += meaning[i++];
                continue;
            }
            size_t end = i;
            while (wordChar(end)) ++end;
            std::string word = meaning.substr(i, end - i);
            out += !inCode && firstNumber.count(word) ? "`" + word + "`" : word;
            i = end;
        }
        return out;
    }

    // The lines of one command.
    std::string CommandItem(int n) {
        // The number must be from 1 to names.size(); CommandSections checks this before calling.
        const std::string& name = names[size_t(n) - 1];
        CommandForms forms;
        std::string error;
        auto graph = graphs.find(n);
        bool described = true;
        // A command without a syntax graph is written as its bare name, which is not a problem.
        if (graph == graphs.end()) {
            forms.bare = true;
        } else if (!DescribeSyntax(graph->second, forms, error)) {
            Problem("command " + std::to_string(n) + " " + name + ": " + error);
            described = false;
        }
        std::vector<std::string> written;
        if (forms.bare) written.push_back(name);
        for (const FormSequence& list : forms.lists) {
            written.push_back(WriteForm(name, list));
            // Visits the nested branches with an explicit stack, so labels at any depth count as
            // used. The pointers stay valid because forms is not changed during the walk.
            std::vector<const FormSequence*> work = {&list};
            while (!work.empty()) {
                const FormSequence* items = work.back();
                work.pop_back();
                for (const FormItem& item : *items) {
                    for (ArgumentLabel label : item.labels) labelsUsed.insert(label);
                    for (const FormSequence& branch : item.branches) work.push_back(&branch);
                }
            }
        }
        // Replaces whatever forms were gathered before the description failed, so no partial
        // argument list is shown.
        if (!described) written = {name + "(...)"};
        std::string text = "- ";
        // Forms are joined by a backslash at the line end, a Markdown line break, and the two
        // spaces keep the next line within the list item.
        for (size_t i = 0; i < written.size(); ++i) text += (i ? "\\\n  " : "") + CodeSpan(written[i]);
        auto entry = entries.find(n);
        if (entry != entries.end() && entry->second.result != "-") text += " → " + entry->second.result;
        std::string numbers = std::to_string(n);
        // Only the lowest number has an item of its own, so the others are listed with it, as in
        // "7, also 90".
        for (size_t k = 1; k <= names.size(); ++k)
            if (int(k) != n && names[k - 1] == name) numbers += ", also " + std::to_string(k);
        text += " (" + numbers + ")\\\n  ";
        if (entry == entries.end()) {
            Problem(sources.commandsName + ": command " + std::to_string(n) + " " + name + " has no entry");
            text += "*No entry yet.*";
        } else {
            entry->second.used = true;
            text += MarkCommandNames(entry->second.meaning);
            if (!described) text += " *(Its argument list could not be described.)*";
        }
        return text + "\n";
    }

    // Adds the category of unplaced commands to the caller's list as well as writing it. Index
    // needs that addition to find their anchors, so this must run first.
    std::string CommandSections(std::vector<Category>& categories) {
        std::string text;
        std::set<int> placed;
        // Commands in no category go last.
        Category rest{"Other commands", {}};
        for (const Category& category : categories) placed.insert(category.commands.begin(), category.commands.end());
        // Tests the lowest number of each name. If a category lists only the higher number of a
        // shared name, the command still appears, among the others.
        for (const auto& [name, n] : firstNumber)
            if (!placed.count(n)) rest.commands.push_back(n);
        if (!rest.commands.empty()) categories.push_back(rest);
        for (const Category& category : categories) {
            std::vector<std::pair<std::string, int>> members;
            for (int n : category.commands) {
                // Numbers in the resource that match no named command are passed over without a
                // problem.
                if (n < 1 || size_t(n) > names.size() || names[size_t(n) - 1].empty()) continue;
                const std::string& name = names[size_t(n) - 1];
                if (firstNumber[name] != n) continue; // the name's lower number stands for both
                members.push_back({name, n});
            }
            // A category left without members gets no heading.
            if (members.empty()) continue;
            std::sort(members.begin(), members.end());
            text += "### " + category.name + "\n\n";
            for (const auto& [name, n] : members) text += CommandItem(n);
            text += "\n";
        }
        return text;
    }

    std::string Index(const std::vector<Category>& categories) {
        // emplace keeps the first anchor, so a command listed in several categories links to the
        // first of them. Commands in none were given one by CommandSections, so each name in
        // firstNumber has a link target.
        std::map<int, std::string> anchorOf;
        for (const Category& category : categories)
            for (int n : category.commands) anchorOf.emplace(n, Anchor(category.name));
        std::string text;
        char letter = 0;
        for (const auto& [name, n] : firstNumber) {
            // Taking the first character is sound because firstNumber holds no empty names.
            char first = char(std::toupper(static_cast<unsigned char>(name[0])));
            if (first != letter) {
                // Blank lines separate the letter groups, except before the first, where letter is
                // still 0.
                text += std::string(letter ? "\n\n" : "") + "**" + first + "**";
                letter = first;
            }
            text += " · [" + name + "](#" + anchorOf[n] + ")";
        }
        return text + "\n";
    }

    // A run of @operator, @mark or @kind rows as one table.
    std::string Table(const std::string& head, const std::vector<std::pair<std::string, std::string>>& rows,
                      bool codeSymbols) {
        std::string text = "| " + head + " | Meaning |\n|---|---|\n";
        for (const auto& [symbol, meaning] : rows)
            text += "| " + (codeSymbols ? CodeCell(symbol) : EscapeCell(symbol)) + " | " + EscapeCell(meaning) + " |\n";
        return text;
    }

    // Names written as calls in code spans and code lines must be commands,
    // keywords or project methods that a code example defines.
    void CheckCalls(const std::string& line, size_t number, const std::set<std::string>& known) {
        // The four leading spaces are the sign of a code line, and Make adds them to lines inside
        // a fence. A code line is searched whole, other lines only between backticks.
        bool codeLine = line.rfind("    ", 0) == 0;
        std::string code;
        if (codeLine) {
            code = line;
        } else {
            bool inside = false;
            for (char c : line) {
                if (c == '`') {
                    inside = !inside;
                    // The blank left for each backtick keeps the words of two neighbouring spans
                    // from running together.
                    code += ' ';
                } else if (inside) {
                    code += c;
                }
            }
        }
        for (size_t i = 0; i < code.size(); ++i) {
            // A candidate starts with a capital that is not in the middle of a word. Names
            // directly after $ or ] are not taken as calls.
            if (!std::isupper(static_cast<unsigned char>(code[i])) ||
                (i > 0 && (std::isalnum(static_cast<unsigned char>(code[i - 1])) || code[i - 1] == '_' ||
                           code[i - 1] == '$' || code[i - 1] == ']')))
                continue;
            size_t end = i;
            while (end < code.size() && (std::isalnum(static_cast<unsigned char>(code[end])) || code[end] == '_')) ++end;
            std::string word = code.substr(i, end - i);
            size_t paren = end;
            while (paren < code.size() && code[paren] == ' ') ++paren;
            if (paren < code.size() && code[paren] == '(' && !firstNumber.count(word) && !known.count(word))
                Problem(sources.languageName, number, word + " is written as a call but is no command");
            // The loop's own step then skips the character at end as well. That loses nothing,
            // since it is no letter, digit or underscore and cannot start a name.
            i = end;
        }
    }

    void Make() {
        // The later steps depend on the names, so without the tables the page stays empty and the
        // problem is all that is returned.
        if (!ReadTables()) return;
        ReadEntries();
        std::vector<Category> categories;
        if (!Categories(sources.resources, categories))
            Problem("the resource file has no command categories ('STR#' 4, 'TR2#' 4 and 'TR2#' 5)");
        std::vector<std::string> keywords, symbols, moreSymbols;
        if (!StringList(sources.resources, 34, keywords)) Problem("the resource file has no keywords ('STR#' 34)");
        if (!StringList(sources.resources, 104, symbols) || !StringList(sources.resources, 404, moreSymbols))
            Problem("the resource file has no formula symbols ('STR#' 104 and 404)");
        std::set<std::string> allSymbols;
        for (const std::string& s : symbols)
            if (!s.empty()) allSymbols.insert(s);
        for (const std::string& s : moreSymbols)
            if (!s.empty()) allSymbols.insert(s);
        std::set<std::string> known; // the first words of the keywords, and the example methods
        // CheckCalls looks at single words, so a keyword of several words is known by its first.
        for (const std::string& keyword : keywords) known.insert(SplitWord(keyword).first);

        // The commands first: the kinds table lists what they use.
        std::string commandText = CommandSections(categories);
        std::string indexText = Index(categories);

        std::vector<std::string> lines = Lines(sources.language);
        // The lines of code examples: indented by four, or inside a fence.
        std::vector<bool> code(lines.size(), false);
        // This pass runs over the whole text before any line is checked, so an example may call a
        // method that is defined further down. The fence lines themselves are not counted as code.
        for (size_t i = 0, fenced = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("```", 0) == 0) {
                fenced = !fenced;
                continue;
            }
            code[i] = fenced || lines[i].rfind("    ", 0) == 0;
            auto [word, rest] = SplitWord(lines[i]);
            if (code[i] && word == "method" && !rest.empty()) known.insert(SplitWord(rest).first);
        }
        std::set<std::string> documentedSymbols, documentedLabels;
        std::set<std::string> labelTexts;
        // Relies on ArgumentLabelText answering "?" for the first number past the labels; that
        // answer ends the loop.
        for (ArgumentLabel label = 0; ArgumentLabelText(label) != "?"; ++label) labelTexts.insert(ArgumentLabelText(label));
        std::string text;
        std::string runKind;
        std::vector<std::pair<std::string, std::string>> run;
        // A table ends with a blank line, unless one follows in the source.
        auto flush = [&](bool blankFollows) {
            // At most one of these applies, since a run holds rows of one directive. With no run
            // open nothing is written, so the call is harmless before ordinary lines.
            if (runKind == "operator") text += Table("Operator", run, true);
            if (runKind == "mark") text += Table("Symbol", run, true);
            if (runKind == "kind") text += Table("Argument", run, true);
            if (!runKind.empty() && !blankFollows) text += "\n";
            run.clear();
            runKind.clear();
        };
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            std::string directive = line.rfind("@", 0) == 0 ? SplitWord(line.substr(1)).first : "";
            if (directive == "operator" || directive == "mark" || directive == "kind") {
                // A different directive closes the open table and starts another, even with no
                // blank line between them.
                if (runKind != directive) flush(false);
                runKind = directive;
                auto [symbol, meaning] = SplitWord(SplitWord(line.substr(1)).second);
                if (symbol.empty() || meaning.empty()) {
                    Problem(sources.languageName, i + 1, "@" + directive + " needs a symbol and its meaning");
                    continue;
                }
                if (directive == "kind") {
                    // The row still goes into the table when its kind or symbol is unknown; only a
                    // problem is added.
                    if (!labelTexts.count(symbol)) Problem(sources.languageName, i + 1, symbol + " is no argument kind");
                    documentedLabels.insert(symbol);
                } else {
                    if (!allSymbols.count(symbol))
                        Problem(sources.languageName, i + 1, symbol + " is not among the formula symbols");
                    if (!documentedSymbols.insert(symbol).second)
                        Problem(sources.languageName, i + 1, symbol + " is described twice");
                }
                run.push_back({symbol, meaning});
                continue;
            }
            // An open table has to be written before this line's own output, or the rows would
            // land after the text that follows them.
            flush(Trim(line).empty());
            if (directive == "commands") {
                text += commandText;
                continue;
            }
            if (directive == "index") {
                text += indexText;
                continue;
            }
            if (!directive.empty()) {
                Problem(sources.languageName, i + 1, "unknown directive @" + directive);
                continue;
            }
            // Lines from a fence may have no indent, so four spaces are added for the check only;
            // the page gets the line as it was.
            CheckCalls(code[i] ? "    " + line : line, i + 1, known);
            text += line + "\n";
        }
        flush(true);

        for (const std::string& symbol : allSymbols)
            if (!documentedSymbols.count(symbol))
                Problem(sources.languageName + ": the symbol " + symbol + " has no @operator or @mark line");
        // Compared by text and not by label, so labels with the same text need only one @kind
        // line. Operator labels are left out and ask for none.
        std::set<std::string> usedTexts;
        for (ArgumentLabel label : labelsUsed)
            if (!IsOperatorLabel(label)) usedTexts.insert(ArgumentLabelText(label));
        for (const std::string& label : usedTexts)
            if (!documentedLabels.count(label))
                Problem(sources.languageName + ": the argument kind " + label + " has no @kind line");
        // A kind that is not in labelTexts was already reported at its own line, so it is not
        // reported again here.
        for (const std::string& label : documentedLabels)
            if (labelTexts.count(label) && !usedTexts.count(label))
                Problem(sources.languageName + ": the argument kind " + label + " is used by no command");
        for (const std::string& keyword : keywords) {
            bool shown = false;
            // The keyword must begin a code line, indentation aside; one that appears later in the
            // line does not count as shown.
            for (size_t i = 0; i < lines.size(); ++i)
                if (code[i] && Trim(lines[i]).rfind(keyword, 0) == 0) shown = true;
            if (!keyword.empty() && !shown)
                Problem(sources.languageName + ": the keyword " + keyword + " is shown in no code example");
        }
        for (const auto& [n, entry] : entries)
            if (!entry.used) Problem(sources.commandsName + ": command " + std::to_string(n) + " is in no category shown");
        out.markdown = text;
    }
};

} // namespace

LanguageReference MakeLanguageReference(const ReferenceSources& sources) {
    LanguageReference out;
    // The builder writes into out through a reference and is gone by the end of this statement,
    // before out is returned.
    Builder(sources, out).Make();
    return out;
}
