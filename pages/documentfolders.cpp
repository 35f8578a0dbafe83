#include "pages/documentfolders.h"

#include "host/mdlUniversal_Dateisystem.h"
#include "pages/tagtext.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The absolute canonical form; of a path that does not exist, its nearest
// existing parent's, with the rest normalised ("\" read as "/").
std::optional<fs::path> resolved(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(normalizepath(path), ec);
  if (ec) return std::nullopt;
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  if (ec) return std::nullopt;
  return canonical;
}

bool within(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

} // namespace

DocumentFolders DocumentFolders::fromini(const platform::IniFile& ini, const std::string& programFolder) {
  const std::string setting = ini.readString("Dateilinks", "Ordner", "");
  std::vector<std::string> folders;
  for (std::size_t begin = 0; begin <= setting.size();) {
    const auto end = std::min(setting.find(';', begin), setting.size());
    const std::string_view entry = trimblanks(std::string_view(setting).substr(begin, end - begin));
    const std::string folder = normalizepath(std::string(entry));
    if (!folder.empty()) folders.push_back(folder.starts_with('/') ? folder : programFolder + folder);
    begin = end + 1;
  }
  if (folders.empty()) folders.push_back(programFolder + "dokumente/");
  return DocumentFolders(std::move(folders));
}

std::optional<std::string> DocumentFolders::inside(const std::string& path) const {
  if (path.empty()) return std::nullopt;
  const auto target = resolved(path);
  if (!target) return std::nullopt;
  // Folders are resolved on every check, so a document folder that links to
  // a share, or is made while the service runs, counts as it is now.
  for (const std::string& folder : folders_) {
    const auto base = resolved(folder);
    if (!base || !within(*target, *base)) continue;
    // A folder is written with a closing separator, which the canonical form drops.
    const bool closed = path.back() == '/' || path.back() == '\\';
    return target->string() + (closed && !target->string().ends_with('/') ? "/" : "");
  }
  return std::nullopt;
}
