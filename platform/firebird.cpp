/*
 * Wraps the Firebird object interface for the rest of the program. The master, util and dispatcher
 * objects are each fetched once, the master only after a tmpfs lock folder has been chosen. Status
 * wraps an IStatus in a CheckStatusWrapper whose error vector is scanned for GDS codes, and
 * ParamBlock feeds tags into an IXpbBuilder through its own Status. For a query, outputMetadata
 * rewrites unknown column types to VARCHAR, and describe turns that metadata into Column records
 * holding offsets into a row buffer. formatValue and integerValue then read values at those
 * offsets, while a blob is fetched separately with readBlob using the id that blobId takes from
 * the row.
 */
#include "platform/firebird.h"

#include "platform/textcodec.h"

#include <ibase.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <sys/stat.h>

namespace platform::fb {

namespace {

// Copies sizeof(T) bytes instead of dereferencing a cast pointer, so an offset not aligned for T
// causes no trouble; the caller must keep offset + sizeof(T) inside the row buffer.
template <typename T>
T readAt(const unsigned char* row, unsigned offset) {
  T value;
  std::memcpy(&value, row + offset, sizeof value);
  return value;
}

// Gives the last two decimal digits, zero-padded: 7 gives "07", and 123 gives "23" because higher
// digits are dropped.
std::string two(unsigned v) {
  std::string s(2, '0');
  s[0] = static_cast<char>('0' + (v / 10) % 10);
  s[1] = static_cast<char>('0' + v % 10);
  return s;
}

// Pads to at least four digits without truncating: 987 gives "0987", while 12345 stays "12345".
std::string four(unsigned v) {
  std::string s = std::to_string(v);
  if (s.size() < 4) s.insert(0, 4 - s.size(), '0');
  return s;
}

// The types formatValue and friends can handle, tested without the nullable bit; outputMetadata
// coerces any other type to VARCHAR.
bool knownType(unsigned type) {
  switch (type) {
  case SQL_TEXT: case SQL_VARYING: case SQL_SHORT: case SQL_LONG: case SQL_INT64:
  case SQL_FLOAT: case SQL_DOUBLE: case SQL_D_FLOAT: case SQL_TIMESTAMP:
  case SQL_TYPE_DATE: case SQL_TYPE_TIME: case SQL_BLOB: case SQL_BOOLEAN:
  case SQL_NULL: case SQL_ARRAY: case SQL_QUAD:
    return true;
  default:
    return false;
  }
}

// Shortest round-trip digits of v (not zero, finite) in Delphi's general
// format: fixed notation while there are at most 15 digits before the
// decimal point and the value is at least 0.00001, otherwise "1,5E-7".
template <typename F>
std::string formatFloating(F v) {
  // NaN and infinity have no 'e' in their to_chars form, so they must be caught before the
  // exponent is parsed below.
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  // Also catches -0.0, which compares equal to 0, so no "-0" is produced.
  if (v == 0) return "0";
  char buf[64];
  // With no precision given, to_chars writes the shortest mantissa that reads back to the same
  // value, e.g. 1234.5 gives "1.2345e+03".
  const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, result.ptr);
  std::string out;
  // The sign is moved to out so that index 0 of s is the first digit.
  if (s[0] == '-') {
    out = "-";
    s.erase(0, 1);
  }
  const auto e = s.find('e');
  // stoi accepts both "+03" and "-07".
  const int exponent = std::stoi(s.substr(e + 1));
  // The mantissa without its point: "1.2345" becomes "12345".
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (s[i] != '.') digits += s[i];
  // An exponent of 15 or more means 16 or more integer digits; one below -5 means under 0.00001.
  // 1.5e-7 gives "1,5E-7", with the exponent unpadded and unsigned when positive.
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) out += "," + digits.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent >= 0) {
    // Exponent 3 means four integer digits: "12345" becomes "1234,5", and "15" (1500) is padded to
    // "1500" with no comma.
    const auto intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out += digits + std::string(intDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, intDigits) + "," + digits.substr(intDigits);
    }
  } else {
    // Exponent -3 with digits "25" gives "0," + "00" + "25" = "0,0025".
    out += "0," + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  return out;
}

