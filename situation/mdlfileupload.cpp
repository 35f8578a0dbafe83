#include "situation/mdlfileupload.h"

#include "host/failuremessage.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/mdlLogFile.h"
#include "host/telegram.h"
#include "host/vudided_ave.h"
#include "host/writetransaction.h"
#include "pages/numbers.h"
#include "pages/tagtext.h"
#include "pages/textfile.h"
#include "pages/valueforms.h"
#include "platform/temporaryfile.h"
#include "platform/textcodec.h"
#include "situation/mdllage.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

using platform::MultipartFileSink;
using platform::RequestInfo;
using platform::ResponseInfo;

namespace fs = std::filesystem;

namespace {

// The whole request body a message attachment may have, in bytes.
constexpr std::uint64_t kMaxAttachmentBody = 25000000;

// Line breaks and German letters the client wrote in ASCII, so that a value
// fits on one line whatever the code page.
std::string unescapeclient(std::string value) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kEscapes = {{
      {"<br>", "\r"}, {"#ae", "ä"}, {"#AE", "Ä"}, {"#oe", "ö"},
      {"#OE", "Ö"},  {"#ue", "ü"}, {"#UE", "Ü"}, {"#ss", "ß"},
  }};
  for (const auto& [escape, character] : kEscapes) value = replaceall(value, escape, character);
  return value;
}

class PartsToRequest : public platform::MultipartReceiver {
public:
  PartsToRequest(RequestInfo& request, const UploadFileStep& fileStep)
      : request_(request), fileStep_(fileStep) {}

  void field(const std::string& headers, const std::string& value) override {
    adddata(request_, headers, value);
  }
  std::unique_ptr<MultipartFileSink> file(const std::string&, const std::string& partName) override {
    return fileStep_(++files_, partName);
  }

private:
  RequestInfo& request_;
  const UploadFileStep& fileStep_;
  int files_ = 0;
};

// The name beside name for the n-th file of that name: "Bericht (2).pdf".
// The extension stays last, so the stored file keeps its type.
fs::path numberedname(const std::string& name, int n) {
  const auto dot = name.rfind('.');
  const bool extension = dot != std::string::npos && dot > 0;
  const std::string stem = extension ? name.substr(0, dot) : name;
  return fs::path(stem + " (" + std::to_string(n) + ")" + (extension ? name.substr(dot) : ""));
}

// A part written to a temporary file in its folder and, once complete, put
// under its name or, where that is taken, the first free numbered name. A
// hard link claims the name only where no file has it, so two uploads of the
// same name at once never overwrite each other.
class StoredFile : public MultipartFileSink {
public:
  StoredFile(fs::path folder, std::string name, std::function<void(const std::string&)> stored)
      : folder_(std::move(folder)), name_(std::move(name)), stored_(std::move(stored)),
        temporary_(platform::TemporaryFile::create(folder_.string(), ".upload-")),
        out_(temporary_.path(), std::ios::binary | std::ios::trunc) {
    check();
  }

  void write(std::string_view bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check();
  }

  void finish() override {
    out_.close();
    check();
    for (int n = 1; n <= kMaxNumber; ++n) {
      const fs::path target = folder_ / (n == 1 ? fs::path(name_) : numberedname(name_, n));
      std::error_code failed;
      fs::create_hard_link(temporary_.path(), target, failed);
      if (failed == std::errc::file_exists) continue;
      if (failed) break;
      temporary_.remove();
      stored_(target.string());
      return;
    }
    throw std::runtime_error("Die Datei \"" + shownname() + "\" konnte nicht abgelegt werden.");
  }

private:
  static constexpr int kMaxNumber = 10000;

  void check() const {
    if (out_.fail()) throw std::runtime_error("Die Datei \"" + shownname() + "\" konnte nicht geschrieben werden.");
  }
  // The client chose the name; the message reaches a page.
  std::string shownname() const { return htmlescape(name_); }

  fs::path folder_;
  std::string name_;
  std::function<void(const std::string&)> stored_;
  platform::TemporaryFile temporary_; // removed unless it got its name
  std::ofstream out_;
};

// Takes the parts apart without keeping anything: the check of a body
// before its parts are stored.
class IgnoredParts : public platform::MultipartReceiver {
public:
  void field(const std::string&, const std::string&) override {}
  std::unique_ptr<MultipartFileSink> file(const std::string&, const std::string&) override { return nullptr; }
};

// How many files one request may carry ([HTTP-Server] DateienJeAnfrage).
std::size_t uploadfilelimit() {
  const Rizarudivudadoz* host = Rizarudivudadoz::instance();
  return host ? host->maxUploadFiles : Rizarudivudadoz::kDefaultUploadFiles;
}

// Reads the request's multipart body once with receiver.
void readbody(const RequestInfo& request, platform::MultipartReceiver& receiver) {
  if (request.bodyFile.empty()) {
    std::istringstream body(request.body);
    return platform::readmultipart(body, request.body.size(), request.contentType, receiver, uploadfilelimit());
  }
  std::ifstream body(request.bodyFile, std::ios::binary);
  if (!body) throw std::runtime_error("Der Upload konnte nicht gelesen werden.");
  platform::readmultipart(body, uploadsize(request), request.contentType, receiver, uploadfilelimit());
}

// The stored name of a client's file name: the name alone, cleaned. Names
// that would not stay in their folder are refused.
std::string attachmentname(const std::string& sent) {
  std::string name = makefilename(sent);
  const auto separator = name.find_last_of("\\/:");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  bool control = false;
  for (const unsigned char c : name) control = control || c < 0x20;
  if (name.empty() || name == "." || name == ".." || control)
    throw std::runtime_error("Der Dateiname \"" + htmlescape(sent) + "\" ist nicht zulässig.");
  return name;
}

