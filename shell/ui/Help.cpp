/*
 * Shows the help pages kept as Qt resources under :/help/ in a window that has a searchable topic
 * list beside a browser. The constructor reads every page once into pages_, sorts the pages, then
 * builds and wires the widgets. fillList rebuilds the list for the search text. pageShown keeps
 * the window title and the selected row in step with the page shown, and it runs after each page
 * change and after each refill. showHelpTopic reuses the help window already open under the
 * owner's top-level window, or makes a new one.
 */
#include "shell/ui/Help.h"

#include "platform/outside/messages.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the registration lives here, and every
// entry point calls it before touching the resources.
static void registerHelpPages() { Q_INIT_RESOURCE(help); }

namespace vdz {

namespace {

const QString kFolder = QStringLiteral(":/help/");

// The same pages as kFolder, in the qrc URL form that QTextBrowser takes for its source and
// history.
QUrl pageUrl(const QString &file) { return QUrl(QStringLiteral("qrc:/help/") + file); }

QString indexFile() { return QString::fromStdString(helpPageFile(kHelpIndexTopic)); }

} // namespace

QString helpTopicPage(std::string_view topic) {
  registerHelpPages();
  const QString file = QString::fromStdString(helpPageFile(topic));
  // Empty both when the topic maps to no file and when the file is not among the resources.
  return !file.isEmpty() && QFile::exists(kFolder + file) ? file : QString();
}

HelpWindow::HelpWindow(QWidget *parent, std::string_view topic) : QWidget(parent, Qt::Window) {
  registerHelpPages();
  setObjectName(QStringLiteral("HELPWINDOW"));
  // Closing deletes the window, so showHelpTopic's search only finds a window that is still open.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(860, 600);

  // Every page once: its title for the list, its plain text for the search.
  const QStringList files = QDir(kFolder).entryList({QStringLiteral("*.html")}, QDir::Files);
  for (const QString &file : files) {
    QFile f(kFolder + file);
    if (!f.open(QIODevice::ReadOnly))
      continue; // a resource that is listed always opens
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(f.readAll()));
    QString title = doc.metaInformation(QTextDocument::DocumentTitle);
    // A page without a title is listed under its file name; the text is case folded once, so that
    // each search compares folded text with folded text.
    pages_.push_back({file, title.isEmpty() ? file : title, doc.toPlainText().toCaseFolded()});
  }
  // The contents page first, the others by title.
  QCollator byTitle(QLocale(QLocale::Italian, QLocale::Italy));
  byTitle.setCaseSensitivity(Qt::CaseInsensitive);
  const QString index = indexFile();
  // The contents page sorts before every other page, and the rest follow Italian collation
  // ignoring case, so "ditte" and "Addetti" come out as Addetti, ditte.
  std::sort(pages_.begin(), pages_.end(), [&](const Page &a, const Page &b) {
    if ((a.file == index) != (b.file == index))
      return a.file == index;
    return byTitle.compare(a.title, b.title) < 0;
  });

  auto *left = new QWidget(this);
  auto *leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  auto *searchLabel = new QLabel(QStringLiteral("&Cerca nella guida:"), left);
  CERCA = new QLineEdit(left);
  CERCA->setObjectName(QStringLiteral("CERCA"));
  CERCA->setPlaceholderText(QStringLiteral("parole da cercare"));
  CERCA->setClearButtonEnabled(true);
  searchLabel->setBuddy(CERCA);
  auto *listLabel = new QLabel(QStringLiteral("Argomenti:"), left);
  SOMMARIO = new QListWidget(left);
  SOMMARIO->setObjectName(QStringLiteral("SOMMARIO"));
  leftLayout->addWidget(searchLabel);
  leftLayout->addWidget(CERCA);
  leftLayout->addWidget(listLabel);
  leftLayout->addWidget(SOMMARIO, 1);

