#pragma once
// PASSWORD, the modal login dialog shown before anything else: the owner
// name, the operator name and password, and the OK button that runs the
// login once and closes the dialog whatever the outcome.
#include "shell/startup/Startup.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMovie;
class QPushButton;

namespace vdz {

class PASSWORD : public QDialog {
  Q_OBJECT
public:
  PASSWORD(const InstallSettings &settings, QWidget *owner = nullptr);
  ~PASSWORD() override;

  // TRUE once the OK button accepted the operator.
  bool LOKPSW() const { return lokpsw_; }

  QLineEdit *operatorEdit() const { return oper_; }
  QLineEdit *passwordEdit() const { return psw_; }
  QPushButton *okButton() const { return ok_; }
  QLabel *startText() const { return start_; }
  QLabel *ownerText() const { return user_; }
  // The animation, when its file exists and can be played.
  QMovie *animation() const { return movie_; }

public slots:
  // The OK button (and Enter): checks and ends the dialog.
  void OKPSW();

private:
  void POSTINIT();

  InstallSettings settings_;
  bool lokpsw_ = false;
  QLineEdit *oper_ = nullptr;
  QLineEdit *psw_ = nullptr;
  QPushButton *ok_ = nullptr;
  QLabel *start_ = nullptr;
  QLabel *user_ = nullptr;
  QLabel *animationLabel_ = nullptr;
  QGroupBox *group_ = nullptr;
  QMovie *movie_ = nullptr;
};

// Shows the login modally; its LOKPSW.
bool runLogin(const InstallSettings &settings);

} // namespace vdz
