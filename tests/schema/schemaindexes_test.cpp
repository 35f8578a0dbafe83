// The program's own indexes: on a new database, on one made before them, and
// the numbering triggers that read through them.
#include "admin/mdldbupdate.h"
#include "admin/schemaindexes.h"
#include "createddb.h"
#include "host/mdlgetsql.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string addedline(const OwnIndex& index) {
  return "Datenbank: Index " + index.name + " auf " + index.table + " angelegt.";
}

int addedlines(const std::vector<std::string>& log) {
  int count = 0;
  for (const std::string& text : log) count += text.starts_with("Datenbank: Index ");
  return count;
}

std::string newincident(TestDatabase& db) {
  return db.value("INSERT INTO EINSAETZE (STATUS) VALUES ('Erfasst') RETURNING EINSATZNUMMER");
}

std::string logentry(const std::string& incident) {
  return "INSERT INTO EINSATZVERLAUF (ADD_USER, EINSATZNUMMER, TYP, EINTRAG) VALUES ('admin', " + incident +
         ", 'Dokumentation', 'x')";
}

std::vector<std::string> numbers(CreatedDatabase& database, const std::string& incident) {
  return database.column("SELECT VERLAUFID FROM EINSATZVERLAUF WHERE EINSATZNUMMER = " + incident + " ORDER BY ID");
}

std::vector<std::string> oneton(int n) {
  std::vector<std::string> values;
  for (int i = 1; i <= n; ++i) values.push_back(std::to_string(i));
  return values;
}

} // namespace

TEST_F(UpdatedDatabase, ANewDatabaseHasEveryOwnIndexAndItsLogNamesEachOnce) {
  const auto indexes = ownindexes();
  ASSERT_GT(indexes.size(), 20u);
  for (const OwnIndex& index : indexes) {
    EXPECT_TRUE(index.name.starts_with("ZIRA_IX_") && index.name.size() <= 31) << index.name;
    EXPECT_EQ(fresh_->db.value("SELECT TRIM(RDB$RELATION_NAME) || '|' || COALESCE(RDB$INDEX_INACTIVE, 0) FROM RDB$INDICES "
                               "WHERE RDB$INDEX_NAME = " + sqlquote(index.name)),
              index.table + "|0");
    EXPECT_EQ(std::count(logAfterFirstUpdate_->begin(), logAfterFirstUpdate_->end(), addedline(index)), 1) << index.name;
  }
  EXPECT_EQ(addedlines(*logAfterFirstUpdate_), static_cast<int>(indexes.size()));
}

// A database made before the indexes (its log already holding entries) gets
// each of them once, logged; the next start finds nothing to do and logs
// nothing, and a database of a newer program is left as it is.
TEST_F(UpdatedDatabase, AnOlderDatabaseGetsEachIndexOnceAndTheNextStartLeavesItAlone) {
  TestDatabase& db = fresh_->db;
  const auto indexes = ownindexes();
  const std::string incident = newincident(db);
  for (int i = 0; i < 3; ++i) db.exec(logentry(incident));
  const auto dropall = [&] {
    for (const OwnIndex& index : indexes) db.exec("DROP INDEX " + index.name);
  };
  const auto own = [&] { return db.value("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME STARTING WITH 'ZIRA_IX_'"); };

  dropall();
  db.exec("UPDATE OPTIONEN SET WERT = '2.0' WHERE NAME = 'RERORIVEZARA'");
  dodbupdate();
  EXPECT_EQ(own(), "0") << "a newer program's database";

  db.exec("UPDATE OPTIONEN SET WERT = '1.5' WHERE NAME = 'RERORIVEZARA'");
  const auto before = db.logTexts().size();
  dodbupdate();
  const auto afterFirst = db.logTexts();
  const std::vector<std::string> added(afterFirst.begin() + static_cast<long>(before), afterFirst.end());
  for (const OwnIndex& index : indexes) EXPECT_EQ(std::count(added.begin(), added.end(), addedline(index)), 1) << index.name;
  EXPECT_EQ(addedlines(added), static_cast<int>(indexes.size()));
  EXPECT_EQ(own(), std::to_string(indexes.size()));

  dodbupdate();
  EXPECT_EQ(db.logTexts().size(), afterFirst.size()) << "the second start logs nothing";
  EXPECT_EQ(own(), std::to_string(indexes.size()));
  EXPECT_EQ(numbers(*fresh_, incident), oneton(3));
  db.exec(logentry(incident));
  EXPECT_EQ(numbers(*fresh_, incident), oneton(4)) << "the numbering goes on where it stood";
}

