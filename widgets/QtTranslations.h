#pragma once
// Qt's own Italian texts (standard dialogs, context menus), from the
// installed translations of Qt.
class QCoreApplication;

namespace vdz {

// Loads "qtbase_it" from Qt's translations folder, or from `folder` when
// given. A missing file is logged and the program goes on in English;
// FALSE then.
bool loadQtTranslations(QCoreApplication &app, const char *folder = nullptr);

} // namespace vdz
