#pragma once
// The online help: pages shipped inside the program (the resource folder
// ":/help"), shown in a help window with the contents, the page, links
// between pages and a search over all of them.
#include "shell/services/HelpPages.h"

#include <QWidget>

#include <string_view>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTextBrowser;

namespace vdz {

// The resource path of a topic's page; empty when the help has no page for
// it.
QString helpTopicPage(std::string_view topic);

// The help window: on the left the search box and the list of pages (every
// page, or those the search finds), on the right the page with the buttons
// to go back, forward and to the contents.
class HelpWindow : public QWidget {
  Q_OBJECT // found among a window's children by its class
public:
  // Opens on the page of `topic`, or on the contents when it has none.
  explicit HelpWindow(QWidget *parent, std::string_view topic = {});

  // Shows the page of `topic`; FALSE (and nothing changes) when there is none.
  bool showTopic(std::string_view topic);

private:
  void fillList(const QString &query);
  void pageShown(const QUrl &url);

  QLineEdit *CERCA;
  QListWidget *SOMMARIO;
  QTextBrowser *PAGINA;
  QPushButton *INDIETRO, *AVANTI, *INDICE, *CHIUDI;
  struct Page {
    QString file, title, folded;
  };
  std::vector<Page> pages_;
};

// Opens the topic's page in the help window of `owner`'s window (a window
// already open there is reused), so that the help is usable from a modal
// form too. When the help has no page for the topic, says so in a warning
// owned by `owner`. TRUE when the page is shown.
bool showHelpTopic(QWidget *owner, std::string_view topic);

} // namespace vdz
