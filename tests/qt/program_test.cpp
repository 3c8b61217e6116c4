// The whole program in process on the Qt backend, against the loopback stand-in: start-up with
// the remote configuration and the banner, the login through the browser, the watch with its
// passes, the rating lookups and the alert. The program's own handlers run throughout; only
// main_window's destroyed handler is left out (it would end the test process), and each watch is
// ended by a native click on stop_button, so that load_start_window returns.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include "app/alert_window.h"
#include "app/main_window.h"
#include "app/names.h"
#include "app/program.h"
#include "app/rating_lookup.h"
#include "app/settings.h"
#include "platform/encoding.h"
#include "platform/open_address.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_convert.h"
#include "platform/qt/qt_picture_box.h"
#include "platform/runtime.h"
#include "tests/qt/qt_find.h"
#include "tests/qt/qt_program_fixture.h"
#include "tests/qt/qt_test_support.h"
#include "tests/qt/standin_fixture.h"

namespace ferrowick {
namespace {

using ::testing::ElementsAre;

const std::string PICTURES_DIR = std::string(FERROWICK_SOURCE_DIR) + "/tests/fixtures/pictures";
const std::string LOOKUP_PATH = "/handler/TaobaoInfo.ashx?nickCode=";
const std::string STAMP = "&_=1374664556906";

// How often the test looks at the program while it runs; the most that the start-up, the login
// and the watch may take before the test stops the watch anyway (and fails); and the most that
// the whole run may take, the last pass after the click included. A run that cannot be stopped
// by then fails the test and ends its process: the program is inside its own loops and there is
// no other way out of them.
constexpr int WATCH_POLL_MS = 50;
constexpr int WATCH_DEADLINE_MS = 35000;
constexpr int RUN_DEADLINE_MS = WATCH_DEADLINE_MS + 30000;

std::string utf8(const Text& gbk) { return gbk_to_utf8(gbk); }

std::vector<std::string> utf8(const std::vector<Text>& texts) {
  std::vector<std::string> out;
  for (const Text& t : texts) out.push_back(gbk_to_utf8(t));
  return out;
}

std::string read_fixture(const std::string& name) {
  QFile file(QString::fromStdString(PICTURES_DIR + "/" + name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// "role METHOD target" of each logged request of the given roles.
std::vector<std::string> request_lines(const std::vector<qt_test::StandinRequest>& requests,
                                       const std::vector<std::string>& roles) {
  std::vector<std::string> lines;
  for (const auto& r : requests) {
    for (const std::string& role : roles) {
      if (r.role == role) lines.push_back(r.role + " " + r.method + " " + r.path);
    }
  }
  return lines;
}

using qt_test::ScopedEnv;

// The Qt backend with a record of some of what the program asks of it; everything is still done
// by the real backend.
class RecordingBackend : public QtBackend {
 public:
  std::function<void(Window&)> before_show;  // a window is about to be shown
  std::function<void(Window&)> after_show;   // a window has been shown
  std::vector<Text> main_captions;           // every caption written to main_window
  int sounds = 0;
  int64_t alert_text_set_ms = -1;  // runtime clock: alert_text_label's caption written
  int64_t alert_destroyed_ms = -1;

  void show_window(Window& window) override {
    if (before_show) before_show(window);
    QtBackend::show_window(window);
    if (after_show) after_show(window);
  }
  void window_changed(Window& window, WindowProperty property) override {
    if (property == WindowProperty::Caption && window.name() == names::main_window) {
      main_captions.push_back(window.caption());
    }
    QtBackend::window_changed(window, property);
  }
  void control_changed(Control& control, ControlProperty property) override {
    if (property == ControlProperty::Caption && control.window().name() == names::alert_window &&
        control.name() == names::alert_text_label) {
      alert_text_set_ms = clock().monotonic_ms();
    }
    QtBackend::control_changed(control, property);
  }
  void destroy_window(Window& window) override {
    if (window.name() == names::alert_window) alert_destroyed_ms = clock().monotonic_ms();
    QtBackend::destroy_window(window);
  }
  void play_sound(const std::string& wave) override {
    ++sounds;
    QtBackend::play_sound(wave);
  }
  // The program never ends its process in these tests: if it does, the test fails.
  [[noreturn]] void end_process(int code) override {
    ADD_FAILURE() << "the program ended the test process (code " << code << ")";
    QtBackend::end_process(code == 0 ? 1 : code);
  }
  // The native events that the backend reported to the runtime, counted on their way.
  void attach(NativeEventSink& sink) override {
    counting_.runtime = &sink;
    QtBackend::attach(counting_);
  }
  uint64_t posted() const { return counting_.posted; }

 private:
  struct CountingSink : NativeEventSink {
    NativeEventSink* runtime = nullptr;
    uint64_t posted = 0;
    void post_click(uint64_t window, const std::string& control) override {
      ++posted;
      runtime->post_click(window, control);
    }
    void post_press(uint64_t window, const std::string& control, int x, int y, int keys) override {
      ++posted;
      runtime->post_press(window, control, x, y, keys);
    }
    void post_tray_event(uint64_t window, int kind) override {
      ++posted;
      runtime->post_tray_event(window, kind);
    }
    void post_close(uint64_t window) override {
      ++posted;
      runtime->post_close(window);
    }
    void message_box_answered(int id, int answer) override {
      ++posted;
      runtime->message_box_answered(id, answer);
    }
    void content_edited(uint64_t window, const std::string& control, const Text& content) override {
      runtime->content_edited(window, control, content);
    }
  };
  CountingSink counting_;
};

class ProgramTest : public qt_test::QtProgramBase<RecordingBackend> {
 protected:
  void SetUp() override {
    // No audio server can be reached: the alert sound must be silence, never an error.
    no_audio_ = std::make_unique<ScopedEnv>(
        "PULSE_SERVER", "unix:" + qt_test::temporary_directory() + "/no-server-here");
  }

  void TearDown() override {
    end_program_in_process();
    no_audio_.reset();
  }

  bool start_standin(const std::string& script, const qt_test::StandinOptions& options = {}) {
    standin_ = std::make_unique<qt_test::Standin>(script, options);
    EXPECT_TRUE(standin_->started()) << standin_->failure();
    return standin_->started();
  }

  // Takes the windows down (main_window's destroyed handler is not bound, so this ends nothing),
  // frees the globals and stops the stand-in.
  void end_program_in_process() {
    // The visual style is application-wide: later tests start without it.
    if (runtime_) backend_->enable_visual_style(0);
    end_program();
    if (standin_) standin_->stop();
  }

  // main_window as the program describes it, every handler its own but the destroyed one.
  WindowDesc main_desc() {
    WindowDesc desc = main_window_desc(*program_);
    desc.on_destroyed = nullptr;
    return desc;
  }

  // Runs the program's start-up, login and watch: load_start_window with the program's handlers.
  // Once `stop_when` holds (or after WATCH_DEADLINE_MS), stop_button is clicked natively, so that
  // the watch, the login and load_start_window return. Where stop_button is still not enabled
  // after WATCH_DEADLINE_MS (the start-up or the login did not reach the watch), or the run
  // outlasts RUN_DEADLINE_MS, the test fails and its process ends.
  void run_until_stopped(const std::function<bool()>& stop_when) {
    QElapsedTimer elapsed;
    elapsed.start();
    bool clicked = false;
    QTimer watcher;
    watcher.setInterval(WATCH_POLL_MS);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      const qint64 ms = elapsed.elapsed();
      Window* w = runtime_->find_window(names::main_window);
      auto* stop =
          w ? qobject_cast<QPushButton*>(qt_test::control_widget(w->control(names::stop_button)))
            : nullptr;
      const bool can_stop = stop && stop->isEnabled();
      if (ms > RUN_DEADLINE_MS) {
        abandon_run(ms, "the watch did not end after stop_button was clicked");
      } else if (ms > WATCH_DEADLINE_MS && !clicked && !can_stop) {
        abandon_run(ms,
                    "stop_button was never enabled: the start-up or the login did not reach "
                    "the watch");
      }
      if (!can_stop) return;
      const bool late = ms > WATCH_DEADLINE_MS;
      if (late) timed_out_ = true;
      if (late || (!clicked && stop_when())) {
        clicked = true;
        stop->click();
      }
    });
    watcher.start();
    main_window_ = runtime_->load_start_window(main_desc());
    watcher.stop();
  }

  // Fails the test with what the program shows, and ends the test process.
  [[noreturn]] void abandon_run(qint64 ms, const std::string& why) {
    std::string shown;
    if (Window* w = runtime_->find_window(names::main_window)) {
      shown = "; main_window's caption: \"" + utf8(w->caption()) + "\"";
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
        shown += "; a message box says \"" + box->text().toStdString() + "\"";
      }
    }
    ADD_FAILURE() << "after " << ms << " ms " << why << shown << "; ending the test process";
    if (standin_) standin_->stop();
    backend_->QtBackend::end_process(1);
  }

  Control& main_control(const std::string& name) { return program_->control(name); }

  std::unique_ptr<ScopedEnv> no_audio_;
  std::unique_ptr<qt_test::Standin> standin_;
  Window* main_window_ = nullptr;
  bool timed_out_ = false;
};

// --- login and watch ---------------------------------------------------------------------------

// Three young waiting orders, the third appearing 10 s after the stand-in started, so after the
// first pass and before the second (which begins at least 10 s after the first ended). It is
// older than the other two, so the page lists it after them: the last young block of the second
// pass. An hour-old waiting order and a paid one are never listed.
const std::string WATCH_SCRIPT = R"({
  "messenger_logged_in": true,
  "seller_name": "铁芯小店",
  "orders": [
    {"order_number": "5001", "buyer": "张三", "age_seconds": 30},
    {"order_number": "5002", "buyer": "tom's", "age_seconds": 60},
    {"order_number": "5003", "buyer": "li si", "age_seconds": 200, "appear_after_seconds": 10},
    {"order_number": "5004", "buyer": "王五", "age_seconds": 3600},
    {"order_number": "5005", "buyer": "赵六", "age_seconds": 7200, "status": "paid"}
  ],
  "config_text": ""
})";

