#pragma once
// The Qt face of the outside library's messages: Warning, Error and Conferma
// as modal message boxes. The program installs it at start; an owner handed
// to these calls is a `const QWidget *` (or nullptr for the application).
#include "platform/outside/messages.h"

#include <QMessageBox>
#include <QString>

namespace vdz::ui {

class QtMessageSink : public outside::MessageSink {
public:
  void Warning(outside::Owner owner, std::string_view text) override;
  void Error(outside::Owner owner, std::string_view text) override;
  // Buttons "Sì" and "No"; TRUE only for "Sì".
  bool Conferma(outside::Owner owner, std::string_view text) override;
};

// Installs one QtMessageSink for the rest of the program.
void installQtMessages();

// A message text for a box: each "\r" (or "\r\n") becomes a line break.
QString boxText(std::string_view text);

} // namespace vdz::ui
