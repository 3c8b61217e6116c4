/*
 * Holds the state of built windows and their controls, and works out where Tab moves the focus.
 * Each setter stores the new value before it notifies the runtime, so the object already holds
 * that value during the call. Controls reach the runtime through their window. Apart from the
 * timer interval, a write is reported even when the value is unchanged.
 */
#include "platform/window.h"

#include <algorithm>
#include <cstddef>

#include "platform/runtime.h"

namespace ferrowick {

void Control::set_caption(const Text& text) {
  caption_ = text;
  window_.runtime().control_changed(*this, ControlProperty::Caption);
}

void Control::set_disabled(bool disabled) {
  disabled_ = disabled;
  window_.runtime().control_changed(*this, ControlProperty::Disabled);
}

void Control::set_visible(bool visible) {
  visible_ = visible;
  window_.runtime().control_changed(*this, ControlProperty::Visible);
}

void Control::list_add_item(const Text& line) {
  lines_.push_back(line);
  window_.runtime().control_changed(*this, ControlProperty::Lines);
}

void Control::set_picture(std::string bytes) {
  picture_ = std::move(bytes);
  window_.runtime().control_changed(*this, ControlProperty::Picture);
}

void Control::set_timer_interval(int ms) {
  if (ms < 0) ms = 0;
  // Compared after clamping, so -5 on a stopped timer is no change, and rewriting the current
  // interval does not restart a running one.
  if (ms == timer_interval_) return;
  timer_interval_ = ms;
  window_.runtime().timer_changed(*this);
}

Window::Window(Runtime& runtime, const WindowDesc& desc, uint64_t serial)
    : runtime_(runtime), desc_(desc), serial_(serial), caption_(desc.caption) {
  // Controls keep the description's order, topmost first; the Tab functions below depend on it.
  for (const ControlDesc& c : desc_.controls) {
    controls_.push_back(std::make_unique<Control>(*this, c));
  }
}

Window::~Window() = default;

Control& Window::control(const std::string& name) {
  for (auto& c : controls_) {
    if (c->name() == name) return *c;
  }
  // A name that the window does not have is a fault of the program, never of its input.
  std::abort();
}

void Window::set_caption(const Text& text) {
  caption_ = text;
  runtime_.window_changed(*this, WindowProperty::Caption);
}

void Window::set_visible(bool visible) {
  visible_ = visible;
  runtime_.window_changed(*this, WindowProperty::Visible);
}

// Left and top share one property, so moving both reports two changes.
void Window::set_left(int x) {
  left_ = x;
  runtime_.window_changed(*this, WindowProperty::Position);
}

void Window::set_top(int y) {
  top_ = y;
  runtime_.window_changed(*this, WindowProperty::Position);
}

std::vector<Control*> tab_cycle(Window& window) {
  std::vector<Control*> cycle;
  auto& controls = window.controls();
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    Control& c = **it;
    if (c.desc().tab_stop && c.visible() && !c.disabled()) cycle.push_back(&c);
  }
  return cycle;
}

Control* next_tab_stop(Window& window, const Control* from, bool forward) {
  auto& controls = window.controls();
  const auto n = static_cast<std::ptrdiff_t>(controls.size());
  std::ptrdiff_t at = forward ? n : -1;  // no focus: from beyond the bottom (top for Shift+Tab)
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    if (controls[static_cast<size_t>(i)].get() == from) at = i;
  }
  // With 3 rows, forward from row 0 gives -1 % 3 = -1, and adding n wraps it to row 2. Step n
  // returns to `from` itself, so a sole tab stop is found last.
  for (std::ptrdiff_t k = 1; k <= n; ++k) {
    // Up the table is towards row 0.
    const std::ptrdiff_t row = ((forward ? at - k : at + k) % n + n) % n;
    Control& c = *controls[static_cast<size_t>(row)];
    if (c.desc().tab_stop && c.visible() && !c.disabled()) return &c;
  }
  return nullptr;
}

}  // namespace ferrowick
