// Message attachments sent to the real program: where the files land, the
// rows and the mark they leave, the size limit and the names it refuses.
#include "platform/textcodec.h"
#include "session/mdlpasswort.h"
#include "support/cacheddatabase.h"
#include "support/httpclient.h"
#include "support/serviceprocess.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Situation 7 is open to every function and the standing one, so a login
// selects it; situation 8 is closed; 9 is open too. Message 21 belongs to 7,
// 22 to 8.
const std::vector<std::string> kRows = {
    "INSERT INTO BENUTZER (BENUTZERNAME, PASSWORT, ADMINRECHTE) VALUES ('stab', '" +
        getHashString("stab", "Geheim-1") + "', '0')",
    "INSERT INTO LF_LAGEN (ID, NAME, AKTIV, ALLFUNKTIONS, DAUERLAGE) VALUES (7, 'Sturm', 1, 1, 1)",
    "INSERT INTO LF_LAGEN (ID, NAME, AKTIV, ALLFUNKTIONS, DAUERLAGE) VALUES (8, 'Hochwasser', 0, 1, 0)",
    "INSERT INTO LF_LAGEN (ID, NAME, AKTIV, ALLFUNKTIONS, DAUERLAGE) VALUES (9, 'Sturm Nord', 1, 1, 0)",
    "INSERT INTO LF_NACHRICHTEN (ID, LAGE, NUMMER, INHALT) VALUES (21, 7, 1, 'Lagemeldung')",
    "INSERT INTO LF_NACHRICHTEN (ID, LAGE, NUMMER, INHALT) VALUES (22, 8, 1, 'Alt')",
};

void builddatabase(const std::string& file) {
  buildfirststartdatabase(file);
  TFDConnection connection;
  connection.Params = TestDatabase::paramsFor(file);
  connection.open();
  for (const std::string& sql : kRows) ExecuteSQLp(connection, sql);
}

std::string recipe() {
  std::string text = databasescripts();
  for (const std::string& row : kRows) text += row;
  return text;
}

constexpr const char* kType = "multipart/form-data; boundary=----zira4711";

struct Part {
  std::string name;
  std::string value;        // a field's value or a file's data
  std::string fileName = {}; // set: a file part
};

std::string multipartbody(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& part : parts) {
    body += "------zira4711\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
    if (!part.fileName.empty()) body += "; filename=\"" + part.fileName + "\"\r\nContent-Type: application/octet-stream";
    body += "\r\n\r\n" + part.value + "\r\n";
  }
  return body + "------zira4711--\r\n";
}

class AttachmentServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    copycacheddatabase("zira-upload-db", recipe(), builddatabase, database());
    preparedatabase();
    service_.folder().write("actions.dat", "[default]\nsavenachranhang=1\nlageselect=1\n");
    ASSERT_TRUE(service_.start()) << service_.output();
    session_ = login("&showdauerlage=1");
    ASSERT_FALSE(session_.empty());
  }

  // Runs before the program starts, while the database file is free.
  virtual void preparedatabase() {}

  std::string login(const std::string& extra) {
    return sessioncookie(HttpClient(service_.port()).postForm(
        "/service.html", "action=anmelden&benutzer=stab&passwort=Geheim-1&funktion=S2" + extra));
  }

  std::string database() const { return service_.folder().path() + "VAZI.fdb"; }
  fs::path messagefolder(int message) const {
    return fs::path(service_.folder().path()) / "uploads" / "nachrichten" / "7" / std::to_string(message);
  }

  std::string upload(const std::string& body, const std::string& type = kType) {
    HttpCall call;
    call.method = "POST";
    call.target = "/service.html?action=savenachranhang";
    call.body = body;
    call.contentType = type;
    call.cookies = {{"session", session_}};
    return platform::cp1252ToUtf8(HttpClient(service_.port()).request(call).body);
  }

  HttpReply get(const std::string& query, const std::string& session) {
    HttpCall call;
    call.target = "/service.html?" + query;
    call.cookies = {{"session", session}};
    return HttpClient(service_.port()).request(call);
  }

  // Rows of the query, their columns joined by "|"; the program must have
  // stopped, since it holds its database while it runs.
  std::vector<std::string> rows(const std::string& sql) {
    TFDConnection connection;
    connection.Params = TestDatabase::paramsFor(database());
    connection.open();
    std::vector<std::string> result;
    for (auto q = ExecuteSQL(connection, sql); !q->Eof(); q->Next()) {
      std::string row;
      for (int i = 0; i < q->FieldCount(); ++i) row += (i ? "|" : "") + q->AsString(i);
      result.push_back(row);
    }
    return result;
  }

  ServiceProcess service_;
  std::string session_;
};

