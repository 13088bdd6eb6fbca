/*
 * Looks up compiled-in pictures by lower-cased name, after registering the resources once through
 * a function-local static, and loads them as pixmaps, optionally rescaled, or as icons. loadIcon
 * goes through loadBitmap and that through pictureResource, so a missing or unreadable picture
 * gives a logged warning and a null result.
 */
#include "widgets/Pictures.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <string>

// The pictures are compiled into this library; a static library has to
// register them itself before the first look-up.
static void registerPictureResources() { Q_INIT_RESOURCE(pictures); }

namespace vdz {
namespace {

// Registers the pictures once, on first use.
void ensureRegistered() { [[maybe_unused]] static const bool done = (registerPictureResources(), true); }

} // namespace

QString pictureResource(std::string_view name) {
  ensureRegistered();
  // The name is lower-cased, so "AAAPRES" and "aaapres" both look up ":/pictures/aaapres.png".
  const QString path = QStringLiteral(":/pictures/") +
                       QString::fromUtf8(name.data(), qsizetype(name.size())).toLower() + QStringLiteral(".png");
  return QFile::exists(path) ? path : QString();
}

QPixmap loadBitmap(std::string_view name, const PictureLoad &how) {
  const QString path = pictureResource(name);
  if (path.isEmpty()) {
    qWarning("Immagine mancante: %.*s", int(name.size()), name.data());
    return {};
  }
  QImageReader reader(path);
  QImage image = reader.read();
  if (image.isNull()) {
    qWarning("Immagine illeggibile: %s", qPrintable(path));
    return {};
  }
  // A size that is absent, zero or negative keeps the image's own: width 32 with no height turns a
  // 16x16 image into 32x16, aspect ignored.
  const int w = how.width.value_or(0) > 0 ? *how.width : image.width();
  const int h = how.height.value_or(0) > 0 ? *how.height : image.height();
  if (w != image.width() || h != image.height())
    image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return QPixmap::fromImage(image, how.option.value_or(Qt::AutoColor));
}

QIcon loadIcon(std::string_view name, const PictureLoad &how) {
  const QPixmap pixmap = loadBitmap(name, how);
  if (pixmap.isNull())
    return {};
  QIcon icon;
  icon.addPixmap(pixmap);
  return icon;
}

void installProgramIcon() { QApplication::setWindowIcon(pictures::AAAPRES()); }

} // namespace vdz