// OCTETS bytes pass through unchanged; any other character set is read as Windows-1252 and
// converted to UTF-8.
std::string textValue(const Column& column, std::string_view bytes) {
  if (isBinaryText(column)) return std::string(bytes);
  return cp1252ToUtf8(bytes);
}

} // namespace

namespace {

// The embedded engine keeps its lock and monitoring tables in memory-mapped
// files. On a disk file system its last detach spins for half a minute or
// more on the monitoring file; on tmpfs it takes milliseconds. The database
// file itself stays guarded by the engine's own file lock. An installation
// can still choose the folder with FIREBIRD_LOCK.
void chooseLockFolder() {
  // Set only when /dev/shm exists as a directory; overwrite 0 lets an FIREBIRD_LOCK already in the
  // environment win.
  constexpr const char* kTmpfsLocks = "/dev/shm/firebird";
  struct stat info {};
  if (::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode))
    ::setenv("FIREBIRD_LOCK", kTmpfsLocks, /*overwrite=*/0);
}

} // namespace

void useEngineFolder(const std::string& folder) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular firebird.conf also counts.
  if (::stat((folder + "/firebird.conf").c_str(), &info) == 0 && S_ISREG(info.st_mode))
    ::setenv("FIREBIRD", folder.c_str(), /*overwrite=*/0);
}

void keepEngineOnSignals() {
  master(); // the engine installs its signal handlers as it loads
  ISC_STATUS_ARRAY status{};
  // Registers a callback that is asked to confirm a shutdown; it answers 1 only when the reason is
  // a signal and 0 for every other reason.
  fb_shutdown_callback(
      status,
      [](const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; },
      fb_shut_confirmation, nullptr);
}

// The static is initialised once, even under concurrent first calls. chooseLockFolder must run
// before fb_get_master_interface so that FIREBIRD_LOCK is in the environment when the engine
// loads.
Firebird::IMaster* master() {
  static Firebird::IMaster* const m = [] {
    chooseLockFolder();
    return Firebird::fb_get_master_interface();
  }();
  return m;
}

// Fetched once through master(), so the first call also loads the engine.
Firebird::IUtil* util() {
  static Firebird::IUtil* const u = master()->getUtilInterface();
  return u;
}

Firebird::IProvider* dispatcher() {
  // Made once and kept for the life of the process: the dispatcher is
  // thread-safe and every attachment goes through it.
  static Firebird::IProvider* const p = master()->getDispatcher();
  return p;
}

// ---------------------------------------------------------------- Status

Status::Status() : status_(master()->getStatus()), wrapper_(status_) {}

// The IStatus came from master()->getStatus(), and copying is deleted, so each object disposes
// exactly the one status it owns.
Status::~Status() { status_->dispose(); }

bool Status::failed() const {
  // Only the error bit counts; a vector holding warnings alone is not a failure.
  return (wrapper_.getState() & Firebird::IStatus::STATE_ERRORS) != 0;
}

// Resets the vector so the same Status can serve the next call without carrying the last error
// forward.
void Status::clear() { wrapper_.init(); }

std::string Status::message() const {
  // formatStatus writes a NUL-terminated text into the fixed buffer; resize then cuts the string
  // at that NUL.
  std::string buffer(8192, '\0');
  util()->formatStatus(buffer.data(), static_cast<unsigned>(buffer.size()), &wrapper_);
  buffer.resize(std::strlen(buffer.c_str()));
  while (!buffer.empty() && std::isspace(static_cast<unsigned char>(buffer.back())))
    buffer.pop_back();
  // A fixed fallback text is used when Firebird formats nothing, so callers never show an empty
  // message.
  if (buffer.empty()) buffer = "Unbekannter Datenbankfehler";
  return isValidUtf8(buffer) ? buffer : cp1252ToUtf8(buffer);
}

