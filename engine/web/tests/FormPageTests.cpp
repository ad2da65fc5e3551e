// Forms as HTML over a real site: the input form a method shows comes back
// as a data-entry page whose posted items store the record, and a list
// form as the Display Selection page with its rows and page links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/web/HtmlForms.h"
#include "engine/web/WebServer.h"
#include "engine/web/tests/WebSiteFixture.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Memory.h"

#ifdef QZ_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

class FormPageSite : public WebSiteTest {
protected:
    std::string Description() const override {
        return "structure Site\n"
               "table Items\n"
               "field Name alpha 20\n"
               "field Count long\n"
               "field Photo picture\n"
               "field Notes text\n"
               "method Startup\n"
               "end method\n"
               "method New\n"
               "  EnterNewRecord([Items])\n"
               "end method\n"
               "method Browse\n"
               "  SelectEveryRecord([Items])\n"
               "  BrowseSelection([Items])\n"
               "end method\n"
               "method Fill\n"
               "  For ($i;1;45)\n"
               "    MakeNewCurrentRecord([Items])\n"
               "    [Items]Name:=\"item \"+ToText($i)\n"
               "    StoreCurrentRecord([Items])\n"
               "  End for\n"
               "end method\n"
               "method Fail\n"
               "  EnterNewRecord([Items])\n"
               "  Crash\n"
               "end method\n"
               "method Goodbye\n"
               "  SendWebText(\"<p>bye</p>\";ReturnTrue)\n"
               "end method\n"
               "method Crash\n"
               "  ` an error: the context it runs in ends\n"
               "  $text:=\"x\"\n"
               "  $text:=$text+1\n"
               "end method\n"
               "method Edit\n"
               "  SelectEveryRecord([Items])\n"
               "  StepToFirstRecord([Items])\n"
               "  EditRecordAtPosition([Items];*)\n"
               "  ReleaseCurrentRecord([Items])\n"
               "end method\n"
               "form Items Entry input 400 200\n"
               "  label \"Name\" 10 10\n"
               "  field Name 90 10 200 18\n"
               "  label \"Count\" 10 40\n"
               "  field Count 90 40 80 18\n"
               "  field Notes 90 70 200 50\n"
               "  button bCancel \"Cancel\" 220 150 70 20 cancel\n"
               "  button bOK \"OK\" 300 150 70 20 accept\n"
               "end form\n"
               "form Items Rows output\n"
               "  label \"Name\" 0 0\n"
               "  list-column Name 200\n"
               "end form\n";
    }
    void SetUp() override {
        WebSiteTest::SetUp();
        SetMenuBar({{"File", {"New=New", "Browse=Browse", "Fill=Fill", "Edit=Edit", "Fail=Fail", "Goodbye=Goodbye"}}});
    }
    // A context's ids on its menu bar page.
    std::string Start() {
        const std::string location = HeaderOf(Get("/"), "Location");
        return IdsIn(BodyOf(Get(location)));
    }
    static std::string IdsIn(const std::string& page) {
        const size_t at = page.find("/%23%23");
        if (at == std::string::npos) return {};
        const size_t end = page.find('"', at);
        return page.substr(at + 7, end - at - 7);
    }
};

