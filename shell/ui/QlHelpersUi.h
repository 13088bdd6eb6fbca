#pragma once
// The Qt side of the QL helpers: the event pump and the message box that the
// core helpers (QlHelpers.h) call through their hooks.
#include "shell/services/QlHelpers.h"

#include <QString>

class QObject;
class QWidget;

namespace vdz::ui {

// Installs QCoreApplication::processEvents as the event pump and a
// QMessageBox as the text box. Core code hands a box's owner over as a
// `const QWidget *` (or nullptr for the application).
void installQlHelpers();

// The window a box belongs to: the owner itself when it is a widget, else the
// widget its "WINDOW" property gives, else none.
QWidget *ownerWindow(QObject *owner);

// A modal box; for the warning kind caption "Warning", the stop-sign icon and
// one OK button. Answers the number of the button that closed it (1 = OK).
// "\r" in the text breaks the line.
int QL_TEXTBOX(QlBoxKind kind, const QString &text, QObject *owner);
int QL_WARNINGBOX(const QString &text, QObject *owner = nullptr);

} // namespace vdz::ui
