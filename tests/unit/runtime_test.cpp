// The window runtime's queue, waits, timers and windows on the sim backend, without the program.
#include <gtest/gtest.h>

#include <type_traits>

#include "platform/open_address.h"
#include "platform/runtime.h"
#include "platform/sim/sim_backend.h"

namespace ferrowick {
namespace {

WindowDesc window_with_timer(const std::string& name, std::vector<int64_t>* ticks,
                             Runtime** runtime) {
  WindowDesc w;
  w.name = name;
  w.width = 100;
  w.height = 100;
  ControlDesc button;
  button.name = "button";
  button.kind = ControlKind::PushButton;
  w.controls.push_back(button);
  ControlDesc timer;
  timer.name = "timer";
  timer.kind = ControlKind::Timer;
  timer.on_tick = [ticks, runtime] { ticks->push_back((*runtime)->now_ms()); };
  w.controls.push_back(timer);
  return w;
}

// A window whose push button "b" runs the handler: a click on it that the sim scripts is a program
// event arriving at that virtual time.
WindowDesc window_with_button(std::function<void()> on_clicked) {
  WindowDesc w;
  w.name = "w";
  w.width = 100;
  w.height = 100;
  ControlDesc button;
  button.name = "b";
  button.kind = ControlKind::PushButton;
  button.on_clicked = std::move(on_clicked);
  w.controls.push_back(button);
  return w;
}

TEST(Runtime, SleepNeverReturnsEarlyAndHandlersRunToTheirEndInside) {
  SimBackend sim;
  std::vector<std::pair<std::string, int64_t>> log;
  Runtime* rt = nullptr;
  sim.click(300, "w", "b");
  sim.run(
      [&](Runtime& runtime) {
        rt = &runtime;
        runtime.load_window(window_with_button([&] {
          log.push_back({"handler start", rt->now_ms()});
          sim.spend(2000);  // blocking work inside the handler, past the wait's end
          log.push_back({"handler end", rt->now_ms()});
        }));
        for (int unit : {0, 1}) {
          const int64_t start = runtime.now_ms();
          runtime.sleep_pumping_messages(unit == 0 ? 1000 : 1, unit);
          log.push_back({"slept", runtime.now_ms() - start});
        }
        return 0;
      },
      100000);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], (std::pair<std::string, int64_t>{"handler start", 300}));
  EXPECT_EQ(log[1], (std::pair<std::string, int64_t>{"handler end", 2300}));
  // The first wait ran out during the handler and returned only after it.
  EXPECT_EQ(log[2], (std::pair<std::string, int64_t>{"slept", 2300}));
  EXPECT_EQ(log[3], (std::pair<std::string, int64_t>{"slept", 1000}));
}

TEST(Runtime, NestedWaitsReturnInnermostFirst) {
  SimBackend sim;
  std::vector<std::string> order;
  Runtime* rt = nullptr;
  sim.click(100, "w", "b");
  sim.run(
      [&](Runtime& runtime) {
        rt = &runtime;
        runtime.load_window(window_with_button([&] {
          rt->sleep_pumping_messages(5000);  // outlives the outer wait
          order.push_back("inner");
        }));
        runtime.sleep_pumping_messages(1000);
        order.push_back("outer at " + std::to_string(runtime.now_ms()));
        return 0;
      },
      100000);
  EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer at 5100"}));
}

TEST(Runtime, EndProgramRunsTheCleanUpOnceAndResumesNothing) {
  SimBackend sim;
  int cleanups = 0;
  bool resumed = false;
  Runtime* rt = nullptr;
  sim.click(100, "w", "b");
  const auto result = sim.run(
      [&](Runtime& runtime) {
        rt = &runtime;
        runtime.load_window(window_with_button([&] { rt->end_program(0); }));
        runtime.register_cleanup([&] { ++cleanups; });
        runtime.sleep_pumping_messages(1000);
        resumed = true;
        return 7;
      },
      100000);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(cleanups, 1);
  EXPECT_FALSE(resumed);
}

TEST(Runtime, TimersTickEveryIntervalAndOnlyWhenPumped) {
  SimBackend sim;
  std::vector<int64_t> ticks;
  Runtime* rt = nullptr;
  sim.run(
      [&](Runtime& runtime) {
        rt = &runtime;
        Window* w = runtime.load_window(window_with_timer("w", &ticks, &rt));
        Control& timer = w->control("timer");
        timer.set_timer_interval(1000);
        runtime.sleep_pumping_messages(2500);
        sim.spend(3000);  // blocking work: no tick meanwhile, one (not three) after it
        runtime.sleep_pumping_messages(100);
        timer.set_timer_interval(1000);  // the same value: nothing changes
        timer.set_timer_interval(-5);    // stops it
        runtime.sleep_pumping_messages(5000);
        return 0;
      },
      100000);
  EXPECT_EQ(ticks, (std::vector<int64_t>{1000, 2000, 5500}));
}

