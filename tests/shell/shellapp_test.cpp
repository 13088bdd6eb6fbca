// The program's application object: damage of an index met by a read inside
// any event of a window ends that event with the Error naming the index, and
// the program goes on with the next event.
#include "shell/ui/ShellApplication.h"
#ifndef Q_MOC_RUN // moc cannot parse the standard headers these reach
#include "platform/dbf/table.h"
#include "support/message_recorder.h"
#endif

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

using namespace vdz;
using Kind = outside::MessageRecorder::Kind;

namespace {

const dbf::IndexDamaged kDamage("/dati/rovu.qmx", "indice /dati/rovu.cdx, ordine DNOME: pagina 7: numero di chiavi non valido");
const std::string kTold = "Il file indice ROVU sembra corrotto o mancante !\rAVVIARE LA MANUTENZIONE.\r\r"
                          "Se il problema si ripete, rivolgersi al centro di assistenza.";

// A widget whose key press reads a damaged order.
class Reader : public QWidget {
protected:
  void keyPressEvent(QKeyEvent *) override { throw kDamage; }
};

} // namespace

class ShellApplicationTest : public QObject {
  Q_OBJECT

private slots:
  void damageEndsTheEventThatMetItWithAnError() {
    Reader reader;
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, [] { throw kDamage; });
    reader.show();
    button.show();
    const struct {
      const char *what;
      std::function<void()> event;
    } cases[] = {
        {"a key press", [&] { QTest::keyClick(&reader, Qt::Key_A); }},
        {"a button's slot", [&] { QTest::mouseClick(&button, Qt::LeftButton); }},
        {"a timer", [&] {
           QTimer::singleShot(0, [] { throw kDamage; });
           QTest::qWait(20);
         }},
    };
    for (const auto &c : cases) {
      outside::ScopedRecorder rec;
      c.event();
      const auto errors = rec.texts(Kind::Error);
      QVERIFY2(errors.size() == 1, c.what);
      QCOMPARE(errors[0], kTold);
      // The program goes on: the next event is handled as usual.
      bool later = false;
      QTimer::singleShot(0, [&later] { later = true; });
      QTRY_VERIFY2(later, c.what);
    }
  }
};

int main(int argc, char **argv) {
  ui::ShellApplication app(argc, argv);
  ShellApplicationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "shellapp_test.moc"