const std::string kTooManyFiles = "Anhang konnte nicht gespeichert werden: Eine Anfrage darf höchstens 50 Dateien enthalten.";

// The message field and count file parts file1, file2 … of one name and data.
std::vector<Part> files(int count, const std::string& name, const std::string& data) {
  std::vector<Part> parts = {{"keyvalue", "21"}};
  for (int i = 1; i <= count; ++i) parts.push_back({"file" + std::to_string(i), data, name});
  return parts;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::vector<std::string> filesbelow(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(AttachmentServiceTest, TwoFilesAreStoredWithTheirRowsAndMarkTheMessage) {
  const std::string pdf("%PDF-1.4\r\n\0\xff binary\r\n", 21);
  EXPECT_EQ(upload(multipartbody({{"keyvalue", "21"},
                                  {"bemerkung", "Stra#sse<br>Nord"},
                                  {"file1", pdf, "C:\\Users\\x\\Bericht.pdf"},
                                  {"file2", "Karte", "Lagekarte S\xc3\xbc" "d?.png"}})),
            "ok");

  const fs::path folder = messagefolder(21);
  EXPECT_EQ(filesbelow(folder), (std::vector<std::string>{"Bericht.pdf", "Lagekarte Süd.png"}));
  EXPECT_EQ(service_.folder().read("uploads/nachrichten/7/21/Bericht.pdf"), pdf);
  EXPECT_EQ(service_.stop(), 0);
  EXPECT_EQ(rows("SELECT FILENAME, PFAD, LAGE, NACHRICHT FROM LF_NACHRICHTEN_ANLAGEN ORDER BY FILENAME"),
            (std::vector<std::string>{
                "Bericht.pdf|" + (folder / "Bericht.pdf").string() + "|7|21",
                "Lagekarte Süd.png|" + (folder / "Lagekarte Süd.png").string() + "|7|21"}));
  EXPECT_EQ(rows("SELECT ID, ANLAGE FROM LF_NACHRICHTEN ORDER BY ID"), (std::vector<std::string>{"21|1", "22|0"}));
}

// The limit counts the whole body: exactly 25 000 000 bytes pass, one more
// is refused before anything is read.
TEST_F(AttachmentServiceTest, TheSizeLimitIsTheWholeBodyOf25MillionBytes) {
  const std::string frame = multipartbody({{"keyvalue", "21"}, {"file1", "", "gross.bin"}});
  const std::string atlimit = multipartbody({{"keyvalue", "21"}, {"file1", std::string(25000000 - frame.size(), 'x'), "gross.bin"}});
  ASSERT_EQ(atlimit.size(), 25000000u);
  const std::string over = multipartbody({{"keyvalue", "21"}, {"file1", std::string(25000001 - frame.size(), 'x'), "zu-gross.bin"}});

  EXPECT_EQ(upload(over), "Maximale Uploadgröße von 25 MB überschritten!");
  EXPECT_EQ(upload(atlimit), "ok");
  EXPECT_EQ(filesbelow(messagefolder(21)), std::vector<std::string>{"gross.bin"});
  EXPECT_EQ(fs::file_size(messagefolder(21) / "gross.bin"), 25000000 - frame.size());
}

TEST_F(AttachmentServiceTest, RefusedUploadsLeaveNoFileAndNoRow) {
  const std::string refusedname = "Anhang konnte nicht gespeichert werden: Der Dateiname ";
  const struct {
    std::string what;
    std::string body;
    std::string answer; // its beginning
  } cases[] = {
      {"parent folder", multipartbody({{"keyvalue", "21"}, {"file1", "x", "C:\\Users\\.."}}), refusedname + "\"C:\\Users\\..\""},
      {"this folder", multipartbody({{"keyvalue", "21"}, {"file1", "x", "."}}), refusedname},
      {"nothing left", multipartbody({{"keyvalue", "21"}, {"file1", "x", "???"}}), refusedname},
      {"slash then dots", multipartbody({{"keyvalue", "21"}, {"file1", "x", "a/.."}}), refusedname},
      {"no message", multipartbody({{"keyvalue", "21 OR 1=1"}, {"file1", "x", "a.txt"}}),
       "Anhang konnte nicht gespeichert werden: Die Nachricht ist nicht angegeben."},
      {"closed situation's message", multipartbody({{"keyvalue", "22"}, {"file1", "x", "a.txt"}}),
       "Anhang konnte nicht gespeichert werden: Keine Berechtigung für diese Nachricht."},
      {"cut off", multipartbody({{"keyvalue", "21"}, {"file1", std::string(200000, 'y'), "halb.bin"}}).substr(0, 150000),
       "Anhang konnte nicht gespeichert werden: Der Upload endet mitten in einer Datei."},
      // The parts never meet the boundary the content type names.
      {"wrong boundary", replaced(multipartbody({{"keyvalue", "21"}, {"file1", "x", "a.txt"}}), "zira4711", "zira0815"),
       "Anhang konnte nicht gespeichert werden: Der Upload beginnt nicht mit seiner Teilegrenze (boundary)."},
      // A file too many refuses the request before the first file is stored.
      {"51 files", multipartbody(files(51, "viele.txt", "x")), kTooManyFiles},
      {"2000 empty files", multipartbody(files(2000, "leer.txt", "")), kTooManyFiles},
  };
  for (const auto& c : cases) EXPECT_TRUE(upload(c.body).starts_with(c.answer)) << c.what << ": " << upload(c.body);

  EXPECT_EQ(upload("", "application/x-www-form-urlencoded"), "ok"); // no multipart body: nothing to store
  EXPECT_EQ(filesbelow(fs::path(service_.folder().path()) / "uploads"), std::vector<std::string>{});
  EXPECT_EQ(service_.stop(), 0);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM LF_NACHRICHTEN_ANLAGEN"), std::vector<std::string>{"0"});
  EXPECT_EQ(rows("SELECT ANLAGE FROM LF_NACHRICHTEN WHERE ID = 21"), std::vector<std::string>{"0"});
}

// A member of the situation gets the file back under its name; a session in
// another situation and ids that are no row number get a message instead.
TEST_F(AttachmentServiceTest, AnAttachmentGoesBackOnlyToItsSituation) {
  const std::string data("Lage\r\n\0\xff", 8);
  ASSERT_EQ(upload(multipartbody({{"keyvalue", "21"}, {"file1", data, "Lageplan S\xc3\xbc" "d.txt"}})), "ok");

  const HttpReply file = get("showlagesite=anhang&id=1", session_);
  EXPECT_EQ(file.body, data);
  EXPECT_EQ(file.header("Content-Disposition"),
            "attachment; filename=\"Lageplan S_d.txt\"; filename*=UTF-8''Lageplan%20S%C3%BCd.txt");

  const std::string other = login("");
  ASSERT_NE(platform::cp1252ToUtf8(get("action=lageselect&lageid=9", other).body).find("Sturm Nord"), std::string::npos);
  for (const auto& [query, session] : std::vector<std::pair<std::string, std::string>>{
           {"showlagesite=anhang&id=1", other},
           {"showlagesite=anhang&id=1%20OR%201=1", session_},
           {"showlagesite=anhang&id=", session_},
       }) {
    const std::string answer = platform::cp1252ToUtf8(get(query, session).body);
    EXPECT_TRUE(answer.starts_with("<h1>Anhang</h1><p>Dieser Anhang kann nicht gezeigt werden.") ||
                answer.starts_with("<h1>Anhang</h1><p>Der Anhang ist nicht mehr vorhanden."))
        << query << ": " << answer;
  }
}

// Each file keeps its content under a stored name of its own, whether the
// same name comes again in a later upload or in the same one; the download
// by row serves that content under the name as it was typed. A character
// beyond Windows-1252 has one stand-in in the row and on disk.
TEST_F(AttachmentServiceTest, EveryAttachmentKeepsItsContentUnderTheTypedName) {
  ASSERT_EQ(upload(multipartbody({{"keyvalue", "21"}, {"file1", "erster Inhalt", "test.txt"}})), "ok");
  ASSERT_EQ(upload(multipartbody({{"keyvalue", "21"}, {"file1", "zweiter Inhalt", "test.txt"}})), "ok");
  ASSERT_EQ(upload(multipartbody({{"keyvalue", "21"}, {"file1", "dup eins", "dup.txt"}, {"file2", "dup zwei", "dup.txt"}})),
            "ok");
  ASSERT_EQ(upload(multipartbody({{"keyvalue", "21"}, {"file1", "Feuer", "Lage \xe4\xb8\xad \xf0\x9f\x9a\x92.txt"}})),
            "ok");
  ASSERT_EQ(upload(multipartbody({{"keyvalue", "21"}, {"file1", "ohne Endung", "README"}, {"file2", "noch einmal", "README"}})),
            "ok");
  EXPECT_EQ(filesbelow(messagefolder(21)),
            (std::vector<std::string>{"Lage _ _.txt", "README", "README (2)", "dup (2).txt", "dup.txt", "test (2).txt",
                                      "test.txt"}));

  const struct {
    int row;
    std::string content, offered;
  } cases[] = {
      {1, "erster Inhalt", "test.txt"}, {2, "zweiter Inhalt", "test.txt"}, {3, "dup eins", "dup.txt"},
      {4, "dup zwei", "dup.txt"},       {5, "Feuer", "Lage _ _.txt"},      {6, "ohne Endung", "README"},
      {7, "noch einmal", "README"},
  };
  for (const auto& c : cases) {
    const HttpReply file = get("showlagesite=anhang&id=" + std::to_string(c.row), session_);
    EXPECT_EQ(file.body, c.content) << c.row;
    EXPECT_TRUE(file.header("Content-Disposition").starts_with("attachment; filename=\"" + c.offered + "\";"))
        << c.row << ": " << file.header("Content-Disposition");
  }
}

// Exactly the allowed number of files passes; the setting changes it.
TEST_F(AttachmentServiceTest, FiftyFilesPassInOneRequest) {
  EXPECT_EQ(upload(multipartbody(files(50, "fuenfzig.txt", "x"))), "ok");
  EXPECT_EQ(filesbelow(messagefolder(21)).size(), 50u);
}

class FewFilesTest : public AttachmentServiceTest {
protected:
  void preparedatabase() override {
    service_.setIni("[HTTP-Server]\r\nPort=" + std::to_string(freeport()) + "\r\nDateienJeAnfrage=2\r\n");
  }
};

TEST_F(FewFilesTest, TheSettingLimitsTheFilesOfARequest) {
  EXPECT_EQ(upload(multipartbody(files(3, "drei.txt", "x"))),
            "Anhang konnte nicht gespeichert werden: Eine Anfrage darf höchstens 2 Dateien enthalten.");
  EXPECT_EQ(upload(multipartbody(files(2, "zwei.txt", "x"))), "ok");
  EXPECT_EQ(filesbelow(messagefolder(21)), (std::vector<std::string>{"zwei (2).txt", "zwei.txt"}));
}

class RefusedAttachmentRowTest : public AttachmentServiceTest {
protected:
  void preparedatabase() override {
    TFDConnection connection;
    connection.Params = TestDatabase::paramsFor(database());
    connection.open();
    ExecuteSQLp(connection, "CREATE TRIGGER TEST_REFUSE_ANLAGEN FOR LF_NACHRICHTEN_ANLAGEN ACTIVE BEFORE INSERT "
                            "POSITION 99 AS DECLARE N INTEGER; BEGIN N = 1 / 0; END");
    connection.close();
    clearconnectionpool();
  }
};

// A row the database refuses is a failure the sender sees, and the message
// is not marked as having an attachment.
TEST_F(RefusedAttachmentRowTest, ARefusedRowIsReportedAndLeavesTheMessageUnmarked) {
  EXPECT_EQ(upload(multipartbody({{"keyvalue", "21"}, {"file1", "x", "a.txt"}})),
            "Fehler: Der Anhang der Nachricht konnte nicht eingetragen werden.");
  EXPECT_EQ(service_.stop(), 0);
  EXPECT_EQ(rows("SELECT ANLAGE FROM LF_NACHRICHTEN WHERE ID = 21"), std::vector<std::string>{"0"});
}

} // namespace
