#pragma once
// A fresh folder below the system's temporary folder, removed again when the
// object goes. path() ends with "/", like the program folder.
#include <string>

class TempFolder {
public:
  explicit TempFolder(const std::string& prefix = "zira");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file below the folder (creating its folders); returns its path.
  std::string write(const std::string& relativePath, const std::string& bytes) const;
  std::string read(const std::string& relativePath) const;

private:
  std::string path_;
};
