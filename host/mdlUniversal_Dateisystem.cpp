/*
 * Filesystem helpers for paths written with either separator: folder creation, separator
 * normalisation and a content type chosen by extension. TryCreateDirectory normalises its folder
 * first, so backslash paths work here too. mimetypeforpath reads only the text after the last dot,
 * and only when that dot lies in the last path segment.
 */
#include "host/mdlUniversal_Dateisystem.h"

#include "platform/textcodec.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

bool TryCreateDirectory(const std::string& folder) {
  const std::filesystem::path path(normalizepath(folder));
  std::error_code ec;
  // Errors go into ec rather than being thrown, so a failed check simply falls through to the
  // creation attempt.
  if (std::filesystem::is_directory(path, ec)) return true;
  std::filesystem::create_directories(path, ec);
  // Success is judged by the folder existing afterwards, not by what create_directories returned,
  // which is also false when nothing needed creating.
  return std::filesystem::is_directory(path, ec);
}

std::string normalizepath(const std::string& path) {
  std::string result = path;
  // Only backslashes change: "C:\a\b" becomes "C:/a/b"; doubled separators and ".." segments stay
  // as given.
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

std::string mimetypeforpath(const std::string& path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"pdf", "application/pdf"}, {"txt", "text/plain"}, {"csv", "text/csv"},
      {"htm", "text/html"}, {"html", "text/html"}, {"xml", "application/xml"},
      {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"css", "text/css"},
      {"json", "application/json"}, {"map", "application/json"},
      {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},
      {"gif", "image/gif"}, {"bmp", "image/bmp"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"},
      {"svg", "image/svg+xml"}, {"ico", "image/x-icon"}, {"webp", "image/webp"},
      {"ttf", "font/ttf"}, {"otf", "font/otf"}, {"woff", "font/woff"}, {"woff2", "font/woff2"},
      {"eot", "application/vnd.ms-fontobject"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"odt", "application/vnd.oasis.opendocument.text"},
      {"ods", "application/vnd.oasis.opendocument.spreadsheet"}, {"rtf", "application/rtf"},
      {"zip", "application/zip"}, {"mp3", "audio/mpeg"}, {"mp4", "video/mp4"},
      {"wav", "audio/wav"}, {"kml", "application/vnd.google-earth.kml+xml"},
      {"gpx", "application/gpx+xml"}};
  const auto dot = path.find_last_of('.');
  const auto separator = path.find_last_of("/\\");
  // "dir.v2/readme" has its dot before the last separator, so it has no extension.
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
    return "application/octet-stream";
  // "X.PDF" matches "pdf"; "file." gives an empty extension that matches nothing.
  const std::string extension = platform::asciiLower(path.substr(dot + 1));
  for (const auto& [known, type] : kTypes)
    if (extension == known) return std::string(type);
  return "application/octet-stream";
}
