// File links on a real folder, files.dat numbering and the openfile endpoint.
#include "pagefixture.h"

#include "pages/mdlfilelinks.h"
#include "pages/mdlpageproducer.h"
#include "pages/tagtext.h"
#include "pages/textfile.h"
#include "pages/valueforms.h"
#include "platform/inifile.h"
#include "platform/urlcodec.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

namespace {

// Fixture for file tags on a real folder. The showfile number of a path is that path's zero-based
// line in the program folder's files.dat, so the helpers below rebuild expected buttons by looking
// a path up there.
class FileLinkTest : public PageTest {
protected:
  // docs/ with two visible files, a hidden one and a sub-folder.
  void SetUp() override {
    // The base SetUp records the current log size first, so that newlog() later returns only the
    // lines this test adds.
    PageTest::SetUp();
    const auto& program = PageEnvironment::db().folder;
    program.write("docs/plan.pdf", "%PDF-1.4 Plan");
    program.write("docs/karte.txt", "Karte");
    // The FILE listing in FileFolderAndRunCardTags expects buttons for plan.pdf and karte.txt
    // only, so neither this dot file nor the empty sub-folder below may appear.
    program.write("docs/.versteckt", "x");
    std::filesystem::create_directories(folder() + "docs/unter");
    docs = folder() + "docs/";
  }
  static std::vector<std::string> registered() {
    // If files.dat does not exist yet, this is an empty list rather than a failure.
    return splitlines(readtextfile(folder() + "files.dat").value_or(""));
  }
  // Returns "none" for an unregistered path. An expected button then carries showfile=none and
  // cannot match a real page.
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

// Trace of the expected text: a lower-case file tag gives one row. FILE on the folder gives a row
// per file, each followed by "\r". The run-card tag gives a bare anchor labelled Laufkarte.
// file"LIESMICH" gives nothing.
TEST_F(FileLinkTest, FileFolderAndRunCardTags) {
  const std::string page = makefilelinks("{file\"" + docs + "plan.pdf\"}|{FILE\"" + docs + "\"}|{laufkarte\"" +
                                         docs + "karte.txt\"}|{file\"LIESMICH\"}", DocumentFolders());
  EXPECT_EQ(page, filebutton("plan.pdf", docs + "plan.pdf") + "|" + filebutton("karte.txt", docs + "karte.txt") +
                      "\r" + filebutton("plan.pdf", docs + "plan.pdf") + "\r|<a href=\"openfile/karte.txt?showfile=" +
                      number(docs + "karte.txt") + "\" class=\"button inverse\" target=\"blank\">Laufkarte</a>|");

  // Windows-style paths name the file after the last backslash.
  const std::string windowsPath = "C:\\Einsatz\\Plaene\\Lageplan.pdf";
  // Lageplan.pdf is never written to disk, yet the button carries the number of the whole
  // backslashed path in files.dat.
  const std::string windowsLink = makefilelinks("{file\"" + windowsPath + "\"}", DocumentFolders());
  EXPECT_EQ(windowsLink, filebutton("Lageplan.pdf", windowsPath));
}

// Both empty tags become the "Keine Dateien vorhanden." row. The two tags written after them stay
// in the page as literal text.
TEST_F(FileLinkTest, EmptyFileTagEndsThePass) {
  const std::string page =
      makefilelinks("{file\"" + docs + "plan.pdf\"}A{file\"\"}B{file\"\"}{file\"/x/y.pdf\"}{laufkarte\"/x/y.pdf\"}",
                    DocumentFolders());
  EXPECT_EQ(page, filebutton("plan.pdf", docs + "plan.pdf") +
                      "A<tr><td>Keine Dateien vorhanden.</td></tr>B<tr><td>Keine Dateien vorhanden.</td></tr>"
                      "{file\"/x/y.pdf\"}{laufkarte\"/x/y.pdf\"}");
}

// The longer path is registered first, so a lookup that only checked whether the shorter path is
// contained in a line would wrongly find "plan.pdf" inside it.
TEST_F(FileLinkTest, EveryPathKeepsItsNumber) {
  // A path that is part of a longer registered one still gets a line of its own.
  const std::string longer = docs + "plan.pdf.bak";
  const std::string path = docs + "plan.pdf";
  const std::string first = getfileid(longer);
  const std::string page = writetemplate("plaene.htm", "{file\"" + path + "\"}");
  const std::string once = makenewpage(page, "", nullptr, nullptr);
  // Rendering twice must reuse the existing line rather than append a new one, so both pages carry
  // the same number.
  EXPECT_EQ(makenewpage(page, "", nullptr, nullptr), once);
  EXPECT_EQ(getfileid(longer), first);
  const auto lines = registered();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), path), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), longer), 1);
  EXPECT_NE(number(path), number(longer));
}

