/*
 * Pins down how date-times are built, printed, read from GBK text, subtracted in minutes and taken
 * from the local clock. Values count days as a double, and MIN_DATE_TIME doubles as the result for
 * invalid fields and unreadable text, which the tests follow through to the age of an order.
 * Tables of cases feed the parameterized tests, while a sweep over dates and times of day guards
 * the minute count against rounding. The time zone tests change TZ for the process and put it back
 * before the next zone is set.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "platform/encoding.h"
#include "tests/support/scoped_env.h"

namespace ferrowick {

// Internal linkage, so that another test file may print date-times in its own way.
static void PrintTo(DateTime t, std::ostream* os) {
  *os << date_time_to_text(t) << " (" << t.days << ")";
}

namespace {

// The test literals are UTF-8, while the reader takes GBK bytes.
Text gbk(std::string_view utf8) { return utf8_to_gbk(utf8); }

// The fraction is the part of the day: noon on day 1 gives 1.5 and 06:00 on day 2 gives 2.25. From
// 36526 at the start of 2000, 26 years of 365 days, 7 leap days and 354 days within 2026 add up to
// 46377. Before the epoch, 06:00 on the day before is -1 + 0.25 = -0.75. These values are exact in
// a double, so plain equality holds.
TEST(DateTimeTest, CountsDaysSinceEndOf1899) {
  EXPECT_EQ(make_date_time(1899, 12, 30, 0, 0, 0).days, 0.0);
  EXPECT_EQ(make_date_time(1899, 12, 31, 12, 0, 0).days, 1.5);
  EXPECT_EQ(make_date_time(1900, 1, 1, 6, 0, 0).days, 2.25);
  EXPECT_EQ(make_date_time(2000, 1, 1, 0, 0, 0).days, 36526.0);
  EXPECT_EQ(make_date_time(2026, 12, 21, 0, 0, 0).days, 46377.0);
  // Linear before the epoch too (an OLE date would say -1.25).
  EXPECT_EQ(make_date_time(1899, 12, 29, 6, 0, 0).days, -0.75);
}

// This moment is a real date as well as the mark of failure, so a value alone does not tell the
// two apart.
TEST(DateTimeTest, MinDateTimeIsFirstMomentOfYear100) {
  EXPECT_EQ(MIN_DATE_TIME.days, -657434.0);
  EXPECT_EQ(make_date_time(100, 1, 1, 0, 0, 0), MIN_DATE_TIME);
  EXPECT_EQ(date_time_to_text(MIN_DATE_TIME), "0100-01-01 00:00:00");
}

// One set of fields; when valid is false, the expected result is MIN_DATE_TIME.
struct FieldsCase {
  int year, month, day, hour, minute, second;
  bool valid;
};

class MakeDateTimeTest : public testing::TestWithParam<FieldsCase> {};

TEST_P(MakeDateTimeTest, AcceptsOnlyRealDatesAndTimes) {
  const FieldsCase& c = GetParam();
  const DateTime t = make_date_time(c.year, c.month, c.day, c.hour, c.minute, c.second);
  if (!c.valid) {
    EXPECT_EQ(t, MIN_DATE_TIME);
    return;
  }
  // The fields are printed independently and compared as text, so the case checks the way into the
  // day count and back out of it. Years are padded to four digits, as in 0100-03-01.
  char expected[32];
  std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day,
                c.hour, c.minute, c.second);
  EXPECT_EQ(date_time_to_text(t), expected);
}

// Covers both ends of the accepted years, 100 and 9999, and the values just past each field's
// range. February 29 exists in 2000, which is divisible by 400, but not in 1900; an invalid day is
// refused and does not roll over into the next month.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeDateTimeTest,
    testing::Values(
        FieldsCase{2026, 12, 21, 10, 30, 59, true}, FieldsCase{2024, 2, 29, 0, 0, 0, true},
        FieldsCase{2000, 2, 29, 0, 0, 0, true}, FieldsCase{1900, 2, 29, 0, 0, 0, false},
        FieldsCase{2025, 2, 29, 0, 0, 0, false}, FieldsCase{2026, 4, 31, 0, 0, 0, false},
        FieldsCase{2026, 12, 31, 23, 59, 59, true}, FieldsCase{9999, 12, 31, 23, 59, 59, true},
        FieldsCase{1899, 12, 29, 6, 0, 0, true}, FieldsCase{100, 3, 1, 0, 0, 0, true},
        FieldsCase{99, 12, 31, 0, 0, 0, false}, FieldsCase{10000, 1, 1, 0, 0, 0, false},
        FieldsCase{2026, 0, 1, 0, 0, 0, false}, FieldsCase{2026, 13, 1, 0, 0, 0, false},
        FieldsCase{2026, 1, 0, 0, 0, 0, false}, FieldsCase{2026, 1, 1, 24, 0, 0, false},
        FieldsCase{2026, 1, 1, -1, 0, 0, false}, FieldsCase{2026, 1, 1, 0, 60, 0, false},
        FieldsCase{2026, 1, 1, 0, 0, 60, false}));

// Covers a carry into the next year, a step back of exactly one day and two steps across the day
// count's zero, where the whole part turns negative but the clock time must still run forwards.
TEST(DateTimeTest, AddSecondsCrossesDaysAndYears) {
  const DateTime t = make_date_time(2026, 12, 31, 23, 59, 30);
  EXPECT_EQ(add_seconds(t, 30), make_date_time(2027, 1, 1, 0, 0, 0));
  EXPECT_EQ(add_seconds(t, -86400), make_date_time(2026, 12, 30, 23, 59, 30));
  EXPECT_EQ(add_seconds(make_date_time(1899, 12, 30, 0, 0, 10), -20),
            make_date_time(1899, 12, 29, 23, 59, 50));
  EXPECT_EQ(date_time_to_text(add_seconds(make_date_time(1899, 12, 30, 0, 0, 0), -1)),
            "1899-12-29 23:59:59");
}

struct ReadCase {
  std::string text;                     // UTF-8, read as its GBK form
  std::optional<std::string> expected;  // none: MIN_DATE_TIME
};

// GoogleTest finds this through the namespace of ReadCase and names the failing case by its text.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class TextToDateTimeTest : public testing::TestWithParam<ReadCase> {};

// A readable text is compared in its normal printed form, so differing spellings of one moment
// share an expected value.
TEST_P(TextToDateTimeTest, ReadsDealTimeForm) {
  const ReadCase& c = GetParam();
  const DateTime t = text_to_datetime(gbk(c.text));
  if (c.expected) {
    EXPECT_EQ(date_time_to_text(t), *c.expected);
  } else {
    EXPECT_EQ(t, MIN_DATE_TIME);
  }
}

// The year takes up to four digits and the other fields up to two. So 2026121 splits into 2026, 12
// and 1, and 12026-1-1 into 1202, 6, 1 and hour 1. Separators may be mixed, and full-width digits
// and signs count like their ASCII forms. Text after the seconds is accepted only behind the
// character 秒, which is why the line break passes there and fails in the cases below.
INSTANTIATE_TEST_SUITE_P(
    Readable, TextToDateTimeTest,
    testing::Values(ReadCase{"2026-12-21 10:30:59", "2026-12-21 10:30:59"},
                    ReadCase{"2026/1/2 3:4:5", "2026-01-02 03:04:05"},
                    ReadCase{"2026.12.21 10.30.59", "2026-12-21 10:30:59"},
                    ReadCase{"2026:12:21:10:30:59", "2026-12-21 10:30:59"},
                    ReadCase{"2026-12-21-10-30-59", "2026-12-21 10:30:59"},
                    ReadCase{"2026/12/21/10/30/59", "2026-12-21 10:30:59"},
                    ReadCase{"2026年12月21日10时30分59秒", "2026-12-21 10:30:59"},
                    ReadCase{"2026年12月21日10时30分59秒之后的字", "2026-12-21 10:30:59"},
                    ReadCase{"2026-12-21 10:30:59秒\r\n", "2026-12-21 10:30:59"},
                    ReadCase{"2026年12-21日10:30分59", "2026-12-21 10:30:59"},
                    ReadCase{"２０２６－１２－２１　１０：３０：５９", "2026-12-21 10:30:59"},
                    ReadCase{"２０２６年１２月２１日", "2026-12-21 00:00:00"},
                    // Time fields missing at the end count as 0, also after a trailing separator.
                    ReadCase{"2026-12-21", "2026-12-21 00:00:00"},
                    ReadCase{"2026-12-21 ", "2026-12-21 00:00:00"},
                    ReadCase{"2026年12月21日", "2026-12-21 00:00:00"},
                    ReadCase{"2026-12-21 10", "2026-12-21 10:00:00"},
                    ReadCase{"2026-12-21 10:", "2026-12-21 10:00:00"},
                    ReadCase{"2026-12-21 10时", "2026-12-21 10:00:00"},
                    ReadCase{"2026-12-21 10:30", "2026-12-21 10:30:00"},
                    ReadCase{"2026-12-21 10:30:", "2026-12-21 10:30:00"},
                    // Separators are optional; a field ends at its maximum digits.
                    ReadCase{"20261221103059", "2026-12-21 10:30:59"},
                    ReadCase{"2026-12-2110:30", "2026-12-21 10:30:00"},
                    ReadCase{"2026-12-21 1030", "2026-12-21 10:30:00"},
                    ReadCase{"2026121", "2026-12-01 00:00:00"},
                    ReadCase{"12026-1-1", "1202-06-01 01:00:00"},
                    ReadCase{"0100-01-01", "0100-01-01 00:00:00"},
                    ReadCase{"100-3-1", "0100-03-01 00:00:00"},
                    ReadCase{"9999-12-31 23:59:59", "9999-12-31 23:59:59"},
                    ReadCase{"2024-2-29 0:0:0", "2024-02-29 00:00:00"},
                    ReadCase{"2026-01-01 00:00:00", "2026-01-01 00:00:00"}));

// A date needs all three fields, with at most one separator between neighbours. In 2026年12月21日 10时
// the 日 already separates, so the space is one too many. A space does not separate year, month and
// day, and a unit character must fit its field: 月 cannot follow the year. Leading blanks, signs
// and text after the seconds without 秒 spoil the whole text, even when a full date has been read.
// Values are checked too, so 2026-02-30 fails despite its correct form.
INSTANTIATE_TEST_SUITE_P(
    Unreadable, TextToDateTimeTest,
    testing::Values(ReadCase{"", {}}, ReadCase{" 2026-12-21 10:30:59", {}},
                    ReadCase{"　2026-12-21 10:30:59", {}}, ReadCase{"2026-12-21 10:30:59\n", {}},
                    ReadCase{"2026-12-21 10:30:59\r\n", {}}, ReadCase{"2026-12-21 10:30:59 ", {}},
                    ReadCase{"2026-12-21 10:30:59:", {}}, ReadCase{"2026-12-21 10:30:59.5", {}},
                    ReadCase{"2026-12-21 10:30:59abc", {}}, ReadCase{"2026-12-21 10:30:5 9", {}},
                    ReadCase{"2026-12-21 10:30:59<br>", {}}, ReadCase{"2026-12-21\n", {}},
                    ReadCase{"2026-12-21T10:30:59", {}}, ReadCase{"2026-12-21  10:30", {}},
                    ReadCase{"2026--12-21", {}}, ReadCase{"2026-12--21", {}},
                    ReadCase{"2026 12 21", {}}, ReadCase{"2026-12", {}}, ReadCase{"2026-12-", {}},
                    ReadCase{"2026", {}}, ReadCase{"-2026-12-21", {}}, ReadCase{"+2026-12-21", {}},
                    ReadCase{"2026月12月21日", {}}, ReadCase{"2026年12年21日", {}},
                    ReadCase{"2026年12月21日 10时", {}}, ReadCase{"2026-12-21 10:30秒", {}},
                    ReadCase{"2026-12-21 10分30秒", {}}, ReadCase{"2026-12-21 10时30时", {}},
                    ReadCase{"2026-12-21 10:30:59分", {}}, ReadCase{"26-12-21", {}},
                    ReadCase{"99-1-1", {}}, ReadCase{"2026-13-01", {}}, ReadCase{"2026-00-01", {}},
                    ReadCase{"2026-02-30", {}}, ReadCase{"2025-02-29", {}},
                    ReadCase{"1900-02-29", {}}, ReadCase{"2026-12-21 24:00:00", {}},
                    ReadCase{"2026-12-21 10:60:00", {}}, ReadCase{"2026-12-21 10:30:60", {}},
                    ReadCase{"张三", {}}, ReadCase{"２０２６－１２－２１\n", {}}));

// Covers a byte that cannot start a GBK character, a lead byte without its second byte, and a NUL
// after a good date. The NUL case gives its length, ten characters plus one, because the view
// would otherwise end before it.
TEST(TextToDateTimeTest, InvalidGbkBytesAreUnreadable) {
  EXPECT_EQ(text_to_datetime("2026-12-21 10:30:59\xFF"), MIN_DATE_TIME);
  EXPECT_EQ(text_to_datetime("\xA3"), MIN_DATE_TIME);
  EXPECT_EQ(text_to_datetime(std::string_view("2026-12-21\0", 11)), MIN_DATE_TIME);
}

// The failure value minus itself is 0 as well, so two unreadable times look equally old.
TEST(DateTimeIntervalTest, EqualDateTimesGiveZero) {
  EXPECT_EQ(datetime_interval(MIN_DATE_TIME, MIN_DATE_TIME, IntervalUnit::Minutes), 0);
  const DateTime t = make_date_time(2026, 12, 21, 10, 30, 0);
  EXPECT_EQ(datetime_interval(t, t, IntervalUnit::Minutes), 0);
}

// An age in seconds with the whole minutes expected for it.
struct AgeCase {
  int seconds_ago;  // negative: the deal time lies ahead of the clock
  int32_t minutes;
};

class OrderAgeTest : public testing::TestWithParam<AgeCase> {};

TEST_P(OrderAgeTest, CountsWholeMinutesElapsed) {
  const AgeCase& c = GetParam();
  const DateTime now = make_date_time(2026, 12, 21, 10, 30, 0);
  // Negating the age turns a negative one into a time ahead: -61 puts the deal 61 seconds after
  // now.
  const DateTime deal = add_seconds(now, -c.seconds_ago);
  EXPECT_EQ(datetime_interval(now, deal, IntervalUnit::Minutes), c.minutes);
  // Through the page's text form, as the monitoring pass computes it.
  EXPECT_EQ(
      datetime_interval(now, text_to_datetime(date_time_to_text(deal)), IntervalUnit::Minutes),
      c.minutes);
}

// Ages in the past are cut to whole minutes: 299 gives 4 and 300 gives 5. Times ahead change one
// second past the full minute: -60 still gives 0 and -61 gives -1, while -120 gives -1 and -121
// gives -2. A test for a negative age therefore misses a deal up to one minute ahead.
INSTANTIATE_TEST_SUITE_P(Cases, OrderAgeTest,
                         testing::Values(AgeCase{1, 0}, AgeCase{59, 0}, AgeCase{60, 1},
                                         AgeCase{299, 4}, AgeCase{300, 5}, AgeCase{301, 5},
                                         AgeCase{3600, 60}, AgeCase{86400, 1440}, AgeCase{-1, 0},
                                         AgeCase{-30, 0}, AgeCase{-60, 0}, AgeCase{-61, -1},
                                         AgeCase{-90, -1}, AgeCase{-120, -1}, AgeCase{-121, -2},
                                         AgeCase{-180, -2}, AgeCase{-181, -3}, AgeCase{-240, -3},
                                         AgeCase{-241, -4}));

// Whole seconds s give s / 60 (s >= 0) and -((-s - 1) / 60) (s < 0) at any time of day and in any
// year: the small addition hides the rounding of the day fractions.
TEST(OrderAgeTest, ExactAcrossYearsAndTimesOfDay) {
  // The dates span the supported years and lie on both sides of the day count's zero, where the
  // fractions round differently. The last one starts at 00:10 on December 30, so that even the
  // latest step plus 600 seconds stays within year 9999.
  const DateTime bases[] = {
      make_date_time(100, 1, 1, 0, 0, 0),      make_date_time(1899, 12, 29, 23, 58, 17),
      make_date_time(1899, 12, 30, 0, 1, 0),   make_date_time(1970, 1, 1, 0, 0, 0),
      make_date_time(2013, 7, 24, 10, 30, 59), make_date_time(2026, 12, 21, 23, 59, 59),
      make_date_time(2099, 6, 15, 12, 0, 1),   make_date_time(9999, 12, 30, 0, 10, 0)};
  for (const DateTime base : bases) {
    // Steps of 997 seconds, 16 minutes and 37 seconds, vary the seconds as well as the minutes; 87
    // of them fit in a day.
    for (int step = 0; step < 86400; step += 997) {
      const DateTime now = add_seconds(base, step);
      for (int s = -600; s <= 600; ++s) {
        // For s = -120 this is -(119 / 60) = -1, and for s = -121 it is -(120 / 60) = -2.
        const int32_t expected = s >= 0 ? s / 60 : -((-s - 1) / 60);
        // ASSERT ends the test at the first mismatch; with over 800,000 comparisons, EXPECT could
        // flood the output.
        ASSERT_EQ(datetime_interval(now, add_seconds(now, -s), IntervalUnit::Minutes), expected)
            << date_time_to_text(now) << " minus " << s << " s";
      }
    }
  }
}

// Unreadable text becomes the start of year 100, so its age is huge but still fits in 32 bits. The
// day counts give 46377 + 657434 = 703811 days, times 1440 plus the 630 minutes up to 10:30, which
// makes 1013488470. Code that looks for fresh orders by a small age thus passes over such a row.
TEST(OrderAgeTest, UnreadableDealTimeIsVeryOld) {
  const DateTime now = make_date_time(2026, 12, 21, 10, 30, 0);
  const int64_t days =
      static_cast<int64_t>(make_date_time(2026, 12, 21, 0, 0, 0).days - MIN_DATE_TIME.days);
  const int32_t age = datetime_interval(now, text_to_datetime(""), IntervalUnit::Minutes);
  EXPECT_EQ(age, days * 1440 + 630);
  EXPECT_GT(age, 1'000'000'000);
}

// Four million days are 5.76 thousand million minutes, beyond the 32-bit range, so the result
// stops at the nearest limit. NaN has no nearest limit and gives 0; converting it straight to an
// integer would be undefined.
TEST(DateTimeIntervalTest, SaturatesOutsideInt32) {
  constexpr auto MAX = std::numeric_limits<int32_t>::max();
  constexpr auto MIN = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(datetime_interval(DateTime{2e6}, DateTime{-2e6}, IntervalUnit::Minutes), MAX);
  EXPECT_EQ(datetime_interval(DateTime{-2e6}, DateTime{2e6}, IntervalUnit::Minutes), MIN);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(datetime_interval(DateTime{nan}, DateTime{0.0}, IntervalUnit::Minutes), 0);
}

// TZ set for the scope; the C library reads it again on entry and on exit.
class ScopedTimeZone {
 public:
  // The member is built before the body runs, so tzset() already sees the new value.
  explicit ScopedTimeZone(const char* zone) : zone_(std::in_place, "TZ", zone) { tzset(); }
  ~ScopedTimeZone() {
    // Members are destroyed only after the destructor's body, so the old TZ has to be put back by
    // hand before tzset() reads it.
    zone_.reset();
    tzset();
  }

 private:
  // Optional only so that the destructor can end it early; it holds a value until then.
  std::optional<test_support::ScopedEnv> zone_;
};

// The same instant is read in two zones: 22:13:20 in UTC is 06:13:20 on the next day eight hours
// further east. The negative time, one day and one second before 1970, must land on December 30
// and not be cut towards zero. The inner blocks end the first zone before the second begins.
TEST(LocalDateTimeTest, UsesLocalTimeZone) {
  {
    ScopedTimeZone zone("UTC0");
    EXPECT_EQ(local_date_time(0), make_date_time(1970, 1, 1, 0, 0, 0));
    EXPECT_EQ(local_date_time(1700000000), make_date_time(2023, 11, 14, 22, 13, 20));
    EXPECT_EQ(local_date_time(-86401), make_date_time(1969, 12, 30, 23, 59, 59));
  }
  {
    ScopedTimeZone zone("CST-8");  // China Standard Time, no daylight saving
    EXPECT_EQ(local_date_time(0), make_date_time(1970, 1, 1, 8, 0, 0));
    EXPECT_EQ(local_date_time(1700000000), make_date_time(2023, 11, 15, 6, 13, 20));
  }
}

}  // namespace
}  // namespace ferrowick
