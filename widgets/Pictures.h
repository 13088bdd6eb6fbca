#pragma once
// The program's pictures, found by name without regard to case: the bitmaps
// of the push buttons, the icons of the list views, the program's own icon
// and the about box's logo. Each picture class loads its picture when it is
// constructed; the object belongs to whoever holds it (nothing is shared).
#include <QIcon>
#include <QPixmap>

#include <optional>
#include <string_view>

namespace vdz {

// How a picture is loaded: a load option (Qt's conversion flags) and a size
// in pixels; each one left out keeps the picture's own.
struct PictureLoad {
  std::optional<Qt::ImageConversionFlags> option;
  std::optional<int> width;
  std::optional<int> height;
};

// The resource of a picture (":/pictures/<name>.png"), "" when there is none.
QString pictureResource(std::string_view name);
// The picture of that name, or a null pixmap (logged) when there is none.
QPixmap loadBitmap(std::string_view name, const PictureLoad &how = {});
// An icon holding the one image of that name; a null icon when there is none.
QIcon loadIcon(std::string_view name, const PictureLoad &how = {});

// Gives every window of the program its icon, AAAPRES.
void installProgramIcon();

namespace pictures {

// Form A: no arguments. Form B: a load option, a width and a height, all
// optional; without them it loads what form A would.
#define VDZ_BITMAP_A(N)                                                                            \
  class N : public QPixmap {                                                                       \
  public:                                                                                          \
    N() : QPixmap(loadBitmap(#N)) {}                                                               \
  };
#define VDZ_BITMAP_B(N)                                                                            \
  class N : public QPixmap {                                                                       \
  public:                                                                                          \
    explicit N(std::optional<Qt::ImageConversionFlags> option = {}, std::optional<int> width = {},  \
               std::optional<int> height = {})                                                     \
        : QPixmap(loadBitmap(#N, {option, width, height})) {}                                      \
  };
#define VDZ_ICON_A(N)                                                                              \
  class N : public QIcon {                                                                         \
  public:                                                                                          \
    N() : QIcon(loadIcon(#N)) {}                                                                   \
  };
#define VDZ_ICON_B(N)                                                                              \
  class N : public QIcon {                                                                         \
  public:                                                                                          \
    explicit N(std::optional<Qt::ImageConversionFlags> option = {}, std::optional<int> width = {},  \
               std::optional<int> height = {})                                                     \
        : QIcon(loadIcon(#N, {option, width, height})) {}                                          \
  };

// Bitmaps, form A.
VDZ_BITMAP_A(ABBANDONA) VDZ_BITMAP_A(AIUTO) VDZ_BITMAP_A(SALVA) VDZ_BITMAP_A(ELIMINA)
VDZ_BITMAP_A(NUOVO) VDZ_BITMAP_A(MODIFICA) VDZ_BITMAP_A(STAMPA) VDZ_BITMAP_A(ESEGUI)
VDZ_BITMAP_A(MONITOR) VDZ_BITMAP_A(GESTIONE) VDZ_BITMAP_A(FLAB)
VDZ_BITMAP_A(NOTE) VDZ_BITMAP_A(UNO) VDZ_BITMAP_A(TUTTI) VDZ_BITMAP_A(TUTTIDOC) VDZ_BITMAP_A(UNODOC)
VDZ_BITMAP_A(GRAFICO) VDZ_BITMAP_A(ITEM_DEL) VDZ_BITMAP_A(ITEM_ADD) VDZ_BITMAP_A(CALC) VDZ_BITMAP_A(COPY)
VDZ_BITMAP_A(CONDIZIONI) VDZ_BITMAP_A(BUST_ADD) VDZ_BITMAP_A(BUST_DEL) VDZ_BITMAP_A(SUEGIU)
VDZ_BITMAP_A(ADD) VDZ_BITMAP_A(DEL) VDZ_BITMAP_A(GIU) VDZ_BITMAP_A(SU) VDZ_BITMAP_A(DIRECTRY)
VDZ_BITMAP_A(INFO) VDZ_BITMAP_A(HOME) VDZ_BITMAP_A(SCADENZE) VDZ_BITMAP_A(ESPLOSOBMP) VDZ_BITMAP_A(ABACO)
VDZ_BITMAP_A(ADDROOT) VDZ_BITMAP_A(ADDCOMP) VDZ_BITMAP_A(EXPAND) VDZ_BITMAP_A(COLLAPSE) VDZ_BITMAP_A(RIBAB)
VDZ_BITMAP_A(ADDFM) VDZ_BITMAP_A(NOTEECO) VDZ_BITMAP_A(CREDIT) VDZ_BITMAP_A(GIFT) VDZ_BITMAP_A(LENTE)
VDZ_BITMAP_A(MANUT) VDZ_BITMAP_A(EXTEND) VDZ_BITMAP_A(ORME) VDZ_BITMAP_A(PRPDF)
// Bitmaps, form B.
VDZ_BITMAP_B(TGCOL) VDZ_BITMAP_B(PHONE) VDZ_BITMAP_B(PARTIBMP) VDZ_BITMAP_B(RECICLE2)
VDZ_BITMAP_B(BCPALM) VDZ_BITMAP_B(BCSCAN) VDZ_BITMAP_B(IMBUTO) VDZ_BITMAP_B(FACTORY) VDZ_BITMAP_B(ADDEXT)
// Icons, form A.
VDZ_ICON_A(OPENBOOK) VDZ_ICON_A(BOOK) VDZ_ICON_A(CASH) VDZ_ICON_A(CALENDAR) VDZ_ICON_A(SMICONONE)
VDZ_ICON_A(SMICONTWO) VDZ_ICON_A(SMICONTHREE) VDZ_ICON_A(SMICONOK) VDZ_ICON_A(EUROV) VDZ_ICON_A(EUROR)
VDZ_ICON_A(NO_ICO) VDZ_ICON_A(ESPLOSO) VDZ_ICON_A(COMPATTO) VDZ_ICON_A(ICOV) VDZ_ICON_A(ICOR) VDZ_ICON_A(ICOG)
// Icons, form B.
VDZ_ICON_B(RECICLE) VDZ_ICON_B(PARTI)
// The program's own icon.
VDZ_ICON_B(AAAPRES)

#undef VDZ_BITMAP_A
#undef VDZ_BITMAP_B
#undef VDZ_ICON_A
#undef VDZ_ICON_B

} // namespace pictures
} // namespace vdz
