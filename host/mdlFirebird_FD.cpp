#include "host/mdlFirebird_FD.h"

#include "platform/firebird.h"
#include "platform/textcodec.h"

#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

namespace fb = platform::fb;
using Clock = std::chrono::steady_clock;

namespace {

// Idle attachments kept per parameter list; more are detached on return.
constexpr std::size_t kMaxIdlePerKey = 16;
// An idle attachment is pinged before it is handed out, so one that died
// while idle (server restart, killed attachment, database shut down) is
// replaced instead of failing the caller's statement. Embedded, a ping costs
// well under a microsecond and is always done; over the network it is a round
// trip, done only for an attachment idle for longer than this.
constexpr auto kRemotePingAfterIdle = std::chrono::seconds(2);
// How long a reading transaction serves. Every table a transaction has read
// stays "in use" for DDL (DROP TABLE, a trigger's change) until it ends; so a
// SELECT finding an older one ends it and starts another, and the pool ends
// those of idle attachments, keeping a table at most about this long past its
// last read from another program's DDL.
constexpr auto kReaderLife = std::chrono::milliseconds(1000);
// Lock timeout of every statement's transaction, in seconds.
constexpr int kLockTimeoutSeconds = 10;
// A statement executed without a cursor is its transaction's only work; when
// it loses an update conflict to a concurrent transaction it is run again in
// a new transaction, at most this many times in all.
constexpr int kConflictAttempts = 16;

struct Attachment {
  Firebird::IAttachment* handle = nullptr;
  // The attachment's reading transaction: read-only and read committed, it
  // sees what others have committed at each statement, and Firebird starts
  // it pre-committed, so it holds back no garbage collection however long it
  // stays open. Every SELECT of the attachment runs in it; starting and
  // committing a transaction per statement would cost two page writes each
  // (the header and the transaction inventory) when the database is shared.
  Firebird::ITransaction* reader = nullptr;
  Clock::time_point readerSince;
  bool remote = false;
  bool latin1Columns = false; // statements fold what ISO-8859-1 cannot hold
  std::string key;
  Clock::time_point idleSince;
};

void endReader(Firebird::ITransaction*& reader) {
  fb::finish(reader, [](auto* t, auto* st) { t->commit(st); });
}

void detachQuietly(Attachment& a) {
  endReader(a.reader);
  fb::finish(a.handle, [](auto* h, auto* st) { h->detach(st); });
}

class Pool {
public:
  std::optional<Attachment> take(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = idle_.find(key);
    if (it == idle_.end() || it->second.empty()) return std::nullopt;
    Attachment a = std::move(it->second.back()); // most recently used first
    it->second.pop_back();
    return a;
  }

  void give(Attachment a) {
    {
      std::lock_guard lock(mutex_);
      if (enabled_) {
        auto& list = idle_[a.key];
        if (list.size() < kMaxIdlePerKey) {
          a.idleSince = Clock::now();
          if (a.reader && !reaper_.joinable()) reaper_ = std::thread([this] { endIdleReaders(); });
          list.push_back(std::move(a));
          return;
        }
      }
    }
    detachQuietly(a);
  }

  void clear() {
    std::unordered_map<std::string, std::vector<Attachment>> drop;
    std::thread reaper;
    {
      std::lock_guard lock(mutex_);
      drop.swap(idle_);
      reaper.swap(reaper_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (reaper.joinable()) reaper.join();
    {
      std::lock_guard lock(mutex_);
      stopping_ = false;
    }
    for (auto& [key, list] : drop)
      for (auto& a : list) detachQuietly(a);
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [key, list] : idle_) n += list.size();
    return n;
  }

  // Before DDL of this process: no idle attachment keeps a table in use.
  void endIdleReadersNow() {
    std::vector<Firebird::ITransaction*> ended;
    {
      std::lock_guard lock(mutex_);
      ended = takeReaders(Clock::time_point::max());
    }
    for (auto* reader : ended) endReader(reader);
  }

  void setEnabled(bool enabled) {
    {
      std::lock_guard lock(mutex_);
      enabled_ = enabled;
    }
    if (!enabled) clear();
  }

private:
  // The reaper's loop: ends the reading transactions of idle attachments once
  // they are kReaderLife old, until clear() stops it.
  void endIdleReaders() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      wake_.wait_for(lock, kReaderLife / 2);
      auto ended = takeReaders(Clock::now() - kReaderLife);
      if (ended.empty()) continue;
      lock.unlock(); // an attachment serves two threads safely; its new user starts a new reader
      for (auto* reader : ended) endReader(reader);
      lock.lock();
    }
  }

