#pragma once
// The picture box control of the Qt backend.
//
// Implements: a widget that fills its area with its background colour and draws a decoded
// picture at its own size from the top-left corner, cut off at the edges; an animation's frames
// follow one another with their delays, looping.
// Leaves out: stretching, centring, borders.

#include <optional>
#include <string_view>
#include <vector>

#include <QColor>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "platform/picture.h"

namespace ferrowick {

// A decoded frame as an image (ARGB32, premultiplied for drawing).
QImage picture_frame_image(const Picture& picture, const PictureFrame& frame);

class PictureBoxWidget : public QWidget {
 public:
  explicit PictureBoxWidget(QWidget* parent);

  void set_background(const QColor& color);
  // Shows the picture that the bytes hold; bytes that decode_picture does not accept show
  // nothing.
  void set_picture_bytes(std::string_view bytes);
  void set_picture(std::optional<Picture> picture);

  bool has_picture() const { return !frames_.empty(); }
  int frame_count() const { return static_cast<int>(frames_.size()); }
  int current_frame() const { return current_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void schedule_next();

  QColor background_;
  std::vector<QImage> frames_;
  std::vector<int> delays_;
  int current_ = 0;
  QTimer animation_;
};

}  // namespace ferrowick