TEST_F(ProgramTest, LogsInAndListsEachNewYoungWaitingOrderOnceAcrossPasses) {
  ASSERT_TRUE(start_standin(WATCH_SCRIPT));
  make_program();
  run_until_stopped([this] { return main_control(names::order_list).lines().size() >= 3; });
  ASSERT_NE(main_window_, nullptr);
  EXPECT_FALSE(timed_out_);

  // The captions of the login and the watch, in this order and nothing between.
  EXPECT_THAT(utf8(backend_->main_captions),
              ElementsAre("正在登录...", "进入指定网页...", "正在监控...", "停止监控"));
  EXPECT_FALSE(main_control(names::start_button).disabled());
  EXPECT_TRUE(main_control(names::stop_button).disabled());

  // The login page, the quick login, the sold-items link, then a reload per pass; each pass's
  // lookups follow its reload, one per new order, with the nick escaped.
  const std::vector<qt_test::StandinRequest> requests = standin_->requests();
  const std::string lookup = "rating POST " + LOOKUP_PATH;
  EXPECT_THAT(request_lines(requests, {"marketplace_https", "rating"}),
              ElementsAre("marketplace_https GET /", "marketplace_https GET /home?quick_login=1",
                          "marketplace_https GET /sold", "marketplace_https GET /sold",
                          lookup + "%u5F20%u4E09" + STAMP, lookup + "tom%u2019s" + STAMP,
                          "marketplace_https GET /sold", lookup + "li%20si" + STAMP));
  EXPECT_THAT(request_lines(requests, {"config"}), ElementsAre("config GET /config.html"));
  // The second pass began at least POLL_PAUSE_SECONDS after the first had ended (after its
  // last lookup).
  std::vector<double> reloads, lookups;
  for (const auto& r : requests) {
    if (r.role == "marketplace_https" && r.path == "/sold") reloads.push_back(r.time);
    if (r.role == "rating") lookups.push_back(r.time);
  }
  ASSERT_EQ(reloads.size(), 3u);
  ASSERT_EQ(lookups.size(), 3u);
  EXPECT_GE(reloads[2] - lookups[1], 10.0 - 0.01);

  // The stand-in unescaped each nick to the buyer's own.
  const QJsonArray served_lookups = standin_->state()["lookups"].toArray();
  std::vector<std::string> nicks;
  for (const auto& entry : served_lookups) {
    nicks.push_back(entry.toObject()["nick"].toString().toStdString());
  }
  EXPECT_THAT(nicks, ElementsAre("张三", "tom’s", "li si"));

  // One line per new young waiting order: its deal time as the page gives it, its number and
  // its buyer.
  const std::vector<std::string> lines = utf8(main_control(names::order_list).lines());
  const std::vector<std::string> tails = {"|5001|张三（拍下宝贝）", "|5002|tom's（拍下宝贝）",
                                          "|5003|li si（拍下宝贝）"};
  ASSERT_EQ(lines.size(), tails.size());
  const QRegularExpression deal_time(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)");
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_GT(lines[i].size(), tails[i].size()) << lines[i];
    EXPECT_EQ(lines[i].substr(lines[i].size() - tails[i].size()), tails[i]);
    EXPECT_TRUE(
        deal_time
            .match(QString::fromStdString(lines[i].substr(0, lines[i].size() - tails[i].size())))
            .hasMatch())
        << lines[i];
  }
  EXPECT_THAT(program_->seen_order_numbers->entries(), ElementsAre("5001", "5002", "5003"));
  // The list box shows the same lines.
  auto* list = qobject_cast<QListWidget*>(qt_test::control_widget(main_control(names::order_list)));
  ASSERT_NE(list, nullptr);
  std::vector<std::string> shown;
  for (int i = 0; i < list->count(); ++i) shown.push_back(list->item(i)->text().toStdString());
  EXPECT_EQ(shown, lines);

  // The holders: the last young block's number and the last new buyer; no risky buyer.
  EXPECT_EQ(main_control(names::order_number_label).caption(), "5003");
  EXPECT_EQ(main_control(names::buyer_nick_edit).content(), "li si");
  EXPECT_EQ(main_control(names::last_name_label).caption(), "li si");
  EXPECT_EQ(main_control(names::neutral_count_label).caption(), "0");
  EXPECT_EQ(main_control(names::negative_count_label).caption(), "0");
  EXPECT_EQ(backend_->sounds, 0);
  EXPECT_EQ(runtime_->find_window(names::alert_window), nullptr);
}

