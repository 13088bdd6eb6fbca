#pragma once
// HELPABOUT, the about box: program title and version, the installation
// owner name and the maker's contact details; closes with OK.
#include "shell/services/Globals.h"

#include <QDialog>

#include <string_view>

namespace vdz {

// Title of the program's own dialogs (login, about box).
inline constexpr std::string_view kDialogTitle = "Vezureruzer 'Evodaduz'      Ver. 3.0-L";

class HELPABOUT : public QDialog {
  Q_OBJECT
public:
  explicit HELPABOUT(QWidget *owner);

  // The OK button: ends the dialog.
  void PUSHBUTTON1();
};

} // namespace vdz
