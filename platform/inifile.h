#pragma once
// Windows-style ini file, read anew from disk on every access and never
// written. Section and key names compare without regard to case; values are
// trimmed.
#include <string>
#include <vector>

namespace platform {

class IniFile {
public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  std::string readString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // Whole numbers only; a missing key or any other text gives the default.
  long readInteger(const std::string& section, const std::string& key, long defaultValue) const;
  bool readBool(const std::string& section, const std::string& key, bool defaultValue) const;
  bool sectionExists(const std::string& section) const;
  // Every value of every section, in file order.
  std::vector<std::string> allValues() const;

private:
  std::string path_;
};

} // namespace platform
