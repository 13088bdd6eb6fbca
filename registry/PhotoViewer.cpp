#include "registry/PhotoViewer.h"

#include "platform/outside/messages.h"
#include "shell/ui/QtMessages.h"
#include "widgets/WindowBase.h"

#include <QPainter>

#include <cmath>

namespace vdz {

// A modal dialog that decodes the photo once in PREINIT, sizes the dialog and then paints the
// image scaled to kDrawnWidth with its proportions kept. Failed bytes leave loaded_ false, so
// paintEvent draws nothing and drawnRect is empty.
FOTOV::FOTOV(QWidget *owner, const QByteArray &data, const QString &caption) : QDialog(owner) {
  setObjectName(QStringLiteral("FotoV"));
  setModal(true);
  // A caption bar with the system menu and its close box, no other buttons.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  PREINIT(data);
  resize(dluSize(136, 140));
  setWindowTitle(caption);
}

void FOTOV::PREINIT(const QByteArray &data) {
  // Rejecting width 0 also keeps the division at the zoom step from dividing by zero.
  if (!image_.loadFromData(data) || image_.isNull() || image_.width() <= 0) {
    image_ = QImage();
    outside::ScopedBoxStyle style("ERROR ", outside::BoxIcon::Critical);
    outside::Error(nullptr, "Error reading image");
    return;
  }
  loaded_ = true;
  width_ = image_.width();
  height_ = image_.height();
  // For example, a 410×300 image gives zoom 0.5 and is drawn at 205×150.
  zoom_ = kDrawnWidth / width_;
}

QRect FOTOV::drawnRect() const {
  if (!loaded_)
    return {};
  return QRect(0, 0, int(std::lround(width_ * zoom_)), int(std::lround(height_ * zoom_)));
}

void FOTOV::paintEvent(QPaintEvent *event) {
  QDialog::paintEvent(event);
  if (!loaded_)
    return;
  // Counts only the paints that actually draw the photo.
  ++paints_;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(drawnRect(), image_);
}

} // namespace vdz
