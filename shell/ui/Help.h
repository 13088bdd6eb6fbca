#pragma once
// The help service: topic pages are HTML files in the program folder's
// "help/" folder, opened with the desktop's browser.
#include <string>
#include <string_view>

class QWidget;

namespace vdz {

// The page of a topic, DIRPROG + "help/" + topic + ".html" (matched without
// regard to case); "" when it is not there.
std::string helpTopicPath(std::string_view topic);

// Opens the topic's page; when the help is not installed, or the page cannot
// be opened, says so in a warning owned by `owner`. TRUE when it opened.
bool showHelpTopic(QWidget *owner, std::string_view topic);

} // namespace vdz
