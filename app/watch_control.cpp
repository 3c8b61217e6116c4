#include "app/watch_control.h"

#include "app/monitoring_pass.h"
#include "app/names.h"

namespace ferrowick {

bool watch_is_on(Program& p) { return p.control(names::start_button).disabled(); }

void start_monitoring(Program& p) {
  p.control(names::start_button).set_disabled(true);
  p.control(names::stop_button).set_disabled(false);
  p.main_window()->set_caption(gbk("正在监控..."));
  // One pass, then a pause of POLL_PAUSE_SECONDS from its end, while the watch stays on. A start
  // made during the pause runs its own loop inside that pause; when this loop regains control it
  // finds the watch as the nested loop left it.
  for (;;) {
    poll_sold_orders(p);
    if (!watch_is_on(p)) return;
    p.utility->sleep_pumping_messages(POLL_PAUSE_SECONDS, 1);
    if (!watch_is_on(p)) return;
  }
}

void stop_monitoring(Program& p) {
  p.control(names::start_button).set_disabled(false);
  p.control(names::stop_button).set_disabled(true);
  p.main_window()->set_caption(gbk("停止监控"));
}

}  // namespace ferrowick
