// Draws every picture of the game (stones, arrow, brooms, target, icon, logo) into the folder given.
#include <QColor>
#include <QDir>
#include <QSaveFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QString>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

const QColor kIce(192, 192, 192);
const QColor kNearWhite(248, 248, 244);

QImage Canvas(int w, int h, QColor fill) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(fill);
  return img;
}

bool Save(const QImage& img, const QString& dir, const char* name) {
  const QString path = dir + "/" + name;
  if (!img.save(path, "PNG")) {
    std::fprintf(stderr, "draw_art: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

// The outline of the stone's rounded body in its 64 x 32 frame.
QPainterPath StoneBody() {
  QPainterPath body;
  body.moveTo(13, 9.5);
  body.lineTo(51, 9.5);
  body.cubicTo(59, 9.5, 62.5, 14, 62.5, 20);
  body.cubicTo(62.5, 26, 59, 29, 52, 29);
  body.lineTo(12, 29);
  body.cubicTo(5, 29, 1.5, 26, 1.5, 20);
  body.cubicTo(1.5, 14, 5, 9.5, 13, 9.5);
  return body;
}

// The stone in its own 64 x 32 frame: body, band, handle and the running mark under it.
void PaintStone(QPainter& p, QColor band) {
  p.setRenderHint(QPainter::Antialiasing, true);

  const QPainterPath body = StoneBody();

  QLinearGradient granite(0, 9.5, 0, 29);
  granite.setColorAt(0.0, QColor(255, 255, 255));
  granite.setColorAt(0.30, QColor(236, 236, 240));
  granite.setColorAt(0.75, QColor(176, 176, 184));
  granite.setColorAt(1.0, QColor(132, 132, 140));
  p.setPen(Qt::NoPen);
  p.setBrush(granite);
  p.drawPath(body);

  // A soft highlight on the upper left, where the light falls.
  QPainterPath shine;
  shine.addRoundedRect(QRectF(8, 11.5, 20, 3), 1.5, 1.5);
  p.setBrush(QColor(255, 255, 255, 200));
  p.drawPath(shine);

  // The coloured band, clipped to the body.
  p.save();
  p.setClipPath(body);
  QLinearGradient bandShade(0, 18, 0, 23);
  bandShade.setColorAt(0.0, band.lighter(135));
  bandShade.setColorAt(0.5, band);
  bandShade.setColorAt(1.0, band.darker(135));
  p.setBrush(bandShade);
  p.drawRect(QRectF(0, 18, 64, 5));
  p.restore();

  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(80, 80, 90), 1.0));
  p.drawPath(body);

  // Handle: a post from the centre of the top and a grip reaching forward.
  const QColor orange(255, 140, 0);
  const QColor orangeDark(150, 70, 0);
  p.setPen(QPen(orangeDark, 1.0));
  QLinearGradient grip(0, 1, 0, 7);
  grip.setColorAt(0.0, QColor(255, 200, 90));
  grip.setColorAt(1.0, orange);
  p.setBrush(grip);
  p.drawRect(QRectF(28.5, 5.5, 7, 4.5));
  p.drawRoundedRect(QRectF(20.5, 1.5, 28, 5), 2.5, 2.5);

  // The red running mark under the centre, touching the ice.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(210, 0, 0));
  p.drawRect(QRectF(27, 29, 10, 3));
}

QImage DrawStone(QColor band) {
  QImage img = Canvas(64, 32, Qt::transparent);
  QPainter p(&img);
  PaintStone(p, band);
  return img;
}

QImage DrawArrow() {
  QImage img = Canvas(32, 64, kIce);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath arrow;
  arrow.moveTo(10, 4);
  arrow.lineTo(22, 4);
  arrow.lineTo(22, 34);
  arrow.lineTo(30, 34);
  arrow.lineTo(16, 60);
  arrow.lineTo(2, 34);
  arrow.lineTo(10, 34);
  arrow.closeSubpath();
  QLinearGradient fill(10, 0, 22, 0);
  fill.setColorAt(0.0, QColor(255, 255, 200));
  fill.setColorAt(1.0, QColor(245, 235, 130));
  p.setBrush(fill);
  QPen outline(Qt::black, 2.0);
  outline.setJoinStyle(Qt::MiterJoin);
  p.setPen(outline);
  p.drawPath(arrow);
  return img;
}

// Broom with its brush head resting at the bottom centre; lean tilts the handle about the head.
QImage DrawBroom(double leanDegrees) {
  QImage img = Canvas(32, 64, kNearWhite);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QPointF head(16, 46);

  p.save();
  p.translate(head);
  p.rotate(leanDegrees);
  QLinearGradient stick(-1.5, 0, 1.5, 0);
  stick.setColorAt(0.0, QColor(255, 170, 60));
  stick.setColorAt(1.0, QColor(210, 100, 0));
  p.setPen(QPen(QColor(130, 60, 0), 0.8));
  p.setBrush(stick);
  p.drawRoundedRect(QRectF(-1.7, -44, 3.4, 44), 1.5, 1.5);
  p.restore();

  // Binding and bristles.
  p.setPen(QPen(QColor(120, 55, 0), 1.0));
  p.setBrush(QColor(230, 110, 0));
  p.drawRoundedRect(QRectF(8.5, 44.5, 15, 5), 1.5, 1.5);
  QPainterPath brush;
  brush.moveTo(9, 49.5);
  brush.lineTo(23, 49.5);
  brush.lineTo(28, 62.5);
  brush.lineTo(4, 62.5);
  brush.closeSubpath();
  QLinearGradient straw(0, 49, 0, 63);
  straw.setColorAt(0.0, QColor(255, 150, 20));
  straw.setColorAt(1.0, QColor(255, 200, 90));
  p.setBrush(straw);
  p.drawPath(brush);
  p.setPen(QPen(QColor(190, 90, 0), 0.8));
  for (int i = 0; i < 6; ++i) {
    const double top = 11 + i * 2.0;
    const double bottom = 6.5 + i * 3.8;
    p.drawLine(QPointF(top, 51), QPointF(bottom, 61.5));
  }
  return img;
}

// Lower half of the rings around the middle of the top edge, supersampled so the rings stay even.
QImage DrawMato() {
  QImage img = Canvas(64, 32, kIce);
  const QColor red(230, 0, 0), yellow(255, 230, 0);
  const double ringWidth = 32.0 / 5.0;
  const int n = 4;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      double r = 0, g = 0, b = 0;
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          const double px = x + (sx + 0.5) / n - 32.0;
          const double py = y + (sy + 0.5) / n;
          const double d = std::hypot(px, py);
          QColor c = kIce;
          if (d < 32.0) c = (static_cast<int>(d / ringWidth) % 2 == 0) ? red : yellow;
          r += c.red();
          g += c.green();
          b += c.blue();
        }
      }
      const double k = 1.0 / (n * n);
      img.setPixelColor(x, y, QColor(qRound(r * k), qRound(g * k), qRound(b * k)));
    }
  }
  return img;
}

