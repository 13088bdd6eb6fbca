#pragma once
// The message box of every window of the program: a QMessageBox that never
// grows past its screen. When its text needs more height than the screen's
// available area leaves, the text scrolls inside the box and the buttons
// stay in sight.
#include <QMessageBox>

class QScrollArea;

namespace vdz {

class ScreenMessageBox : public QMessageBox {
  Q_OBJECT
public:
  using QMessageBox::QMessageBox;

  // The scrolled text, once the box has been made to fit; else nullptr.
  QScrollArea *scrolledText() const { return scroll_; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  void scrollText(int excess);

  QScrollArea *scroll_ = nullptr;
};

} // namespace vdz
