#include "situation/mdlfileupload.h"

#include "host/failuremessage.h"
#include "host/mdlgetsql.h"
#include "host/mdlhtmlfunktionen.h"
#include "host/mdlLogFile.h"
#include "host/telegram.h"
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

class StoredFile : public MultipartFileSink {
public:
  explicit StoredFile(fs::path target)
      : target_(std::move(target)),
        temporary_(platform::TemporaryFile::create(target_.parent_path().string(), ".upload-")),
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
    std::error_code failed;
    fs::rename(temporary_.path(), target_, failed);
    if (failed) throw std::runtime_error("Die Datei \"" + shownname() + "\" konnte nicht abgelegt werden.");
    temporary_.release();
  }

private:
  void check() const {
    if (out_.fail()) throw std::runtime_error("Die Datei \"" + shownname() + "\" konnte nicht geschrieben werden.");
  }
  // The client chose the name; the message reaches a page.
  std::string shownname() const { return htmlescape(target_.filename().string()); }

  fs::path target_;
  platform::TemporaryFile temporary_; // removed unless renamed into place
  std::ofstream out_;
};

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
    const fs::path target = folder() / name;
    files_.push_back({target.string(), name});
    return storedfile(target.string());
  }

  // The message, once a file has come; 0 before.
  std::int64_t message() const { return message_; }
  const std::vector<StoredAttachment>& files() const { return files_; }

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
  return cleaned;
}

std::uint64_t uploadsize(const RequestInfo& request) {
  if (request.bodyFile.empty()) return request.body.size();
  return fs::file_size(request.bodyFile);
}

void readupload(RequestInfo& request, const UploadFileStep& fileStep) {
  PartsToRequest receiver(request, fileStep);
  if (request.bodyFile.empty()) {
    std::istringstream body(request.body);
    return platform::readmultipart(body, request.body.size(), request.contentType, receiver);
  }
  std::ifstream body(request.bodyFile, std::ios::binary);
  if (!body) throw std::runtime_error("Der Upload konnte nicht gelesen werden.");
  platform::readmultipart(body, uploadsize(request), request.contentType, receiver);
}

std::unique_ptr<MultipartFileSink> storedfile(const std::string& target) {
  return std::make_unique<StoredFile>(target);
}

bool makefileupload(std::int64_t message, const std::vector<StoredAttachment>& files,
                    const TSessionPtr& session) {
  bool written = true;
  for (const StoredAttachment& file : files) {
    written = execsql("INSERT INTO LF_NACHRICHTEN_ANLAGEN (PFAD,FILENAME,LAGE,NACHRICHT) VALUES (" +
                      sqlquote(file.path) + "," + sqlquote(file.name) + "," +
                      std::to_string(session->LageID) + "," + std::to_string(message) + ")") &&
              written;
  }
  return written;
}

void nachrichtenanhang(RequestInfo& request, ResponseInfo& response, const TSessionPtr& session) {
  try {
    if (platform::ismultipart(request.contentType) && uploadsize(request) > kMaxAttachmentBody) {
      response.contentText = "Maximale Uploadgröße von 25 MB überschritten!";
      return;
    }
    MessageAttachments attachments(request, session);
    readupload(request, [&](int number, const std::string&) { return attachments.store(number); });
    if (!attachments.files().empty()) {
      const std::string message = std::to_string(attachments.message());
      if (!makefileupload(attachments.message(), attachments.files(), session) ||
          !execsql("UPDATE LF_NACHRICHTEN SET ANLAGE=1 WHERE ID = " + message)) {
        response.contentText = "Fehler: Der Anhang der Nachricht konnte nicht eingetragen werden.";
        return;
      }
    }
    sendtelegramm("UPDATE|LF|NEWMSG|" + std::to_string(session->LageID));
    response.contentText = "ok";
  } catch (...) {
    const std::string message = failuremessage();
    addlogsync("Fehler nachrichtenanhang (" + message + ")");
    response.contentText = "Anhang konnte nicht gespeichert werden: " + message;
  }
}