// Walks the vector as tag/value clusters. An isc_arg_cstring cluster has three entries (tag,
// length, pointer), while every other cluster has two. Only the values of isc_arg_gds clusters are
// collected. A status that has not failed gives an empty list.
std::vector<std::intptr_t> Status::codes() const {
  std::vector<std::intptr_t> out;
  if (!failed()) return out;
  const std::intptr_t* v = wrapper_.getErrors();
  while (v && *v != isc_arg_end) {
    if (*v == isc_arg_cstring) {
      v += 3;
    } else {
      if (*v == isc_arg_gds) out.push_back(v[1]);
      v += 2;
    }
  }
  return out;
}

// True as soon as any code in the vector is connection-level, even if earlier codes belong to the
// statement.
bool Status::connectionLost() const {
  for (const auto code : codes())
    if (isConnectionLevelCode(code)) return true;
  return false;
}

bool Status::hasCode(std::intptr_t code) const {
  for (const auto c : codes())
    if (c == code) return true;
  return false;
}

// A lock time-out anywhere in the list overrides every conflict code, whatever their order:
// {isc_lock_conflict, isc_lock_timeout} gives false.
bool Status::updateConflict() const {
  bool conflict = false;
  for (const auto c : codes()) {
    if (c == isc_lock_timeout) return false;
    if (c == isc_update_conflict || c == isc_deadlock || c == isc_lock_conflict) conflict = true;
  }
  return conflict;
}

// The list also holds file-level codes such as I/O errors, corruption and a wrong on-disk
// structure, so these count as a lost connection too.
bool isConnectionLevelCode(std::intptr_t code) {
  switch (code) {
  case isc_network_error: case isc_net_read_err: case isc_net_write_err:
  case isc_net_connect_err: case isc_net_connect_listen_err: case isc_net_lookup_err:
  case isc_net_init_error: case isc_net_server_shutdown: case isc_net_event_connect_err:
  case isc_net_event_listen_err: case isc_net_event_connect_timeout:
  case isc_conn_lost: case isc_lost_db_connection:
  case isc_shutdown: case isc_shutinprog: case isc_att_shutdown: case isc_shutdown_timeout:
  case isc_bad_db_handle: case isc_bad_trans_handle: case isc_unavailable:
  case isc_connect_reject: case isc_io_error: case isc_bug_check: case isc_db_corrupt:
  case isc_wrong_ods: case isc_bad_db_format:
    return true;
  default:
    return false;
  }
}

// ---------------------------------------------------------------- ParamBlock

ParamBlock::ParamBlock(Kind kind)
    : builder_(util()->getXpbBuilder(status_.get(),
                                     kind == DPB ? Firebird::IXpbBuilder::DPB
                                                 : Firebird::IXpbBuilder::TPB,
                                     nullptr, 0)) {}

// builder_ is null when getXpbBuilder failed in the constructor, so dispose is called only on a
// real builder.
ParamBlock::~ParamBlock() {
  if (builder_) builder_->dispose();
}

void ParamBlock::tag(unsigned char t) { builder_->insertTag(status_.get(), t); }
void ParamBlock::addInt(unsigned char t, int value) { builder_->insertInt(status_.get(), t, value); }
void ParamBlock::addString(unsigned char t, const std::string& value) {
  builder_->insertString(status_.get(), t, value.c_str());
}
// length and buffer are read after all tags have been inserted; the buffer belongs to the builder
// and lives only as long as this block.
unsigned ParamBlock::length() { return builder_->getBufferLength(status_.get()); }
const unsigned char* ParamBlock::buffer() { return builder_->getBuffer(status_.get()); }

// ---------------------------------------------------------------- locations

