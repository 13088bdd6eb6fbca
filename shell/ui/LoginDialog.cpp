/*
 * Builds the login dialog at fixed positions in dialog units and runs the login once. The
 * constructor lays out the owner name, the operator and password fields and the OK button, then
 * POSTINIT fills in the owner and the title, loads the optional animation and focuses the operator
 * field. OKPSW hands both fields to login::OKPSW, keeps its answer in lokpsw_ and ends the dialog,
 * accepted or rejected. runLogin shows the dialog modally and returns that answer.
 */
#include "shell/ui/LoginDialog.h"
#include "widgets/QtText.h"

#include "platform/fsutil.h"
#include "shell/services/Globals.h"
#include "shell/session/Login.h"

#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPalette>
#include <QPushButton>

#include <filesystem>

namespace vdz {
namespace {

// Dialog units of the 8-point dialog font, in pixels.
QRect du(int x, int y, int w, int h) {
  // Integer scaling that truncates: du(0, 0, 214, 155) gives a size of 321 by 251 pixels, since
  // 214*3/2 is 321 and 155*13/8 is 251.875.
  return {x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8};
}


} // namespace

PASSWORD::PASSWORD(const InstallSettings &settings, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), settings_(settings) {
  setObjectName(QStringLiteral("Password"));
  setModal(true);
  setFixedSize(du(0, 0, 214, 155).size());
  // One white background for the dialog, its texts and the animation.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  user_ = new QLabel(this);
  user_->setObjectName(QStringLiteral("USER"));
  user_->setGeometry(du(8, 19, 193, 35));
  QFont title(QStringLiteral("Times New Roman"), 16);
  title.setBold(true);
  user_->setFont(title);

  group_ = new QGroupBox(QStringLiteral("Inserire il codice di accesso"), this);
  group_->setObjectName(QStringLiteral("GBPSW"));
  group_->setGeometry(du(9, 61, 195, 58));

  auto *ftOper = new QLabel(QStringLiteral("Operatore"), this);
  ftOper->setObjectName(QStringLiteral("FT_OPER"));
  ftOper->setGeometry(du(19, 76, 53, 13));
  ftOper->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  oper_ = new QLineEdit(this);
  oper_->setObjectName(QStringLiteral("OPER"));
  oper_->setGeometry(du(81, 76, 110, 13));

  auto *ftPass = new QLabel(QStringLiteral("Password"), this);
  ftPass->setObjectName(QStringLiteral("FTPASS"));
  ftPass->setGeometry(du(19, 98, 53, 12));
  ftPass->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  psw_ = new QLineEdit(this);
  psw_->setObjectName(QStringLiteral("PSW"));
  psw_->setGeometry(du(81, 98, 110, 12));
  psw_->setEchoMode(QLineEdit::Password);

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("OKPSW"));
  ok_->setGeometry(du(80, 132, 53, 15));
  ok_->setDefault(true);
  ok_->setAutoDefault(true);
  connect(ok_, &QPushButton::clicked, this, &PASSWORD::OKPSW);

  animationLabel_ = new QLabel(this);
  animationLabel_->setObjectName(QStringLiteral("ANIMATION1"));
  animationLabel_->setGeometry(du(134, 120, 40, 36));
  animationLabel_->setAlignment(Qt::AlignCenter);

  start_ = new QLabel(QStringLiteral("Attendere....."), this);
  start_->setObjectName(QStringLiteral("FT_START"));
  start_->setGeometry(du(43, 133, 80, 12));
  start_->setFont(QFont(QStringLiteral("Microsoft Sans Serif"), 12));

  // Tab moves from operator to password to OK; the labels below take no focus, so they never break
  // into that cycle.
  setTabOrder(oper_, psw_);
  setTabOrder(psw_, ok_);
  for (QWidget *w : {static_cast<QWidget *>(user_), static_cast<QWidget *>(ftOper),
                     static_cast<QWidget *>(ftPass), static_cast<QWidget *>(start_),
                     static_cast<QWidget *>(animationLabel_)})
    w->setFocusPolicy(Qt::NoFocus);
  // Runs last because it fills in and uses the widgets created above.
  POSTINIT();
}

PASSWORD::~PASSWORD() = default;

void PASSWORD::POSTINIT() {
  // The waiting text stays hidden until a login succeeds.
  start_->hide();
  user_->setText(qs(settings_.owner));
  setWindowTitle(QStringLiteral("Vezureruzer 'Evodaduz") + QStringLiteral("'") +
                 QStringLiteral("      Ver. 3.0-") + QStringLiteral("L"));
  // The animation is an optional file of the data folder: when it is missing
  // or no image reader of this system can play it, the place stays empty.
  const std::string file = fsutil::resolve(G().DIRMAIN, "3d_cd.avi");
  // With the error_code overload, a missing file or folder counts as absent instead of throwing.
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) {
    // Parented to the dialog, so an accepted movie is freed with it; a movie that cannot play is
    // deleted at once, movie_ stays null, and animation() returns null.
    auto *movie = new QMovie(qs(file), QByteArray(), this);
    if (movie->isValid()) {
      movie_ = movie;
      animationLabel_->setMovie(movie_);
    } else {
      delete movie;
    }
  }
  oper_->setFocus();
}

void PASSWORD::OKPSW() {
  ok_->setEnabled(false); // one attempt only, also against a second Enter
  // The answer is stored before done(), so LOKPSW can still be read after exec returns.
  lokpsw_ = login::OKPSW(settings_, oper_->text().toStdString(), psw_->text().toStdString(),
                         static_cast<const QWidget *>(this));
  if (lokpsw_) {
    ok_->hide();
    start_->show();
    if (movie_)
      movie_->start();
    // Lets the hidden button, the waiting text and the first animation frame be painted before the
    // dialog closes and the start-up goes on.
    QCoreApplication::processEvents();
  }
  done(lokpsw_ ? QDialog::Accepted : QDialog::Rejected);
}

bool runLogin(const InstallSettings &settings) {
  // It has no owner, so the dialog is a top-level window.
  PASSWORD dialog(settings);
  dialog.exec();
  // Returns the stored answer, which matches the result that done() gave exec.
  return dialog.LOKPSW();
}

} // namespace vdz
