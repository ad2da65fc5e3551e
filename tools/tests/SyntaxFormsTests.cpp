// Argument lists read from syntax graphs: each graph shape the engine's
// commands use, written as the language reference writes it. Every form
// here has also been checked by DescribeSyntax against the lists its graph
// takes; a graph whose lists no grammar of these pieces can say is refused.
#include "tools/langdoc/SyntaxForms.h"
#include "tools/rescomp/ResourceSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The forms of one graph given in the resource source form ("node ..."
// lines), one string per way of writing it.
std::vector<std::string> Forms(const std::string& nodes, std::string* error = nullptr) {
    ResourceSourceSet set;
    std::string message;
    EXPECT_TRUE(ParseResourceSource("syntax 1 Name\n" + nodes + "end\n", "graph.txt", set, message)) << message;
    // The EXPECT above does not stop a failed parse, so this keeps the index below from reaching
    // into an empty vector.
    if (set.syntaxBlocks.empty()) return {};
    CommandForms forms;
    std::string why;
    bool described = DescribeSyntax(set.syntaxBlocks[0], forms, why);
    // Handed over before the result is looked at, so a caller that passes a string gets the reason
    // for a refusal.
    if (error) *error = why;
    // Stands in for the forms, so that a refused graph fails a comparison visibly and cannot be
    // taken for one without any forms.
    if (!described) return {"refused"};
    std::vector<std::string> out;
    // A command that may stand without an argument list puts its plain name first, so the expected
    // forms must begin with it too.
    if (forms.bare) out.push_back("Name");
    for (const FormSequence& list : forms.lists) out.push_back(WriteForm("Name", list));
    return out;
}

// The expected text is compared exactly, spacing and the order of the forms included, so a change
// to how WriteForm punctuates shows up here across many cases at once.
TEST(SyntaxForms, EveryShapeOfTheShippedGraphsIsWrittenAsItsListsRead) {
    struct Case {
        const char* shape;
        // The numbers after alt, next and second name nodes by position, counted from 1; without a
        // next the graph goes on to the following node. In "one of several kinds", time has date
        // as its alternative and date has number. The first two jump to node 4, and number reaches
        // it by simply going on, so all three lead to the same optional value.
        const char* nodes;
        std::vector<std::string> forms;
    } cases[] = {
        {"fixed, then optional ones that may each be left out",
         "node text more\nnode number\nnode number optional\nnode date optional\nnode boolean optional\n",
         {"Name(text; number [; number] [; date] [; boolean])"}},
        {"a time after an optional number is read as the number: it may not come first",
         "node text more\nnode number\nnode number optional\nnode date optional\nnode time optional\n",
         {"Name(text; number [; number [; date] [; time]])", "Name(text; number [; date [; time]])"}},
        {"optional ones nested where the first would take the second's argument",
         "node text\nnode any optional\nnode number optional\n", {"Name(text [; value [; number]])"}},
        {"one of several kinds, then an optional value",
         "node time alt 2 next 4\nnode date alt 3 next 4\nnode number\nnode any optional\n",
         {"Name(number or date or time [; value])"}},
        {"no list at all, or a list of optional arguments",
         "node end alt 2\nnode number optional\n",
         {"Name", "Name(number)"}},
        {"one or more of the same",
         "node variable repeat\nnode variable optional\n",
         {"Name(variable {; variable})"}},
        {"repeated pairs, turned to begin with the whole first pair",
         "node field more\nnode variable\nnode field optional more transition 3 second 2\n",
         {"Name(field; variable {; field; variable})"}},
        {"operator signs among repeated arguments",
         "node variable\nnode variable alt 3 repeat\nnode op \">\" alt 4 next 2\n"
         "node op \"<\" transition 1 next 2 second 5\nnode variable optional\n",
         {"Name(variable {; variable or > or <})"}},
        {"an optional beginning",
         "node time alt 2 more next 3\nnode text next end\nnode text\n",
         {"Name([time;] text)"}},
        {"ways of more than one argument become lists of their own",
         "node op \"*\" alt 3 more\nnode textOrString more next 4\nnode variableOrField more\nnode number\n",
         {"Name(variable-or-field; number)", "Name(*; text; number)"}},
        {"an optional last argument after any of the optional ones",
         "node number more\nnode number\nnode number optional\nnode number optional\nnode op \"*\" optional\n",
         {"Name(number; number [; number] [; number] [; *])"}},
        {"a choice of several arguments inside a repeated part stays one choice",
         "node end alt 2\nnode field more\nnode op \"\xC2\xB1\" alt 6 more\nnode any more\nnode any next 13\n"
         "node op \"=\" alt 7 more next 12\nnode op \"#\" alt 8 more next 12\nnode op \">=\" alt 9 more next 12\n"
         "node op \"<=\" alt 10 more next 12\nnode op \">\" alt 11 more next 12\nnode op \"<\" more next 12\n"
         "node any\nnode field optional more transition 3 second 3\n",
         {"Name",
          "Name(field; > or < or >= or <= or # or =; value {; field; > or < or >= or <= or # or = or "
          "(\xC2\xB1; value); value})",
          "Name(field; \xC2\xB1; value; value {; field; > or < or >= or <= or # or = or (\xC2\xB1; value); value})"}},
        {"the rest of the code", "node table alt 2\nnode code\n", {"Name([table;] code)"}},
    };
    // EXPECT lets the remaining shapes run after a mismatch, and the shape's description tells
    // which graph failed.
    for (const Case& c : cases) EXPECT_EQ(Forms(c.nodes), c.forms) << c.shape;
}

TEST(SyntaxForms, AGraphWhoseListsNoGrammarOfThesePiecesSaysIsRefusedWithTheReason) {
    // Numbers and texts taking turns, begun with either: a loop with two
    // ways in, which an optional part and a repeated part cannot write.
    std::string error;
    // Nodes 3 and 4 lead to each other, and either may end the list. A list begun with the number
    // of node 1 enters the loop at node 3, one begun with the text of node 2 enters it at node 4.
    EXPECT_EQ(Forms("node number alt 2 next 3\nnode textOrString next 4\n"
                    "node textOrString transition 1 next 4 second end\nnode number transition 1 next 3 second end\n",
                    &error),
              std::vector<std::string>{"refused"});
    // The exact reason matters: the refusal must come from the two entries into the loop and not
    // from some other trouble with the graph.
    EXPECT_EQ(error, "a loop of the argument list has 2 ways in");
}

} // namespace