// The triggers count an incident's rows through its index: inserting into a
// table that holds other incidents' rows reads none of them.
TEST_F(UpdatedDatabase, TheNumberingTriggersReadOnlyTheirIncidentsRows) {
  TestDatabase& db = fresh_->db;
  const std::string busy = newincident(db);
  const std::string quiet = newincident(db);
  for (int i = 0; i < 40; ++i) {
    db.exec(logentry(busy));
    db.exec("INSERT INTO EINSATZABSCHNITTE (BEZEICHNUNG, EINSATZNUMMER) VALUES ('Abschnitt', " + busy + ")");
  }
  TFDConnection writer;
  writer.Params = db.connection.Params;
  writer.open();
  const std::string attachment = ExecuteSQL(writer, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE")->AsString(0);
  // Sequential and indexed reads of the writer's attachment in a table (the
  // attachment may come from the pool with reads of its own before).
  const auto reads = [&](const std::string& table) {
    const auto row = fresh_->column(
        "SELECT R.MON$RECORD_SEQ_READS || '|' || R.MON$RECORD_IDX_READS FROM MON$TABLE_STATS T "
        "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID "
        "JOIN MON$ATTACHMENTS A ON A.MON$STAT_ID = T.MON$STAT_ID "
        "WHERE A.MON$ATTACHMENT_ID = " + attachment + " AND T.MON$TABLE_NAME = " + sqlquote(table));
    if (row.empty()) return std::pair<long, long>{0, 0};
    const auto bar = row.front().find('|');
    return std::pair<long, long>{std::stol(row.front().substr(0, bar)), std::stol(row.front().substr(bar + 1))};
  };
  for (const char* table : {"EINSATZVERLAUF", "EINSATZABSCHNITTE"}) {
    const auto before = reads(table);
    for (int i = 0; i < 2; ++i)
      ExecuteSQLp(writer, table == std::string("EINSATZVERLAUF")
                              ? logentry(quiet)
                              : "INSERT INTO EINSATZABSCHNITTE (BEZEICHNUNG, EINSATZNUMMER) VALUES ('Abschnitt', " + quiet + ")");
    const auto after = reads(table);
    // The second insert read the one row the first added, through the index.
    EXPECT_EQ(after.first - before.first, 0) << table;
    EXPECT_EQ(after.second - before.second, 1) << table;
  }
  EXPECT_EQ(numbers(*fresh_, quiet), oneton(2));
  EXPECT_EQ(numbers(*fresh_, busy), oneton(40));
}

// Writers on attachments of their own, at the same time: each incident's log
// is numbered from 1 without gap or repeat. A single write (read committed,
// waiting for uncommitted rows it meets) that numbers an incident while
// another transaction holds a new, uncommitted entry of it waits for that
// transaction and counts its entry once it is committed, as the trigger did
// before it had the index (then it waited for an uncommitted entry of any
// incident).
TEST_F(UpdatedDatabase, ConcurrentWritersNumberEachIncidentFromOne) {
  TestDatabase& db = fresh_->db;
  constexpr int kWriters = 4;
  constexpr int kEntries = 25;
  std::vector<std::string> incidents;
  for (int i = 0; i < kWriters; ++i) incidents.push_back(newincident(db));
  std::vector<std::thread> writers;
  for (const std::string& incident : incidents)
    writers.emplace_back([&db, incident] {
      TFDConnection connection;
      connection.Params = db.connection.Params;
      connection.open();
      for (int i = 0; i < kEntries; ++i) ExecuteSQLp(connection, logentry(incident));
    });
  for (std::thread& writer : writers) writer.join();
  for (const std::string& incident : incidents) EXPECT_EQ(numbers(*fresh_, incident), oneton(kEntries)) << incident;

  const std::string shared = incidents.front();
  TFDConnection holder;
  holder.Params = db.connection.Params;
  holder.StartTransaction();
  ExecuteSQLp(holder, logentry(shared));
  std::thread single([&db, shared] {
    TFDConnection connection;
    connection.Params = db.connection.Params;
    connection.open();
    ExecuteSQLp(connection, logentry(shared));
  });
  holder.Commit();
  single.join();
  EXPECT_EQ(numbers(*fresh_, shared), oneton(kEntries + 2));
}