  std::vector<Firebird::ITransaction*> takeReaders(Clock::time_point startedBefore) {
    std::vector<Firebird::ITransaction*> taken;
    for (auto& [key, list] : idle_)
      for (auto& a : list)
        if (a.reader && a.readerSince < startedBefore) taken.push_back(std::exchange(a.reader, nullptr));
    return taken;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::unordered_map<std::string, std::vector<Attachment>> idle_;
  std::thread reaper_;
  bool stopping_ = false;
  bool enabled_ = true;
};

Pool& pool() {
  // Never destroyed: attachments are detached by clearconnectionpool(),
  // which also runs at exit (registered on the first attachment).
  static Pool* const p = new Pool;
  return *p;
}

void registerExitHandler() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit([] { clearconnectionpool(); }); });
}

std::atomic<TFDConnection*> g_main{nullptr};

std::string paramValue(const std::vector<std::string>& params, const std::string& name) {
  const std::string wanted = platform::asciiLower(name) + "=";
  for (const auto& line : params)
    if (platform::asciiLower(line.substr(0, wanted.size())) == wanted)
      return line.substr(wanted.size());
  return {};
}

std::string joinParams(const std::vector<std::string>& params) {
  std::string key;
  for (const auto& line : params) {
    key += line;
    key += '\n';
  }
  return key;
}

// The DPB shared by attach and create.
void fillDpb(fb::ParamBlock& dpb, const std::vector<std::string>& params, bool remote) {
  const std::string user = paramValue(params, "User_Name");
  const std::string password = paramValue(params, "Password");
  std::string charset = platform::asciiUpper(paramValue(params, "CharacterSet"));
  if (charset.empty()) charset = kDatabaseCharset;
  if (!user.empty()) dpb.addString(isc_dpb_user_name, user);
  if (!password.empty()) dpb.addString(isc_dpb_password, password);
  dpb.addString(isc_dpb_lc_ctype, charset);
  // A local path is opened by the embedded engine; only when that fails (a
  // Firebird server on this machine holds the file) through that server over
  // the loopback interface. Never by the network client: it would take a
  // name with a colon for "host:path". A host:path string keeps Firebird's
  // provider list: the network client takes it (the embedded engine refuses
  // such names), and the list must not travel to the server, whose own
  // engine opens the file.
  if (!remote) dpb.addString(isc_dpb_config, "Providers=Engine12,Loopback");
}

fb::DatabaseLocation locate(const std::vector<std::string>& params) {
  const std::string database = paramValue(params, "Database");
  if (database.empty()) throw DatabaseError("Keine Datenbank angegeben (Parameter Database).");
  fb::DatabaseLocation loc = fb::analyzeDatabase(database);
  if (!loc.remote && loc.name.find(':') != std::string::npos)
    throw DatabaseError("Die Datenbank \"" + database +
                        "\" ist hier kein erreichbarer Pfad (lokale Pfade dürfen keinen "
                        "Doppelpunkt enthalten).");
  return loc;
}

// Attaches to the database of a parameter list; with `creation` (which adds
// the creation's parameters) creates it instead.
Attachment reach(const std::vector<std::string>& params,
                 const std::function<void(fb::ParamBlock&)>& creation = {}) {
  const fb::DatabaseLocation loc = locate(params);
  fb::ParamBlock dpb(fb::ParamBlock::DPB);
  fillDpb(dpb, params, loc.remote);
  if (creation) creation(dpb);
  fb::Status status;
  Firebird::IProvider* provider = fb::dispatcher();
  Firebird::IAttachment* handle =
      creation ? provider->createDatabase(status.get(), loc.name.c_str(), dpb.length(), dpb.buffer())
               : provider->attachDatabase(status.get(), loc.name.c_str(), dpb.length(), dpb.buffer());
  if (status.failed() || !handle) {
    if (handle) handle->release();
    throw DatabaseError(status.message());
  }
  registerExitHandler();
  Attachment a;
  a.handle = handle;
  a.remote = loc.remote;
  a.key = joinParams(params);
  return a;
}

