#include "shell/ui/ProgressWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QWindow>

namespace vdz {
namespace {

// Dialog units of the window's layout turned into pixels of its font: a
// horizontal unit is a quarter of the average character width, a vertical
// one an eighth of the character height.
class DialogUnits {
public:
  explicit DialogUnits(const QFont &font) {
    const QFontMetrics fm(font);
    const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX_ = fm.horizontalAdvance(sample) / double(sample.size());
    baseY_ = fm.height();
  }
  int x(int units) const { return qRound(units * baseX_ / 4.0); }
  int y(int units) const { return qRound(units * baseY_ / 8.0); }
  QRect rect(int left, int top, int width, int height) const {
    return {x(left), y(top), x(width), y(height)};
  }

private:
  double baseX_;
  double baseY_;
};

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ProgressWindow::ProgressWindow(QWidget *modalTo)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      message_(new QLabel(this)), bar_(new QProgressBar(this)) {
  setObjectName(QStringLiteral("ProgWin"));
  // Modal to the window, not owned by it: the operation alone decides when
  // the progress window goes.
  if (modalTo && modalTo->window()->windowHandle()) {
    setWindowModality(Qt::WindowModal);
    winId();
    windowHandle()->setTransientParent(modalTo->window()->windowHandle());
  } else {
    setWindowModality(Qt::ApplicationModal);
  }
  setWindowTitle(QString());

  const DialogUnits du(font());
  setFixedSize(du.x(251), du.y(57));

  message_->setObjectName(QStringLiteral("MESSAGE"));
  message_->setGeometry(du.rect(24, 11, 202, 16));
  message_->setWordWrap(true);

  bar_->setObjectName(QStringLiteral("PROGBAR"));
  bar_->setGeometry(du.rect(22, 33, 206, 12));
  bar_->setTextVisible(false);
  bar_->setRange(Minimum(), Maximum());
  bar_->setValue(Position());
}

void ProgressWindow::Show() {
  show();
  if (const QScreen *s = screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
  }
  QCoreApplication::processEvents();
}

void ProgressWindow::SetCaption(std::string_view caption) {
  QString text = fromUtf8(caption);
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  setWindowTitle(text);
}

void ProgressWindow::SetMessage(std::string_view text) {
  QString shown = fromUtf8(text);
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  message_->setText(shown);
}

void ProgressWindow::BarChanged(BarChange what) {
  switch (what) {
  case BarChange::UnitSize:
    break;
  case BarChange::Range:
    bar_->setRange(Minimum(), Maximum());
    break;
  case BarChange::Position:
    bar_->setValue(Position());
    // The operation runs on this thread: let the window repaint and the
    // event queue drain while the bar moves.
    QCoreApplication::processEvents();
    break;
  }
}

void ProgressWindow::closeEvent(QCloseEvent *event) { event->ignore(); }

void installProgressWindows() {
  setProgWinFactory([]() -> std::unique_ptr<PROGWIN> {
    return std::make_unique<ProgressWindow>(QApplication::activeWindow());
  });
}

} // namespace vdz
