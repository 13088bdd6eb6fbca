// Every picture class built once: its kind and size on the loaded object,
// and the colour count of the picture it came from, against the table of
// pictures the program promises.
#include "widgets/Pictures.h"

#include <QImage>
#include <QImageReader>
#include <QTest>

#include <functional>
#include <variant>

using namespace vdz;
namespace P = vdz::pictures;

namespace {

using Loaded = std::variant<QPixmap, QIcon>;

// One row of the table. `name` is both the class name and the key handed to `pictureResource` for
// the stored file. `build` constructs the class on demand. `icon` says which alternative of
// `Loaded` the class must yield. `width` and `height` give the loaded size, and `colours` is the
// upper bound on the stored palette.
struct Expected {
  const char *name;
  std::function<Loaded()> build;
  bool icon;
  int width, height, colours;
};

// Defers default construction of `P::N` into a callable, so each class is built inside the test
// loop, where a failure is reported, and not while the static table is filled.
template <class T> std::function<Loaded()> make() {
  return [] { return Loaded(T()); };
}

// `#N` turns the class name into the row's name, so the reported name, the built class and the
// resource key cannot drift apart. `B` marks a row that must load as a `QPixmap`, and `I` one that
// must load as a `QIcon`.
#define B(N, W, H, K) Expected{#N, make<P::N>(), false, W, H, K}
#define I(N, W, H, K) Expected{#N, make<P::N>(), true, W, H, K}

// The table is built on first call and then reused. It has 33 + 21 + 4 = 58 `B` rows and 4 + 14 +
// 1 = 19 `I` rows, the totals asserted at the end of the first test.
const std::vector<Expected> &expected() {
  static const std::vector<Expected> table = {
      // bitmaps 32 x 32, 256 colours
      B(ABBANDONA, 32, 32, 256), B(ADD, 32, 32, 256), B(ADDCOMP, 32, 32, 256), B(ADDEXT, 32, 32, 256),
      B(ADDFM, 32, 32, 256), B(ADDROOT, 32, 32, 256), B(AIUTO, 32, 32, 256), B(CALC, 32, 32, 256),
      B(COLLAPSE, 32, 32, 256), B(CONDIZIONI, 32, 32, 256), B(COPY, 32, 32, 256), B(DEL, 32, 32, 256),
      B(EXPAND, 32, 32, 256), B(EXTEND, 32, 32, 256), B(FACTORY, 32, 32, 256), B(FLAB, 32, 32, 256),
      B(GRAFICO, 32, 32, 256), B(HOME, 32, 32, 256), B(IMBUTO, 32, 32, 256), B(MANUT, 32, 32, 256),
      B(MODIFICA, 32, 32, 256), B(MONITOR, 32, 32, 256), B(NOTE, 32, 32, 256), B(NOTEECO, 32, 32, 256),
      B(NUOVO, 32, 32, 256), B(PHONE, 32, 32, 256), B(PRPDF, 32, 32, 256), B(RECICLE2, 32, 32, 256),
      B(SALVA, 32, 32, 256), B(STAMPA, 32, 32, 256), B(TGCOL, 32, 32, 256), B(TUTTI, 32, 32, 256),
      B(UNO, 32, 32, 256),
      // bitmaps 32 x 32, 16 colours
      B(ABACO, 32, 32, 16), B(BUST_ADD, 32, 32, 16), B(BUST_DEL, 32, 32, 16), B(CREDIT, 32, 32, 16),
      B(ELIMINA, 32, 32, 16), B(ESEGUI, 32, 32, 16), B(ESPLOSOBMP, 32, 32, 16), B(GESTIONE, 32, 32, 16),
      B(GIFT, 32, 32, 16), B(GIU, 32, 32, 16), B(INFO, 32, 32, 16), B(ITEM_ADD, 32, 32, 16),
      B(ITEM_DEL, 32, 32, 16), B(LENTE, 32, 32, 16), B(ORME, 32, 32, 16), B(PARTIBMP, 32, 32, 16),
      B(SCADENZE, 32, 32, 16), B(SU, 32, 32, 16), B(SUEGIU, 32, 32, 16), B(TUTTIDOC, 32, 32, 16),
      B(UNODOC, 32, 32, 16),
      // odd sizes
      B(BCPALM, 33, 33, 256), B(BCSCAN, 33, 33, 256), B(RIBAB, 33, 32, 16), B(DIRECTRY, 16, 16, 16),
      // icons 32 x 32, 16 colours
      I(CASH, 32, 32, 16), I(COMPATTO, 32, 32, 16), I(ESPLOSO, 32, 32, 16), I(PARTI, 32, 32, 16),
      // icons 16 x 16, 16 colours
      I(BOOK, 16, 16, 16), I(CALENDAR, 16, 16, 16), I(EUROR, 16, 16, 16), I(EUROV, 16, 16, 16),
      I(ICOG, 16, 16, 16), I(ICOR, 16, 16, 16), I(ICOV, 16, 16, 16), I(NO_ICO, 16, 16, 16),
      I(OPENBOOK, 16, 16, 16), I(RECICLE, 16, 16, 16), I(SMICONOK, 16, 16, 16), I(SMICONONE, 16, 16, 16),
      I(SMICONTHREE, 16, 16, 16), I(SMICONTWO, 16, 16, 16),
      // the program's own icon
      I(AAAPRES, 32, 32, 256),
  };
  return table;
}

#undef B
#undef I

// Converts to one fixed format so two pictures compare pixel by pixel, whatever the pixmap's
// native format, and so `qAlpha` reads real transparency.
QImage imageOf(const QPixmap &p) { return p.toImage().convertToFormat(QImage::Format_ARGB32); }

} // namespace