// The program icon, pixel by pixel in the 16 standard colours so it stays crisp at 32 x 32.
QImage DrawIcon() {
  QImage img = Canvas(32, 32, Qt::black);
  const QColor white(255, 255, 255), silver(192, 192, 192), grey(128, 128, 128);
  const QColor blue(0, 0, 255), navy(0, 0, 128), yellow(255, 255, 0), olive(128, 128, 0);
  // Body: a rounded slab from y 13 to 27, widest in the band.
  auto inBody = [](int x, int y) {
    if (y < 13 || y > 27) return false;
    const int inset[] = {5, 3, 2, 1, 1, 0, 0, 0, 0, 0, 1, 1, 2, 3, 5};
    const int i = inset[y - 13];
    return x >= 2 + i && x <= 29 - i;
  };
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (!inBody(x, y)) continue;
      QColor c = silver;
      if (y <= 14) c = white;
      if (y >= 25) c = grey;
      if (y >= 19 && y <= 21) c = (y == 21) ? navy : blue;
      const bool edge = !inBody(x - 1, y) || !inBody(x + 1, y) || !inBody(x, y - 1) || !inBody(x, y + 1);
      if (edge && y > 15 && !(y >= 19 && y <= 21)) c = grey;
      img.setPixelColor(x, y, c);
    }
  }
  // Handle: post in the middle of the top, grip reaching forward.
  for (int y = 8; y <= 12; ++y)
    for (int x = 14; x <= 17; ++x) img.setPixelColor(x, y, x == 17 ? olive : yellow);
  for (int y = 5; y <= 7; ++y)
    for (int x = 10; x <= 24; ++x) {
      if ((x == 10 || x == 24) && y != 6) continue;
      img.setPixelColor(x, y, y == 7 ? olive : yellow);
    }
  // Highlight glint on the granite.
  for (int x = 7; x <= 11; ++x) img.setPixelColor(x, 16, white);
  return img;
}