  auto *right = new QWidget(this);
  auto *rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  auto *buttons = new QHBoxLayout;
  // Buttons join the row in call order; the stretch added before CHIUDI pushes that button to the
  // right end.
  auto button = [right, buttons](const char *name, const QString &text) {
    auto *b = new QPushButton(text, right);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  INDIETRO = button("INDIETRO", QStringLiteral("< &Indietro"));
  AVANTI = button("AVANTI", QStringLiteral("&Avanti >"));
  INDICE = button("INDICE", QStringLiteral("&Sommario"));
  buttons->addStretch(1);
  CHIUDI = button("CHIUDI", QStringLiteral("C&hiudi"));
  PAGINA = new QTextBrowser(right);
  PAGINA->setObjectName(QStringLiteral("PAGINA"));
  PAGINA->setOpenLinks(true);
  // Links are followed inside the browser, which keeps the back and forward history; nothing is
  // handed to the desktop.
  PAGINA->setOpenExternalLinks(false);
  // A message heads its explanation: it stands out from it.
  PAGINA->document()->setDefaultStyleSheet(QStringLiteral("dt { font-weight: bold; margin-top: 6px; }"));
  rightLayout->addLayout(buttons);
  rightLayout->addWidget(PAGINA, 1);

  auto *split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(left);
  split->addWidget(right);
  split->setStretchFactor(1, 1);
  split->setSizes({230, 630});
  auto *layout = new QHBoxLayout(this);
  layout->addWidget(split);

  // Filled before any page is set, so no row is selected yet; the first page shown below selects
  // its row through sourceChanged.
  fillList(QString());
  connect(CERCA, &QLineEdit::textChanged, this, [this](const QString &text) { fillList(text); });
  connect(SOMMARIO, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
    const QString file = item->data(Qt::UserRole).toString();
    // The placeholder row carries no file and cannot be selected; this check covers it anyway.
    if (file.isEmpty())
      return;
    PAGINA->setSource(pageUrl(file));
    // A page found by the search opens at the first place of its first word.
    const QStringList words = CERCA->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!words.isEmpty())
      PAGINA->find(words.front());
  });
  // A single click re-emits itemActivated, so a click, a double click and Enter all open the page.
  connect(SOMMARIO, &QListWidget::itemClicked, SOMMARIO, &QListWidget::itemActivated);
  connect(PAGINA, &QTextBrowser::sourceChanged, this, [this](const QUrl &url) { pageShown(url); });
  // The back and forward buttons enable themselves as the browser's history allows.
  connect(PAGINA, &QTextBrowser::backwardAvailable, INDIETRO, &QWidget::setEnabled);
  connect(PAGINA, &QTextBrowser::forwardAvailable, AVANTI, &QWidget::setEnabled);
  connect(INDIETRO, &QPushButton::clicked, PAGINA, &QTextBrowser::backward);
  connect(AVANTI, &QPushButton::clicked, PAGINA, &QTextBrowser::forward);
  connect(INDICE, &QPushButton::clicked, this, [this] { showTopic(kHelpIndexTopic); });
  connect(CHIUDI, &QPushButton::clicked, this, &QWidget::close);
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          &QWidget::close);
  // Disabled until a first page exists in the history.
  INDIETRO->setEnabled(false);
  AVANTI->setEnabled(false);
  // An unknown topic falls back to the contents page; if that page is missing too, the browser
  // stays empty.
  if (!showTopic(topic))
    showTopic(kHelpIndexTopic);
}

bool HelpWindow::showTopic(std::string_view topic) {
  const QString file = helpTopicPage(topic);
  // On false, the page already shown stays as it was.
  if (file.isEmpty())
    return false;
  PAGINA->setSource(pageUrl(file));
  return true;
}

void HelpWindow::fillList(const QString &query) {
  SOMMARIO->clear();
  const std::string folded = query.toCaseFolded().toStdString();
  for (const Page &page : pages_) {
    // A blank or all-space query lists every page; otherwise helpTextMatches decides on the folded
    // texts.
    if (!query.trimmed().isEmpty() && !helpTextMatches(page.folded.toStdString(), folded))
      continue;
    auto *item = new QListWidgetItem(page.title, SOMMARIO);
    item->setData(Qt::UserRole, page.file);
  }
  if (SOMMARIO->count() == 0) {
    auto *none = new QListWidgetItem(QStringLiteral("Nessuna pagina contiene queste parole."), SOMMARIO);
    none->setFlags(Qt::NoItemFlags);
  }
  // The rebuilt list has lost its selection; this reselects the page that is still shown.
  pageShown(PAGINA->source());
}

void HelpWindow::pageShown(const QUrl &url) {
  const QString title = PAGINA->documentTitle();
  setWindowTitle(title.isEmpty() ? QStringLiteral("Guida in linea")
                                 : QStringLiteral("Guida in linea - ") + title);
  const QString file = url.fileName();
  for (int i = 0; i < SOMMARIO->count(); ++i) {
    // Matched by file name; a page filtered out of the list leaves no row selected.
    if (SOMMARIO->item(i)->data(Qt::UserRole).toString() == file) {
      SOMMARIO->setCurrentRow(i);
      return;
    }
  }
  SOMMARIO->setCurrentRow(-1);
}

bool showHelpTopic(QWidget *owner, std::string_view topic) {
  // With no page for the topic, warn and open nothing, leaving any open help window as it is.
  if (helpTopicPage(topic).isEmpty()) {
    outside::Warning(owner, "La guida in linea non ha una pagina per l'argomento \"" + std::string(topic) +
                                "\".");
    return false;
  }
  // A child of the owner's window, so that a modal form does not lock it out.
  QWidget *top = owner ? owner->window() : nullptr;
  // Only direct children are searched, so a second call reuses the window made here. With no
  // owner, top is null and every call makes a new window.
  HelpWindow *help = top ? top->findChild<HelpWindow *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!help)
    help = new HelpWindow(top, topic);
  else
    help->showTopic(topic);
  help->show();
  help->raise();
  help->activateWindow();
  return true;
}

} // namespace vdz