bool alive(Attachment& a) {
  if (a.remote && Clock::now() - a.idleSince < kRemotePingAfterIdle) return true;
  fb::Status status;
  a.handle->ping(status.get());
  return !status.failed();
}

// A transaction that cannot even be rolled back leaves the attachment in doubt.
void rollbackQuietly(Firebird::ITransaction*& tra, bool& broken) {
  if (!fb::finish(tra, [](auto* t, auto* st) { t->rollback(st); })) broken = true;
}

// Ends a transaction; on a failed commit the transaction is rolled back.
// Returns the commit's failure message (empty on success) and sets `broken`
// when the attachment can no longer be trusted.
std::string commitOrRollback(Firebird::ITransaction*& tra, bool& broken) {
  if (!tra) return {};
  fb::Status status;
  tra->commit(status.get()); // releases the interface on success
  if (!status.failed()) {
    tra = nullptr;
    return {};
  }
  std::string message = status.message();
  if (status.connectionLost()) broken = true;
  rollbackQuietly(tra, broken);
  return message;
}

// Whether the statement text starts with SELECT or WITH (after blanks and
// opening parentheses).
bool looksLikeSelect(const std::string& sql) {
  std::size_t i = 0;
  while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(')) ++i;
  auto word = [&](const char* w) {
    std::size_t n = std::strlen(w);
    if (sql.size() - i < n) return false;
    for (std::size_t k = 0; k < n; ++k)
      if (std::toupper(static_cast<unsigned char>(sql[i + k])) != w[k]) return false;
    return sql.size() - i == n || !std::isalnum(static_cast<unsigned char>(sql[i + n]));
  };
  return word("SELECT") || word("WITH");
}

// Whether the database keeps text in ISO-8859-1: its default character set
// (the columns of tables made later) or a column of a user table.
constexpr const char* kLatin1ColumnsQuery =
    "SELECT CASE WHEN D.RDB$CHARACTER_SET_NAME = 'ISO8859_1' OR EXISTS (SELECT 1 "
    "FROM RDB$RELATION_FIELDS RF "
    "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
    "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
    "JOIN RDB$CHARACTER_SETS C ON C.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
    "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND C.RDB$CHARACTER_SET_NAME = 'ISO8859_1') "
    "THEN 1 ELSE 0 END FROM RDB$DATABASE D";

// A statement for ISO-8859-1 columns. "‚", "‘" and "’" fold to an
// apostrophe; they stand only inside quoted literals (values reach SQL only
// there), where one apostrophe would end the literal: doubled, it is one
// character of the value.
std::string latin1StatementText(std::string_view sql) {
  static constexpr std::string_view kApostropheLike[] = {"\u201A", "\u2018", "\u2019"};
  std::string doubled;
  doubled.reserve(sql.size());
  for (std::size_t pos = 0; pos < sql.size();) {
    const auto quote = std::find_if(std::begin(kApostropheLike), std::end(kApostropheLike),
                                    [&](std::string_view q) { return sql.substr(pos).starts_with(q); });
    if (quote == std::end(kApostropheLike)) {
      doubled += sql[pos++];
      continue;
    }
    doubled.append(*quote).append(*quote);
    pos += quote->size();
  }
  return platform::utf8ToLatin1Folded(doubled);
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

} // namespace

// ======================================================================
// TFDConnection

struct TFDQuery::Impl {
  TFDConnection* connection = nullptr; // null once the connection is gone

  std::string openedSql;
  Firebird::ITransaction* tra = nullptr;
  Firebird::IStatement* stmt = nullptr;
  Firebird::IResultSet* cursor = nullptr;
  Firebird::IMessageMetadata* meta = nullptr;
  std::vector<fb::Column> columns;
  std::vector<unsigned char> row, next;
  std::vector<std::optional<std::string>> blobs; // blob texts of the current row
  bool active = false;
  bool eof = true;
  bool hasRow = false;
  int recordCount = 0;
  long rowsAffected = 0;

  void freeStatement();                         // cursor, statement, metadata; not the transaction
  [[noreturn]] void fail(fb::Status& status);   // cleans up, throws DatabaseError
  void check(fb::Status& status) { if (status.failed()) fail(status); }
  void closeQuietly() noexcept;
  void start(const std::string& sql);           // transaction + prepare + metadata
  void beginTransaction(bool reading);           // shares the attachment's reading transaction if allowed
  std::string endTransaction(bool commit, bool& broken); // leaves the reading transaction open
  void endReadersForDdl();                      // the tables this process has read are free again
  bool othersShareReader() const;               // another open query of the connection reads in it
  void switchToReadWrite();                     // ends the read-only transaction, starts a read-write one
  void openCursor();                            // opens and fetches the first row
  unsigned type = 0;                            // isc_info_sql_stmt_*
  bool readOnly = false;                        // the current transaction's kind
  bool sharesReader = false;                    // tra is the attachment's reading transaction
  bool inCallersTransaction = false;            // tra is the connection's StartTransaction() one
  void execute(bool output);                    // with retries on update conflicts
  void fetch();
  void fetched(int rc);                         // takes the row a fetch delivered
  std::string text(int index);
};

struct TFDConnection::Impl {
  std::optional<Attachment> att;
  bool broken = false;
  std::vector<TFDQuery::Impl*> queries;
  Firebird::ITransaction* callers = nullptr; // StartTransaction() .. Commit()/Rollback()
};

TFDConnection::TFDConnection() : impl_(std::make_unique<Impl>()) {}

TFDConnection::~TFDConnection() {
  close();
  for (auto* q : impl_->queries) q->connection = nullptr;
}

std::string TFDConnection::param(const std::string& name) const { return paramValue(Params, name); }

void TFDConnection::open() {
  if (impl_->att) return;
  const std::string key = joinParams(Params);
  std::optional<Attachment> a;
  while (auto idle = pool().take(key)) {
    if (alive(*idle)) {
      a = std::move(idle);
      break;
    }
    detachQuietly(*idle);
  }
  const bool fresh = !a;
  if (fresh) a = reach(Params);
  impl_->att = std::move(a);
  impl_->broken = false;
  if (fresh) impl_->att->latin1Columns = keepsLatin1Text();
  if (afterConnect) afterConnect();
}

void TFDConnection::close() {
  for (auto* q : impl_->queries) q->closeQuietly();
  Rollback();
  if (!impl_->att) return;
  Attachment a = std::move(*impl_->att);
  impl_->att.reset();
  if (impl_->broken) {
    impl_->broken = false;
    detachQuietly(a);
  } else {
    pool().give(std::move(a));
  }
}

bool TFDConnection::connected() const { return impl_->att.has_value(); }

void TFDConnection::StartTransaction() {
  if (impl_->callers) throw DatabaseError("Es läuft bereits eine Transaktion.");
  if (!connected()) open();
  // A record another writer holds is still waited for when it is to be
  // changed; if that writer commits, the change is an update conflict and
  // the caller runs its whole work again, its reads included.
  fb::ParamBlock tpb(fb::ParamBlock::TPB);
  tpb.tag(isc_tpb_write);
  tpb.tag(isc_tpb_read_committed);
  tpb.tag(isc_tpb_rec_version);
  tpb.tag(isc_tpb_wait);
  tpb.addInt(isc_tpb_lock_timeout, kLockTimeoutSeconds);
  fb::Status status;
  impl_->callers = impl_->att->handle->startTransaction(status.get(), tpb.length(), tpb.buffer());
  if (status.failed()) {
    impl_->callers = nullptr;
    if (status.connectionLost()) impl_->broken = true;
    throw DatabaseError(status.message());
  }
}

void TFDConnection::Commit() {
  if (!impl_->callers) throw DatabaseError("Es läuft keine Transaktion.");
  for (auto* q : impl_->queries) q->closeQuietly();
  const std::string failure = commitOrRollback(impl_->callers, impl_->broken);
  if (!failure.empty()) throw DatabaseError(failure);
}

void TFDConnection::Rollback() {
  if (!impl_->callers) return;
  for (auto* q : impl_->queries) q->closeQuietly();
  rollbackQuietly(impl_->callers, impl_->broken);
}

bool TFDConnection::InTransaction() const { return impl_->callers != nullptr; }

bool TFDConnection::keepsLatin1Text() {
  try {
    return ExecuteSQL(*this, kLatin1ColumnsQuery)->AsString(0) == "1";
  } catch (const DatabaseError&) {
    return false; // the statements then fail where they would have before
  }
}

// ======================================================================
// TFDQuery

void TFDQuery::Impl::freeStatement() {
  fb::finish(cursor, [](auto* c, auto* st) { c->close(st); });
  fb::finish(stmt, [](auto* s, auto* st) { s->free(st); });
  if (meta) {
    meta->release();
    meta = nullptr;
  }
}

void TFDQuery::Impl::fail(fb::Status& status) {
  const std::string message = status.message();
  auto* c = connection ? connection->impl() : nullptr;
  bool broken = status.connectionLost();
  const bool conflict = inCallersTransaction && status.updateConflict();
  freeStatement();
  endTransaction(false, broken);
  if (broken && c) c->broken = true;
  active = false;
  eof = true;
  if (conflict) throw UpdateConflict(message);
  throw DatabaseError(message);
}

void TFDQuery::Impl::closeQuietly() noexcept {
  if (!active && !tra && !stmt) return;
  auto* c = connection ? connection->impl() : nullptr;
  bool broken = false;
  freeStatement();
  endTransaction(true, broken);
  if (broken && c) c->broken = true;
  active = false;
  eof = true;
}

void TFDQuery::Impl::start(const std::string& sql) {
  if (!connection) throw DatabaseError("Die Abfrage hat keine Verbindung mehr.");
  if (!connection->connected()) connection->open();
  Firebird::IAttachment* att = connection->impl()->att->handle;

  columns.clear();
  blobs.clear();
  hasRow = false;
  recordCount = 0;
  rowsAffected = 0;
  eof = true;

  // A SELECT runs in the attachment's reading transaction; everything else
  // in a read-write one of its own. The guess from the text is checked after
  // the prepare.
  readOnly = looksLikeSelect(sql) && !connection->InTransaction();
  beginTransaction(readOnly);
  fb::Status status;
  const std::string text = connection->impl()->att->latin1Columns ? latin1StatementText(sql)
                                                                   : platform::utf8ToCp1252(sql);
  stmt = att->prepare(status.get(), tra, static_cast<unsigned>(text.size()), text.c_str(),
                      SQL_DIALECT_V6,
                      Firebird::IStatement::PREPARE_PREFETCH_METADATA |
                          Firebird::IStatement::PREPARE_PREFETCH_TYPE);
  check(status);
  type = stmt->getType(status.get());
  check(status);
  if (type == isc_info_sql_stmt_ddl) endReadersForDdl();
  if (readOnly && type != isc_info_sql_stmt_select) switchToReadWrite();
  meta = fb::outputMetadata(stmt, status);
  check(status);
  columns = fb::describe(meta, status);
  check(status);
  const unsigned length = meta->getMessageLength(status.get());
  check(status);
  row.assign(length, 0);
  next.assign(length, 0);
  blobs.assign(columns.size(), std::nullopt);
}

void TFDQuery::Impl::beginTransaction(bool reading) {
  if (Firebird::ITransaction* callers = connection->impl()->callers) {
    inCallersTransaction = true;
    sharesReader = false;
    tra = callers;
    return;
  }
  Attachment& att = *connection->impl()->att;
  sharesReader = reading && connection->SharesReading;
  if (sharesReader && att.reader) {
    if (othersShareReader() || Clock::now() - att.readerSince < kReaderLife) {
      tra = att.reader;
      return;
    }
    endReader(att.reader);
  }
  // Read committed, waiting for locks held by others at most
  // kLockTimeoutSeconds. Reading takes the newest committed record version.
  // Writing waits for a concurrent writer's outcome instead: an UPDATE that
  // searched through a record another writer held could, under load, miss
  // that record after losing conflicts and report success with nothing
  // changed.
  fb::ParamBlock tpb(fb::ParamBlock::TPB);
  tpb.tag(reading ? isc_tpb_read : isc_tpb_write);
  tpb.tag(isc_tpb_read_committed);
  tpb.tag(reading ? isc_tpb_rec_version : isc_tpb_no_rec_version);
  tpb.tag(isc_tpb_wait);
  tpb.addInt(isc_tpb_lock_timeout, kLockTimeoutSeconds);
  fb::Status status;
  tra = att.handle->startTransaction(status.get(), tpb.length(), tpb.buffer());
  check(status);
  if (sharesReader) {
    att.reader = tra;
    att.readerSince = Clock::now();
  }
}

void TFDQuery::Impl::endReadersForDdl() {
  pool().endIdleReadersNow();
  if (!othersShareReader()) endReader(connection->impl()->att->reader);
}

bool TFDQuery::Impl::othersShareReader() const {
  const auto& queries = connection->impl()->queries;
  return std::any_of(queries.begin(), queries.end(),
                     [this](const Impl* q) { return q != this && q->sharesReader; });
}

std::string TFDQuery::Impl::endTransaction(bool commit, bool& broken) {
  if (inCallersTransaction) { // the caller commits or rolls back
    inCallersTransaction = false;
    tra = nullptr;
    return {};
  }
  if (sharesReader) {
    sharesReader = false;
    tra = nullptr;
    return {};
  }
  if (commit) return commitOrRollback(tra, broken);
  rollbackQuietly(tra, broken);
  return {};
}

void TFDQuery::Impl::switchToReadWrite() {
  bool broken = false;
  const std::string failure = endTransaction(true, broken);
  if (broken && connection) connection->impl()->broken = true;
  if (!failure.empty()) {
    freeStatement();
    throw DatabaseError(failure);
  }
  readOnly = false;
  beginTransaction(false);
}

void TFDQuery::Impl::openCursor() {
  for (;;) {
    fb::Status status;
    cursor = stmt->openCursor(status.get(), tra, nullptr, nullptr, meta, 0);
    int rc = Firebird::IStatus::RESULT_NO_DATA;
    if (!status.failed()) rc = cursor->fetchNext(status.get(), next.data());
    if (!status.failed()) {
      fetched(rc);
      return;
    }
    // A SELECT that writes (a selectable procedure that changes data) runs
    // again in a read-write transaction.
    if (!readOnly || !status.hasCode(isc_read_only_trans)) fail(status);
    fb::finish(cursor, [](auto* c, auto* st) { c->close(st); });
    bool broken = false;
    endTransaction(false, broken);
    if (broken) fail(status);
    readOnly = false;
    beginTransaction(false);
  }
}

void TFDQuery::Impl::execute(bool output) {
  for (int attempt = 1;; ++attempt) {
    fb::Status status;
    stmt->execute(status.get(), tra, nullptr, nullptr, output ? meta : nullptr,
                  output ? row.data() : nullptr);
    if (!status.failed()) return;
    if (attempt >= kConflictAttempts || !status.updateConflict() || inCallersTransaction) fail(status);
    bool broken = false;
    endTransaction(false, broken);
    if (broken) fail(status);
    pauseafterconflict(attempt);
    beginTransaction(false);
  }
}

void TFDQuery::Impl::fetch() {
  fb::Status status;
  const int rc = cursor->fetchNext(status.get(), next.data());
  check(status);
  fetched(rc);
}

void TFDQuery::Impl::fetched(int rc) {
  if (rc == Firebird::IStatus::RESULT_OK) {
    row.swap(next);
    std::fill(blobs.begin(), blobs.end(), std::nullopt);
    hasRow = true;
    eof = false;
    ++recordCount;
  } else {
    eof = true; // the last row stays current, as in a dataset
  }
}

std::string TFDQuery::Impl::text(int index) {
  if (!active && !hasRow) return {};
  if (index < 0 || static_cast<std::size_t>(index) >= columns.size())
    throw DatabaseError("Feldindex " + std::to_string(index) + " außerhalb des gültigen Bereichs");
  if (!hasRow) return {};
  const fb::Column& c = columns[static_cast<std::size_t>(index)];
  if (fb::isNull(c, row.data())) return {};
  if (!fb::isBlob(c)) return fb::formatValue(c, row.data());
  auto& cached = blobs[static_cast<std::size_t>(index)];
  if (!cached) {
    if (!tra || !connection || !connection->connected())
      throw DatabaseError("Der Blob-Wert kann nach dem Ende der Transaktion nicht mehr gelesen werden.");
    fb::Status status;
    std::string bytes;
    if (!fb::readBlob(connection->impl()->att->handle, tra, fb::blobId(c, row.data()), bytes, status))
      fail(status);
    cached = fb::isTextBlob(c) && !fb::isBinaryText(c) ? platform::cp1252ToUtf8(bytes) : bytes;
  }
  return *cached;
}

TFDQuery::TFDQuery(TFDConnection& connection) : impl_(std::make_unique<Impl>()) {
  impl_->connection = &connection;
  connection.impl()->queries.push_back(impl_.get());
}

TFDQuery::~TFDQuery() {
  impl_->closeQuietly();
  if (impl_->connection) {
    auto& list = impl_->connection->impl()->queries;
    list.erase(std::remove(list.begin(), list.end(), impl_.get()), list.end());
  }
}

void TFDQuery::Open() {
  if (impl_->active) {
    if (impl_->openedSql == SQL) return;
    Close();
  }
  Impl& q = *impl_;
  q.start(SQL);
  if (q.type == isc_info_sql_stmt_select || q.type == isc_info_sql_stmt_select_for_upd) {
    q.openCursor();
    q.active = true;
    q.openedSql = SQL;
    return;
  }
  fb::Status status;
  // A statement without a cursor (INSERT ... RETURNING, EXECUTE PROCEDURE,
  // or one without any result): it runs now and commits at once; its output,
  // if any, is the single row.
  const bool output = !q.columns.empty();
  q.execute(output);
  q.rowsAffected = static_cast<long>(q.stmt->getAffectedRecords(status.get()));
  q.check(status);
  q.active = true;
  q.openedSql = SQL;
  if (output) {
    q.hasRow = true;
    q.eof = false;
    q.recordCount = 1;
    for (std::size_t i = 0; i < q.columns.size(); ++i)
      if (fb::isBlob(q.columns[i])) (void)q.text(static_cast<int>(i)); // read before commit
  }
  auto* c = q.connection->impl();
  q.freeStatement();
  const std::string failure = q.endTransaction(true, c->broken);
  if (!failure.empty()) {
    q.active = false;
    q.eof = true;
    q.hasRow = false;
    throw DatabaseError(failure);
  }
}

void TFDQuery::ExecSQL() {
  if (impl_->active) Close();
  Impl& q = *impl_;
  q.start(SQL);
  fb::Status status;
  if (q.type == isc_info_sql_stmt_select || q.type == isc_info_sql_stmt_select_for_upd) {
    q.openCursor();
  } else {
    q.execute(!q.columns.empty());
  }
  q.rowsAffected = static_cast<long>(q.stmt->getAffectedRecords(status.get()));
  q.check(status);
  auto* c = q.connection->impl();
  q.freeStatement();
  const std::string failure = q.endTransaction(true, c->broken);
  q.active = false;
  q.eof = true;
  q.hasRow = false;
  if (!failure.empty()) throw DatabaseError(failure);
}

void TFDQuery::Close() {
  Impl& q = *impl_;
  if (!q.active && !q.tra && !q.stmt) return;
  auto* c = q.connection ? q.connection->impl() : nullptr;
  bool broken = false;
  q.freeStatement();
  const std::string failure = q.endTransaction(true, broken);
  if (broken && c) c->broken = true;
  q.active = false;
  q.eof = true;
  if (!failure.empty()) throw DatabaseError(failure);
}

bool TFDQuery::Active() const { return impl_->active; }

bool TFDQuery::Eof() const { return impl_->eof; }

void TFDQuery::Next() {
  Impl& q = *impl_;
  if (!q.active || q.eof) return;
  if (!q.cursor) { // the single row of an executed statement
    q.eof = true;
    return;
  }
  q.fetch();
}

int TFDQuery::RecordCount() const { return impl_->recordCount; }

long TFDQuery::RowsAffected() const { return impl_->rowsAffected; }

int TFDQuery::FieldCount() const { return static_cast<int>(impl_->columns.size()); }

std::string TFDQuery::FieldName(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= impl_->columns.size())
    throw DatabaseError("Feldindex " + std::to_string(index) + " außerhalb des gültigen Bereichs");
  return impl_->columns[static_cast<std::size_t>(index)].name;
}