// --- a risky buyer -----------------------------------------------------------------------------

const std::string RISKY_SCRIPT = R"({
  "messenger_logged_in": true,
  "seller_name": "铁芯小店",
  "orders": [
    {"order_number": "7001", "buyer": "差评师小王", "age_seconds": 30}
  ],
  "buyers": {"差评师小王": {"neutral": 3, "negative": 12}},
  "config_text": ""
})";

TEST_F(ProgramTest, RiskyBuyerSoundsAndOpensTheAlertThatClosesItself) {
  ASSERT_TRUE(start_standin(RISKY_SCRIPT));
  make_program();
  struct Shown {
    QRect geometry;
    QRect frame;
    bool visible = false;
    Text text;
    std::string shown_text;
    Text order_number;
  };
  std::optional<Shown> alert;
  backend_->after_show = [&](Window& w) {
    if (w.name() != names::alert_window || alert) return;
    QWidget* widget = qt_test::window_widget(w);
    alert = Shown{widget->geometry(),
                  widget->frameGeometry(),
                  widget->isVisible(),
                  w.control(names::alert_text_label).caption(),
                  qt_test::control_text(w.control(names::alert_text_label)),
                  w.control(names::alert_order_label).caption()};
  };
  run_until_stopped([&] { return alert.has_value(); });
  ASSERT_NE(main_window_, nullptr);
  EXPECT_FALSE(timed_out_);

  EXPECT_EQ(backend_->sounds, 1);
  EXPECT_THAT(request_lines(standin_->requests(), {"rating"}),
              ElementsAre("rating POST " + LOOKUP_PATH + "%u5DEE%u8BC4%u5E08%u5C0F%u738B" + STAMP));
  EXPECT_EQ(main_control(names::neutral_count_label).caption(), "3");
  EXPECT_EQ(main_control(names::negative_count_label).caption(), "12");

  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->geometry, QRect(ALERT_POSITION_X, ALERT_POSITION_Y, 382, 127));
  EXPECT_EQ(alert->frame, alert->geometry);
  EXPECT_TRUE(alert->visible);
  // The seller's name is the sold page's second link.
  const Text message = alert_message(gbk("铁芯小店"), "7001", gbk("差评师小王"), "3", "12");
  EXPECT_EQ(utf8(alert->text), utf8(message));
  EXPECT_EQ(alert->text, message);
  QString shown = QString::fromStdString(utf8(message));
  shown.replace("\r\n", "\n");
  EXPECT_EQ(alert->shown_text, shown.toStdString());
  EXPECT_EQ(alert->order_number, "7001");

  // It closes by itself, ALERT_LIFETIME_MS after its message was set; the watch's last pause
  // normally outlasts it.
  QElapsedTimer waited;
  waited.start();
  while (runtime_->find_window(names::alert_window) && waited.elapsed() < 5000) {
    runtime_->sleep_pumping_messages(50);
  }
  EXPECT_EQ(runtime_->find_window(names::alert_window), nullptr);
  ASSERT_GE(backend_->alert_text_set_ms, 0);
  ASSERT_GE(backend_->alert_destroyed_ms, 0);
  EXPECT_GE(backend_->alert_destroyed_ms - backend_->alert_text_set_ms, ALERT_LIFETIME_MS);
}

