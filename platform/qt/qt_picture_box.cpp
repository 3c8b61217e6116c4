/*
 * Shows a picture and steps through its frames with a single-shot timer. set_picture fills frames_
 * and delays_ in parallel; each timeout advances current_, asks for a repaint and arms the timer
 * again with the new frame's delay.
 */
#include "platform/qt/qt_picture_box.h"

#include <algorithm>

#include <QPainter>

namespace ferrowick {

QImage picture_frame_image(const Picture& picture, const PictureFrame& frame) {
  QImage image(picture.width, picture.height, QImage::Format_ARGB32);
  if (image.isNull()) return image;
  for (int y = 0; y < picture.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    // Source rows are packed: at width 10, row 3 starts at pixel 30. The target row comes from
    // scanLine, which follows the image's own row stride.
    const uint32_t* source = frame.pixels.data() + static_cast<size_t>(y) * picture.width;
    std::copy(source, source + picture.width, row);
  }
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

PictureBoxWidget::PictureBoxWidget(QWidget* parent) : QWidget(parent) {
  animation_.setSingleShot(true);
  animation_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&animation_, &QTimer::timeout, this, [this] {
    if (frames_.size() < 2) return;
    current_ = (current_ + 1) % static_cast<int>(frames_.size());
    update();
    schedule_next();
  });
}

void PictureBoxWidget::set_background(const QColor& color) {
  background_ = color;
  update();
}

void PictureBoxWidget::set_picture_bytes(std::string_view bytes) {
  set_picture(decode_picture(bytes));
}

void PictureBoxWidget::set_picture(std::optional<Picture> picture) {
  // The old animation stops before its frames go, and current_ returns to 0 so that it cannot
  // index past a shorter new list.
  animation_.stop();
  frames_.clear();
  delays_.clear();
  current_ = 0;
  if (picture && picture->width > 0 && picture->height > 0) {
    const size_t size = static_cast<size_t>(picture->width) * picture->height;
    for (const PictureFrame& frame : picture->frames) {
      // The row copy reads width times height pixels, so a frame of another size is skipped along
      // with its delay.
      if (frame.pixels.size() != size) continue;
      QImage image = picture_frame_image(*picture, frame);
      if (image.isNull()) continue;
      frames_.push_back(std::move(image));
      delays_.push_back(frame.delay_ms);
    }
  }
  update();
  schedule_next();
}

void PictureBoxWidget::schedule_next() {
  if (frames_.size() >= 2) animation_.start(delays_[current_]);
}

void PictureBoxWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background_);
  if (!frames_.empty()) painter.drawImage(0, 0, frames_[current_]);
}

}  // namespace ferrowick