DatabaseLocation analyzeDatabase(std::string_view database) {
  DatabaseLocation loc;
  const std::string lower = asciiLower(database);
  for (const char* scheme : {"inet://", "inet4://", "inet6://", "xnet://", "wnet://"}) {
    if (lower.rfind(scheme, 0) == 0) {
      loc.remote = true;
      loc.name = std::string(database);
      return loc;
    }
  }
  if (!database.empty() && database[0] == '[') { // [IPv6 address]:path
    loc.remote = true;
    loc.name = std::string(database);
    return loc;
  }
  // colon > 1 makes a colon at index 0 or 1 local, so "C:\data\a.fdb" keeps its drive letter.
  const auto colon = database.find(':');
  bool remote = false;
  if (colon != std::string_view::npos && colon > 1) {
    // host:path or host/port:path; a prefix with a backslash, or starting
    // with a slash or dot, is part of a local path.
    const std::string_view prefix = database.substr(0, colon);
    // "server/3050:/db/a.fdb" has one slash inside the prefix that is neither first nor last, so
    // it is remote. "a/b/c:x" (two slashes), "srv/:x" (trailing slash) and "./a:b" (leading dot)
    // are all local.
    const auto slash = prefix.find('/');
    remote = prefix.find('\\') == std::string_view::npos && prefix[0] != '/' &&
             prefix[0] != '.' &&
             (slash == std::string_view::npos ||
              (slash > 0 && slash + 1 < prefix.size() &&
               prefix.find('/', slash + 1) == std::string_view::npos));
  }
  loc.remote = remote;
  loc.name = std::string(database);
  // Only local names are rewritten: "C:\data\a.fdb" becomes "C:/data/a.fdb".
  if (!remote)
    for (char& c : loc.name)
      if (c == '\\') c = '/';
  return loc;
}

// ---------------------------------------------------------------- metadata

Firebird::IMessageMetadata* outputMetadata(Firebird::IStatement* statement, Status& status) {
  Firebird::IMessageMetadata* meta = statement->getOutputMetadata(status.get());
  if (status.failed() || !meta) return nullptr;
  const unsigned count = meta->getCount(status.get());
  if (status.failed()) {
    meta->release();
    return nullptr;
  }
  bool unknown = false;
  for (unsigned i = 0; i < count && !unknown; ++i)
    unknown = !knownType(meta->getType(status.get(), i) & ~1u);
  // When every type is known, the original metadata goes back unchanged and the caller owns its
  // reference.
  if (!unknown || status.failed()) return meta;

  Firebird::IMetadataBuilder* builder = meta->getBuilder(status.get());
  if (status.failed()) {
    meta->release();
    return nullptr;
  }
  for (unsigned i = 0; i < count; ++i) {
    if (knownType(meta->getType(status.get(), i) & ~1u)) continue;
    // SQL_VARYING + 1 keeps the nullable bit set, so a NULL of the coerced column still reaches
    // isNull. The column becomes a VARCHAR of 256 bytes with scale 0.
    builder->setType(status.get(), i, SQL_VARYING + 1);
    builder->setLength(status.get(), i, 256);
    builder->setCharSet(status.get(), i, 0);
    builder->setScale(status.get(), i, 0);
  }
  // The builder and the original metadata are released whether or not getMetadata succeeded; only
  // the coerced metadata is handed back.
  Firebird::IMessageMetadata* coerced = builder->getMetadata(status.get());
  builder->release();
  meta->release();
  return status.failed() ? nullptr : coerced;
}

