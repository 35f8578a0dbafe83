#pragma once
// A thin layer over the Firebird 3 object interface (firebird/Interface.h):
// the process-wide master, util and dispatcher objects, status vectors with
// their formatted messages, parameter blocks, the analysis of a connection
// string, and the text forms of column values.
//
// The master, the util and the dispatcher are process-wide and safe to use
// from any thread; an attachment and everything made from it (transactions,
// statements, cursors, blobs) must be used by one thread at a time.
#include <firebird/Interface.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fb {

// Names the folder whose firebird.conf configures the embedded engine (the
// variable FIREBIRD), unless FIREBIRD is set already or the folder holds no
// firebird.conf. Only effective before the first use of the engine.
void useEngineFolder(const std::string& folder);

// For a program that ends itself on SIGINT and SIGTERM: the engine's own
// handlers would otherwise shut every attachment down at once ("connection
// shutdown"), under requests that are still running.
void keepEngineOnSignals();

Firebird::IMaster* master();
Firebird::IUtil* util();
// The dispatcher (the "Y-valve") through which every attachment is made.
Firebird::IProvider* dispatcher();

// A status vector. Every call into Firebird takes get(); failed() tells
// whether it reported an error.
class Status {
public:
  Status();
  ~Status();
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;

  Firebird::CheckStatusWrapper* get() { return &wrapper_; }
  bool failed() const;
  void clear();

  // Firebird's formatted text of the errors (IUtil::formatStatus), its lines
  // joined by "\n" as Firebird joins them, as UTF-8 (text that is no valid
  // UTF-8 is read as Windows-1252, the connection character set).
  std::string message() const;
  // The GDS codes of the vector, in order.
  std::vector<std::intptr_t> codes() const;
  // True when one of the codes says the attachment itself is gone or unusable
  // (network, shutdown, lost or bad attachment, I/O on the database file) as
  // opposed to an error of the statement (syntax, constraint, conversion...).
  bool connectionLost() const;
  // True when the statement lost a race for a record against a concurrent
  // transaction (update conflict, deadlock) without a lock time-out: run
  // again in a new transaction it may well succeed.
  bool updateConflict() const;
  bool hasCode(std::intptr_t code) const;

private:
  Firebird::IStatus* status_;
  mutable Firebird::CheckStatusWrapper wrapper_;
};

bool isConnectionLevelCode(std::intptr_t code);

// Ends an interface with its closing call (close, free, cancel, detach,
// commit, rollback), which releases it on success; when the call fails the
// interface is released all the same. Returns whether the call succeeded.
template <typename T, typename End>
bool finish(T*& object, End end) {
  if (!object) return true;
  Status status;
  end(object, status.get());
  const bool ok = !status.failed();
  if (!ok) object->release();
  object = nullptr;
  return ok;
}

// A database or transaction parameter block built through IXpbBuilder.
class ParamBlock {
public:
  enum Kind { DPB, TPB };
  explicit ParamBlock(Kind kind);
  ~ParamBlock();
  ParamBlock(const ParamBlock&) = delete;
  ParamBlock& operator=(const ParamBlock&) = delete;

  void tag(unsigned char t);
  void addInt(unsigned char t, int value);
  void addString(unsigned char t, const std::string& value);
  unsigned length();
  const unsigned char* buffer();

private:
  Status status_; // before builder_: the builder is made with it
  Firebird::IXpbBuilder* builder_;
};

// Where a "Database=" value leads. A remote value ("host:path",
// "host/port:path", "[v6addr]:path", "inet://...") is passed on unchanged; a
// local path gets forward slashes for backslashes. A single letter before
// the first colon ("C:\data\VAZI.fdb") is a drive letter, not a host.
struct DatabaseLocation {
  bool remote = false;
  std::string name; // what to hand to Firebird
};
DatabaseLocation analyzeDatabase(std::string_view database);

// One column of a message (a row buffer laid out by IMessageMetadata).
struct Column {
  std::string name;   // the alias, as the statement names the column
  unsigned type = 0;  // SQL_* without the nullable bit
  int subType = 0;
  int scale = 0;
  unsigned charSet = 0;
  unsigned length = 0;
  unsigned offset = 0;
  unsigned nullOffset = 0;
};

// The output message of a prepared statement, with every column whose type
// the text forms below do not know (types of newer servers) rewritten to
// VARCHAR, so that Firebird converts it. The caller releases the result;
// nullptr with the status set on failure.
Firebird::IMessageMetadata* outputMetadata(Firebird::IStatement* statement, Status& status);

// Reads the columns of a message; an empty list with the status set on failure.
std::vector<Column> describe(Firebird::IMessageMetadata* meta, Status& status);

bool isNull(const Column& column, const unsigned char* row);
bool isBlob(const Column& column);
bool isTextBlob(const Column& column);
bool isBinaryText(const Column& column); // CHAR/VARCHAR in CHARACTER SET OCTETS

// The text form of a non-blob value (see host/mdlFirebird_FD.h): text
// columns are converted from Windows-1252 to UTF-8 (OCTETS kept as bytes),
// CHAR keeps the trailing blanks Firebird delivers. NULL gives "".
std::string formatValue(const Column& column, const unsigned char* row);
// Integer value of an integer column (scaled columns are rounded).
bool integerValue(const Column& column, const unsigned char* row, std::int64_t& out);
ISC_QUAD blobId(const Column& column, const unsigned char* row);

// The text forms on their own (German settings: decimal comma).
std::string formatScaled(std::int64_t value, int scale); // 1250, -2 -> "12,50"
std::string formatDouble(double value);                  // shortest round trip, "0,1"
std::string formatFloat(float value);
std::string formatDate(ISC_DATE date);                   // "dd.mm.yyyy"
std::string formatTime(ISC_TIME time);                   // "hh:nn:ss"
std::string formatTimestamp(const ISC_TIMESTAMP& ts);    // "dd.mm.yyyy hh:nn:ss"

// Reads a whole blob (raw bytes). Returns false with the status set on failure.
bool readBlob(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
              ISC_QUAD id, std::string& out, Status& status);

} // namespace platform::fb
