// The pool of idle attachments behind createconnection(): reuse, bound,
// thread safety, and that a broken attachment is never handed out again.
#include "host/mdlgetsql.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

std::string attachmentId(TFDConnection& c) {
  return ExecuteSQL(c, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE")->AsString(0);
}

class DbPool : public DbTest {
protected:
  void SetUp() override {
    DbTest::SetUp();
    clearconnectionpool();
  }
  void TearDown() override {
    setconnectionpooling(true);
    DbTest::TearDown();
  }
};

} // namespace

TEST_F(DbPool, HelpersReuseOneAttachment) {
  const std::string first = getsqlfield("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(idleconnectioncount(), 1u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(getsqlfield("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"), first);
  EXPECT_TRUE(execsql("UPDATE RDB$DATABASE SET RDB$DESCRIPTION = NULL WHERE 1 = 0"));
  EXPECT_EQ(idleconnectioncount(), 1u);
}

TEST_F(DbPool, ClearDetachesIdleAttachments) {
  getsqlfield("SELECT 1 FROM RDB$DATABASE");
  EXPECT_EQ(idleconnectioncount(), 1u);
  clearconnectionpool();
  EXPECT_EQ(idleconnectioncount(), 0u);
  EXPECT_EQ(getsqlfield("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0"), "1");
}

TEST_F(DbPool, IdleAttachmentsAreBounded) {
  std::vector<std::unique_ptr<TFDConnection>> open;
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    open.push_back(createconnection());
    ids.insert(attachmentId(*open.back()));
  }
  EXPECT_EQ(ids.size(), 20u) << "connections in use never share an attachment";
  open.clear();
  EXPECT_EQ(idleconnectioncount(), 16u);
}

TEST_F(DbPool, PoolingCanBeSwitchedOff) {
  getsqlfield("SELECT 1 FROM RDB$DATABASE");
  setconnectionpooling(false);
  EXPECT_EQ(idleconnectioncount(), 0u);
  const std::string a = getsqlfield("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
  const std::string b = getsqlfield("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
  EXPECT_NE(a, b);
  EXPECT_EQ(idleconnectioncount(), 0u);
  setconnectionpooling(true);
}

TEST_F(DbPool, SqlErrorLeavesAttachmentHealthyAndPooled) {
  auto c = createconnection();
  const std::string id = attachmentId(*c);
  EXPECT_THROW(ExecuteSQL(*c, "SELEC 1 FROM RDB$DATABASE"), DatabaseError);
  EXPECT_THROW(ExecuteSQLp(*c, "INSERT INTO NICHTDA VALUES (1)"), DatabaseError);
  EXPECT_EQ(attachmentId(*c), id) << "still usable after SQL errors";
  c.reset();
  EXPECT_EQ(idleconnectioncount(), 1u);
  EXPECT_EQ(getsqlfield("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"), id);
}

TEST_F(DbPool, BrokenAttachmentIsNotReturned) {
  auto victim = createconnection();
  auto killer = createconnection();
  const std::string victimId = attachmentId(*victim);
  const std::string killerId = attachmentId(*killer);
  ASSERT_NE(victimId, killerId);
  ExecuteSQLp(*killer, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + victimId);
  killer->close();
  EXPECT_EQ(idleconnectioncount(), 1u);

  EXPECT_THROW(attachmentId(*victim), DatabaseError);
  victim->close();
  EXPECT_EQ(idleconnectioncount(), 1u) << "the killed attachment was not pooled";
  EXPECT_FALSE(victim->connected());

  // The connection object can open again, on a healthy attachment.
  victim->open();
  EXPECT_EQ(attachmentId(*victim), killerId);
  victim->close();
  EXPECT_TRUE(db->logTexts().empty());
}

TEST_F(DbPool, AttachmentKilledWhileIdleIsReplacedUnnoticed) {
  auto victim = createconnection();
  auto killer = createconnection();
  const std::string victimId = attachmentId(*victim);
  ExecuteSQLp(*killer, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + victimId);
  killer.reset();
  victim.reset(); // returned (nothing failed on it) and now on top of the pool
  EXPECT_EQ(idleconnectioncount(), 2u);
  // Handed out next, the dead attachment fails its ping and is dropped.
  const std::string id = getsqlfield("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
  EXPECT_FALSE(id.empty());
  EXPECT_NE(id, victimId);
  EXPECT_TRUE(db->logTexts().empty());
  EXPECT_EQ(idleconnectioncount(), 1u);
}

TEST_F(DbPool, ClosedPortFailsCleanly) {
  TFDConnection remote;
  remote.Params = TestDatabase::paramsFor("127.0.0.1/1:" + db->path);
  registermainconnection(&remote);
  EXPECT_EQ(getsqlfield("SELECT 1 FROM RDB$DATABASE"), "");
  EXPECT_FALSE(execsql("UPDATE RDB$DATABASE SET RDB$DESCRIPTION = NULL WHERE 1 = 0"));
  registermainconnection(&db->connection);
  EXPECT_EQ(idleconnectioncount(), 0u);
  const auto texts = db->logTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("127.0.0.1"), std::string::npos) << texts[0];
}

TEST_F(DbPool, ParallelLookupsGetTheirOwnAnswers) {
  db->exec("CREATE TABLE Z (N INTEGER, TXT VARCHAR(20))");
  {
    auto c = createconnection();
    for (int i = 0; i < 50; ++i)
      ExecuteSQLp(*c, "INSERT INTO Z VALUES (" + std::to_string(i) + ", 'Wert " + std::to_string(i) + "')");
  }
  constexpr int kThreads = 8;
  constexpr int kCalls = 60;
  std::atomic<int> wrong{0};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        const int n = (t * kCalls + i) % 50;
        if (getsqlfield("SELECT TXT FROM Z WHERE N = " + std::to_string(n)) != "Wert " + std::to_string(n))
          ++wrong;
        if (i % 10 == 0 && !execsql("UPDATE Z SET TXT = TXT WHERE N = " + std::to_string(n))) ++wrong;
        ++done;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(done.load(), kThreads * kCalls);
  EXPECT_GE(idleconnectioncount(), 1u);
  EXPECT_LE(idleconnectioncount(), static_cast<std::size_t>(kThreads));
  EXPECT_TRUE(db->logTexts().empty()) << db->logTexts().front();
}

TEST_F(DbPool, ConcurrentUpdatesOfOneRowAllSucceed) {
  // Each statement is its own transaction; one that loses an update conflict
  // to a concurrent statement runs again instead of failing.
  db->execAll({"CREATE TABLE ZAEHLER (ID INTEGER, CNT INTEGER)", "INSERT INTO ZAEHLER VALUES (1, 0)"});
  constexpr int kThreads = 8;
  constexpr int kUpdates = 20;
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kUpdates; ++i)
        if (!execsql("UPDATE ZAEHLER SET CNT = CNT + 1 WHERE ID = 1")) ++failed;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed.load(), 0);
  const std::string counted = getsqlfield("SELECT CNT FROM ZAEHLER WHERE ID = 1");
  if (counted != std::to_string(kThreads * kUpdates)) {
    // Tells a stale read of the pooled attachment from an update really lost.
    clearconnectionpool();
    ADD_FAILURE() << "counted " << counted << " of " << kThreads * kUpdates << ", on a fresh attachment "
                  << getsqlfield("SELECT CNT FROM ZAEHLER WHERE ID = 1");
  }
  EXPECT_TRUE(db->logTexts().empty()) << db->logTexts().front();
}

