#pragma once
// TIMESLE, the time edit as a Qt line edit over the TimeSle engine: digits
// typed over the hh:mm places, every change normalised.
#include "widgets/TimeSle.h"

#include <QLineEdit>
#include <QString>

namespace vdz::widgets {

class TIMESLE : public QLineEdit {
  Q_OBJECT
public:
  explicit TIMESLE(QWidget *parent = nullptr);

  const TimeSle &engine() const { return engine_; }
  // A text given by the program, shown as it is.
  void setTextValue(const QString &text);
  // The text normalised, as it is stored.
  QString value() const;
  // True once the user has changed the text since the last assignment.
  bool userChanged() const { return userChanged_; }

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  void readCaret();
  void show();
  void textEditedByControl(const QString &text);
  void selectOffsets(int start, int end);

  TimeSle engine_;
  bool userChanged_ = false;
  bool showing_ = false;
};

} // namespace vdz::widgets