// --- remote configuration and banner -----------------------------------------------------------

struct PixelCase {
  int x, y;
  std::optional<QColor> color;  // none: the box's background (button face)
};

struct BannerCase {
  const char* file;
  bool shown;
  int tolerance;  // per channel
  std::vector<PixelCase> pixels;
};

const QColor RED(255, 0, 0), GREEN(0, 255, 0), BLUE(0, 0, 255), YELLOW(255, 255, 0),
    WHITE(255, 255, 255);

// The fixtures: still.jpg is 32 x 16, its left half red and its right half blue; still.gif and
// still.pcx are 7 x 5, yellow with red, green and blue corners and a white bottom-right one
// (transparent in the GIF); a PNG is no accepted format.
const std::vector<BannerCase> BANNER_CASES = {
    {"still.jpg", true, 40, {{4, 4, RED}, {27, 11, BLUE}, {40, 4, {}}, {4, 20, {}}}},
    {"still.gif",
     true,
     0,
     {{0, 0, RED}, {6, 0, GREEN}, {0, 4, BLUE}, {3, 2, YELLOW}, {6, 4, {}}, {8, 0, {}}}},
    {"still.pcx",
     true,
     0,
     {{0, 0, RED}, {6, 0, GREEN}, {0, 4, BLUE}, {3, 2, YELLOW}, {6, 4, WHITE}, {8, 0, {}}}},
    {"still.png", false, 0, {}},
};

