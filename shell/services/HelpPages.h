#pragma once
// Where the online help keeps its pages and how it searches them. The pages
// are HTML files shipped inside the program; a topic name becomes the file
// name of its page.
#include <string>
#include <string_view>

namespace vdz {

// The topic every window reaches through "Guida in linea": the contents page.
inline constexpr std::string_view kHelpIndexTopic = "HelpIndex";

// The page file of a topic: lower case, spaces and underscores as '-', then
// ".html" ("Ore presenza" -> "ore-presenza.html"). "" for a name that holds
// anything but ASCII letters, digits, spaces, '-' and '_'.
std::string helpPageFile(std::string_view topic);

// TRUE when every word of `query` occurs in `text`; both come already folded
// to one case. An empty query matches nothing.
bool helpTextMatches(std::string_view text, std::string_view query);

} // namespace vdz
