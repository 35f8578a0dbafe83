#pragma once
// The folders whose files a page may link when a value (a database field, a
// request parameter) names the path of a file tag; the template's own paths
// are not limited. Set in zirarivada.ini as [Dateilinks] Ordner.
#include "platform/inifile.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

class DocumentFolders {
public:
  // No folder: no path is inside.
  DocumentFolders() = default;

  // [Dateilinks] Ordner: folders separated by ";" ("\" or "/" as
  // separators); relative ones lie in the program folder (which ends with
  // "/"). Without any folder: the program folder's dokumente/.
  static DocumentFolders fromini(const platform::IniFile& ini, const std::string& programFolder);

  // The path's canonical form ("..", "." and symbolic links resolved; of a
  // path that does not exist, its nearest existing parent) when that lies
  // inside one of the folders, component by component; otherwise nothing.
  // A path with a closing separator keeps it.
  std::optional<std::string> inside(const std::string& path) const;

private:
  explicit DocumentFolders(std::vector<std::string> folders) : folders_(std::move(folders)) {}

  std::vector<std::string> folders_;
};
