#include "shell/ui/QlHelpersUi.h"

#include "widgets/MessageBoxes.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace vdz::ui {
namespace {

int showBox(QlBoxKind kind, const QString &text, QWidget *parent) {
  (void)kind; // the warning is the only kind in use
  QString shown = text;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  ScreenMessageBox box(QMessageBox::Critical, QStringLiteral("Warning"), shown, QMessageBox::Ok, parent);
  // Without an owner the box still blocks every window of the program.
  box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  box.exec();
  return 1; // OK, the only button
}

} // namespace

void installQlHelpers() {
  setEventPump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
  setTextBoxHandler([](QlBoxKind kind, const std::string &text, QlOwner owner) {
    auto *parent = const_cast<QWidget *>(static_cast<const QWidget *>(owner));
    return showBox(kind, QString::fromStdString(text), parent);
  });
}

QWidget *ownerWindow(QObject *owner) {
  if (!owner)
    return nullptr;
  if (auto *w = qobject_cast<QWidget *>(owner))
    return w;
  QVariant v = owner->property("WINDOW");
  if (v.isValid())
    if (auto *w = qobject_cast<QWidget *>(v.value<QObject *>()))
      return w;
  return nullptr;
}

int QL_TEXTBOX(QlBoxKind kind, const QString &text, QObject *owner) {
  return showBox(kind, text, ownerWindow(owner));
}

int QL_WARNINGBOX(const QString &text, QObject *owner) { return QL_TEXTBOX(QlBoxKind::Warning, text, owner); }

} // namespace vdz::ui