// Block letters of the game's name, each a set of strokes in a box one unit high.
struct Glyph {
  double width;
  std::function<void(QPainterPath&, double w)> draw;
};

std::vector<Glyph> NameGlyphs() {
  return {
      {0.78, [](QPainterPath& s, double w) { s.moveTo(0, 0); s.lineTo(w / 2, 1); s.lineTo(w, 0); }},
      {0.80, [](QPainterPath& s, double w) { s.addRoundedRect(QRectF(0, 0, w, 1), w * 0.42, 0.42); }},
      {0.66,
       [](QPainterPath& s, double w) {
         s.moveTo(0, 1);
         s.lineTo(0, 0);
         s.lineTo(w * 0.62, 0);
         s.cubicTo(w * 1.05, 0, w * 1.05, 0.52, w * 0.62, 0.52);
         s.lineTo(0, 0.52);
         s.moveTo(w * 0.50, 0.52);
         s.lineTo(w, 1);
       }},
      {0.86,
       [](QPainterPath& s, double w) {
         s.moveTo(0, 1); s.lineTo(0, 0); s.lineTo(w / 2, 0.62); s.lineTo(w, 0); s.lineTo(w, 1);
       }},
      {0.0, [](QPainterPath& s, double) { s.moveTo(0, 0); s.lineTo(0, 1); }},
      {0.66,
       [](QPainterPath& s, double w) {
         s.moveTo(0, 0); s.lineTo(0, 1);
         s.moveTo(w, 0); s.lineTo(0, 0.58);
         s.moveTo(w * 0.28, 0.40); s.lineTo(w, 1);
       }},
      {0.80,
       [](QPainterPath& s, double w) {
         s.moveTo(0, 1); s.lineTo(w / 2, 0); s.lineTo(w, 1);
         s.moveTo(w * 0.22, 0.66); s.lineTo(w * 0.78, 0.66);
       }},
  };
}

// The strokes of the name, laid out from x 0; the centre lines keep half a pen from the top (y 0) and the bottom.
QPainterPath NameStrokes(double height, double gap, double pen, double* totalWidth) {
  QPainterPath all;
  double x = 0;
  for (const Glyph& g : NameGlyphs()) {
    QPainterPath s;
    g.draw(s, g.width);
    QTransform t;
    t.translate(x, pen / 2);
    t.scale(height, height - pen);
    all.addPath(t.map(s));
    x += g.width * height + gap;
  }
  *totalWidth = x - gap;
  return all;
}