// Four threads register 25 distinct paths each. Every returned number must equal that path's line
// in files.dat, and all numbers must differ, so concurrent appends neither lose nor share a line.
TEST_F(FileLinkTest, ConcurrentPagesBothKeepTheirLines) {
  std::vector<std::thread> pages;
  std::vector<std::vector<std::string>> numbers(4);
  for (int t = 0; t < 4; ++t)
    pages.emplace_back([&, t] {
      // t is captured by value and numbers is sized before the threads start, so each thread
      // pushes only into its own inner vector.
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
  // 4 threads times 25 paths gives 100 distinct numbers.
  EXPECT_EQ(distinct.size(), 100u);
}

TEST_F(FileLinkTest, ShowfileServesRegisteredFilesOnly) {
  platform::ResponseInfo response;
  showfile(request({{"showfile", getfileid(docs + "plan.pdf")}}), response, nullptr);
  EXPECT_EQ(response.contentType, "application/pdf");
  EXPECT_EQ(response.contentStream.kind, platform::ContentStream::Kind::File);
  EXPECT_EQ(response.contentStream.filePath, docs + "plan.pdf");

  // weg.pdf is registered but not on disk, so this number is valid in files.dat yet names no file.
  const std::string missing = getfileid(docs + "weg.pdf");
  // registered().size() is one past the last line. Together with -1, a non-number and the missing
  // file, each must give no content and exactly one "Fehler showfile (" line.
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

// File tags whose path a database value fills in: object rows that name
// their run card or plan folder.
class ValuePathTest : public FileLinkTest {
protected:
  // The names include "&", "'" and braces, and dokumente-x shares the prefix of dokumente, to
  // check that folder matching is by whole folder rather than by string start.
  void SetUp() override {
    FileLinkTest::SetUp();
    const auto& program = PageEnvironment::db().folder;
    program.write("dokumente/karten/wache.pdf", "%PDF-1.4 Wache");
    program.write("dokumente/karten/Brand & Rauch's {1}.pdf", "%PDF-1.4 Brand");
    program.write("dokumente/plaene/a.pdf", "%PDF-1.4 A");
    program.write("dokumente/plaene/b.txt", "B");
    program.write("dokumente/plaene/.versteckt", "x");
    program.write("dokumente-x/fremd.pdf", "%PDF-1.4 fremd");
    dok = folder() + "dokumente/";
    // Links inside the folder that point out of it.
    std::error_code exists;
    // The error_code form does not throw, so setup goes on if the link cannot be made or already
    // exists.
    std::filesystem::create_symlink("/etc/passwd", dok + "passwd.pdf", exists);
    std::filesystem::create_symlink("/etc/passwd", dok + "plaene/aussen.pdf", exists);
  }
  // Restores the default document folders and deletes the objects so that later objectpage inserts
  // start from a clean table.
  void TearDown() override {
    PageEnvironment::host().documentFolders = DocumentFolders();
    std::filesystem::remove(ini());
    PageEnvironment::db().exec("DELETE FROM OBJEKTE");
  }

  static std::string ini() { return folder() + "zirarivada.ini"; }
  // The folders as the host reads them at start; nullptr: no [Dateilinks] section.
  static void configure(const char* setting) {
    // nullptr writes an empty ini, while "" writes an Ordner= entry with no value. The cases table
    // expects both to fall back to the program folder's dokumente/.
    PageEnvironment::db().folder.write("zirarivada.ini",
                                       setting ? std::string("[Dateilinks]\r\nOrdner=") + setting + "\r\n" : "");
    PageEnvironment::host().documentFolders = DocumentFolders::fromini(platform::IniFile(ini()), folder());
  }
  // A page listing object number `number` with the tag around its INFO_PFAD.
  std::string objectpage(int number, const std::string& stored, const std::string& tag) {
    // Quotes are doubled so the stored INFO_PFAD equals the test string character for character.
    PageEnvironment::db().exec("INSERT INTO OBJEKTE (NUMMER, OBJEKT, INFO_PFAD) VALUES ('" + std::to_string(number) +
                               "', 'Wache', '" + replaceall(stored, "'", "''") + "')");
    // The brackets around the tag make the tag's output visible, for example "\r[]\r\n" when it
    // yields nothing.
    const std::string path = writetemplate(
        "objekt.htm", "{sql}SELECT INFO_PFAD FROM OBJEKTE WHERE NUMMER = '{$nr}'|[{" + tag + "\"%INFO_PFAD%\"}]{/sql}");
    const auto req = request({{"nr", std::to_string(number)}});
    return makenewpage(path, "", nullptr, &req);
  }
  // Resolves "..", "." and symlinks and needs the path to exist. Accepted links are registered
  // under this canonical form.
  static std::string canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }
  static std::string refusal(const std::string& path) {
    return "Dateilink außerhalb der Dokumentordner abgewiesen: " + path;
  }
  std::string dok;
};

// Turns "/" into "\" to check that Windows separators in a stored value still resolve inside the
// folders.
std::string backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

TEST_F(ValuePathTest, RunCardsOfObjectRowsLinkOnlyInsideTheDocumentFolders) {
  enum class Shows { Button, Text, Nothing };
  struct Case {
    const char* setting;
    std::string stored;
    Shows shows;
    std::string file = {}; // what the button opens
  };
  const std::string wache = dok + "karten/wache.pdf";
  const std::string fremd = folder() + "dokumente-x/fremd.pdf";
  // The relative entry is resolved against the program folder and allows only karten/ under
  // dokumente. This is why plaene/a.pdf is refused in the last case.
  const std::string several = "dokumente\\karten ; " + folder() + "dokumente-x";
  const Case cases[] = {
      // no entry, or an empty one: the program folder's dokumente/
      {nullptr, wache, Shows::Button, wache},
      {"", backslashed(wache), Shows::Button, wache},
      {nullptr, dok + "karten/../karten/./wache.pdf", Shows::Button, wache},
      // a name with characters the page escapes is read back as it is stored
      {nullptr, dok + "karten/Brand & Rauch's {1}.pdf", Shows::Button, dok + "karten/Brand & Rauch's {1}.pdf"},
      {nullptr, "", Shows::Nothing}, // an object without a run card
      {nullptr, "/etc/passwd", Shows::Text},
      {nullptr, dok + "../zirarivada.ini", Shows::Text},
      {nullptr, dok + "karten\\..\\..\\dokumente-x\\fremd.pdf", Shows::Text},
      {nullptr, fremd, Shows::Text}, // a folder whose name only begins like the document folder's
      {nullptr, dok + "passwd.pdf", Shows::Text},
      {nullptr, dok + "neu/../../zirarivada.ini", Shows::Text}, // through a folder that is not there
      {nullptr, "/etc/passwd\"}{file\"/etc/shadow", Shows::Text},
      // several folders, relative and absolute
      {several.c_str(), fremd, Shows::Button, fremd},
      {several.c_str(), wache, Shows::Button, wache},
      {several.c_str(), dok + "plaene/a.pdf", Shows::Text},
  };
  int object = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Each case rewrites the ini and reloads the host's folders before its page is built.
    configure(c.setting);
    const auto before = newlog().size();
    const auto lines = registered().size();
    const std::string page = objectpage(object++, c.stored, "laufkarte");
    const auto log = newlog();
    switch (c.shows) {
    case Shows::Button:
      // Only the file name is percent-encoded into the href, while showfile comes from the
      // canonical path. For example, "Brand & Rauch's {1}.pdf" is found again under its stored
      // name.
      EXPECT_EQ(page, "\r[<a href=\"openfile/" + platform::percentEncode(std::filesystem::path(c.file).filename().string()) +
                          "?showfile=" + number(canonical(c.file)) +
                          "\" class=\"button inverse\" target=\"blank\">Laufkarte</a>]\r\n");
      EXPECT_EQ(log.size(), before);
      break;
    case Shows::Text:
      // A refused tag stays as text with its brace escaped to &#123; and the value HTML-escaped.
      // It adds no files.dat line and logs the value as stored.
      EXPECT_EQ(page, "\r[&#123;laufkarte\"" + fieldhtml(c.stored) + "\"}]\r\n");
      EXPECT_EQ(registered().size(), lines);
      ASSERT_EQ(log.size(), before + 1);
      EXPECT_EQ(log.back(), refusal(c.stored));
      break;
    case Shows::Nothing:
      EXPECT_EQ(page, "\r[]\r\n");
      EXPECT_EQ(log.size(), before);
      break;
    }
  }
}

TEST_F(ValuePathTest, FolderFromAValueListsItsFilesInsideTheFolders) {
  configure(nullptr);
  // Listed files are registered under the canonical folder plus "/", which is also the prefix of
  // the logged refusal for aussen.pdf.
  const std::string plaene = canonical(dok + "plaene") + "/";
  const std::string listed = objectpage(100, backslashed(dok + "plaene/"), "file");
  EXPECT_EQ(listed,
            "\r[" + filebutton("a.pdf", plaene + "a.pdf") + "\r" + filebutton("b.txt", plaene + "b.txt") + "\r]\r\n");
  // the link in it that points out is left out
  EXPECT_EQ(newlog(), std::vector<std::string>{refusal(plaene + "aussen.pdf")});

  // A folder outside the document folders lists nothing and leaves its tag as escaped text. The
  // loop below checks that no /etc/ path reached files.dat.
  EXPECT_EQ(objectpage(101, "/etc/", "file"), "\r[&#123;file\"/etc/\"}]\r\n");
  EXPECT_EQ(newlog().back(), refusal("/etc/"));
  for (const auto& line : registered()) EXPECT_FALSE(line.starts_with("/etc/")) << line;
}

} // namespace
