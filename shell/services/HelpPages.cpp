/*
 * Turns a help topic into its page file name and matches a search query against page text word by
 * word.
 */
#include "shell/services/HelpPages.h"

namespace vdz {

std::string helpPageFile(std::string_view topic) {
  std::string file;
  for (const char c : topic) {
    // Any character outside the allowed set rejects the whole topic: "Ore/presenza" gives "".
    if (c >= 'A' && c <= 'Z')
      file += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
      file += c;
    else if (c == ' ' || c == '_')
      file += '-';
    else
      return {};
  }
  return file.empty() ? std::string() : file + ".html";
}

bool helpTextMatches(std::string_view text, std::string_view query) {
  bool any = false;
  std::size_t at = 0;
  // Words are split on blanks and tabs; the first word missing from the text fails the match, and
  // a query of only blanks leaves any false.
  while (at < query.size()) {
    const std::size_t start = query.find_first_not_of(" \t", at);
    if (start == std::string_view::npos)
      break;
    std::size_t end = query.find_first_of(" \t", start);
    if (end == std::string_view::npos)
      end = query.size();
    if (text.find(query.substr(start, end - start)) == std::string_view::npos)
      return false;
    any = true;
    at = end;
  }
  return any;
}

} // namespace vdz
