// The variable transfer commands through the dispatcher: variable documents
// and the channel of a document.
#include "engine/commands/tests/DocumentCommandFixture.h"

#include "engine/commands/Channels.h"
#include "engine/commands/TransferFormats.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/interp/ValueAccess.h"

namespace {

// Sends variables named v1, v2 and so on, receives them under the same numbers with the letter w,
// and compares the two sets. In these tests 75 and 74 write and read a variable document, while 80
// and 81 send and receive through the channel that 77 opens.
class TransferCommands : public DocumentCommandFixture {
protected:
    void TearDown() override {
        // Tests leave their channel open. It belongs to the process, so it is closed from inside
        // it, before the base fixture is taken down.
        InProcess([] { CloseProcessChannel(CurrentProcessRecord()); });
        DocumentCommandFixture::TearDown();
    }
    // Sets the variables v1.. to one value of every transferable type.
    std::vector<std::string> SetEveryType() {
        TypedValue picture = testvalues::Blob("\x00\x20\x00\x01\x00\x02\x00\x03\x00\x04" "pixels");
        // A picture and a BLOB keep their size and handle in the same places, so changing the type
        // is enough.
        picture.type = kPictureValue;
        std::vector<TypedValue> values = {
            testvalues::Real(-2.5),     testvalues::Date(31, 12, 1999), testvalues::Text("a text"),
            testvalues::Bool(true),     picture,                        testvalues::Long(-7),
            testvalues::Time(3661),     testvalues::String("abc", 20),
            testvalues::Blob(std::string("\0\1\2", 3))};
        std::vector<std::string> names;
        for (size_t i = 0; i < values.size(); ++i) {
            names.push_back("v" + std::to_string(i + 1));
            SetVariable(names.back(), values[i]);
        }
        return names;
    }
    // Encodes every variable as a document entry (the comparison form).
    std::vector<std::vector<uint8_t>> Entries(const std::vector<std::string>& names, const std::string& prefix) {
        std::vector<std::vector<uint8_t>> out;
        for (const std::string& n : names) {
            // Swaps the letter and keeps the number: "v3" with the prefix "w" reads w3. Comparing
            // encoded bytes covers type and contents, where the values themselves would differ in
            // their handles.
            TypedValue v = Variable(prefix + n.substr(1));
            std::vector<uint8_t> bytes;
            EncodeDocumentEntry(&v, &bytes);
            out.push_back(bytes);
        }
        return out;
    }
    void RunWithVariables(int16_t command, const std::string& document, const std::vector<std::string>& names,
                          const std::string& prefix) {
        // Items of an earlier command would otherwise be taken as parameters of this one.
        ClearItems();
        // The channel commands take no document name, so an empty one adds no item and the
        // variables come first.
        if (!document.empty()) AddValue(testvalues::Text(document));
        for (const std::string& n : names)
            AddVariable(prefix + n.substr(1));
        Run(command);
    }
};

TEST_F(TransferCommands, EveryTypeRoundTripsThroughAVariableDocument) {
    std::vector<std::string> names = SetEveryType();
    RunWithVariables(75, "values.var", names, "v");
    EXPECT_EQ(Ok(), 1);
    // The whole folder is compared, so a stray file left beside the document fails the test too.
    EXPECT_EQ(Tree(structure_.path()), Sorted({"sub/", "values.var"}));
    RunWithVariables(74, "values.var", names, "w");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Entries(names, "w"), Entries(names, "v"));
}

TEST_F(TransferCommands, EveryTypeRoundTripsThroughADocumentChannel) {
    std::vector<std::string> names = SetEveryType();
    ClearItems();
    // The first item chooses the direction: 12 opens the document for sending, and 10 below opens
    // it again for receiving from its start.
    AddValue(testvalues::Long(12));
    AddValue(testvalues::Text("values.txt"));
    Run(77);
    RunWithVariables(80, "", names, "v");
    EXPECT_EQ(Ok(), 1);
    ClearItems();
    AddValue(testvalues::Long(10));
    AddValue(testvalues::Text("values.txt"));
    Run(77);
    RunWithVariables(81, "", names, "w");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Entries(names, "w"), Entries(names, "v"));
}

