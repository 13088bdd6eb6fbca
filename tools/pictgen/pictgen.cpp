// Writes the program's pictures from a list of sources (widgets/pictures/
// sources.txt): each image of the icon theme, or a small drawing of our own,
// brought to its size and reduced to its colour count as an indexed PNG.
//
//   pictgen <sources.txt> <theme folder> <output folder>
//
// Pixels at least half opaque keep their colour (over the light button face,
// so soft edges stay soft on a button); the others become the one
// transparent entry of the palette. Colours are chosen by median cut.
#include <QColor>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// One parsed list line: the output name, the target size, the palette size and the drawing spec,
// which is either "theme:PATH" or "own:SHAPE[:COLOUR]".
struct Source {
  QString name;
  int width = 0, height = 0, colours = 0;
  QString drawing;
};

// A line must have exactly five space-separated fields. The third is WIDTHxHEIGHT, so "24x16"
// gives width 24 and height 16; the fourth is the colour count and the fifth is the drawing.
bool parseLine(const QString &line, Source &s) {
  const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (parts.size() != 5)
    return false;
  const QStringList size = parts[2].split(QLatin1Char('x'));
  if (size.size() != 2)
    return false;
  bool okW = false, okH = false, okC = false;
  s.name = parts[0];
  s.width = size[0].toInt(&okW);
  s.height = size[1].toInt(&okH);
  s.colours = parts[3].toInt(&okC);
  s.drawing = parts[4];
  // Fields of s may already be filled when this returns false; zero or negative sizes are refused,
  // and only palettes of 16 or 256 colours are accepted.
  return okW && okH && okC && s.width > 0 && s.height > 0 && (s.colours == 16 || s.colours == 256);
}

// A light button face behind soft edges.
const QColor kFace(0xf0, 0xf0, 0xf0);

// Loads THEME/PATH.png into a transparent WIDTHxHEIGHT canvas; when the file cannot be loaded,
// error is set and a null image is returned.
QImage themeImage(const QString &theme, const QString &path, int width, int height, QString &error) {
  QImage src(theme + QLatin1Char('/') + path + QStringLiteral(".png"));
  if (src.isNull()) {
    error = QStringLiteral("immagine del tema mancante: ") + path;
    return {};
  }
  // Drawing from ARGB32 keeps the source's alpha, which indexed later uses to decide transparency.
  src = src.convertToFormat(QImage::Format_ARGB32);
  QImage out(width, height, QImage::Format_ARGB32);
  // Any area the source does not cover stays fully transparent and so becomes palette entry 0.
  out.fill(Qt::transparent);
  QPainter p(&out);
  // Only a source that fits both ways is copied unscaled at the top left; otherwise it is
  // stretched to the box without keeping its aspect. A 16x16 source in 24x16 leaves eight clear
  // columns on the right, and a 32x32 source in 16x16 is halved.
  if (src.width() <= width && src.height() <= height)
    p.drawImage(0, 0, src); // padded, never scaled
  else
    p.drawImage(QRect(0, 0, width, height), src);
  return out;
}