std::vector<Column> describe(Firebird::IMessageMetadata* meta, Status& status) {
  std::vector<Column> columns;
  const unsigned count = meta->getCount(status.get());
  // The loop stops at the first failed call, and the list is then cleared so no partial
  // description escapes.
  for (unsigned i = 0; i < count && !status.failed(); ++i) {
    Column c;
    const char* alias = meta->getAlias(status.get(), i);
    // The alias is decoded as Windows-1252; a null alias gives an empty name.
    c.name = alias ? cp1252ToUtf8(alias) : std::string();
    c.type = meta->getType(status.get(), i) & ~1u;
    c.subType = meta->getSubType(status.get(), i);
    c.scale = meta->getScale(status.get(), i);
    c.charSet = meta->getCharSet(status.get(), i);
    c.length = meta->getLength(status.get(), i);
    c.offset = meta->getOffset(status.get(), i);
    c.nullOffset = meta->getNullOffset(status.get(), i);
    columns.push_back(std::move(c));
  }
  if (status.failed()) columns.clear();
  return columns;
}

// ---------------------------------------------------------------- values

bool isNull(const Column& column, const unsigned char* row) {
  // A SQL_NULL column is always null; any other column is null when the 16-bit indicator at
  // nullOffset is non-zero.
  return column.type == SQL_NULL || readAt<ISC_SHORT>(row, column.nullOffset) != 0;
}

bool isBlob(const Column& column) { return column.type == SQL_BLOB || column.type == SQL_QUAD; }

bool isTextBlob(const Column& column) { return isBlob(column) && column.subType == 1; }

// The low byte holds the character set, so a collation stored in the upper bits does not change
// the result.
bool isBinaryText(const Column& column) { return (column.charSet & 0xFF) == 1; /* OCTETS */ }

ISC_QUAD blobId(const Column& column, const unsigned char* row) {
  // The 8-byte blob id at the column's offset, as readBlob expects it.
  return readAt<ISC_QUAD>(row, column.offset);
}

std::string formatScaled(std::int64_t value, int scale) {
  // A non-negative scale appends zeros: 12 with scale 2 gives "1200", while 0 stays "0".
  if (scale >= 0) {
    std::string s = std::to_string(value);
    if (value != 0) s += std::string(static_cast<std::size_t>(scale), '0');
    return s;
  }
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also handles INT64_MIN, whose magnitude has no signed form.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  const auto decimals = static_cast<std::size_t>(-scale);
  // Padding keeps one digit before the comma: -5 with scale -3 becomes "0005", then "0,005", then
  // "-0,005".
  if (digits.size() < decimals + 1) digits.insert(0, decimals + 1 - digits.size(), '0');
  digits.insert(digits.size() - decimals, ",");
  return negative ? "-" + digits : digits;
}

std::string formatDouble(double value) { return formatFloating(value); }
std::string formatFloat(float value) { return formatFloating(value); }

std::string formatDate(ISC_DATE date) {
  unsigned y = 0, m = 0, d = 0;
  util()->decodeDate(date, &y, &m, &d);
  // Each part goes through two() or four(), so the day and month always have two digits and the
  // year at least four.
  return two(d) + "." + two(m) + "." + four(y);
}

std::string formatTime(ISC_TIME time) {
  unsigned h = 0, n = 0, s = 0, f = 0;
  // The fraction f is decoded but dropped, so the text has whole seconds only.
  util()->decodeTime(time, &h, &n, &s, &f);
  return two(h) + ":" + two(n) + ":" + two(s);
}

std::string formatTimestamp(const ISC_TIMESTAMP& ts) {
  return formatDate(ts.timestamp_date) + " " + formatTime(ts.timestamp_time);
}

