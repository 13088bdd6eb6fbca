#pragma once
// FOTOV: an employee's photo, decoded once from the bytes the employee form
// read and drawn 205 pixels wide with its proportions kept, under the
// employee's name. Bytes that are no image leave the window empty after a
// message.
#include <QDialog>
#include <QImage>

namespace vdz {

class FOTOV : public QDialog {
  Q_OBJECT
public:
  FOTOV(QWidget *owner, const QByteArray &data, const QString &caption);

  static constexpr double kDrawnWidth = 205.0;

  bool loaded() const { return loaded_; }
  int imageWidth() const { return width_; }
  int imageHeight() const { return height_; }
  double zoom() const { return zoom_; }
  // The rectangle the photo is drawn in.
  QRect drawnRect() const;
  int paintCount() const { return paints_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  void PREINIT(const QByteArray &data);

  QImage image_;
  bool loaded_ = false;
  int width_ = 0;
  int height_ = 0;
  double zoom_ = 0.0;
  int paints_ = 0;
};

} // namespace vdz
