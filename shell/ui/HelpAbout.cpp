/*
 * Builds the modal about box at fixed positions in dialog units on a white background: a centred
 * bold owner name taken from the globals, an OK button that accepts the dialog, and the logo and
 * fixed texts below it.
 */
#include "shell/ui/HelpAbout.h"

#include "shell/services/Globals.h"
#include "widgets/Pictures.h"
#include "widgets/WindowBase.h"

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace vdz {
namespace {

// Creates a word-wrapped label owned by `parent` at `where`, tagged with `name` so it can be found
// by object name; the alignment defaults to top-left.
QLabel *text(QWidget *parent, const char *name, const QString &content, QRect where,
             Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
  auto *label = new QLabel(content, parent);
  label->setObjectName(QLatin1String(name));
  label->setGeometry(where);
  label->setAlignment(align);
  label->setWordWrap(true);
  return label;
}

} // namespace

// The customised flags keep only the title hint, so the title bar shows no system buttons and OK
// is the one button on the box.
HELPABOUT::HELPABOUT(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("HelpAbout"));
  setModal(true);
  setWindowTitle(QString::fromUtf8(kDialogTitle.data(), qsizetype(kDialogTitle.size())));
  setFixedSize(dlu(0, 0, 209, 177).size());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);

  QLabel *user = text(this, "USER", QString::fromStdString(G().NOMEINST), dlu(8, 19, 193, 27),
                      Qt::AlignCenter);
  QFont big(QStringLiteral("Times New Roman"), 16);
  big.setBold(true);
  user->setFont(big);

  auto *ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("PUSHBUTTON1"));
  ok->setGeometry(dlu(77, 60, 53, 15));
  // As the default button it also answers Enter, which runs PUSHBUTTON1 and accepts the box.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { PUSHBUTTON1(); });

  // The logo, firm and contacts: this build carries neutral texts.
  QLabel *logo = text(this, "FIXEDBITMAP1", QString(), dlu(24, 95, 80, 33), Qt::AlignCenter);
  // The pixmap replaces the label's empty text; the centre alignment keeps the picture in the
  // middle of its frame.
  logo->setPixmap(loadBitmap("LOGO"));
  text(this, "ZEVMTEXT", QStringLiteral("vudadoze\nRilevazione presenze"), dlu(109, 95, 91, 33));
  text(this, "TELFAX", QString(), dlu(2, 166, 204, 12), Qt::AlignHCenter | Qt::AlignTop);
  QLabel *web = text(this, "FTHTTP", QString::fromUtf8(kMakerWeb.data(), qsizetype(kMakerWeb.size())),
                     dlu(6, 140, 197, 22), Qt::AlignHCenter | Qt::AlignTop);
  QFont webFont(QStringLiteral("MS Sans Serif"), 14);
  webFont.setBold(true);
  web->setFont(webFont);
}

void HELPABOUT::PUSHBUTTON1() { accept(); }

} // namespace vdz