TEST_F(FormPageSite, AnInputFormIsADataEntryPageThatStoresWhatIsPosted) {
    GetWebServerSettings().contextless = 0;
    std::string ids = Start();
    const std::string reply = Get("/QZmenu/1-1-1/%23%23" + ids);
    ASSERT_EQ(StatusOf(reply), 200) << reply;
    const std::string page = BodyOf(reply);
    EXPECT_NE(page.find("<TITLE>Data Entry: Entry</TITLE>"), std::string::npos) << page;
    EXPECT_NE(page.find("<FORM Method=\"POST\" Action=\"/QZdataentry/1/"), std::string::npos) << page;
    EXPECT_NE(page.find("Name=\"QZField-1-1\""), std::string::npos) << page;
    EXPECT_NE(page.find("Name=\"QZField-1-2\" Value=\"0\" Size="), std::string::npos) << page;
    EXPECT_NE(page.find("<TEXTAREA Name=\"QZField-1-4\""), std::string::npos) << page;
    EXPECT_NE(page.find("<INPUT Type=\"submit\" Name=\"QZVar.bOK\" Value=\"OK\">"), std::string::npos) << page;
    // HTML 3.2 grid by default (level 0 and no version-4 browser).
    EXPECT_NE(page.find("<TABLE BORDER=\"0\" CELLPADDING=\"0\" CELLSPACING=\"0\""), std::string::npos) << page;
    ids = IdsIn(page);
    ASSERT_FALSE(ids.empty()) << page;
    const std::string posted =
        Post("/QZdataentry/1/1/%23%23" + ids, "QZField-1-1=%22%3E%3Cscript%3E&QZField-1-2=7&QZVar.bOK=OK");
    EXPECT_NE(StatusOf(posted), 0) << posted;
    const auto names = StoredNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "\"><script>");
}

// The first grid table of a page (empty when it has none) and its checksum.
std::pair<std::string, uint64_t> GridTableOf(const std::string& page) {
    const size_t from = page.find("<TABLE BORDER=");
    const size_t to = from == std::string::npos ? from : page.find("</TABLE>\r\n", from);
    if (to == std::string::npos) return {};
    std::string table = page.substr(from, to - from);
    uint64_t sum = 14695981039346656037ull;
    for (char c : table) sum = (sum ^ uint8_t(c)) * 1099511628211ull;
    return {table, sum};
}

// The HTML 3.2 grid of the input form, byte for byte: fields of one and of
// several rows, labels, and two buttons on one row. Compared by a checksum
// of the whole table (shown when it differs).
TEST_F(FormPageSite, TheGridOfAnInputFormKeepsItsBytes) {
    const std::string page = BodyOf(Get("/QZmenu/1-1-1/%23%23" + Start()));
    const auto [table, sum] = GridTableOf(page);
    ASSERT_FALSE(table.empty()) << page;
    EXPECT_EQ(sum, 10489486926294134090ull) << table;
}

