/*
 * Installs Qt's Italian translator on the application, read from the given folder or from Qt's own
 * translations path.
 */
#include "widgets/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace vdz {

bool loadQtTranslations(QCoreApplication &app, const char *folder) {
  const QString where =
      folder ? QString::fromLocal8Bit(folder) : QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // Parented to the application so it lives as long as it; deleted on failure so no translator
  // stays behind.
  auto *translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_it"), where) || !QCoreApplication::installTranslator(translator)) {
    qWarning("Traduzioni italiane di Qt non trovate in %s: i testi di Qt restano in inglese", qPrintable(where));
    delete translator;
    return false;
  }
  return true;
}

} // namespace vdz