// Draws the named shape in the given colour onto a transparent canvas; an unknown shape sets error
// and returns a null image.
QImage ownImage(const QString &shape, const QColor &colour, int width, int height, QString &error) {
  QImage out(width, height, QImage::Format_ARGB32);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts one-pixel pen strokes on pixel centres, so outlines stay sharp under
  // antialiasing.
  const QRectF box(0.5, 0.5, width - 1.0, height - 1.0);
  if (shape == QLatin1String("dot")) {
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    p.drawEllipse(box.adjusted(2, 2, -2, -2));
  } else if (shape == QLatin1String("euro") || shape.startsWith(QLatin1String("digit"))) {
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    if (shape == QLatin1String("euro"))
      p.drawEllipse(box);
    else
      p.drawRoundedRect(box, 3, 3);
    QFont f(QStringLiteral("DejaVu Sans"));
    // The text is four pixels shorter than the image, so a 16-pixel-high icon uses a 12-pixel
    // font.
    f.setPixelSize(height - 4);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // For digit shapes the label is what follows "digit", so "digit7" draws "7".
    const QString text = shape == QLatin1String("euro") ? QString(QChar(0x20AC)) : shape.mid(5);
    p.drawText(QRectF(0, 0, width, height), Qt::AlignCenter, text);
  } else if (shape == QLatin1String("tick")) {
    // The tick's points are fixed pixel positions and are not scaled by width or height.
    QPainterPath path;
    path.moveTo(2.5, 8.5);
    path.lineTo(6.5, 12.5);
    path.lineTo(13.5, 3.5);
    p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
  } else if (shape == QLatin1String("logo")) {
    // A calendar leaf with the program's name beside it, fitted to the height.
    const double u = height / 52.0;
    // u scales a design that is 52 units high: height 52 gives u = 1 and a 38x38 page at (3.5,
    // 6.5), while height 26 halves every measure.
    const QRectF page(3.5 * u, 6.5 * u, 38 * u, 38 * u);
    p.setPen(QPen(colour, 2 * u));
    p.setBrush(Qt::white);
    p.drawRoundedRect(page, 4 * u, 4 * u);
    p.setBrush(colour);
    // The coloured header band is 10u tall and is drawn over the top of the page with the same
    // rounding.
    p.drawRoundedRect(QRectF(page.left(), page.top(), page.width(), 10 * u), 4 * u, 4 * u);
    QFont day(QStringLiteral("DejaVu Sans"));
    day.setPixelSize(int(19 * u));
    day.setBold(true);
    p.setFont(day);
    // The day number is centred in the part of the page below the band.
    p.drawText(page.adjusted(0, 10 * u, 0, 0), Qt::AlignCenter, QStringLiteral("31"));
    QFont name(QStringLiteral("DejaVu Sans"));
    name.setPixelSize(int(13 * u));
    name.setBold(true);
    p.setFont(name);
    // The name starts 4u to the right of the page and takes the rest of the width.
    const double left = page.right() + 4 * u;
    p.drawText(QRectF(left, page.top(), width - left, page.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("vudadoze"));
  } else {
    error = QStringLiteral("disegno sconosciuto: ") + shape;
    return {};
  }
  return out;
}

struct Box {
  std::vector<QRgb> colours;
};

// Returns the spread of one 8-bit channel (shift 16 is red, 8 is green, 0 is blue); an empty list
// gives -255.
int spanOf(const std::vector<QRgb> &c, int shift) {
  int lo = 255, hi = 0;
  for (QRgb v : c) {
    const int x = (v >> shift) & 0xff;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  return hi - lo;
}

// Median cut: split the box with the widest channel until `n` boxes exist;
// each box gives the mean of its colours.
std::vector<QRgb> medianCut(std::vector<QRgb> colours, int n) {
  std::vector<std::vector<QRgb>> boxes;
  if (!colours.empty())
    boxes.push_back(std::move(colours));
  // With no colours there is no box, the first pass finds nothing to pick, and the palette comes
  // back empty.
  while (static_cast<int>(boxes.size()) < n) {
    size_t pick = boxes.size();
    // best starts at 0, so a box whose colours share all three channel values is never split.
    // Because of the strict comparison, ties go to the earlier box, and within a box red wins over
    // green and green over blue.
    int best = 0, bestShift = 0;
    for (size_t i = 0; i < boxes.size(); ++i)
      for (int shift : {16, 8, 0}) {
        const int s = spanOf(boxes[i], shift);
        if (boxes[i].size() > 1 && s > best) {
          best = s;
          pick = i;
          bestShift = shift;
        }
      }
    // The loop can stop early, so the palette may hold fewer than n colours.
    if (pick == boxes.size())
      break; // every box holds one colour
    std::vector<QRgb> &b = boxes[pick];
    std::sort(b.begin(), b.end(),
              [bestShift](QRgb x, QRgb y) { return ((x >> bestShift) & 0xff) < ((y >> bestShift) & 0xff); });
    // The upper half takes the middle element when the count is odd, so 5 colours split into 2 and
    // 3; both halves are non-empty, which keeps k above zero below.
    std::vector<QRgb> upper(b.begin() + static_cast<long>(b.size() / 2), b.end());
    b.resize(b.size() / 2);
    boxes.push_back(std::move(upper));
  }
  std::vector<QRgb> palette;
  for (const auto &b : boxes) {
    long r = 0, g = 0, bl = 0;
    for (QRgb v : b) {
      r += qRed(v);
      g += qGreen(v);
      bl += qBlue(v);
    }
    const long k = static_cast<long>(b.size());
    // Integer division truncates each channel's mean, so a mean of 127.8 becomes 127.
    palette.push_back(qRgb(int(r / k), int(g / k), int(bl / k)));
  }
  return palette;
}

// Blends the colour over kFace by its alpha. Alpha 255 keeps the colour unchanged, and red 255 at
// alpha 128 gives (255*128 + 240*127) / 255 = 247.
QRgb overFace(QRgb v) {
  const int a = qAlpha(v);
  auto mix = [a](int c, int f) { return (c * a + f * (255 - a)) / 255; };
  return qRgb(mix(qRed(v), kFace.red()), mix(qGreen(v), kFace.green()), mix(qBlue(v), kFace.blue()));
}

// The first pass gathers every opaque pixel after blending it, duplicates included, so common
// colours weigh more in the box means; the second pass maps each pixel to its nearest palette
// entry.
QImage indexed(const QImage &argb, int colours) {
  std::vector<QRgb> opaque;
  bool transparent = false;
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb v = argb.pixel(x, y);
      if (qAlpha(v) >= 128)
        opaque.push_back(overFace(v));
      else
        transparent = true;
    }
  // Transparency takes one palette slot, so a 16-colour picture with clear pixels gets 15 computed
  // colours.
  const std::vector<QRgb> palette = medianCut(opaque, transparent ? colours - 1 : colours);
  QList<QRgb> table;
  // Putting the transparent entry first lets every clear pixel be written as index 0.
  if (transparent)
    table.push_back(qRgba(0, 0, 0, 0));
  for (QRgb c : palette)
    table.push_back(c);
  QImage out(argb.size(), QImage::Format_Indexed8);
  out.setColorTable(table);
  // The search starts after the transparent entry, so an opaque pixel is never mapped to it.
  const int first = transparent ? 1 : 0;
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb v = argb.pixel(x, y);
      if (qAlpha(v) < 128) {
        out.setPixel(x, y, 0);
        continue;
      }
      const QRgb c = overFace(v);
      int best = first;
      long bestD = -1;
      for (int i = first; i < table.size(); ++i) {
        const long dr = qRed(c) - qRed(table[i]), dg = qGreen(c) - qGreen(table[i]),
                   db = qBlue(c) - qBlue(table[i]);
        // Channel differences are weighted 3:4:2 for red, green and blue, so a difference of 10 in
        // green costs 400 while the same difference in red costs 300.
        const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        // bestD of -1 means no candidate yet; on a tie the lower index is kept.
        if (bestD < 0 || d < bestD) {
          bestD = d;
          best = i;
        }
      }
      out.setPixel(x, y, uint(best));
    }
  return out;
}

} // namespace