TEST_F(TransferCommands, ADocumentEndingEarlyFillsWhatCame) {
    std::vector<uint8_t> bytes;
    TypedValue a = testvalues::Long(1), b = testvalues::Long(2);
    EncodeDocumentEntry(&a, &bytes);
    EncodeDocumentEntry(&b, &bytes);
    structure_.Write("short.var", std::string(bytes.begin(), bytes.end()));
    // The third variable gets a known value, to show that the missing entry leaves it alone
    // instead of clearing it.
    SetVariable("c", testvalues::Long(99));
    ClearItems();
    AddValue(testvalues::Text("short.var"));
    AddVariable("a");
    AddVariable("b");
    AddVariable("c");
    Run(74);
    // Running out of data is a failure even though two values arrived, and those two are kept.
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(lastError, eofErr);
    // The received values are stored back into a and b, which gives LongOf an address and supplies
    // the values for the channel part below.
    EXPECT_EQ(interp::LongOf(&(a = Variable("a"))), 1);
    EXPECT_EQ(interp::LongOf(&(b = Variable("b"))), 2);
    TypedValue c = Variable("c");
    EXPECT_EQ(interp::LongOf(&c), 99);
    // The channel: a document that ends after the second of three values.
    bytes.clear();
    // False selects the document form of the channel format, not the serial port form.
    EncodeChannelValue(&a, false, &bytes);
    EncodeChannelValue(&b, false, &bytes);
    structure_.Write("short.txt", std::string(bytes.begin(), bytes.end()));
    ClearItems();
    AddValue(testvalues::Long(10));
    AddValue(testvalues::Text("short.txt"));
    Run(77);
    ClearItems();
    // New names, so values left in a and b by the first half cannot satisfy the checks. c still
    // holds 99.
    AddVariable("x");
    AddVariable("y");
    AddVariable("c");
    Run(81);
    EXPECT_EQ(Ok(), 0);
    TypedValue y = Variable("y");
    EXPECT_EQ(interp::LongOf(&y), 2);
    c = Variable("c");
    EXPECT_EQ(interp::LongOf(&c), 99);
}

} // namespace

namespace {

// Compiled code keeps each variable's declared type: received values are
// converted into it, and one it cannot take raises 54 and leaves it undefined.
TEST_F(TransferCommands, TypedCompiledVariablesConvertWhatArrives) {
    // Each source meets a different declared type below: a real goes into a long, a text into a
    // string of width 3, a long into a real and a text into a boolean.
    SetVariable("v1", testvalues::Real(2.6));
    SetVariable("v2", testvalues::Text("abcdef"));
    SetVariable("v3", testvalues::Long(-7));
    SetVariable("v4", testvalues::Text("no flag"));
    RunWithVariables(75, "typed.var", {"v1", "v2", "v3", "v4"}, "v");
    ASSERT_EQ(Ok(), 1);
    // The value a variable holds when the command runs supplies its declared type, so these have
    // to be set before receiving.
    SetVariable("w1", testvalues::Long(0));
    SetVariable("w2", testvalues::String("", 3));
    SetVariable("w3", testvalues::Real(0));
    SetVariable("w4", testvalues::Bool(false));
    // The mode belongs to the process: set inside it.
    InProcess([] { CompiledModeWord = 1; });
    RunWithVariables(74, "typed.var", {"v1", "v2", "v3", "v4"}, "w");
    // Put back at once, so compiled mode covers this one receive and nothing after it.
    InProcess([] { CompiledModeWord = 0; });
    // The error comes from the fourth value alone; the three before it were converted and stay in
    // place.
    EXPECT_EQ(lastError, 54);
    TypedValue w1 = Variable("w1"), w2 = Variable("w2"), w3 = Variable("w3");
    EXPECT_EQ(w1.type, kLongValue);
    EXPECT_EQ(interp::LongOf(&w1), 3) << "a real rounds into a long";
    int32_t length = 0;
    const uint8_t* chars = interp::CharactersOf(&w2, &length);
    EXPECT_EQ(w2.type, kStringValue);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chars), size_t(length)), "abc") << "cut to the width";
    EXPECT_EQ(w3.type, kRealValue);
    EXPECT_EQ(interp::NumberAsReal(&w3), -7.0);
    EXPECT_EQ(Variable("w4").type, kUndefinedValue) << "a text cannot become a boolean";
}

} // namespace
