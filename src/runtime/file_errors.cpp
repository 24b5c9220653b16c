#include "runtime/file_errors.h"

#include "runtime/text.h"

namespace runtime {

FileErrorKind file_error_kind(const std::error_code& code) {
  return platform::classify_file_error(code);
}

const char* czech_file_error_cause(FileErrorKind kind, bool on_share) {
  switch (kind) {
    case FileErrorKind::no_space:
      return on_share ? "na serveru není místo" : "na disku není místo";
    case FileErrorKind::read_only:
      return on_share ? "sdílená složka na serveru je jen pro čtení" : "složka je jen pro čtení";
    case FileErrorKind::unreachable:
      return on_share ? "server nebo cílová složka na něm není dostupná" : "soubor nebo složka nenalezena";
    case FileErrorKind::access_denied:
      return on_share ? "přístup na server odepřen" : "přístup odepřen";
    case FileErrorKind::other:
      break;
  }
  return nullptr;
}

std::string file_error_text(const std::error_code& code, const std::filesystem::path& path, bool on_share) {
  const std::string original = code.message();
  const std::string where = path.empty() ? std::string() : ": '" + path_to_utf8(path) + "'";
  const char* cause = czech_file_error_cause(file_error_kind(code), on_share);
  if (cause == nullptr) {
    return original + where;
  }
  return cause + where + " (" + original + ")";
}

}  // namespace runtime