int main(int argc, char *argv[]) {
  // The offscreen platform must be chosen before QGuiApplication is built; the application object
  // is what provides fonts for text drawing without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "uso: pictgen <sources.txt> <cartella del tema> <cartella di uscita>\n");
    return 2;
  }
  QFile list(QString::fromLocal8Bit(argv[1]));
  if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "impossibile leggere %s\n", argv[1]);
    return 1;
  }
  const QString theme = QString::fromLocal8Bit(argv[2]);
  const QString outDir = QString::fromLocal8Bit(argv[3]);
  QTextStream in(&list);
  int failures = 0;
  while (!in.atEnd()) {
    // Lines are trimmed first, so indented comments and lines holding only spaces are skipped as
    // well.
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
      continue;
    Source s;
    // A bad line is counted as a failure and the lines after it are still processed.
    if (!parseLine(line, s)) {
      std::fprintf(stderr, "riga non valida: %s\n", qPrintable(line));
      ++failures;
      continue;
    }
    QString error;
    QImage argb;
    if (s.drawing.startsWith(QLatin1String("theme:"))) {
      argb = themeImage(theme, s.drawing.mid(6), s.width, s.height, error);
    } else if (s.drawing.startsWith(QLatin1String("own:"))) {
      // "own:dot:#c00000" gives shape "dot" in that colour; without a colour part the shape is
      // drawn in black.
      const QStringList parts = s.drawing.mid(4).split(QLatin1Char(':'));
      const QColor colour(parts.size() > 1 ? parts[1] : QStringLiteral("#000000"));
      argb = ownImage(parts[0], colour, s.width, s.height, error);
    } else {
      // An unknown prefix leaves argb null, so it is reported with this error just below.
      error = QStringLiteral("origine sconosciuta: ") + s.drawing;
    }
    if (argb.isNull()) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(s.name), qPrintable(error));
      ++failures;
      continue;
    }
    // The output file is the lower-cased name followed by ".png".
    const QString file = outDir + QLatin1Char('/') + s.name.toLower() + QStringLiteral(".png");
    if (!indexed(argb, s.colours).save(file, "PNG")) {
      std::fprintf(stderr, "impossibile scrivere %s\n", qPrintable(file));
      ++failures;
    }
  }
  // Each failure is counted without stopping the run, and any failure makes the exit status 1.
  return failures == 0 ? 0 : 1;
}
