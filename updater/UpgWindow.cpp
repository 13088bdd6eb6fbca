/*
 * Runs an update inside a modal dialog with one status label, a progress bar and two buttons. The
 * constructor ends with POSTINIT, which hides both buttons and schedules a click on the start
 * button, so UPSTART begins once the event loop runs. UPSTART passes callbacks to vodrik::UPSTART
 * for status text, repainting and the retry question, and stores the Result for outcome(). The
 * running_ flag blocks a second start and blocks closing while the update runs. Afterwards the
 * "NO" button becomes an "OK" button, and clicking it accepts the dialog.
 */
#include "updater/UpgWindow.h"

#include "shell/ftp/QL_FTP.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vdz::vodrik {
namespace {

// The update's texts use "\r" as a line break, so "A\r\rB" shows as A, a blank line, then B.
QString shown(const std::string &text) {
  QString t = QString::fromStdString(text);
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return t;
}

} // namespace

// The FTP client's view of the progress bar.
struct UPG::Bar : QlProgressBar {
  explicit Bar(QProgressBar *b) : bar(b) {}
  void setRange(int min, int max) override { bar->setRange(min, max); }
  void show() override { bar->show(); }
  // Moves forward from the bar's current value: at 10, advance(5) sets 15.
  void advance(int steps) override { bar->setValue(bar->value() + steps); }
  void setPosition(int position) override { bar->setValue(position); }
  QProgressBar *bar;
};

UPG::UPG(RunParams params, QWidget *owner) : QDialog(owner), params_(std::move(params)) {
  setObjectName(QStringLiteral("UPG"));
  setWindowTitle(QStringLiteral("AGGIORNAMENTO PROGRAMMA"));
  setModal(true);
  FT1 = new QLabel(QStringLiteral("Fixed Text"), this);
  FT1->setObjectName(QStringLiteral("FT1"));
  QFont f(QString(), 14, QFont::Bold, true);
  f.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans")});
  FT1->setFont(f);
  FT1->setAlignment(Qt::AlignCenter);
  FT1->setWordWrap(true);
  FT1->setMinimumSize(640, 150); // the longest status line fits on one line
  FTPPROGRESS = new QProgressBar(this);
  FTPPROGRESS->setObjectName(QStringLiteral("FTPPROGRESS"));
  FTPPROGRESS->setTextVisible(false);
  UPSTARTBUTTON = new QPushButton(QStringLiteral("SI"), this);
  UPSTARTBUTTON->setObjectName(QStringLiteral("UPSTART"));
  ABBANDONABUTTON = new QPushButton(QStringLiteral("NO"), this);
  ABBANDONABUTTON->setObjectName(QStringLiteral("ABBANDONA"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(FT1);
  layout->addWidget(FTPPROGRESS);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(UPSTARTBUTTON);
  buttons->addWidget(ABBANDONABUTTON);
  buttons->addStretch();
  layout->addLayout(buttons);

  bar_ = std::make_unique<Bar>(FTPPROGRESS);
  ftpOwner_ = std::make_shared<QlFtpOwner>();
  // The FTP client reaches the bar only through this callback, and bar_ lives as long as the
  // dialog does.
  ftpOwner_->FTPPROGRESS = [this]() -> QlProgressBar * { return bar_.get(); };
  connect(UPSTARTBUTTON, &QPushButton::clicked, this, [this] { UPSTART(); });
  connect(ABBANDONABUTTON, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  POSTINIT();
}

UPG::~UPG() = default;

void UPG::POSTINIT() {
  setWindowTitle(QStringLiteral("AGGIORNAMENTO PROGRAMMA ") + QString::fromStdString(params_.UPPROG).toUpper());
  setStatus("Aggiornamento automatico in corso ....\r\rATTENDERE");
  UPSTARTBUTTON->hide();
  ABBANDONABUTTON->hide();
  // The update starts as soon as the window handles its events.
  QTimer::singleShot(0, UPSTARTBUTTON, &QPushButton::click);
}

void UPG::setStatus(const std::string &text) { FT1->setText(shown(text)); }

void UPG::UPSTART() {
  // events() calls processEvents during the update, so a click delivered then would otherwise
  // start a nested run.
  if (running_)
    return;
  running_ = true;
  Face face;
  face.status = [this](const std::string &text) { setStatus(text); };
  face.events = [] { QApplication::processEvents(); };
  face.retry = [this](const std::string &text) {
    ScreenMessageBox box(QMessageBox::Question, QStringLiteral("Connessione Server ZEV"), shown(text),
                         QMessageBox::Yes | QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  };
  face.ftpOwner = ftpOwner_;
  result_ = vodrik::UPSTART(params_, face);
  // This lets the last status text paint before the button appears.
  QApplication::processEvents();
  running_ = false;
  // The same button now ends the dialog through ABBANDONA, which accepts it.
  ABBANDONABUTTON->setText(QStringLiteral("OK"));
  ABBANDONABUTTON->show();
  ABBANDONABUTTON->setFocus();
}

void UPG::ABBANDONA() { accept(); }

void UPG::reject() {
  // Escape or closing the frame is ignored until running_ is cleared.
  if (!running_)
    QDialog::reject();
}

} // namespace vdz::vodrik
