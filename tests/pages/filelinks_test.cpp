// File links on a real folder, files.dat numbering and the openfile endpoint.
#include "pagefixture.h"

#include "pages/mdlfilelinks.h"
#include "pages/mdlpageproducer.h"
#include "pages/textfile.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

namespace {

class FileLinkTest : public PageTest {
protected:
  // docs/ with two visible files, a hidden one and a sub-folder.
  void SetUp() override {
    PageTest::SetUp();
    const auto& program = PageEnvironment::db().folder;
    program.write("docs/plan.pdf", "%PDF-1.4 Plan");
    program.write("docs/karte.txt", "Karte");
    program.write("docs/.versteckt", "x");
    std::filesystem::create_directories(folder() + "docs/unter");
    docs = folder() + "docs/";
  }
  static std::vector<std::string> registered() {
    return splitlines(readtextfile(folder() + "files.dat").value_or(""));
  }
  static std::string number(const std::string& path) {
    const auto lines = registered();
    const auto at = std::find(lines.begin(), lines.end(), path);
    return at == lines.end() ? "none" : std::to_string(at - lines.begin());
  }
  static std::string filebutton(const std::string& name, const std::string& path) {
    return "<tr><td><a href=\"openfile/" + name + "?showfile=" + number(path) +
           "\" class=\"button inverse\" target=\"blank\">" + name + "</a></td></tr>";
  }
  std::string docs;
};

TEST_F(FileLinkTest, FileFolderAndRunCardTags) {
  const std::string page = makefilelinks("{file\"" + docs + "plan.pdf\"}|{FILE\"" + docs + "\"}|{laufkarte\"" +
                                         docs + "karte.txt\"}|{file\"LIESMICH\"}");
  EXPECT_EQ(page, filebutton("plan.pdf", docs + "plan.pdf") + "|" + filebutton("karte.txt", docs + "karte.txt") +
                      "\r" + filebutton("plan.pdf", docs + "plan.pdf") + "\r|<a href=\"openfile/karte.txt?showfile=" +
                      number(docs + "karte.txt") + "\" class=\"button inverse\" target=\"blank\">Laufkarte</a>|");

  // Windows-style paths name the file after the last backslash.
  const std::string windowsPath = "C:\\Einsatz\\Plaene\\Lageplan.pdf";
  const std::string windowsLink = makefilelinks("{file\"" + windowsPath + "\"}");
  EXPECT_EQ(windowsLink, filebutton("Lageplan.pdf", windowsPath));
}

TEST_F(FileLinkTest, EmptyFileTagEndsThePass) {
  const std::string page =
      makefilelinks("{file\"" + docs + "plan.pdf\"}A{file\"\"}B{file\"\"}{file\"/x/y.pdf\"}{laufkarte\"/x/y.pdf\"}");
  EXPECT_EQ(page, filebutton("plan.pdf", docs + "plan.pdf") +
                      "A<tr><td>Keine Dateien vorhanden.</td></tr>B<tr><td>Keine Dateien vorhanden.</td></tr>"
                      "{file\"/x/y.pdf\"}{laufkarte\"/x/y.pdf\"}");
}

TEST_F(FileLinkTest, EveryPathKeepsItsNumber) {
  // A path that is part of a longer registered one still gets a line of its own.
  const std::string longer = docs + "plan.pdf.bak";
  const std::string path = docs + "plan.pdf";
  const std::string first = getfileid(longer);
  const std::string page = writetemplate("plaene.htm", "{file\"" + path + "\"}");
  const std::string once = makenewpage(page, "", nullptr, nullptr);
  EXPECT_EQ(makenewpage(page, "", nullptr, nullptr), once);
  EXPECT_EQ(getfileid(longer), first);
  const auto lines = registered();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), path), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), longer), 1);
  EXPECT_NE(number(path), number(longer));
}

TEST_F(FileLinkTest, ConcurrentPagesBothKeepTheirLines) {
  std::vector<std::thread> pages;
  std::vector<std::vector<std::string>> numbers(4);
  for (int t = 0; t < 4; ++t)
    pages.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) numbers[t].push_back(getfileid("/daten/" + std::to_string(t) + "/" + std::to_string(i) + ".pdf"));
    });
  for (auto& page : pages) page.join();
  const auto lines = registered();
  std::set<std::string> distinct;
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i) {
      const std::string path = "/daten/" + std::to_string(t) + "/" + std::to_string(i) + ".pdf";
      EXPECT_EQ(numbers[t][i], number(path)) << path;
      distinct.insert(numbers[t][i]);
    }
  EXPECT_EQ(distinct.size(), 100u);
}

TEST_F(FileLinkTest, ShowfileServesRegisteredFilesOnly) {
  platform::ResponseInfo response;
  showfile(request({{"showfile", getfileid(docs + "plan.pdf")}}), response, nullptr);
  EXPECT_EQ(response.contentType, "application/pdf");
  EXPECT_EQ(response.contentStream.kind, platform::ContentStream::Kind::File);
  EXPECT_EQ(response.contentStream.filePath, docs + "plan.pdf");

  const std::string missing = getfileid(docs + "weg.pdf");
  for (const std::string& bad : {std::to_string(registered().size()), std::string("-1"), std::string("abc"), missing}) {
    platform::ResponseInfo refused;
    const auto before = newlog().size();
    showfile(request({{"showfile", bad}}), refused, nullptr);
    EXPECT_TRUE(refused.contentStream.empty()) << bad;
    EXPECT_EQ(refused.contentText, "") << bad;
    const auto log = newlog();
    ASSERT_EQ(log.size(), before + 1) << bad;
    EXPECT_TRUE(log.back().starts_with("Fehler showfile (")) << log.back();
  }
}

} // namespace
