// The desktop launcher hands PROPFILE's file to the desktop as a file URL.
#include "shell/lookups/FileHandoff.h"
#include "shell/services/Globals.h"
#include "shell/ui/FileHandoffUi.h"
#include "support/scratch.h"

#include <QDesktopServices>
#include <QUrl>
#include <QTest>

#include <fstream>

class UrlCatcher : public QObject {
  Q_OBJECT
public slots:
  void open(const QUrl &url) { urls.push_back(url); }

public:
  QList<QUrl> urls;
};

class FileHandoffUiTest : public QObject {
  Q_OBJECT
private slots:
  void opensTheFileThroughTheDesktop() {
    vdz::testing::ScratchFolder dir{"vdz-ui"};
    QVERIFY(dir.made());
    vdz::setDataFolder(vdz::G(), dir.path());
    // A name with blanks and a leading dash stays one file name.
    const std::string pdf = dir.path() + "/-Pr Mens.pdf";
    std::ofstream(pdf) << "%PDF-1.4\n";

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    vdz::installDesktopPdfLauncher();
    vdz::PROPFILE(" " + pdf + " ");
    QDesktopServices::unsetUrlHandler("file");
    vdz::setPdfLauncher(nullptr);

    QCOMPARE(catcher.urls.size(), 1);
    QVERIFY(catcher.urls[0].isLocalFile());
    QCOMPARE(catcher.urls[0].toLocalFile().toStdString(), pdf);
  }
};

QTEST_MAIN(FileHandoffUiTest)
#include "filehandoff_ui_test.moc"
