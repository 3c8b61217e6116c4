/*
 * Converts the model's values to Qt's and back, keeping no state between calls. Text crosses
 * between GBK and QString by way of UTF-8 in both directions. Fonts are built in layers: look_font
 * starts from default_gui_font and overrides only what the control sets. draw_single_line measures
 * and paints with the painter's current font, so the caller sets the font first.
 */
#include "platform/qt/qt_convert.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>

#include "platform/encoding.h"
#include "platform/icon.h"
#include "platform/picture.h"
#include "platform/qt/qt_picture_box.h"

namespace ferrowick {

namespace {

// The families of the default GUI font, first found first: SimSun where it is installed, else
// fonts like it, with fixed-width Latin letters and full-width Chinese characters.
const QStringList DEFAULT_GUI_FAMILIES = {"SimSun", "NSimSun", "WenQuanYi Micro Hei Mono",
                                          "Noto Sans Mono CJK SC", "Source Han Mono SC"};
// Installed fonts that hold Chinese glyphs, tried after a control's own family.
const QStringList CJK_FALLBACK_FAMILIES = {"WenQuanYi Micro Hei Mono", "WenQuanYi Micro Hei",
                                           "Noto Sans CJK SC", "Source Han Sans SC",
                                           "AR PL UMing CN"};

}  // namespace

QColor button_face_color() { return QApplication::palette().color(QPalette::Button); }

QFont default_gui_font() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  QStringList families = DEFAULT_GUI_FAMILIES;
  // The system font's family is read here, before setFamilies replaces the list, and so stays as
  // the last resort.
  families << CJK_FALLBACK_FAMILIES << font.family();
  font.setFamilies(families);
  font.setPixelSize(DEFAULT_GUI_FONT_PIXELS);
  return font;
}

QString qt_text(const Text& gbk) { return QString::fromStdString(gbk_to_utf8(gbk)); }

Text gbk_text(const QString& text) { return utf8_to_gbk(text.toStdString()); }

QColor qt_color(Rgb c) { return QColor(c.r, c.g, c.b); }

QString line_breaks(QString text) { return text.replace(QStringLiteral("\r\n"), "\n"); }

Qt::Alignment horizontal(Align align) {
  switch (align) {
    case Align::Center:
      return Qt::AlignHCenter;
    case Align::Right:
      return Qt::AlignRight;
    case Align::Left:
      break;
  }
  return Qt::AlignLeft;
}

void draw_single_line(QPainter& painter, const QRect& rect, Qt::Alignment align, QString text) {
  // Both characters go without a blank in their place: "a\r\nb" is drawn as "ab".
  text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
  const QFont font = painter.font();
  const QFontMetricsF metrics(font);
  // A 12 pixel font gives 6 pixel blanks. pixelSize() is -1 for a font sized in points, and then
  // the font's own space is used.
  const qreal blank =
      font.pixelSize() > 0 ? font.pixelSize() / 2.0 : metrics.horizontalAdvance(QLatin1Char(' '));
  // Empty parts are kept, so every blank counts: "a  b" splits into "a", "" and "b", which makes
  // two blanks. Width and drawing must step alike, or centred and right-aligned text would shift.
  const QStringList words = text.split(QLatin1Char(' '));
  qreal width = blank * static_cast<qreal>(words.size() - 1);
  for (const QString& word : words) width += metrics.horizontalAdvance(word);
  qreal x = rect.left();
  if (align & Qt::AlignHCenter) {
    // Rounded down to a whole pixel: 61 in a width of 100 starts 19 from the left. Text wider than
    // the rectangle gets a negative offset and overhangs both sides.
    x += std::floor((rect.width() - width) / 2.0);
  } else if (align & Qt::AlignRight) {
    x += rect.width() - width;
  }
  // drawText with a point takes the baseline, not the top edge, hence the added ascent.
  const qreal baseline =
      rect.top() + std::floor((rect.height() - metrics.height()) / 2.0) + metrics.ascent();
  for (const QString& word : words) {
    if (!word.isEmpty()) painter.drawText(QPointF(x, baseline), word);
    x += metrics.horizontalAdvance(word) + blank;
  }
}

QFont look_font(const Look& look) {
  QFont font = default_gui_font();
  if (!look.font_family.empty()) {
    const QString family = qt_text(look.font_family);
    QStringList families{family};
    // Desktops that hold the Windows fonts know them by their Latin names too.
    if (family == QString::fromUtf8("宋体")) families << DEFAULT_GUI_FAMILIES;
    families << CJK_FALLBACK_FAMILIES;
    font.setFamilies(families);
  }
  // Zero or less keeps the default height, and likewise the default weight below.
  if (look.font_pixel_height > 0) font.setPixelSize(look.font_pixel_height);
  if (look.font_weight > 0) {
    font.setWeight(static_cast<QFont::Weight>(std::clamp(look.font_weight, 1, 1000)));
  }
  return font;
}

int modifier_keys(Qt::KeyboardModifiers modifiers) {
  // The bits add up: Ctrl with Alt gives 1 + 4 = 5.
  int keys = 0;
  if (modifiers & Qt::ControlModifier) keys |= 1;
  if (modifiers & Qt::ShiftModifier) keys |= 2;
  if (modifiers & Qt::AltModifier) keys |= 4;
  return keys;
}

QIcon icon_from_ico(std::string_view bytes) {
  QIcon icon;
  for (const Picture& image : decode_icon_images(bytes)) {
    // front() relies on each decoded image holding at least one frame.
    icon.addPixmap(QPixmap::fromImage(picture_frame_image(image, image.frames.front())));
  }
  return icon;
}

}  // namespace ferrowick