bool near(QColor a, QColor b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST_F(ProgramTest, BannerFromTheConfigurationPageIsInPlaceBeforeTheWindowShows) {
  for (const BannerCase& c : BANNER_CASES) {
    SCOPED_TRACE(c.file);
    const std::string script = std::string(R"({"config_text": "<p>防差图片地址：{banner}/)") +
                               c.file + R"(-</p><p>点击打开地址1：{config}/more.html-</p>"})";
    qt_test::StandinOptions options;
    options.https = false;
    options.pictures_dir = PICTURES_DIR;
    ASSERT_TRUE(start_standin(script, options));
    make_program();

    struct BeforeShow {
      bool widget_visible = true;
      std::vector<std::string> requests;
      std::string picture;
    };
    std::optional<BeforeShow> before;
    backend_->before_show = [&](Window& w) {
      if (w.name() != names::main_window || before) return;
      before = BeforeShow{qt_test::window_widget(w)->isVisible(),
                          request_lines(standin_->requests(), {"config"}),
                          w.control(names::banner_picture).picture()};
    };
    // The created handler only: no login.
    WindowDesc desc = main_desc();
    desc.on_first_activated = nullptr;
    Window* w = runtime_->load_start_window(desc);
    ASSERT_NE(w, nullptr);

    // Both reads were done, and the picture was in the box, before the window was first shown.
    ASSERT_TRUE(before.has_value());
    EXPECT_FALSE(before->widget_visible);
    EXPECT_THAT(before->requests, ElementsAre("config GET /config.html",
                                              std::string("config GET /banner/") + c.file));
    const std::string bytes = read_fixture(c.file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(before->picture, bytes);
    const std::string config = "http://127.0.0.1:" + std::to_string(standin_->port("config"));
    EXPECT_EQ(program_->banner_picture_url, config + "/banner/" + c.file);
    EXPECT_EQ(program_->banner_click_url, config + "/more.html");
    EXPECT_TRUE(qt_test::window_widget(*w)->isVisible());

    auto* banner =
        dynamic_cast<PictureBoxWidget*>(qt_test::control_widget(w->control(names::banner_picture)));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->has_picture(), c.shown);
    const QImage shot = banner->grab().toImage();
    const QColor face = button_face_color();
    for (const PixelCase& p : c.pixels) {
      const QColor got = shot.pixelColor(p.x, p.y);
      const QColor want = p.color.value_or(face);
      EXPECT_TRUE(near(got, want, p.color ? c.tolerance : 0))
          << "at " << p.x << "," << p.y << ": " << got.name().toStdString() << ", not "
          << want.name().toStdString();
    }
    if (!c.shown) {
      int other = 0;
      for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) other += shot.pixelColor(x, y).rgb() != face.rgb();
      }
      EXPECT_EQ(other, 0);
    }
    end_program_in_process();
  }
}

