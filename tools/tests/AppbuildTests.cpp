// The application builder, run as a program the way the build and a person
// run it: descriptions in, structure and data files out, and back.
#include "tools/appbuild/AppDescription.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One description that uses tables, a relation, web settings, a menu, methods, forms and a report.
// The tests below count on its contents: the file name Shop, two tables, Name as an alpha of 40,
// the relation to Customers, the method order and the form geometry, so an edit here means new
// expected values there. The raw literal ends at the first closing parenthesis directly followed
// by a double quote, so no line of the description may hold that pair.
const char kSmall[] = R"(# A small shop
structure Shop

table Customers
field Number long indexed unique
field Name alpha 40 indexed
field Notes text invisible
field Since date

table Orders
field Number long indexed unique
field Customer long indexed
field Total real
field Paid boolean

relation Orders.Customer -> Customers.Number automatic

web 8080 contextless log folder Pages

menu Shop
item "Count the orders" Count_Orders
item Report Count_Orders new-window

method Startup
  ` one customer and its order
  MakeNewCurrentRecord([Customers])
  [Customers]Number:=1
  [Customers]Name:="Ada "+ToText(1)
  StoreCurrentRecord([Customers])
  For ($i;1;3)
    If ($i=2)
      Count_Orders
    Else
      ShowAlertMessage("Line "+ToText($i)+CharacterFromCode(10))
    End if
  End for
  QuitEngineCommand
end method

method Count_Orders
  $n:=CountTableRecords([Orders])
end method

form Customers Entry input 300 140
  label "Number" 10 10
  field Number 80 10 80 18
  label "Name" 10 40
  field Name 80 40 200 18
  button bCancel "Cancel" 120 110 70 20 cancel
  button bOK "OK" 200 110 70 20 accept
  page 2
  label "Since \"then\"" 10 10
  field Since 140 10 80 18
  button bCount "Count" 10 40 70 20 method Count_Orders
  form-method
    If (GetFormEvent=1)
      $n:=0
    End if
  end method
  object-method Name
    [Customers]Name:=UpperCase([Customers]Name)
  end method
end form

form Orders List output
  label "Number" 0 0
  label "Customer" 60 0
  list-column Number 60
  list-column Customers.Name 160
  list-column Total 80
  page 2
  button bTotal "Total" 10 10 70 20
  object-method bTotal
    $n:=1
  end method
end form

report Orders Takings
  column Customer repeat
  label Customer Customer #
  total Customer All
  column Total sum average hidden
  formula Taxed [Orders]Total*1.2
  functions Taxed sum maximum
  sort Customer descending
  hide titles
  header centre Takings on #D
  footer right #P
end report
)";

// Gives each test an empty folder of its own and the means to run the builder in it: Write puts a
// description there, Run starts the program and collects its exit code and output, and Read
// fetches the files it made.
class Appbuild : public ::testing::Test {
protected:
    // Prepares the folder before the test body runs; the other members all build their paths on
    // it.
    void SetUp() override {
        // The process id and the test name together keep apart tests that run at the same time,
        // whether in one process after another or in several at once.
        folder = fs::temp_directory_path() /
                 ("qz_appbuild_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by a run that never reached TearDown
        // could have this name. Removing a path that does not exist is no error.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // Runs after a failed ASSERT as well, since that only leaves the test body.
    void TearDown() override { fs::remove_all(folder); }

    // Writes the bytes unchanged, zero bytes included, and replaces an earlier file of that name.
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before its path goes to a command line.
    std::string Write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return (folder / name).string();
    }
    // Reads the whole file as bytes. A file that cannot be opened gives an empty string, not an
    // error, so a caller that must tell the two apart has to test for the file itself.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Runs appbuild with the arguments; out and err receive what it wrote.
    int Run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
        // The shell splits args at spaces, which is how callers pass several words; a path inside
        // it must therefore hold no space or other character the shell treats specially. Each
        // stream goes to its own file, so messages never mix with printed text.
        std::string command = std::string(QZ_APPBUILD) + " " + args + " >" + (folder / "out.txt").string() +
                              " 2>" + (folder / "err.txt").string();
        // Returns only when the command has ended, so both output files are complete when they are
        // read.
        int status = std::system(command.c_str());
        if (out) *out = Read(folder / "out.txt");
        if (err) *err = Read(folder / "err.txt");
        // The captures go away after they are read, which leaves the folder with only what the
        // test and the builder put there and keeps one run's output out of the next.
        fs::remove(folder / "out.txt");
        fs::remove(folder / "err.txt");
        // system gives a wait status, not the exit code itself, so it has to be unpacked. The -1
        // stands for an end without a normal exit and can never be taken for the 0 of success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Set by SetUp and removed with its contents by TearDown; tests make their output folders
    // inside it.
    fs::path folder;
};

// Follows one description through the whole round: build, print, parse what was printed, open it
// in the engine, then build again into the same folder. The later steps read the files of the
// first build, so the order matters, and the ASSERT checks stop the test where going on would have
// nothing to work with.
TEST_F(Appbuild, ADescriptionBecomesAStructureAndDataFileThatPrintBack) {
    std::string description = Write("shop.txt", kSmall);
    std::string err;
    ASSERT_EQ(Run(description + " " + (folder / "out").string(), nullptr, &err), 0) << err;
    for (const char* name : {"Shop.QZB", "Shop.RSR", "Shop.QZD"})
        EXPECT_TRUE(fs::is_regular_file(folder / "out" / name)) << name;
    // Looks at the entries beside the output folder, not inside it: this listing does not descend.
    for (auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << "no temporary left";

    std::string printed;
    ASSERT_EQ(Run("--print " + (folder / "out" / "Shop.QZB").string(), &printed, &err), 0) << err;
    // Both sides pass through the same normalising, so the test asks for the same normal form and
    // not for the same bytes.
    EXPECT_EQ(NormaliseDescription(printed), NormaliseDescription(kSmall)) << printed;
    // What was printed is itself a description that reads back the same.
    AppDescription app;
    std::string error;
    ASSERT_TRUE(ParseDescription(printed, "printed", &app, &error)) << error;
    // An ASSERT, because the next check indexes into the list; the same holds for the relations
    // below.
    ASSERT_EQ(app.tables.size(), 2u);
    EXPECT_EQ(app.tables[0].fields[1].length, 40);
    ASSERT_EQ(app.relations.size(), 1u);
    // Table numbers count from 1 while the vector counts from 0: Customers is tables[0] but number
    // 1 here.
    EXPECT_EQ(app.relations[0].relatedTable, 1);
    // A web server that a method starts keeps its port and prints back so;
    // A chart area keeps its variable and rectangle.
    const std::string later = "structure Later\ntable T\nfield N long\n\nweb 8081 log by-method\n\n"
                              "form T Graph input 300 200\n  chart vChart 10 10 280 180\nend form\n";
    // Needs an output folder of its own, since the builder refuses one that already has files.
    ASSERT_EQ(Run(Write("later.txt", later) + " " + (folder / "later").string(), nullptr, &err), 0) << err;
    ASSERT_EQ(Run("--print " + (folder / "later" / "Later.QZB").string(), &printed, &err), 0) << err;
    EXPECT_EQ(NormaliseDescription(printed), NormaliseDescription(later)) << printed;

    // The engine opens what was made, as a database with empty tables. The
    // list form, described without a size, has room for ten rows and its
    // scroll bars: its objects' 297 by 38, and 16 by 10 x 18 + 16.
    std::string opened;
    ASSERT_EQ(Run("--open " + (folder / "out" / "Shop.QZB").string(), &opened, &err), 0) << err;
    // Method numbers run on from the named methods into those of the forms: Startup 1,
    // Count_Orders 2, the form method of Entry 3, the object method of Name 4, that of bTotal 5.
    // Labels have no size in the description and come out 10 wide for each character and 16 high,
    // so "Customer" is 80 by 16. A list column loses 3 at each side: Total starts at 60 + 160 =
    // 220, so its field stands at 223 and is 80 - 6 = 74 wide. Objects are listed in the engine's
    // order, which puts "Name" after the buttons.
    EXPECT_EQ(opened, R"(Shop.QZB opens as a database of 2 tables:
  Customers: 0 records
  Orders: 0 records
and its forms, as the engine loads them:
  Customers Entry (input form, 2 pages, 300 by 140)
    1: text "Number" at 10,10 60 by 16
    1: field Customers.Number at 80,10 80 by 18
    1: field Customers.Name with method 4 at 80,40 200 by 18
    1: button bCancel "Cancel" action 1 at 120,110 70 by 20
    1: button bOK "OK" action 2 at 200,110 70 by 20
    1: text "Name" at 10,40 40 by 16
    2: text "Since "then"" at 10,10 120 by 16
    2: field Customers.Since at 140,10 80 by 18
    2: button bCount "Count" action 0 with method 2 at 10,40 70 by 20
  Orders List (output form, 2 pages, 313 by 234)
    1: text "Number" at 0,0 60 by 16
    1: text "Customer" at 60,0 80 by 16
    1: field Orders.Number at 3,20 54 by 18
    1: field Customers.Name at 63,20 154 by 18
    1: field Orders.Total at 223,20 74 by 18
    2: button bTotal "Total" action 0 with method 5 at 10,10 70 by 20
)");
    EXPECT_NE(Run("--open " + description, &opened, &err), 0) << "a text file is no structure";
    // rfind with position 0 can match only at the very start, so this asks whether the message
    // begins with the file's path.
    EXPECT_EQ(err.rfind(description + ": ", 0), 0u) << err;

    // A second build into a folder that has files is refused, changing nothing.
    std::string before = Read(folder / "out" / "Shop.QZB");
    // Uses the same folder as the first build; the copy taken just before shows whether the
    // refusal left the structure file alone.
    EXPECT_NE(Run(description + " " + (folder / "out").string(), nullptr, &err), 0);
    EXPECT_NE(err.find("not empty"), std::string::npos) << err;
    EXPECT_EQ(Read(folder / "out" / "Shop.QZB"), before);
}

// Every description the examples give (the demo's, and the complete example
// of examples/README.md) prints back as it was written: nothing the
// description left out appears, however the structure stores its defaults.
TEST_F(Appbuild, EveryExampleDescriptionPrintsBackAsWritten) {
    // Pairs of a name for failure messages and the description text.
    std::vector<std::pair<std::string, std::string>> examples;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(QZ_EXAMPLES_DIR))
        if (entry.path().extension() == ".txt" && entry.path().filename() != "CMakeLists.txt")
            examples.emplace_back(entry.path().string(), Read(entry.path()));
    // The README's complete example: the indented block under its heading.
    std::istringstream readme(Read(fs::path(QZ_EXAMPLES_DIR) / "README.md"));
    std::string line, complete;
    // True between the wanted heading and the next one of the same level.
    bool inside = false;
    while (std::getline(readme, line)) {
        // Takes four-space lines with the indent cut off and stops at the first unindented text
        // after them. Prose before the block is passed over because nothing is collected yet, and
        // an empty line neither ends the block nor is added to it.
        if (line.rfind("## ", 0) == 0) inside = line == "## A complete example";
        else if (inside && line.rfind("    ", 0) == 0) complete += line.substr(4) + "\n";
        else if (inside && !line.empty() && !complete.empty()) break;
    }
    ASSERT_NE(complete.find("structure Shop"), std::string::npos) << "the README's complete example is found";
    examples.emplace_back("the README's complete example", complete);
    // The README gives one, so at least one must come from a text file; a wrong examples folder
    // cannot pass by having nothing to check.
    ASSERT_GE(examples.size(), 2u);
    int n = 0;
    for (const auto& [name, text] : examples) {
        // The description file is overwritten on each round, but the output folder must be new,
        // hence the counter.
        const fs::path out = folder / ("example" + std::to_string(++n));
        std::string err, printed;
        ASSERT_EQ(Run(Write("example.txt", text) + " " + out.string(), nullptr, &err), 0) << name << ": " << err;
        // The structure file is named after the description's structure line, which differs
        // between examples, so it is found by its extension.
        std::string structure;
        for (const fs::directory_entry& entry : fs::directory_iterator(out))
            if (entry.path().extension() == ".QZB") structure = entry.path().string();
        ASSERT_EQ(Run("--print " + structure, &printed, &err), 0) << name << ": " << err;
        EXPECT_EQ(NormaliseDescription(printed), NormaliseDescription(text)) << name;
    }
}

TEST_F(Appbuild, BrokenDescriptionsNameTheirLineAndLeaveNothing) {
    const std::string kShop = "structure S\ntable Customers\nfield Number long indexed\ntable Orders\n"
                              "field Number long\nfield Total real\n\n";
    // Each case is a faulty description with the place and wording expected. The binary case gives
    // its length, 12 + 4 + 3 = 19 bytes, and splits its literal after \x7f because the E that
    // follows would be read as another hex digit.
    const struct {
        const char* name;
        std::string text;
        // Counted from 1. A block that is never closed is reported at the line that opens it, not
        // at the end of the text: the unended method gives 2.
        int line;
        // A part of the message, found anywhere in it, so the rest of the wording may change
        // freely.
        const char* says;
    } cases[] = {
        {"unknown type", "structure S\ntable T\nfield A money\n", 3, "unknown field type \"money\""},
        {"duplicate table", "structure S\ntable T\nfield A long\n\ntable T\n", 5, "duplicate table T"},
        {"duplicate field", "structure S\ntable T\nfield A long\nfield A real\n", 4, "duplicate field A"},
        {"missing field", "structure S\ntable T\nfield A long indexed\ntable U\nfield B long\nrelation T.A -> U.C\n",
         6, "missing field"},
        {"missing table", "structure S\ntable T\nfield A long indexed\nrelation T.A -> V.B\n", 4, "missing table V"},
        {"alpha without length", "structure S\ntable T\nfield A alpha\n", 3, "length"},
        {"structure name with a path", "structure ../S\n", 1, "expected \"structure NAME\""},
        {"unknown line", "structure S\ntabel T\n", 2, "unknown line"},
        {"unended method", "structure S\nmethod M\nShowAlertMessage(\"x\")\n", 2, "end method"},
        {"method naming a missing table", "structure S\ntable T\nfield A long\nmethod M\n  [U]A:=1\nend method\n", 5,
         "method M: unknown name \"[U]A\""},
        {"method with a text past 80 characters", "structure S\nmethod M\n  a:=\"" + std::string(81, 'x') + "\"\nend method\n",
         3, "at most 80"},
        {"method with an open parenthesis", "structure S\nmethod M\n  a:=(1+2\nend method\n", 3, "\"(\" without"},
        {"method closing what it never opened", "structure S\nmethod M\n  a:=1\n  End if\nend method\n", 4,
         "\"End if\" without its \"If\""},
        {"method leaving a loop open", "structure S\nmethod M\n  While (True)\n  a:=1\nend method\n", 3,
         "\"While\" is never closed"},
        {"method with a misspelt command", "structure S\nmethod M\n  a:=1\n  ShowAlertMesage(\"x\")\nend method\n", 4,
         "method M: unknown command ShowAlertMesage"},
        {"method with a command name alone", "structure S\nmethod M\n  QuitEngineComand\nend method\n", 3,
         "method M: unknown command QuitEngineComand"},
        {"method with a character outside the set", "structure S\nmethod M\n  a:=\"5 \u20AC\"\nend method\n", 3,
         "the character U+20AC has no place"},
        {"relation from a field without an index",
         "structure S\ntable T\nfield A long\ntable U\nfield B long\nrelation T.A -> U.B\n", 6,
         "the field a relation starts from must be indexed: mark A indexed"},
        {"relation within one table", "structure S\ntable T\nfield A long indexed\nfield B long\nrelation T.A -> T.B\n", 5,
         "a relation must join two different tables"},
        {"relation between different types",
         "structure S\ntable T\nfield A long indexed\ntable U\nfield B real\nrelation T.A -> U.B\n", 6,
         "the two fields of a relation must have the same type and length"},
        {"web port out of range", "structure S\nweb 70000\n", 2, "the web port is 1 to 65535"},
        {"web with an unknown word", "structure S\nweb 80 loud\n", 2, "expected \"web PORT"},
        {"menu item before any menu", "structure S\nitem Open M\n", 2, "an item before any menu"},
        {"menu item without its method", "structure S\nmenu File\nitem Open\n", 3, "expected \"item TEXT METHOD"},
        {"empty file", "", 1, "empty"},
        // Forms: the lines, then what needs the whole description.
        {"form of a missing table", kShop + "form Clients F\nend form\n", 8, "form F of a missing table Clients"},
        {"form field of a missing field", kShop + "form Orders F\n  field Paid 0 0 10 10\nend form\n", 9,
         "table Orders has no field Paid"},
        {"form field of an unrelated table", kShop + "form Customers F\n  field Orders.Total 0 0 10 10\nend form\n",
         9, "no relation leads from table Customers to table Orders"},
        {"button running a missing method",
         kShop + "form Orders F\n  button b \"B\" 0 0 10 10 method Nowhere\nend form\n", 9,
         "button b runs a missing method Nowhere"},
        {"overlapping objects",
         kShop + "form Orders F\n  field Number 0 0 50 18\n  label \"Total\" 40 10\nend form\n", 10,
         "label \"Total\" overlaps Number"},
        {"object off the form", kShop + "form Orders F input 100 50\n  field Number 60 0 50 18\nend form\n", 9,
         "Number lies outside the form (100 by 50)"},
        {"second form of one name", kShop + "form Orders F\nend form\nform Orders F\nend form\n", 10,
         "a second form F in table Orders"},
        {"second input form", kShop + "form Orders F input\nend form\nform Orders G input\nend form\n", 10,
         "table Orders already has its input form F"},
        {"unknown form line", kShop + "form Orders F\n  box 0 0 10 10\nend form\n", 9, "unknown form line \"box\""},
        {"page out of order", kShop + "form Orders F\n  page 3\nend form\n", 9, "expected \"page 2\""},
        {"list column in an input form", kShop + "form Orders F input\n  list-column Number 60\nend form\n", 9,
         "list columns belong to an output form"},
        {"method of a missing object",
         kShop + "form Orders F\n  object-method Nothing\n  $a:=1\n  end method\nend form\n", 9,
         "form F has no object Nothing"},
        {"form method naming a missing field",
         kShop + "form Orders F\n  form-method\n  [Orders]Paid:=1\n  end method\nend form\n", 10,
         "form F method: unknown name"},
        {"subform of an unrelated table", kShop + "form Customers F\n  subform Orders G 0 0 100 100\nend form\n", 9,
         "no relation leads from table Orders to table Customers"},
        {"subform with a missing form",
         "structure S\ntable Customers\nfield Number long indexed\ntable Orders\nfield Customer long indexed\n"
         "relation Orders.Customer -> Customers.Number\nform Customers F\n  subform Orders G 0 0 100 100\nend form\n",
         8, "table Orders has no form G"},
        {"unended form", kShop + "form Orders F\n  field Number 0 0 50 18\n", 8, "form F has no \"end form\""},
        {"label without its quotes", kShop + "form Orders F\n  label Total 0 0\nend form\n", 9,
         "expected \"label"},
        {"quoted text left open", kShop + "form Orders F\n  label \"Total 0 0\nend form\n", 9,
         "a quoted text is not closed"},
        {"label set of a missing table", kShop + "labels Clients L\nend labels\n", 8,
         "labels L of a missing table Clients"},
        {"label field list naming a missing field", kShop + "labels Orders L\n  fields 0 0 10 10 Number / Paid\nend labels\n",
         9, "table Orders has no field Paid"},
        {"label sheet past 25 across", kShop + "labels Orders L\n  sheet 26 1\nend labels\n", 9, "1 to 25"},
        {"label field list ending in a line break", kShop + "labels Orders L\n  fields 0 0 10 10 Number /\nend labels\n",
         9, "expected \"fields"},
        {"label text without its quotes", kShop + "labels Orders L\n  text 0 0 10 10 Total\nend labels\n", 9,
         "expected \"text"},
        {"unended label set", kShop + "labels Orders L\n  sheet 2 7\n", 8, "labels L has no \"end labels\""},
        {"binary file", std::string("structure S\n\x7f" "ELF\x02\x01\x01", 19), 2, "text"},
        {"report of a missing table", kShop + "report Clients R\nend report\n", 8, "no table Clients"},
        {"report column of a missing field", kShop + "report Orders R\n  column Paid sum\nend report\n", 9,
         "no field Paid"},
        {"report sort on no column", kShop + "report Orders R\n  sort Total\nend report\n", 9,
         "expected \"sort COLUMN"},
        {"unended report", kShop + "report Orders R\n  column Total sum\n", 8, "has no \"end report\""},
        {"report formula with a title", kShop + "report Orders R\n  formula Tax [Orders]Total*2\n  title Tax T\nend report\n", 10,
         "a formula column's title is its name"},
        {"report formula that reads nothing", kShop + "report Orders R\n  formula Tax [Orders]Paid*2\nend report\n", 8,
         "formula Tax"},
    };
    // The checks are EXPECTs that carry the case name, so one failing case does not hide those
    // after it.
    for (const auto& c : cases) {
        std::string description = Write("broken.txt", c.text);
        fs::path out = folder / "out";
        std::string err;
        EXPECT_NE(Run(description + " " + out.string(), nullptr, &err), 0) << c.name;
        EXPECT_EQ(err.rfind(description + ":" + std::to_string(c.line) + ": ", 0), 0u) << c.name << ": " << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.name << ": " << err;
        // A refused description must not even create the output folder, which also lets the next
        // case use the same path.
        EXPECT_FALSE(fs::exists(out)) << c.name;
        // The search is beside the output folder, where the successful build is checked for
        // leftovers too.
        for (auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << c.name;
    }
}

} // namespace
