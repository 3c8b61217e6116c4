#pragma once
#include <cstdint>
#include <ctime>

#include "platform/text.h"

namespace ferrowick {

// A date-time as a count of days since 30 December 1899 00:00, the time of day as the fraction
// (the OLE automation date). Local time; no time zone is held. Unlike the OLE date, the count is
// linear before 1899 as well: 29 December 1899 06:00 is -0.75 (OLE: -1.25), so that later.days -
// earlier.days is always the interval in days. Values made here are whole seconds, held as
// seconds / 86400, so equal moments compare equal.
struct DateTime {
  double days = 0.0;
  friend bool operator==(DateTime, DateTime) = default;
};

// The first moment of 1 January of the year 100, the earliest value a date-time holds.
extern const DateTime MIN_DATE_TIME;
inline constexpr double INTERVAL_ROUNDING_EPSILON = 5.787037037037037e-6;

enum class IntervalUnit { Minutes };

// The date-time of a calendar date and time of day (proleptic Gregorian, years 100 to 9999, hour
// 0-23, minute and second 0-59); MIN_DATE_TIME when a field is out of range or the day does not
// exist.
DateTime make_date_time(int year, int month, int day, int hour, int minute, int second);
// The local date-time of a point on the system clock (localtime_r), in whole seconds;
// MIN_DATE_TIME outside the years 100 to 9999.
DateTime local_date_time(std::time_t t);
// t, taken to the nearest whole second, moved by `seconds`.
DateTime add_seconds(DateTime t, int64_t seconds);
// "YYYY-MM-DD hh:mm:ss" of t to the nearest whole second: the deal-time form as pages give it.
Text date_time_to_text(DateTime t);

// Reads the deal-time form: year (1-4 digits), month, day, hour, minute, second (1-2 digits each),
// in this order. Each of year, month, hour and minute may be followed by one of "-" "/" "." ":"
// or its own unit character (年 月 时 分), the day by one of " " "-" "/" "." ":" or 日; at most one
// separator per field, and they may be mixed ("2026年12-21"). Fields are read greedily: a
// field ends at its maximum digits or at the first non-digit, so without separators
// "20261221103059" reads as 2026-12-21 10:30:59. After the second the text ends or goes on with 秒
// (the rest is not read). Time fields missing at the end count as 0, also after a trailing
// separator: "2026-12-21", "2026-12-21 " and "2026-12-21 10:" are 00:00:00, 00:00:00 and 10:00:00.
// Full-width forms are folded first (fold_full_width). The fields must give a real date in the
// years 100-9999 and a valid time of day. Any other text (empty, a leading space, a trailing line
// break, a date field missing, two separators in a row, text after the second other than 秒...)
// gives MIN_DATE_TIME.
DateTime text_to_datetime(std::string_view text);

// (later - earlier) in whole units: days x 1440 + INTERVAL_ROUNDING_EPSILON cut toward zero into a
// 32-bit signed integer, saturating at its limits; two equal date-times give 0. So whole seconds s
// give s / 60 minutes for s >= 0, and 0 for -60 <= s < 0, -1 for -120 <= s < -60 and so on.
int32_t datetime_interval(DateTime later, DateTime earlier, IntervalUnit unit);

}  // namespace ferrowick
