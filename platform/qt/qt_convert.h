#pragma once
// The model's values as Qt's: GBK texts, colours, fonts, alignment, modifier keys and icons; the
// default GUI font and the button face colour that windows and labels start from.

#include <string_view>

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

#include "platform/text.h"
#include "platform/window.h"

class QPainter;
class QRect;

namespace ferrowick {

// The pixel height of the default GUI font, as on the desktop that the window layouts were made
// for. Its family is SimSun where installed, else a font like it, then any installed Chinese
// font. Labels draw their blanks as wide as SimSun's (half a Chinese character).
inline constexpr int DEFAULT_GUI_FONT_PIXELS = 12;

// The window's background and every label's default background.
QColor button_face_color();
// The font of a control without a font of its own.
QFont default_gui_font();

QString qt_text(const Text& gbk);
Text gbk_text(const QString& text);
QColor qt_color(Rgb c);
// CR LF ends a line; Qt's text layout knows only LF.
QString line_breaks(QString text);
Qt::Alignment horizontal(Align align);
// A control's font: its own family, pixel height and weight over the default GUI font, with
// installed Chinese fonts behind its family.
QFont look_font(const Look& look);
// Qt's modifiers as the program's key bits: 1 Ctrl, 2 Shift, 4 Alt.
int modifier_keys(Qt::KeyboardModifiers modifiers);
// An icon with every image of an ICO file, each at its own size, decoded by decode_picture.
QIcon icon_from_ico(std::string_view bytes);

// Draws a caption on one line, vertically centred, its blanks half as wide as a Chinese
// character as SimSun draws them whatever font stands in for it, so that captions laid out with
// blanks (minutes_label around minutes_edit) leave the room they were made with. Line breaks
// do not break the line.
void draw_single_line(QPainter& painter, const QRect& rect, Qt::Alignment align, QString text);

}  // namespace ferrowick
