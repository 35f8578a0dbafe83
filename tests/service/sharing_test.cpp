// The database is shared while the service runs: an operator's isql-fb and
// gbak open the same file with the engine configuration of the program folder.
#include "servicefixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

std::string readfile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class SharedDatabaseTest : public DispatcherService {
protected:
  void SetUp() override { startAsDispatcher(kDatabaseCharset); }

  // Runs a Firebird tool as the README tells an operator to, in the
  // service's lock folder; its exit code, with everything it printed in output.
  int runtool(const std::string& arguments, std::string& output) {
    const fs::path engine = fs::path(kProgramBinary).parent_path() / "firebird";
    const std::string printed = service_.folder().path() + "tool.out";
    const std::string command = "FIREBIRD='" + engine.string() + "' FIREBIRD_LOCK='" + service_.lockFolder() +
                                "' timeout 120 " + arguments + " > '" + printed + "' 2>&1";
    const int status = std::system(command.c_str());
    output = readfile(printed);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string database() const { return service_.folder().path() + "VAZI.fdb"; }
};

TEST_F(SharedDatabaseTest, AnotherProcessReadsAndWritesWhileTheServiceRuns) {
  const HttpReply created = post({{"action", "createeinsatz"}, {"target", "einsatz"}, {"fieldMELDUNG", "Vom Dienst"}});
  ASSERT_NE(created.body.find("data-einsatznummer="), std::string::npos) << created.body;

  service_.folder().write("share.sql",
                          "SELECT 'gelesen: ' || MELDUNG FROM EINSAETZE WHERE MELDUNG = 'Vom Dienst';\n"
                          "INSERT INTO EINSAETZE (STATUS, MELDUNG) VALUES ('Erfasst', 'Von isql') "
                          "RETURNING 'neu: ' || EINSATZNUMMER;\n"
                          "COMMIT;\n");
  std::string output;
  ASSERT_EQ(runtool("isql-fb -q -user SYSDBA -i '" + service_.folder().path() + "share.sql' '" + database() + "'",
                    output), 0)
      << output;
  EXPECT_NE(output.find("gelesen: Vom Dienst"), std::string::npos) << output;
  std::smatch number;
  ASSERT_TRUE(std::regex_search(output, number, std::regex("neu: (\\d+)"))) << output;

  const HttpReply view = get("/service.html?showsite=einsatz&einsatznummer=" + number[1].str());
  EXPECT_NE(view.body.find("<dt>Meldung</dt><dd>Von isql</dd>"), std::string::npos) << view.body;
  EXPECT_EQ(post({{"action", "saveeinsatzverlauf"}, {"einsatznummer", number[1].str()}, {"typ", "Dokumentation"},
                  {"eintrag", "nach isql"}}).body,
            "ok");
}

TEST_F(SharedDatabaseTest, AnOperatorCanDropATableTheServiceHasJustRead) {
  // Reading a table keeps it "in use" for DROP TABLE while the reading
  // transaction lasts, and the drop waits for it; the service ends its
  // reading transactions within about a second, so the drop goes through
  // then, not only when the service ends (isql runs under a 120 s timeout).
  std::string output;
  service_.folder().write("create.sql", "CREATE TABLE PRUEFTABELLE (N INTEGER);\nCOMMIT;\n"
                                        "INSERT INTO PRUEFTABELLE VALUES (7);\nCOMMIT;\n");
  ASSERT_EQ(runtool("isql-fb -q -bail -user SYSDBA -i '" + service_.folder().path() + "create.sql' '" + database() + "'",
                    output), 0)
      << output;
  service_.folder().write("html/pruef.htm", "Wert {sql}SELECT N FROM PRUEFTABELLE|[%N%]{/sql}");
  ASSERT_NE(get("/pruef.htm").body.find("[7]"), std::string::npos);

  service_.folder().write("drop.sql", "DROP TABLE PRUEFTABELLE;\nCOMMIT;\n");
  EXPECT_EQ(runtool("isql-fb -q -bail -user SYSDBA -i '" + service_.folder().path() + "drop.sql' '" + database() + "'",
                    output), 0)
      << output;
  EXPECT_EQ(get("/service.html?showsite=einsaetze_liste").status, 200);
}

TEST_F(SharedDatabaseTest, GbakBacksUpTheLiveDatabase) {
  const auto create = [this](const std::string& meldung) {
    return post({{"action", "createeinsatz"}, {"target", "einsatz"}, {"fieldMELDUNG", meldung}}).body;
  };
  ASSERT_NE(create("Vor der Sicherung").find("data-einsatznummer="), std::string::npos);
  const std::string backup = service_.folder().path() + "VAZI.fbk";
  const std::string restored = service_.folder().path() + "Wiederhergestellt.fdb";
  std::string output;
  ASSERT_EQ(runtool("gbak -b -user SYSDBA '" + database() + "' '" + backup + "'", output), 0) << output;
  EXPECT_NE(create("Nach der Sicherung").find("data-einsatznummer="), std::string::npos) << "the service goes on";

  ASSERT_EQ(runtool("gbak -c -user SYSDBA '" + backup + "' '" + restored + "'", output), 0) << output;
  service_.folder().write("count.sql", "SELECT 'Anzahl: ' || COUNT(*) FROM EINSAETZE WHERE MELDUNG = 'Vor der Sicherung';\n");
  ASSERT_EQ(runtool("isql-fb -q -user SYSDBA -i '" + service_.folder().path() + "count.sql' '" + restored + "'", output), 0)
      << output;
  EXPECT_NE(output.find("Anzahl: 1"), std::string::npos) << output;
}

} // namespace
