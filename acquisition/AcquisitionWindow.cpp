#include "acquisition/AcquisitionWindow.h"

#include "shell/services/QlHelpers.h"
#include "shell/session/Token.h"
#include "shell/ui/MainWindow.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace vdz {
namespace {

// A message keeps "\r" (or CR LF) between its lines; the list shows them as
// line breaks.
QString shown(const std::string &text) {
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

} // namespace

class WINDOWNLOAD::Bar : public QlProgressBar {
public:
  explicit Bar(QProgressBar *bar) : bar_(bar) {}
  void setRange(int min, int max) override { bar_->setRange(min, max); }
  void show() override { bar_->show(); }
  void advance(int steps) override { bar_->setValue(std::min(bar_->maximum(), bar_->value() + steps)); }
  void setPosition(int position) override { bar_->setValue(position); }

private:
  QProgressBar *bar_;
};

class WINDOWNLOAD::Bytes : public QlCaption {
public:
  explicit Bytes(QLabel *label) : label_(label) {}
  void setCaption(const std::string &text) override { label_->setText(QString::fromStdString(text)); }

private:
  QLabel *label_;
};

WINDOWNLOAD::WINDOWNLOAD(QWidget *owner, std::string mode)
    : FormWindow(owner, "WinDownload", QSize(316, 172)), mode_(mode.empty() ? "M" : std::move(mode)) {
  setWindowTitle(QStringLiteral("Download dati dai terminali"));

  GB1 = buttonBar(this, dlu(4, 0, 306, 32));
  GETFILEBUTTON =
      imageButton(this, "GETFILE", "BCPALM", QStringLiteral("Scansione terminale"), dlu(252, 7, 24, 22));
  CLOSEWINDOWBUTTON =
      imageButton(this, "CLOSEWINDOW", "ABBANDONA", QStringLiteral("Abbandona"), dlu(281, 7, 24, 22));
  MESSAGGI = new QPlainTextEdit(this);
  MESSAGGI->setObjectName(QStringLiteral("MESSAGGI"));
  MESSAGGI->setReadOnly(true);
  MESSAGGI->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MESSAGGI->setFrameShape(QFrame::StyledPanel);
  MESSAGGI->setFrameShadow(QFrame::Sunken);
  MESSAGGI->setGeometry(dlu(4, 40, 306, 110));
  FTPPROGRESS = new QProgressBar(this);
  FTPPROGRESS->setObjectName(QStringLiteral("FTPPROGRESS"));
  FTPPROGRESS->setTextVisible(false);
  FTPPROGRESS->setRange(0, 100);
  FTPPROGRESS->setValue(0);
  FTPPROGRESS->setGeometry(dlu(3, 156, 307, 9));
  // Outside the window's width, as on the terminals' first installations:
  // the client writes its counter there, nobody sees it.
  FTPPROGRESSBYTES = new QLabel(this);
  FTPPROGRESSBYTES->setObjectName(QStringLiteral("FTPPROGRESSBYTES"));
  FTPPROGRESSBYTES->setGeometry(dlu(320, 155, 58, 13));
  FTPPROGRESSBYTES->hide();

  setTabOrder(GETFILEBUTTON, CLOSEWINDOWBUTTON);
  setTabOrder(CLOSEWINDOWBUTTON, MESSAGGI);
  GETFILEBUTTON->setFocus();

  bar_ = std::make_unique<Bar>(FTPPROGRESS);
  bytes_ = std::make_unique<Bytes>(FTPPROGRESSBYTES);
  ftpOwner_ = std::make_shared<QlFtpOwner>();
  ftpOwner_->FTPADDINFO = [this](const std::string &text) { FTPADDINFO(text); };
  ftpOwner_->FTPPROGRESS = [this]() -> QlProgressBar * { return bar_.get(); };
  ftpOwner_->FTPPROGRESSBYTES = [this]() -> QlCaption * { return bytes_.get(); };
  ftpOwner_->FTPSTOP = [] { return false; };

  connect(GETFILEBUTTON, &QPushButton::clicked, this, [this] { GETFILE(); });
  connect(CLOSEWINDOWBUTTON, &QPushButton::clicked, this, [this] { CLOSEWINDOW(); });

  ADDINFO(std::string(scan::kPrompt));
  // The automatic modes press the scan button as soon as the window runs
  // its events.
  if (mode_ != "M")
    QTimer::singleShot(0, GETFILEBUTTON, [this] { GETFILEBUTTON->click(); });
}

WINDOWNLOAD::~WINDOWNLOAD() {
  // A client still alive somewhere must find no owner.
  ftpOwner_.reset();
}

void WINDOWNLOAD::ADDINFO(const std::string &text) {
  lines_.insert(lines_.begin(), text);
  MESSAGGI->setPlainText(shown(text) + QLatin1Char('\n') + MESSAGGI->toPlainText());
  QL_APPEXECWHILEEVENT();
}

void WINDOWNLOAD::GETFILE() {
  if (ran_)
    return;
  ran_ = true;
  // One run per opening; closing waits for the run's end.
  GETFILEBUTTON->setEnabled(false);
  CLOSEWINDOWBUTTON->setEnabled(false);
  setCursor(Qt::WaitCursor);
  lines_.clear();
  MESSAGGI->clear();

  ScanHooks hooks;
  hooks.mode = mode_;
  hooks.ADDINFO = [this](const std::string &text) { ADDINFO(text); };
  hooks.owner = static_cast<const QWidget *>(this);
  hooks.ftpOwner = ftpOwner_;
  result_ = vdz::GETFILE(hooks);

  unsetCursor();
  CLOSEWINDOWBUTTON->setEnabled(true);
  CLOSEWINDOWBUTTON->setFocus();
  if (mode_ != "M" && result_.clean())
    closeWindow(QDialog::Accepted);
}

void WINDOWNLOAD::CLOSEWINDOW() {
  // Refused only when another operator holds the token, which TOTLO has
  // told; the window closes all the same.
  static_cast<void>(TOTLO("0"));
  closeWindow();
}

void registerScanWindows() {
  MAINWINDOW::registerWindowClass("WINDOWNLOAD", [](MAINWINDOW &owner, std::string_view mode) {
    WINDOWNLOAD window(&owner, std::string(mode));
    window.exec();
  });
}

} // namespace vdz