// --- a marketplace on a bad day -----------------------------------------------------------------

// The sold-items page goes wrong once, at its second request (the first pass; the first request
// is the sold-items link's). An order that appears from the third request on must be looked up
// by the next pass, which reads the sold-items page again, and nothing that the faulty page's
// scripts asked for is ever loaded.
struct SoldFaultCase {
  const char* fault;
  // Requests of the marketplace that the fault's pass makes besides /sold.
  std::vector<std::string> side_requests;
};

const std::vector<SoldFaultCase> SOLD_FAULT_CASES = {
    {"redirect", {"/expired"}},  // the session "expired": the page moved to another address
    {"hang", {}},                // a page script hangs the renderer 300 ms after the load
    {"location", {}},            // a page script sets location.href (refused)
    {"window_open", {}},         // a page script calls window.open (refused)
    {"huge", {}},                // a script-built page over the source limit (refused)
};

std::string sold_fault_script(const std::string& fault) {
  return R"({
  "messenger_logged_in": true,
  "seller_name": "铁芯小店",
  "sold_faults": {"2": ")" +
         fault + R"("},
  "orders": [
    {"order_number": "9001", "buyer": "周七", "age_seconds": 30, "appear_from_sold_request": 3}
  ],
  "config_text": ""
})";
}

TEST_F(ProgramTest, TheNextPassReadsTheSoldItemsPageAgainAfterAFaultyOne) {
  for (const SoldFaultCase& c : SOLD_FAULT_CASES) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(start_standin(sold_fault_script(c.fault)));
    make_program();
    run_until_stopped([this] { return !main_control(names::order_list).lines().empty(); });
    ASSERT_NE(main_window_, nullptr);
    EXPECT_FALSE(timed_out_);

    // The login's three pages, the faulty page of the first pass (with what the server sent it
    // to), then the sold-items page again and the lookup of its new order: in the same pass (a
    // hung page is replaced while the pass waits for it, and loads the sold-items page again)
    // or in the next one (which finds the browser elsewhere, or not answering).
    std::vector<std::string> expected = {"GET /", "GET /home?quick_login=1", "GET /sold",
                                         "GET /sold"};
    for (const std::string& side : c.side_requests) expected.push_back("GET " + side);
    std::vector<std::string> got;
    for (const auto& r : standin_->requests()) {
      if (r.role == "marketplace_https" || r.role == "rating")
        got.push_back(r.method + " " + r.path);
    }
    ASSERT_GT(got.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + expected.size()), expected);
    const std::vector<std::string> rest(got.begin() + expected.size(), got.end());
    const std::string lookup = "POST " + LOOKUP_PATH + "%u5468%u4E03" + STAMP;
    EXPECT_THAT(rest, ::testing::AnyOf(ElementsAre("GET /sold", lookup),
                                       ElementsAre("GET /sold", "GET /sold", lookup)));
    EXPECT_THAT(program_->seen_order_numbers->entries(), ElementsAre("9001"));
    EXPECT_EQ(utf8(backend_->main_captions.back()), "停止监控");
    end_program_in_process();
    timed_out_ = false;
  }
}