// The files of one upload to one message: its folder is found (and checked)
// when the first file comes, since the form sends keyvalue before its files.
class MessageAttachments {
public:
  MessageAttachments(const RequestInfo& request, TSessionPtr session)
      : request_(request), session_(std::move(session)) {}

  std::unique_ptr<MultipartFileSink> store(int number) {
    const std::string sent = getparam("file" + std::to_string(number), request_.paramText());
    if (sent.empty()) return nullptr; // a file field the user left empty
    const std::string name = attachmentname(sent);
    return storedfile(folder().string(), name,
                      [this, name](const std::string& path) { files_.push_back({path, name}); });
  }

  // The message, once a file has come; 0 before.
  std::int64_t message() const { return message_; }
  const std::vector<StoredAttachment>& files() const { return files_; }

  // Removes the files stored so far.
  void discard() {
    std::error_code ignored;
    for (const StoredAttachment& file : files_) fs::remove(file.path, ignored);
    files_.clear();
  }

private:
  const fs::path& folder() {
    if (!folder_.empty()) return folder_;
    const auto id = parsewholenumber(getparam("keyvalue", request_.paramText()));
    if (!id || *id <= 0) throw std::runtime_error("Die Nachricht ist nicht angegeben.");
    const std::string lage = std::to_string(session_->LageID);
    if (!sessionlageaktiv(session_) || !sessionlageallowed(session_) ||
        getsqlfield("SELECT LAGE FROM LF_NACHRICHTEN WHERE ID = " + std::to_string(*id)) != lage)
      throw std::runtime_error("Keine Berechtigung für diese Nachricht.");
    message_ = *id;
    folder_ = fs::path(getoption("LF_NR_PATH", programfolder() + "uploads/nachrichten")) / lage /
              std::to_string(*id);
    std::error_code failed;
    fs::create_directories(folder_, failed);
    if (failed) throw std::runtime_error("Der Ordner der Nachricht konnte nicht angelegt werden.");
    return folder_;
  }

  const RequestInfo& request_;
  TSessionPtr session_;
  fs::path folder_;
  std::int64_t message_ = 0;
  std::vector<StoredAttachment> files_;
};

} // namespace

void adddata(RequestInfo& request, const std::string& headers, const std::string& value) {
  if (headers.find("Content-Disposition=form-data;") == std::string::npos) return;
  const std::string name = platform::cp1252ToUtf8(platform::multipartvalue(headers, "name=\""));
  std::string text = unescapeclient(platform::cp1252ToUtf8(value));
  if (headers.find("filename=\"") != std::string::npos)
    text = platform::cp1252ToUtf8(platform::multipartvalue(headers, "filename=\""));
  request.params.push_back(name + "=" + text);
}

std::string makefilename(const std::string& name) {
  const std::string bytes = platform::utf8ToCp1252(name);
  std::string cleaned = platform::isValidUtf8(bytes) ? bytes : name;
  std::erase(cleaned, '?');
  // The database keeps names in Windows-1252: a character beyond it gets the
  // same stand-in in the row and on disk, so the row finds its file.
  return platform::cp1252ToUtf8(platform::utf8ToCp1252(cleaned, '_'));
}

std::uint64_t uploadsize(const RequestInfo& request) {
  if (request.bodyFile.empty()) return request.body.size();
  return fs::file_size(request.bodyFile);
}

void readupload(RequestInfo& request, const UploadFileStep& fileStep) {
  // A body refused for its form or its number of files stores nothing: it
  // is read through once before a part is handed on.
  IgnoredParts check;
  readbody(request, check);
  PartsToRequest receiver(request, fileStep);
  readbody(request, receiver);
}

std::unique_ptr<MultipartFileSink> storedfile(const std::string& folder, const std::string& name,
                                              std::function<void(const std::string&)> stored) {
  return std::make_unique<StoredFile>(folder, name, std::move(stored));
}

bool makefileupload(std::int64_t message, const std::vector<StoredAttachment>& files,
                    const TSessionPtr& session) {
  const std::string id = std::to_string(message);
  return runwritetransaction([&](WriteTransaction& transaction) {
    for (const StoredAttachment& file : files)
      transaction.exec("INSERT INTO LF_NACHRICHTEN_ANLAGEN (PFAD,FILENAME,LAGE,NACHRICHT) VALUES (" +
                       sqlquote(file.path) + "," + sqlquote(file.name) + "," + std::to_string(session->LageID) +
                       "," + id + ")");
    transaction.exec("UPDATE LF_NACHRICHTEN SET ANLAGE=1 WHERE ID = " + id);
    return true;
  });
}

// A failed upload keeps none of its files: without their rows nobody would
// see them, and sending again would store them a second time.
void nachrichtenanhang(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  MessageAttachments attachments(request, session);
  try {
    if (platform::ismultipart(request.contentType) && uploadsize(request) > kMaxAttachmentBody) {
      response.contentText = "Maximale Uploadgröße von 25 MB überschritten!";
      return;
    }
    readupload(request, [&](int number, const std::string&) { return attachments.store(number); });
    if (!attachments.files().empty() && !makefileupload(attachments.message(), attachments.files(), session)) {
      attachments.discard();
      response.contentText = "Fehler: Der Anhang der Nachricht konnte nicht eingetragen werden.";
      return;
    }
    sendtelegramm("UPDATE|LF|NEWMSG|" + std::to_string(session->LageID));
    response.contentText = "ok";
  } catch (...) {
    const std::string message = failuremessage();
    attachments.discard();
    addlogsync("Fehler nachrichtenanhang (" + message + ")");
    response.contentText = "Anhang konnte nicht gespeichert werden: " + message;
  }
}