QImage DrawLogo() {
  QImage img = Canvas(585, 225, Qt::black);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);

  // A faint night-blue glow behind the name, fading to black before every edge so the logo melts into the
  // black of the logo window.
  p.save();
  p.translate(292.5, 100);
  p.scale(1.0, 100.0 / 292.5);
  QRadialGradient glow(0, 0, 292.5);
  glow.setColorAt(0.0, QColor(24, 46, 100));
  glow.setColorAt(0.6, QColor(8, 16, 40));
  glow.setColorAt(1.0, QColor(0, 0, 0));
  p.fillRect(QRectF(-292.5, -292.5, 585, 585), glow);
  p.restore();

  const double letterHeight = 80, gap = 20, pen = 15;
  double width = 0;
  QPainterPath strokes = NameStrokes(letterHeight, gap, pen, &width);
  QPainterPathStroker stroker;
  stroker.setWidth(pen);
  stroker.setCapStyle(Qt::SquareCap);
  stroker.setJoinStyle(Qt::MiterJoin);
  stroker.setMiterLimit(1.4);
  // Square caps and joins are cut flat at the cap line and the base line, so the letters line up.
  QPainterPath band;
  band.addRect(QRectF(-pen, 0, width + 2 * pen, letterHeight));
  QPainterPath letters = stroker.createStroke(strokes).simplified().intersected(band);
  const double left = (585 - width) / 2, top = 34;
  letters.translate(left, top);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 60, 140));
  p.drawPath(letters.translated(5, 5));

  QLinearGradient gold(0, top, 0, top + letterHeight);
  gold.setColorAt(0.0, QColor(255, 255, 210));
  gold.setColorAt(0.45, QColor(255, 220, 40));
  gold.setColorAt(1.0, QColor(240, 120, 0));
  p.setBrush(gold);
  p.setPen(QPen(QColor(255, 255, 255), 2.0));
  p.drawPath(letters);

  // The sheet: a band of ice with the target hanging from its upper edge, and a stone sliding towards it.
  const double iceTop = 176;
  QLinearGradient ice(0, iceTop, 0, 225);
  ice.setColorAt(0.0, QColor(225, 235, 245));
  ice.setColorAt(1.0, QColor(150, 165, 185));
  p.setPen(Qt::NoPen);
  p.setBrush(ice);
  p.drawRoundedRect(QRectF(24, iceTop, 537, 34), 5, 5);

  p.save();
  p.setClipRect(QRectF(24, iceTop, 537, 34));
  const QPointF house(470, iceTop);
  for (int ring = 0; ring < 5; ++ring) {
    const double r = 34 - ring * 6.8;
    p.setBrush(ring % 2 == 0 ? QColor(230, 0, 0) : QColor(255, 230, 0));
    p.drawEllipse(house, r, r);
  }
  p.restore();

  p.setPen(QPen(QColor(210, 225, 255), 2.0, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 4; ++i) {
    const double y = iceTop - 10 - i * 8;
    p.drawLine(QPointF(60 + i * 14, y), QPointF(140 - i * 4, y));
  }

  p.save();
  p.translate(140, iceTop - 51.2);
  p.scale(1.6, 1.6);
  PaintStone(p, QColor(40, 80, 220));
  p.restore();
  return img;
}

// The desktop icon: the target's rings with the stone resting in front, as layers on a 64-unit square, so the same
// shapes make every PNG size and the SVG.
struct IconLayer {
  QPainterPath path;
  QColor fill;                      // used when stops is empty
  QGradientStops stops;             // a vertical gradient from gradientTop to gradientBottom
  double gradientTop = 0, gradientBottom = 0;
  QColor pen = Qt::transparent;
  double penWidth = 0;
};

std::vector<IconLayer> DesktopIconLayers() {
  std::vector<IconLayer> layers;
  const QColor red(230, 0, 0), yellow(255, 230, 0);
  for (int ring = 0; ring < 5; ++ring) {
    QPainterPath disc;
    const double r = 30 - ring * 6;
    disc.addEllipse(QPointF(32, 31), r, r);
    layers.push_back({disc, ring % 2 == 0 ? red : yellow, {}, 0, 0, ring == 0 ? QColor(150, 0, 0) : Qt::transparent,
                      ring == 0 ? 1.0 : 0.0});
  }
  // The stone of the game's pictures, moved down onto the lower half of the square.
  const double dy = 30;
  const QPainterPath body = StoneBody().translated(0, dy);
  layers.push_back({body, {}, {{0.0, QColor(255, 255, 255)}, {0.3, QColor(236, 236, 240)},
                               {0.75, QColor(176, 176, 184)}, {1.0, QColor(132, 132, 140)}},
                    9.5 + dy, 29 + dy, QColor(80, 80, 90), 1.0});
  QPainterPath bandRect;
  bandRect.addRect(QRectF(0, 18 + dy, 64, 5));
  const QColor blue(30, 70, 230);
  layers.push_back({bandRect.intersected(body), {}, {{0.0, blue.lighter(135)}, {0.5, blue}, {1.0, blue.darker(135)}},
                    18 + dy, 23 + dy});
  QPainterPath post, grip;
  post.addRect(QRectF(28.5, 5.5 + dy, 7, 4.5));
  grip.addRoundedRect(QRectF(20.5, 1.5 + dy, 28, 5), 2.5, 2.5);
  const QGradientStops handle = {{0.0, QColor(255, 200, 90)}, {1.0, QColor(255, 140, 0)}};
  layers.push_back({post, {}, handle, 1 + dy, 7 + dy, QColor(150, 70, 0), 1.0});
  layers.push_back({grip, {}, handle, 1 + dy, 7 + dy, QColor(150, 70, 0), 1.0});
  return layers;
}