// --- a window that stays alive while the program blocks on the network ------------------------

// The recording backend that keeps every address it is asked to open to itself.
class NoDesktopBackend : public RecordingBackend {
 public:
  std::vector<std::string> opened;
  void open_url(const std::string& url) override { opened.push_back(url); }
};

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

class LivenessTest : public ProgramTest {
 protected:
  // The program with main_window shown and no login.
  Window* show_main_window() {
    make_program(std::make_unique<NoDesktopBackend>());
    WindowDesc desc = main_desc();
    desc.on_first_activated = nullptr;
    return runtime_->load_start_window(desc);
  }
  NoDesktopBackend& backend() { return static_cast<NoDesktopBackend&>(*backend_); }
};

// One buyer's service takes the request and says nothing for 3 s, then hangs up; the other's
// answer (about 180 bytes) trickles out at 100 bytes a second.
const std::string SLOW_RATING_SCRIPT = R"({
  "buyers": {"silent buyer": {"negative": 12, "silent_seconds": 3},
             "trickled buyer": {"neutral": 3, "negative": 2, "trickle_bytes_per_second": 100}},
  "config_text": ""
})";

TEST_F(LivenessTest, WindowPaintsAndTakesInputDuringASlowLookupThatRunsNoHandler) {
  qt_test::StandinOptions options;
  options.https = false;
  ASSERT_TRUE(start_standin(SLOW_RATING_SCRIPT, options));
  Window* w = show_main_window();
  ASSERT_NE(w, nullptr);
  QWidget* window = qt_test::window_widget(*w);
  auto* more = qobject_cast<QPushButton*>(
      qt_test::control_widget(main_control(names::more_software_button)));
  ASSERT_NE(more, nullptr);
  PaintCounter counter;
  window->installEventFilter(&counter);

  struct Case {
    const char* nick;
    const char* neutral;
    const char* negative;
  };
  for (const Case& c : {Case{"silent buyer", "0", "0"}, Case{"trickled buyer", "3", "2"}}) {
    SCOPED_TRACE(c.nick);
    const size_t lookups_before = request_lines(standin_->requests(), {"rating"}).size();
    // Once the service holds the request, a native click and a repaint, from Qt's own loop.
    bool in_lookup = false;
    struct During {
      int paints_before = 0;
      size_t opened = 0;
      // Native events reported to the runtime just before and just after the click.
      uint64_t posted_before = 0, posted_after = 0;
    };
    std::optional<During> during;
    int paints_during = 0;
    QTimer poke;
    poke.setInterval(20);
    QObject::connect(&poke, &QTimer::timeout, [&] {
      if (!in_lookup) return;
      if (!during) {
        if (request_lines(standin_->requests(), {"rating"}).size() == lookups_before) return;
        during = During{counter.paints, backend().opened.size(), backend().posted(), 0};
        more->click();
        during->posted_after = backend().posted();
        window->update();
        return;
      }
      paints_during = counter.paints - during->paints_before;
    });
    poke.start();
    main_control(names::buyer_nick_edit).set_content(c.nick);
    in_lookup = true;
    on_lookup_button_clicked(*program_);
    in_lookup = false;
    poke.stop();

    // Qt's loop ran inside the lookup: the click became a program event and the window painted.
    ASSERT_TRUE(during.has_value()) << "Qt's loop never ran while the service was slow";
    EXPECT_GE(paints_during, 1);
    // The lookup itself is as before: nothing from the silent service, the whole trickled answer.
    EXPECT_EQ(main_control(names::neutral_count_label).caption(), c.neutral);
    EXPECT_EQ(main_control(names::negative_count_label).caption(), c.negative);
    EXPECT_EQ(backend_->sounds, 0);
    // The click's handler did not run inside the lookup; it runs at the next pump.
    EXPECT_EQ(backend().opened.size(), during->opened);
    runtime_->sleep_pumping_messages(0);
    EXPECT_EQ(backend().opened.size(), during->opened + 1);
    // The click became exactly one program event at once, inside the lookup.
    EXPECT_EQ(during->posted_after, during->posted_before + 1);
  }
  EXPECT_THAT(backend().opened, ::testing::Each(safe_open_address(MAKER_SITE_URL).value_or("")));
}