int TFDQuery::FieldIndex(const std::string& name) const {
  const std::string wanted = platform::asciiUpper(name);
  for (std::size_t i = 0; i < impl_->columns.size(); ++i)
    if (platform::asciiUpper(impl_->columns[i].name) == wanted) return static_cast<int>(i);
  return -1;
}

std::string TFDQuery::AsString(int index) const { return impl_->text(index); }

std::string TFDQuery::AsString(const std::string& name) const {
  const int index = FieldIndex(name);
  if (index < 0) throw DatabaseError("Feld '" + name + "' nicht gefunden");
  return impl_->text(index);
}

bool TFDQuery::IsNull(int index) const {
  const Impl& q = *impl_;
  if (index < 0 || static_cast<std::size_t>(index) >= q.columns.size())
    throw DatabaseError("Feldindex " + std::to_string(index) + " außerhalb des gültigen Bereichs");
  return !q.hasRow || fb::isNull(q.columns[static_cast<std::size_t>(index)], q.row.data());
}

std::int64_t TFDQuery::AsInteger(int index) const {
  if (IsNull(index)) return 0;
  const Impl& q = *impl_;
  std::int64_t value = 0;
  if (fb::integerValue(q.columns[static_cast<std::size_t>(index)], q.row.data(), value)) return value;
  const std::string text = trim(impl_->text(index));
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (!text.empty() && text[0] == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec == std::errc() && end == last && first != last) return value;
  std::string dotted = text;
  std::replace(dotted.begin(), dotted.end(), ',', '.');
  double d = 0;
  auto [dend, dec] = std::from_chars(dotted.data(), dotted.data() + dotted.size(), d);
  if (dec == std::errc() && dend == dotted.data() + dotted.size() && !dotted.empty() &&
      std::isfinite(d) && std::fabs(d) < 9.2e18)
    return static_cast<std::int64_t>(std::llround(d));
  throw DatabaseError("'" + text + "' ist kein gültiger Integerwert");
}