TEST_F(FormPageSite, PostedValuesComeBackEncodedAndLevelsChooseTheLayout) {
    std::string ids = Start();
    std::string page = BodyOf(Get("/QZmenu/1-1-1/%23%23" + ids));
    ids = IdsIn(page);
    // Posted without accepting: the form comes back with what was posted.
    page = BodyOf(Post("/QZdataentry/1/1/%23%23" + ids, "QZField-1-1=%22%3E%3Cscript%3E&QZField-1-4=a%3C%2Ftextarea%3E"));
    EXPECT_NE(page.find("Name=\"QZField-1-1\" Value=\"&#34;&#62;&#60;script&#62;\""), std::string::npos) << page;
    EXPECT_NE(page.find(">a&#60;/textarea&#62;</TEXTAREA>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
    // Level 1: a flow of objects separated by line breaks.
    ids = Start();
    for (int16_t context : Contexts()) GetProcessRecord(context)->webRequest.HtmlLevel = 1;
    page = BodyOf(Get("/QZmenu/1-1-1/%23%23" + ids));
    EXPECT_EQ(page.find("<TABLE"), std::string::npos) << page;
    EXPECT_NE(page.find("<BR>\r\n"), std::string::npos) << page;
    EXPECT_NE(page.find("Size=\"20\" Maxlength=\"20\""), std::string::npos) << page;
    EXPECT_NE(page.find("rows=\"3\" cols=\"28\""), std::string::npos) << "level 1 counts 7 pixels a column";
}

TEST_F(FormPageSite, AVersion4BrowserGetsAbsolutePlacesForAnInputForm) {
    const std::string ids = Start();
    const std::string reply = Get("/QZmenu/1-1-1/%23%23" + ids, "User-Agent: Mozilla/4.0 (compatible)\r\n");
    const std::string page = BodyOf(reply);
    EXPECT_NE(page.find("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Final//EN\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<STYLE TYPE=\"text/css\">"), std::string::npos) << page;
    EXPECT_NE(page.find("position: absolute; top: 10px; left: 90px; height: 18px; width: 200px;"), std::string::npos)
        << page;
    EXPECT_NE(page.find("<DIV CLASS=x"), std::string::npos) << page;
    // The input fills the field's block, its text in the field's size as
    // pixels (the form's own unit), so nothing reaches over a neighbour.
    EXPECT_NE(page.find(" INPUT[type=text], DIV.x"), std::string::npos) << page;
    EXPECT_NE(page.find(" TEXTAREA { width: 200px; height: 18px; font-size: 12px; "), std::string::npos) << page;
    EXPECT_EQ(page.find("pt; "), std::string::npos) << page;
}

TEST_F(FormPageSite, AListFormIsTheDisplaySelectionPageWithPageLinks) {
    std::string ids = Start();
    Get("/QZmenu/1-1-3/%23%23" + ids);
    ids = Start();
    const std::string reply = Get("/QZmenu/1-1-2/%23%23" + ids, "User-Agent: Mozilla/4.0 (compatible)\r\n");
    ASSERT_EQ(StatusOf(reply), 200) << reply;
    std::string page = BodyOf(reply);
    EXPECT_NE(page.find("<TITLE>Display Selection: Rows</TITLE>"), std::string::npos) << page;
    EXPECT_NE(page.find("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">"), std::string::npos)
        << "a list form stays HTML 3.2";
    EXPECT_NE(page.find("item 1"), std::string::npos) << page;
    EXPECT_NE(page.find("item 20"), std::string::npos) << page;
    EXPECT_EQ(page.find("item 21"), std::string::npos) << page;
    EXPECT_NE(page.find("1 <A Href=\"/QZDisplaySel/2"), std::string::npos) << page;
    EXPECT_NE(page.find("Name=\"QZVar.zzzdone\""), std::string::npos) << page;
    ids = IdsIn(page);
    Get("/QZDisplaySel/2/%23%23" + ids);
    page = BodyOf(Get("/QZresync/%23%23" + ids));
    EXPECT_NE(page.find(">1</A> 2 <A Href=\"/QZDisplaySel/3"), std::string::npos) << page;
    EXPECT_NE(page.find("item 21"), std::string::npos) << page;
}

TEST_F(FormPageSite, CancellingAServedInputFormFreesTheRecordForTheNextBrowser) {
    std::string ids = Start();
    Get("/QZmenu/1-1-3/%23%23" + ids);
    ids = Start();
    std::string page = BodyOf(Get("/QZmenu/1-1-4/%23%23" + ids));
    ASSERT_NE(page.find("<TITLE>Data Entry: Entry</TITLE>"), std::string::npos) << page;
    ids = IdsIn(page);
    ASSERT_FALSE(ids.empty()) << page;
    Post("/QZdataentry/1/1/%23%23" + ids, "QZVar.bCancel=Cancel");
    // A second browser edits the same record without meeting it in use.
    ids = Start();
    page = BodyOf(Get("/QZmenu/1-1-4/%23%23" + ids));
    EXPECT_NE(page.find("<TITLE>Data Entry: Entry</TITLE>"), std::string::npos) << page;
    EXPECT_EQ(page.find("in use"), std::string::npos) << page;
}

// Two browsers with a form each: the first, asking for its page again
// after the second opened its own, gets its own form.
TEST_F(FormPageSite, EachContextSendsThePageOfItsOwnForm) {
    Get("/QZmenu/1-1-3/%23%23" + Start());
    const std::string first = Start();
    EXPECT_NE(Get("/QZmenu/1-1-1/%23%23" + first).find("<TITLE>Data Entry: Entry</TITLE>"), std::string::npos);
    EXPECT_NE(Get("/QZmenu/1-1-2/%23%23" + Start()).find("<TITLE>Display Selection: Rows</TITLE>"), std::string::npos);
    const std::string again = Get("/QZresync/%23%23" + first.substr(0, first.find('.')) + ".1");
    EXPECT_NE(again.find("<TITLE>Data Entry: Entry</TITLE>"), std::string::npos) << again;
}

// A context that ends while it serves a request keeps nothing of it: the
// body and multipart boundary of a post its failing method was serving
// (once the posted form closed, or run by the post itself), the page a
// method sent as the context's last; request after request.
TEST_F(FormPageSite, AContextEndingWithARequestLeavesNothingBehind) {
    const std::string boundary = "QZtestBoundary";
    const std::string multipart = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"vName\"\r\n\r\n" +
                                  "x\r\n--" + boundary + "--\r\n";
    auto posts = [&] {
        // The form's Cancel, as a browser posts it.
        const std::string page = BodyOf(Get("/QZmenu/1-1-5/%23%23" + Start()));
        ASSERT_NE(page.find("<TITLE>Data Entry: Entry</TITLE>"), std::string::npos) << page;
        Post("/QZdataentry/1/1/%23%23" + IdsIn(page), "QZVar.bCancel=Cancel");
        ASSERT_TRUE(StepUntil([&] { return Contexts().empty(); })) << "the form's method ends its context";
        // A multipart post to the failing method.
        Post("/QZMethod/Crash/%23%23" + Start(), multipart,
             "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n");
        ASSERT_TRUE(StepUntil([&] { return Contexts().empty(); })) << "the method ends its context";
        // A page sent as the context's last.
        EXPECT_EQ(BodyOf(Get("/QZmenu/1-1-6/%23%23" + Start())), "<p>bye</p>");
        ASSERT_TRUE(StepUntil([&] { return Contexts().empty(); })) << "the page ends its context";
    };
    posts();
    const int32_t handles = TbxLiveHandleCount();
    for (int i = 0; i < 3; ++i) posts();
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

}  // namespace

namespace {

// A form whose chart area its form method fills, shown as a dialog.
// A form whose rows take many shapes: twenty labels, each further right,
// leave a different set of covered columns in the rows beside each, more
// shapes than the grid keeps to copy. The table, byte for byte.
class StaggeredFormSite : public FormPageSite {
protected:
    std::string Description() const override {
        std::string form = "form Items Entry input 400 640\n";
        for (int i = 0; i < 20; ++i)
            form += "  label \"L" + std::to_string(i) + "\" " + std::to_string(10 + 15 * i) + " " +
                    std::to_string(10 + 30 * i) + "\n";
        return "structure Site\ntable Items\nfield Name alpha 20\nmethod Startup\nend method\n"
               "method New\n  EnterNewRecord([Items])\nend method\n" +
               form + "  field Name 10 610 200 18\nend form\n";
    }
    void SetUp() override {
        WebSiteTest::SetUp();
        SetMenuBar({{"File", {"New=New"}}});
    }
};

TEST_F(StaggeredFormSite, AGridOfManyRowShapesKeepsItsBytes) {
    const std::string page = BodyOf(Get("/QZmenu/1-1-1/%23%23" + Start()));
    const auto [table, sum] = GridTableOf(page);
    ASSERT_FALSE(table.empty()) << page;
    EXPECT_EQ(sum, 10149846387473332615ull) << table;
}

class ChartPageSite : public WebSiteTest {
protected:
    std::string Description() const override {
        return "structure Site\n"
               "table Items\n"
               "field Name alpha 20\n"
               "method Startup\n"
               "end method\n"
               "method Show\n"
               "  DeclareTextArray(aNames;3)\n"
               "  DeclareRealArray(aValues;3)\n"
               "  For ($i;1;3)\n"
               "    aNames{$i}:=\"n\"+ToText($i)\n"
               "    aValues{$i}:=$i*10\n"
               "  End for\n"
               "  RunTableFormDialog([Items];\"Chart\")\n"
               "end method\n"
               "form Items Chart input 320 200\n"
               "  label \"Values\" 10 8\n"
               "  chart vChart 10 30 300 140\n"
               "  button bOK \"OK\" 240 175 70 20 accept\n"
               "  form-method\n"
               "    If (GetFormEvent=1)\n"
               "      DrawChartFromData(vChart;1;aNames;aValues)\n"
               "    End if\n"
               "  end method\n"
               "end form\n";
    }
    void SetUp() override {
        WebSiteTest::SetUp();
        SetMenuBar({{"File", {"Show=Show"}}});
    }
};

#ifdef QZ_HAVE_GIFLIB
int ReadGifBytes(GifFileType* file, GifByteType* out, int count) {
    auto* rest = static_cast<std::string*>(file->UserData);
    const size_t n = std::min(size_t(count), rest->size());
    std::memcpy(out, rest->data(), n);
    rest->erase(0, n);
    return int(n);
}
#endif

// The chart area's image is the chart its form method drew, written as
// GIF: a picture no larger than the area, most of it covered, with the
// columns' colour in it (decoded, and kept as PNG for a reviewer). The page
// keeps the form's button, the way back.
TEST_F(ChartPageSite, AChartAreaIsServedAsAGifOfTheChart) {
    const std::string bar = BodyOf(Get(HeaderOf(Get("/"), "Location")));
    const size_t at = bar.find("/%23%23");
    ASSERT_NE(at, std::string::npos) << bar;
    const std::string ids = bar.substr(at + 7, bar.find('"', at) - at - 7);
    const std::string page = BodyOf(Get("/QZmenu/1-1-1/%23%23" + ids));
    EXPECT_NE(page.find("Name=\"QZVar.bOK\""), std::string::npos) << page;
    const size_t src = page.find("<IMG Src=\"/QZimg/QZVar.vChart/");
    ASSERT_NE(src, std::string::npos) << page;
    const std::string url = page.substr(src + 10, page.find('"', src + 10) - src - 10);
    const std::string reply = Get(url);
    EXPECT_EQ(HeaderOf(reply, "Content-type"), "image/gif") << reply.substr(0, 300);
    const std::string gif = BodyOf(reply);
    ASSERT_GE(gif.size(), 13u) << reply.substr(0, 300);
    ASSERT_EQ(gif.substr(0, 6), "GIF89a");
    const auto word = [&](size_t i) { return int(uint8_t(gif[i])) | int(uint8_t(gif[i + 1])) << 8; };
    const int width = word(6), height = word(8);
    // The chart's own bounds: inside the area (300 x 140), and most of it.
    EXPECT_LE(width, 300);
    EXPECT_GE(width, 200);
    EXPECT_LE(height, 140);
    EXPECT_GE(height, 90);
#ifdef QZ_HAVE_GIFLIB
    std::string rest = gif;
    int error = 0;
    GifFileType* file = DGifOpen(&rest, &ReadGifBytes, &error);
    ASSERT_NE(file, nullptr) << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(file), GIF_OK);
    ASSERT_EQ(file->ImageCount, 1);
    const ColorMapObject* map = file->SColorMap ? file->SColorMap : file->SavedImages[0].ImageDesc.ColorMap;
    ASSERT_NE(map, nullptr);
    Surface shown;
    ResizeSurface(shown, file->SWidth, file->SHeight);
    std::map<uint32_t, int> colours;
    for (size_t i = 0; i < shown.pixels.size(); ++i) {
        const GifColorType c = map->Colors[file->SavedImages[0].RasterBits[i]];
        shown.pixels[i] = uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
        ++colours[shown.pixels[i]];
    }
    DGifCloseFile(file, &error);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SaveSurfacePng(shown, std::string(QZ_SCREENSHOT_DIR) + "/web-chart-area.png"));
    // Beside the background and black, a colour that fills columns.
    int fill = 0;
    for (auto [colour, count] : colours)
        if (colour != 0xFFFFFFu && colour != 0u) fill = std::max(fill, count);
    EXPECT_GT(fill, width * height / 20) << "the columns";
#endif
}

}  // namespace