// The configuration page trickles at 2 bytes a second: it would take about a minute.
const std::string TRICKLING_CONFIG_SCRIPT = R"({
  "config_text": "<p>防差图片地址：{banner}/still.gif-</p><p>点击打开地址1：{config}/more.html-</p><p>the rest of a long page</p>",
  "config_trickle_bytes_per_second": 2
})";

TEST_F(LivenessTest, MainWindowShowsWhileTheConfigurationPageStillTrickles) {
  qt_test::StandinOptions options;
  options.https = false;
  options.pictures_dir = PICTURES_DIR;
  ASSERT_TRUE(start_standin(TRICKLING_CONFIG_SCRIPT, options));
  std::optional<QJsonArray> slow_answers_at_show;
  QElapsedTimer started;
  started.start();
  qint64 shown_after_ms = -1;
  auto backend = std::make_unique<NoDesktopBackend>();
  backend->before_show = [&](Window& window) {
    if (window.name() != names::main_window || slow_answers_at_show) return;
    shown_after_ms = started.elapsed();
    slow_answers_at_show = standin_->state()["slow_answers"].toArray();
  };
  make_program(std::move(backend));
  WindowDesc desc = main_desc();
  desc.on_first_activated = nullptr;
  Window* w = runtime_->load_start_window(desc);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(slow_answers_at_show.has_value());
  RecordProperty("shown_after_ms", static_cast<int>(shown_after_ms));
  // The page had not been sent to its end when the window was shown (the stand-in notes a
  // trickle once it ends), and it counts as empty: no picture read.
  for (const auto& answer : *slow_answers_at_show) {
    EXPECT_TRUE(answer.toObject()["client_left"].toBool());
  }
  EXPECT_EQ(program_->config_page_text, "");
  EXPECT_EQ(program_->banner_picture_url, "");
  EXPECT_EQ(program_->banner_click_url, "");
  EXPECT_THAT(request_lines(standin_->requests(), {"config"}),
              ElementsAre("config GET /config.html"));
  EXPECT_TRUE(qt_test::window_widget(*w)->isVisible());
  // The client hung up on the page rather than reading it to its end.
  QJsonArray slow;
  qt_test::spin_until(
      [&] {
        slow = standin_->state()["slow_answers"].toArray();
        return !slow.isEmpty();
      },
      5000);
  ASSERT_EQ(slow.size(), 1);
  EXPECT_TRUE(slow[0].toObject()["client_left"].toBool());
  EXPECT_LT(slow[0].toObject()["sent"].toInt(), slow[0].toObject()["total"].toInt());
}

}  // namespace
}  // namespace ferrowick