TEST_F(DbPool, SharedReadingSeesEveryCommitAndFreesTablesForDdl) {
  db->execAll({"CREATE TABLE W (N INTEGER)", "INSERT INTO W VALUES (1)"});
  auto reader = createconnection();
  auto writer = createconnection();
  EXPECT_EQ(ExecuteSQL(*reader, "SELECT COUNT(*) FROM W")->AsString(0), "1");
  ExecuteSQLp(*writer, "INSERT INTO W VALUES (2)");
  EXPECT_EQ(ExecuteSQL(*reader, "SELECT COUNT(*) FROM W")->AsString(0), "2")
      << "the reading transaction sees what was committed after it began";

  // Two queries open at once on the reading transaction; closing one leaves
  // the other readable.
  auto first = ExecuteSQL(*reader, "SELECT N FROM W ORDER BY N");
  auto second = ExecuteSQL(*reader, "SELECT N FROM W ORDER BY N DESC");
  first->Close();
  EXPECT_EQ(second->AsString(0), "2");
  second.reset();
  first.reset();

  // Back in the pool the attachments still hold the table through their
  // reading transactions; this process's DDL ends them first.
  reader.reset();
  writer.reset();
  db->exec("CREATE TRIGGER W_BI FOR W BEFORE INSERT AS BEGIN NEW.N = NEW.N * 10; END");
  EXPECT_TRUE(execsql("INSERT INTO W VALUES (3)"));
  EXPECT_EQ(getsqlfield("SELECT MAX(N) FROM W"), "30");
  db->exec("DROP TRIGGER W_BI");
  db->exec("DROP TABLE W");
  EXPECT_TRUE(db->logTexts().empty()) << db->logTexts().front();
}
