#include "widgets/WindowBase.h"

#include "platform/outside/messages.h"
#include "widgets/Pictures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace vdz {
namespace {

HelpService &helpService() {
  static HelpService service;
  return service;
}

Qt::WindowFlags formFlags(CloseBox box) {
  if (box == CloseBox::Shown)
    return Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
}

} // namespace

QRect dlu(int x, int y, int width, int height) {
  auto px = [](int v) { return v * 3 / 2; };
  auto py = [](int v) { return v * 13 / 8; };
  return QRect(px(x), py(y), px(width), py(height));
}

QSize dluSize(int width, int height) { return dlu(0, 0, width, height).size(); }

QRect keptInside(QRect frame, QRect room) {
  frame.setSize(frame.size().boundedTo(room.size()));
  frame.moveLeft(std::clamp(frame.left(), room.left(), room.right() - frame.width() + 1));
  frame.moveTop(std::clamp(frame.top(), room.top(), room.bottom() - frame.height() + 1));
  return frame;
}

int frameHeight(const QWidget *window) {
  constexpr int usualTitleBar = 40;
  const int framed = window->frameGeometry().height() - window->height();
  return framed > 0 ? framed : usualTitleBar;
}

void keepOnScreen(QWidget *window) {
  const QScreen *screen = window->screen();
  if (!screen || window->isMaximized() || window->isFullScreen())
    return;
  QRect frame = window->frameGeometry();
  // Not framed yet: the title bar the desktop will add above it counts too.
  const int unframed = frame == window->geometry() ? frameHeight(window) : 0;
  frame.adjust(0, -unframed, 0, 0);
  QRect kept = keptInside(frame, screen->availableGeometry());
  frame.adjust(0, unframed, 0, 0);
  kept.adjust(0, unframed, 0, 0);
  if (kept == frame)
    return;
  // The frame's margins stay as they are: only the inside is resized.
  if (kept.size() != frame.size())
    window->resize(window->size() - (frame.size() - kept.size()));
  window->move(kept.topLeft());
}

namespace {

// Watches the whole application for windows being shown.
class ScreenKeeper : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::Show)
      return false;
    auto *window = qobject_cast<QWidget *>(watched);
    if (!window || !window->isWindow())
      return false;
    // Menus, lists that drop down and tips place themselves.
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog)
      return false;
    // A window the program has not placed would be placed by the desktop,
    // anywhere: it opens centred on its owner's window, or on the screen.
    if (!window->testAttribute(Qt::WA_Moved) && window->screen()) {
      const QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
      QRect frame = window->frameGeometry();
      frame.moveCenter(owner ? owner->frameGeometry().center() : window->screen()->availableGeometry().center());
      window->move(frame.topLeft());
    }
    // An owner near a screen edge must not push it off: kept on the area now,
    // before the desktop maps it, and again once it is framed.
    keepOnScreen(window);
    QTimer::singleShot(0, window, [window] { keepOnScreen(window); });
    return false;
  }
};

} // namespace

void keepWindowsOnScreen() {
  static ScreenKeeper *keeper = nullptr;
  if (keeper || !qApp)
    return;
  keeper = new ScreenKeeper(qApp);
  qApp->installEventFilter(keeper);
}

QPushButton *imageButton(QWidget *parent, const char *name, const char *picture, const QString &tip,
                         QRect where) {
  auto *b = new QPushButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setProperty("image", QLatin1String(picture));
  const QPixmap image = loadBitmap(picture);
  b->setIcon(QIcon(image));
  b->setIconSize(image.size());
  b->setToolTip(tip);
  b->setGeometry(where);
  b->setAutoDefault(false);
  return b;
}

QGroupBox *buttonBar(QWidget *parent, QRect where, const char *name) {
  auto *bar = new QGroupBox(parent);
  bar->setObjectName(QLatin1String(name));
  bar->setGeometry(where);
  bar->lower(); // behind the buttons laid over it
  return bar;
}

void setHelpService(HelpService service) { helpService() = std::move(service); }

void showHelp(QWidget *owner, std::string_view topic) {
  if (helpService())
    helpService()(owner, topic);
  else
    outside::Warning(static_cast<const QWidget *>(owner), "La guida in linea non è installata.");
}

FormWindow::FormWindow(QWidget *owner, const char *name, QSize dialogUnits, CloseBox box)
    : QDialog(owner, formFlags(box)), box_(box) {
  setObjectName(QLatin1String(name));
  setWindowModality(Qt::ApplicationModal);
  setFixedSize(dluSize(dialogUnits.width(), dialogUnits.height()));
  setFont(QFont(QStringLiteral("MS Shell Dlg"), 8));
}

void FormWindow::closeWindow(int result) { QDialog::done(result); }

void FormWindow::AIUTO() { showHelp(this, helpTopic_); }

void FormWindow::reject() {
  if (hasCloseBox())
    QDialog::reject();
}

ListWindow::ListWindow(const char *name, QSize dialogUnits, CloseBox box)
    : QWidget(nullptr), box_(box), designed_(dluSize(dialogUnits.width(), dialogUnits.height())) {
  setObjectName(QLatin1String(name));
  resize(designed_);
  setFont(QFont(QStringLiteral("MS Shell Dlg"), 8));
}

QMdiSubWindow *ListWindow::showIn(QMdiArea *area) {
  Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint;
  if (hasCloseBox())
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  QMdiSubWindow *sub = area->addSubWindow(this, flags);
  if (!hasCloseBox())
    sub->setSystemMenu(nullptr); // its Close entry would be a way out
  sub->show();
  // Placed by the area; kept inside what it shows, where the window fits.
  sub->move(keptInside(sub->geometry(), area->viewport()->rect()).topLeft());
  return sub;
}

void ListWindow::closeWindow() {
  closing_ = true;
  if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
    sub->close();
  else
    close();
}

void ListWindow::AIUTO() { showHelp(this, helpTopic_); }

void ListWindow::closeEvent(QCloseEvent *event) {
  if (hasCloseBox() || closing_)
    event->accept();
  else
    event->ignore();
}

void closeWindowsForShutDown(QMdiArea *area) {
  if (!area)
    return;
  std::vector<QPointer<QMdiSubWindow>> subs;
  for (QMdiSubWindow *sub : area->subWindowList()) {
    subs.emplace_back(sub);
    if (auto *list = qobject_cast<ListWindow *>(sub->widget()))
      list->closeWindow();
  }
  area->closeAllSubWindows();
  // A closed child window is only scheduled for deletion, and a nested loop
  // (a dialog the caller shows next) does not carry that out: its tables
  // would stay open under whoever closes every window to have them all.
  // They are destroyed here, and their tables closed with them.
  for (const QPointer<QMdiSubWindow> &sub : subs)
    if (sub && sub->isHidden())
      delete sub.data();
}

} // namespace vdz