std::string formatValue(const Column& column, const unsigned char* row) {
  // NULL and an empty text both give "", so the two cannot be told apart from this result.
  if (isNull(column, row)) return {};
  const unsigned o = column.offset;
  switch (column.type) {
  case SQL_TEXT:
    // CHAR is read at its full declared length.
    return textValue(column, std::string_view(reinterpret_cast<const char*>(row + o), column.length));
  case SQL_VARYING: {
    // A VARCHAR holds a 16-bit byte count followed by the bytes themselves.
    const auto len = readAt<ISC_USHORT>(row, o);
    return textValue(column, std::string_view(reinterpret_cast<const char*>(row + o + 2), len));
  }
  case SQL_SHORT: return formatScaled(readAt<ISC_SHORT>(row, o), column.scale);
  case SQL_LONG: return formatScaled(readAt<ISC_LONG>(row, o), column.scale);
  case SQL_INT64: return formatScaled(readAt<ISC_INT64>(row, o), column.scale);
  case SQL_FLOAT: return formatFloat(readAt<float>(row, o));
  case SQL_DOUBLE:
  // SQL_D_FLOAT is read as an 8-byte double like SQL_DOUBLE.
  case SQL_D_FLOAT: return formatDouble(readAt<double>(row, o));
  case SQL_TIMESTAMP: return formatTimestamp(readAt<ISC_TIMESTAMP>(row, o));
  case SQL_TYPE_DATE: return formatDate(readAt<ISC_DATE>(row, o));
  case SQL_TYPE_TIME: return formatTime(readAt<ISC_TIME>(row, o));
  case SQL_BOOLEAN: return readAt<FB_BOOLEAN>(row, o) ? "True" : "False";
  default: return {}; // blobs are read by the caller; arrays have no text form
  }
}

bool integerValue(const Column& column, const unsigned char* row, std::int64_t& out) {
  std::int64_t raw = 0;
  // Only integer and boolean columns give a value; every other type returns false and leaves out
  // untouched.
  switch (column.type) {
  case SQL_SHORT: raw = readAt<ISC_SHORT>(row, column.offset); break;
  case SQL_LONG: raw = readAt<ISC_LONG>(row, column.offset); break;
  case SQL_INT64: raw = readAt<ISC_INT64>(row, column.offset); break;
  case SQL_BOOLEAN: out = readAt<FB_BOOLEAN>(row, column.offset) ? 1 : 0; return true;
  default: return false;
  }
  if (column.scale >= 0) {
    out = raw;
    // A positive scale multiplies: raw 12 with scale 2 gives 1200.
    for (int i = 0; i < column.scale; ++i) out *= 10;
    return true;
  }
  std::int64_t divisor = 1;
  // The divisor stops at 10^18 so that it fits in int64.
  for (int i = 0; i < -column.scale && i < 18; ++i) divisor *= 10;
  std::int64_t q = raw / divisor;
  const std::int64_t r = raw % divisor;
  // Raw 1250 with scale -2 gives q 12 and r 50; 2*50 >= 100 makes it 13. Raw -1250 gives -13, and
  // raw 1249 stays 12.
  if (2 * (r < 0 ? -r : r) >= divisor) q += raw < 0 ? -1 : 1; // half away from zero
  out = q;
  return true;
}

bool readBlob(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
              ISC_QUAD id, std::string& out, Status& status) {
  // Cleared first; on failure out keeps whatever segments were appended before the error.
  out.clear();
  // The blob is opened with an empty parameter block.
  Firebird::IBlob* blob = attachment->openBlob(status.get(), transaction, &id, 0, nullptr);
  if (status.failed() || !blob) return false;
  char buffer[32768];
  for (;;) {
    unsigned got = 0;
    const int rc = blob->getSegment(status.get(), sizeof buffer, buffer, &got);
    // RESULT_SEGMENT means the buffer held only part of a longer segment; both this and RESULT_OK
    // append the bytes and read on.
    if (rc == Firebird::IStatus::RESULT_OK || rc == Firebird::IStatus::RESULT_SEGMENT) {
      out.append(buffer, got);
      continue;
    }
    break; // RESULT_NO_DATA or an error
  }
  if (status.failed()) {
    // finish cancels the blob and releases it even when cancel fails, so nothing is left open.
    finish(blob, [](auto* b, auto* st) { b->cancel(st); });
    return false;
  }
  // A successful close releases the blob; a failed one does not, hence the explicit release.
  blob->close(status.get());
  if (status.failed()) {
    blob->release();
    return false;
  }
  return true;
}

} // namespace platform::fb