// ======================================================================
// Free functions

void registermainconnection(TFDConnection* connection) { g_main.store(connection); }

TFDConnection* mainconnection() { return g_main.load(); }

std::unique_ptr<TFDConnection> createconnection() {
  TFDConnection* main = mainconnection();
  if (!main) throw DatabaseError("Keine Hauptverbindung registriert.");
  auto connection = std::make_unique<TFDConnection>();
  connection->Params = main->Params;
  connection->SharesReading = true;
  connection->open();
  return connection;
}

std::unique_ptr<TFDQuery> createquery(TFDConnection& connection) {
  return std::make_unique<TFDQuery>(connection);
}

std::unique_ptr<TFDQuery> ExecuteSQL(TFDConnection& connection, const std::string& sql) {
  auto query = createquery(connection);
  query->SQL = sql;
  query->Open();
  return query;
}

void ExecuteSQLp(TFDConnection& connection, const std::string& sql) {
  auto query = createquery(connection);
  query->SQL = sql;
  query->ExecSQL();
}

void createdatabasefile(const std::vector<std::string>& params, const DatabaseFileOptions& options) {
  Attachment created = reach(params, [&options](fb::ParamBlock& dpb) {
    dpb.addInt(isc_dpb_page_size, 8192);
    dpb.addInt(isc_dpb_sql_dialect, SQL_DIALECT_V6);
    dpb.addString(isc_dpb_set_db_charset, options.charset);
    dpb.addInt(isc_dpb_force_write, options.forcedWrites ? 1 : 0);
  });
  detachQuietly(created);
}

void clearconnectionpool() { pool().clear(); }

std::size_t idleconnectioncount() { return pool().size(); }

void setconnectionpooling(bool enabled) { pool().setEnabled(enabled); }

void pauseafterconflict(int attempt) {
  thread_local std::minstd_rand random(std::random_device{}());
  const int ceiling = std::min(64, 1 << std::min(attempt, 6));
  std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(1, ceiling)(random)));
}