class PicturesTest : public QObject {
  Q_OBJECT

private slots:
  void everyClassLoadsItsPictureAtItsSizeAndDepth() {
    int bitmaps = 0, icons = 0;
    for (const Expected &e : expected()) {
      const QString what = QString::fromLatin1(e.name);
      const Loaded loaded = e.build();
      // The variant's alternative must match the row, so a bitmap class that starts returning an
      // icon, or the reverse, fails here before the size checks.
      QCOMPARE(std::holds_alternative<QIcon>(loaded), e.icon);
      const QSize size(e.width, e.height);
      if (e.icon) {
        ++icons;
        const QIcon &icon = std::get<QIcon>(loaded);
        QVERIFY2(!icon.isNull(), qPrintable(what));
        // Exactly one size, and it must be the row's size. An icon holding several images, or one
        // scaled on load, fails this.
        QCOMPARE(icon.availableSizes(), QList<QSize>{size}); // one image, of its size
      } else {
        ++bitmaps;
        const QPixmap &pixmap = std::get<QPixmap>(loaded);
        QVERIFY2(!pixmap.isNull(), qPrintable(what));
        QCOMPARE(pixmap.size(), size);
      }
      // The colour depth of the picture as it is embedded.
      QImageReader reader(pictureResource(e.name));
      // The stored picture is read straight from the resource, not through the class, so the depth
      // checked is that of the embedded file.
      const QImage stored = reader.read();
      QVERIFY2(!stored.isNull(), qPrintable(what + QStringLiteral(": ") + reader.errorString()));
      // Both 16- and 256-colour pictures load as 8-bit indexed, so the row's count is checked as
      // an upper bound on the palette and not through the format.
      QCOMPARE(stored.format(), QImage::Format_Indexed8);
      QVERIFY2(stored.colorCount() <= e.colours,
               qPrintable(what + QStringLiteral(" has %1 colours").arg(stored.colorCount())));
      // More than two colours rules out an empty or one-colour picture under the right name.
      QVERIFY2(stored.colorCount() > 2, qPrintable(what + QStringLiteral(": a drawing, not a blank")));
    }
    // These counts catch a row that is dropped, duplicated or moved between `B` and `I`.
    QCOMPARE(bitmaps, 58);
    QCOMPARE(icons, 18 + 1); // and AAAPRES
  }

  // The call with three `nullopt`s and `loadBitmap` by name must both give exactly the plain
  // constructor's pixels. Explicit sizes, such as 64 x 48, set the size of a bitmap, and for an
  // icon they set its single available size.
  void formBWithoutArgumentsEqualsFormAAndHonoursASize() {
    const QImage plain = imageOf(P::PHONE());
    QCOMPARE(imageOf(P::PHONE(std::nullopt, std::nullopt, std::nullopt)), plain);
    QCOMPARE(imageOf(loadBitmap("PHONE")), plain);
    QCOMPARE(P::PHONE(std::nullopt, 64, 48).size(), QSize(64, 48));
    QCOMPARE(P::RECICLE(std::nullopt, 32, 32).availableSizes(), QList<QSize>{QSize(32, 32)});
  }

  // Lookup by name ignores case. An unknown name gives a null pixmap instead of an error.
  void namesAreCaseBlind() {
    const QImage upper = imageOf(loadBitmap("PHONE"));
    QVERIFY(!upper.isNull());
    QCOMPARE(imageOf(loadBitmap("phone")), upper);
    QCOMPARE(imageOf(loadBitmap("Phone")), upper);
    const QImage recicle2 = imageOf(loadBitmap("Recicle2"));
    QVERIFY(!recicle2.isNull());
    QCOMPARE(recicle2, imageOf(P::RECICLE2()));
    QVERIFY(loadBitmap("NO_SUCH_PICTURE").isNull());
  }

  // `BCPALM` is 33 x 33, so both column 32 and row 32 are checked. `RIBAB` is 33 x 32, so it has
  // only the extra column, across its 32 rows.
  void paddedPicturesKeepThePaddingTransparent() {
    // 33-pixel sides are a 32-pixel drawing and an empty column or row.
    const QImage bcpalm = imageOf(P::BCPALM());
    const QImage ribab = imageOf(P::RIBAB());
    for (int i = 0; i < 33; ++i) {
      QCOMPARE(qAlpha(bcpalm.pixel(32, i)), 0);
      QCOMPARE(qAlpha(bcpalm.pixel(i, 32)), 0);
    }
    for (int y = 0; y < 32; ++y)
      QCOMPARE(qAlpha(ribab.pixel(32, y)), 0);
  }
};

QTEST_MAIN(PicturesTest)
#include "pictures_test.moc"