TEST(Runtime, LoadWindowStates) {
  SimBackend sim;
  std::vector<int64_t> ticks;
  int created = 0;
  Runtime* rt = nullptr;
  sim.run(
      [&](Runtime& runtime) {
        rt = &runtime;
        WindowDesc desc = window_with_timer("alert", &ticks, &rt);
        desc.on_created = [&] { ++created; };
        Window* first = runtime.load_window(desc);
        const uint64_t first_serial = first->serial();
        // Open: only activated.
        EXPECT_EQ(runtime.load_window(desc)->serial(), first_serial);
        // Closing: the close is carried out at once, then it is built anew.
        runtime.close_loaded_window(*first);
        Window* second = runtime.load_window(desc);
        EXPECT_NE(second->serial(), first_serial);
        EXPECT_EQ(runtime.find_window(first_serial), nullptr);
        // A close request is carried out at the next dispatch.
        runtime.close_loaded_window(*second);
        EXPECT_NE(runtime.find_window("alert"), nullptr);
        runtime.sleep_pumping_messages(0);
        EXPECT_EQ(runtime.find_window("alert"), nullptr);
        return 0;
      },
      100000);
  EXPECT_EQ(created, 2);
  EXPECT_EQ(sim.events_of(SimEventKind::Activate).size(), 1u);
}

TEST(Runtime, MessageBoxDispatchesWhileOpenAndUsesTheDefaultTitle) {
  SimBackend sim;
  sim.set_box_answer_delay(3000);
  std::vector<int64_t> ticks;
  Runtime* rt = nullptr;
  int answer = 0;
  sim.run(
      [&](Runtime& runtime) {
        rt = &runtime;
        // The box takes no clicks; a timer's tick is a program event that comes all the same.
        Window* w = runtime.load_window(window_with_timer("w", &ticks, &rt));
        w->control("timer").set_timer_interval(2000);
        answer = runtime.message_box("x", 0);
        return 0;
      },
      100000);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(ticks, (std::vector<int64_t>{2000}));
  ASSERT_EQ(sim.events_of(SimEventKind::Box).size(), 1u);
  EXPECT_EQ(sim.events_of(SimEventKind::Box)[0].control, "\xD0\xC5\xCF\xA2\xA3\xBA");
  EXPECT_EQ(sim.events_of(SimEventKind::BoxAnswer)[0].ms, 3000);
}

TEST(Runtime, QueuedClickOnAButtonThatBecameDisabledDoesNothing) {
  SimBackend sim;
  int clicks = 0;
  sim.run(
      [&](Runtime& runtime) {
        Window* w = runtime.load_window(window_with_button([&] { ++clicks; }));
        // The click arrives while the button is enabled and waits in the queue.
        sim.sink().post_click(w->serial(), "b");
        w->control("b").set_disabled(true);
        runtime.sleep_pumping_messages(0);
        w->control("b").set_disabled(false);
        sim.sink().post_click(w->serial(), "b");
        runtime.sleep_pumping_messages(0);
        return 0;
      },
      100000);
  EXPECT_EQ(clicks, 1);
}

// What the program can reach of a runtime, asked of the compiler.
template <class R>
constexpr bool hands_out_its_backend = requires(R& r) {
  r.backend();
};
template <class R>
constexpr bool takes_native_events_from_the_program = requires(R& r) {
  r.post_click(uint64_t{1}, std::string("b"));
  r.message_box_answered(1, 1);
};

TEST(Runtime, TheProgramReachesNeitherTheBackendNorTheBackendsCalls) {
  EXPECT_FALSE(hands_out_its_backend<Runtime>);
  EXPECT_FALSE(takes_native_events_from_the_program<Runtime>);
  // Only the runtime itself hands out its sink, at attach.
  EXPECT_FALSE((std::is_convertible_v<Runtime*, NativeEventSink*>));
}

TEST(OpenAddress, SafeForms) {
  struct Case {
    std::string given;
    std::optional<std::string> opened;
  };
  const std::vector<Case> cases = {
      {"www.example.com", "http://www.example.com"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://a.example/x?y=1#z", "http://a.example/x?y=1#z"},
      {"HTTPS://a.example", "HTTPS://a.example"},
      {"", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"/usr/bin/xterm", std::nullopt},
      {"calc.exe -x", std::nullopt},
      {"http://", std::nullopt},
      {"http://a b", std::nullopt},
      {"http://a.example/\n", std::nullopt},
      {"-oProxyCommand=x", std::nullopt},
      {"http://a.example/\xD5\xC5", "http://a.example/\xE5\xBC\xA0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(safe_open_address(c.given), c.opened) << c.given;
  }
}

}  // namespace
}  // namespace ferrowick
