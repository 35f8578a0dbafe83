// An upload as the server hands it on: the body in a file, read as a stream.
// The input's first line is the content type, the rest the body. The body
// goes to a memory file, so a run touches no disk.
#include "check.h"

#include "platform/multipart.h"

#include <fstream>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace {

class CountingSink : public platform::MultipartFileSink {
public:
  explicit CountingSink(std::uint64_t& written) : written_(written) {}
  void write(std::string_view bytes) override {
    fuzz::require(!finished_, "no data after finish");
    written_ += bytes.size();
  }
  void finish() override {
    fuzz::require(!finished_, "a file is finished once");
    finished_ = true;
  }

private:
  std::uint64_t& written_;
  bool finished_ = false;
};

class CheckingReceiver : public platform::MultipartReceiver {
public:
  void field(const std::string&, const std::string& value) override {
    fuzz::require(value.find('\n') == std::string::npos, "a field's value is one line");
  }
  std::unique_ptr<platform::MultipartFileSink> file(const std::string&, const std::string& fileName) override {
    fuzz::require(fileName.find_first_of("/\\:*?\"<>|") == std::string::npos, "a file name names no folder");
    return std::make_unique<CountingSink>(written);
  }
  std::uint64_t written = 0;
};

// One memory file for the process; each run rewrites it.
int bodyfile() {
  static const int fd = memfd_create("multipart-body", 0);
  fuzz::require(fd >= 0, "memfd_create");
  return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes(data, size);
  const auto lineend = input.find('\n');
  const std::string contentType(input.substr(0, lineend));
  const std::string_view body = lineend == std::string_view::npos ? std::string_view{} : input.substr(lineend + 1);

  const int fd = bodyfile();
  fuzz::require(ftruncate(fd, 0) == 0 && pwrite(fd, body.data(), body.size(), 0) == static_cast<ssize_t>(body.size()),
                "writing the body");
  std::ifstream stream("/proc/self/fd/" + std::to_string(fd), std::ios::binary);
  fuzz::require(stream.is_open(), "opening the body");

  CheckingReceiver receiver;
  try {
    platform::readmultipart(stream, body.size(), contentType, receiver, 50);
  } catch (const std::runtime_error&) {
    // a malformed body: the reader says so, which is what the server answers
  }
  fuzz::require(receiver.written <= body.size(), "no file holds more than the body");
  platform::multipartvalue(contentType, "name=\"");
  return 0;
}
