#include "shell/ui/QtMessages.h"

#include "widgets/MessageBoxes.h"

#include <QPushButton>
#include <QWidget>

namespace vdz::ui {
namespace {

QWidget *parentOf(outside::Owner owner) {
  return const_cast<QWidget *>(static_cast<const QWidget *>(owner));
}

QMessageBox::Icon qtIcon(outside::BoxIcon icon) {
  switch (icon) {
  case outside::BoxIcon::Information: return QMessageBox::Information;
  case outside::BoxIcon::Warning: return QMessageBox::Warning;
  case outside::BoxIcon::Critical: return QMessageBox::Critical;
  case outside::BoxIcon::Question: return QMessageBox::Question;
  case outside::BoxIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

int showBox(outside::Owner owner, QMessageBox::Icon icon, const QString &title,
            std::string_view text, bool question) {
  QWidget *parent = parentOf(owner);
  const outside::ScopedBoxStyle *style = outside::boxStyle();
  ScreenMessageBox box(style ? qtIcon(style->icon) : icon, style ? QString::fromStdString(style->title) : title,
                       boxText(text), QMessageBox::NoButton, parent);
  // Without an owner the box still blocks every window of the program.
  box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  QPushButton *yes = nullptr;
  if (question) {
    yes = box.addButton(QStringLiteral("Sì"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
  } else {
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  }
  box.exec();
  return yes && box.clickedButton() == yes ? 1 : 0;
}

} // namespace

QString boxText(std::string_view text) {
  QString shown = QString::fromUtf8(text.data(), qsizetype(text.size()));
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

void QtMessageSink::Warning(outside::Owner owner, std::string_view text) {
  showBox(owner, QMessageBox::Warning, QStringLiteral("Attenzione"), text, false);
}

void QtMessageSink::Error(outside::Owner owner, std::string_view text) {
  showBox(owner, QMessageBox::Critical, QStringLiteral("Errore"), text, false);
}

bool QtMessageSink::Conferma(outside::Owner owner, std::string_view text) {
  return showBox(owner, QMessageBox::Question, QStringLiteral("Conferma"), text, true) == 1;
}

void installQtMessages() {
  static QtMessageSink sink;
  outside::setMessages(&sink);
}

} // namespace vdz::ui