QImage DrawDesktopIcon(int size) {
  QImage img = Canvas(size, size, Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.scale(size / 64.0, size / 64.0);
  for (const IconLayer& layer : DesktopIconLayers()) {
    if (layer.stops.isEmpty()) {
      p.setBrush(layer.fill);
    } else {
      QLinearGradient g(0, layer.gradientTop, 0, layer.gradientBottom);
      g.setStops(layer.stops);
      p.setBrush(g);
    }
    p.setPen(layer.penWidth > 0 ? QPen(layer.pen, layer.penWidth) : QPen(Qt::NoPen));
    p.drawPath(layer.path);
  }
  return img;
}

QString SvgNumber(double v) { return QString::number(v, 'g', 6); }

QString SvgPathData(const QPainterPath& path) {
  QString d;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    const QString point = SvgNumber(e.x) + QLatin1Char(' ') + SvgNumber(e.y);
    switch (e.type) {
      case QPainterPath::MoveToElement: d += QLatin1String("M") + point; break;
      case QPainterPath::LineToElement: d += QLatin1String("L") + point; break;
      case QPainterPath::CurveToElement: d += QLatin1String("C") + point; break;
      case QPainterPath::CurveToDataElement: d += QLatin1Char(' ') + point; break;
    }
  }
  return d + QLatin1Char('Z');
}

QString DrawDesktopIconSvg() {
  QString defs, shapes;
  int gradient = 0;
  for (const IconLayer& layer : DesktopIconLayers()) {
    QString fill = layer.fill.name();
    if (!layer.stops.isEmpty()) {
      const QString id = QStringLiteral("g%1").arg(gradient++);
      defs += QStringLiteral("<linearGradient id=\"%1\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"%2\" x2=\"0\" "
                             "y2=\"%3\">")
                  .arg(id, SvgNumber(layer.gradientTop), SvgNumber(layer.gradientBottom));
      for (const auto& stop : layer.stops)
        defs += QStringLiteral("<stop offset=\"%1\" stop-color=\"%2\"/>").arg(SvgNumber(stop.first), stop.second.name());
      defs += QLatin1String("</linearGradient>\n");
      fill = QStringLiteral("url(#%1)").arg(id);
    }
    QString stroke = QStringLiteral(" stroke=\"none\"");
    if (layer.penWidth > 0)
      stroke = QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\"").arg(layer.pen.name(), SvgNumber(layer.penWidth));
    shapes += QStringLiteral("<path fill=\"%1\"%2 d=\"%3\"/>\n").arg(fill, stroke, SvgPathData(layer.path));
  }
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
                        "<defs>\n%1</defs>\n%2</svg>\n")
      .arg(defs, shapes);
}

// The desktop icons as an icon theme tree: <dir>/<n>x<n>/apps/<id>.png and <dir>/scalable/apps/<id>.svg.
bool DrawDesktopIcons(const QString& dir, const QString& id) {
  bool ok = true;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(dir).arg(size);
    ok = QDir().mkpath(folder) && Save(DrawDesktopIcon(size), folder, qPrintable(id + ".png")) && ok;
  }
  const QString folder = dir + QStringLiteral("/scalable/apps");
  QSaveFile svg(folder + "/" + id + ".svg");
  if (!QDir().mkpath(folder) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      svg.write(DrawDesktopIconSvg().toUtf8()) < 0 || !svg.commit()) {
    std::fprintf(stderr, "draw_art: cannot write %s\n", qPrintable(svg.fileName()));
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--icons") == 0)
    return DrawDesktopIcons(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_art OUTPUT_DIR | draw_art --icons ICON_DIR ICON_NAME\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  const QColor bands[] = {QColor(30, 70, 230), QColor(30, 165, 50), QColor(220, 30, 30), QColor(245, 210, 20)};
  bool ok = true;
  const char* stoneNames[] = {"stonebmp0.png", "stonebmp1.png", "stonebmp2.png", "stonebmp3.png"};
  for (int i = 0; i < 4; ++i) ok = Save(DrawStone(bands[i]), dir, stoneNames[i]) && ok;
  ok = Save(DrawArrow(), dir, "arrow.png") && ok;
  ok = Save(DrawBroom(0.0), dir, "broom0.png") && ok;
  ok = Save(DrawBroom(18.0), dir, "broom1.png") && ok;
  ok = Save(DrawMato(), dir, "mato.png") && ok;
  ok = Save(DrawIcon(), dir, "icon.png") && ok;
  ok = Save(DrawLogo(), dir, "logo.png") && ok;
  return ok ? 0 : 1;
}
