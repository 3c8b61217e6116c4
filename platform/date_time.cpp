/*
 * Converts between calendar fields, deal-time text and a count of days held in a double.
 * Date-times are built from whole seconds since 30 December 1899, which from_ole_seconds divides
 * by the seconds of a day, so equal moments compare equal. Text goes through DealTimeReader into
 * DealTimeFields, and make_date_time then checks the fields. MIN_DATE_TIME reports failure but is
 * also a valid moment, so a caller cannot tell bad input from 1 January of the year 100.
 */
#include "platform/date_time.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace ferrowick {
namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int MIN_YEAR = 100;
constexpr int MAX_YEAR = 9999;

// Days from 1 January 1970 to the given proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, so that a leap day is the last day of its year and shifts no
  // month. 1 January 1970 becomes year 1969, with era 4, year_of_era 369, day_of_year 306 and
  // day_of_era 135080; 4 * 146097 + 135080 - 719468 is 0.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

// The inverse of days_from_civil.
constexpr CivilDate civil_from_days(int64_t days) {
  days += 719468;
  // Division truncates toward zero, so a negative count is first lowered by 146096 to round down;
  // day_of_era then stays within 0 to 146096.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Month index with March as 0, undoing the 153-day rule for five months. Day_of_year 306 gives
  // mp 10, which is day 1 of month 1, and January and February add the year back below.
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr int64_t OLE_EPOCH_DAYS = days_from_civil(1899, 12, 30);

// Seconds since 30 December 1899 00:00.
constexpr int64_t ole_seconds(int64_t year, int64_t month, int64_t day, int64_t hour,
                              int64_t minute, int64_t second) {
  return (days_from_civil(year, month, day) - OLE_EPOCH_DAYS) * SECONDS_PER_DAY + hour * 3600 +
         minute * 60 + second;
}

// Every date-time is made here, so equal moments have equal values.
constexpr DateTime from_ole_seconds(int64_t seconds) {
  return DateTime{static_cast<double>(seconds) / static_cast<double>(SECONDS_PER_DAY)};
}

int64_t nearest_ole_seconds(DateTime t) {
  // Most times of day have no exact binary fraction, so the product can fall just beside a whole
  // second; truncating could lose that second.
  return static_cast<int64_t>(std::llround(t.days * static_cast<double>(SECONDS_PER_DAY)));
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be 1 to 12 already, since it indexes DAYS.
  return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

// GBK unit characters of the deal-time form.
constexpr std::string_view YEAR_UNIT = "\xC4\xEA";    // 年
constexpr std::string_view MONTH_UNIT = "\xD4\xC2";   // 月
constexpr std::string_view DAY_UNIT = "\xC8\xD5";     // 日
constexpr std::string_view HOUR_UNIT = "\xCA\xB1";    // 时
constexpr std::string_view MINUTE_UNIT = "\xB7\xD6";  // 分
constexpr std::string_view SECOND_UNIT = "\xC3\xEB";  // 秒

// A cursor over the folded deal-time text.
class DealTimeReader {
 public:
  explicit DealTimeReader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }

  // 1 to max_digits decimal digits, as many as there are; false when there is none.
  bool read_field(int max_digits, int& value) {
    int digits = 0;
    value = 0;
    // The digit limit is what splits text without separators: "20261221" reads as 2026, 12 and 21.
    while (digits < max_digits && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
      ++digits;
    }
    return digits > 0;
  }

  // Skips one of "-" "/" "." ":" (and a space when `space_allowed`) or the unit character.
  void skip_separator(std::string_view unit, bool space_allowed = false) {
    // A separator is optional and at most one is taken. A second one stays in the text and makes
    // the next read_field fail.
    if (pos_ >= text_.size()) return;
    const char c = text_[pos_];
    if (c == '-' || c == '/' || c == '.' || c == ':' || (space_allowed && c == ' ')) {
      ++pos_;
    } else {
      skip(unit);
    }
  }

  bool skip(std::string_view unit) {
    if (text_.substr(pos_, unit.size()) != unit) return false;
    pos_ += unit.size();
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

struct DealTimeFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Reads the fields in their order; false when the text is not in the deal-time form.
bool read_deal_time(std::string_view folded, DealTimeFields& f) {
  DealTimeReader r(folded);
  if (!r.read_field(4, f.year)) return false;
  r.skip_separator(YEAR_UNIT);
  if (!r.read_field(2, f.month)) return false;
  r.skip_separator(MONTH_UNIT);
  if (!r.read_field(2, f.day)) return false;
  r.skip_separator(DAY_UNIT, true);
  // The date is required but the time may stop after any field. The test follows the separator, so
  // "2026-12-21 10:" ends here with hour 10 and the rest 0.
  if (r.at_end()) return true;
  if (!r.read_field(2, f.hour)) return false;
  r.skip_separator(HOUR_UNIT);
  if (r.at_end()) return true;
  if (!r.read_field(2, f.minute)) return false;
  r.skip_separator(MINUTE_UNIT);
  if (r.at_end()) return true;
  if (!r.read_field(2, f.second)) return false;
  return r.at_end() || r.skip(SECOND_UNIT);
}

}  // namespace

const DateTime MIN_DATE_TIME = from_ole_seconds(ole_seconds(MIN_YEAR, 1, 1, 0, 0, 0));

DateTime make_date_time(int year, int month, int day, int hour, int minute, int second) {
  // The month is tested before days_in_month is called, and || stops at the first failure, so the
  // table is never indexed out of range.
  if (year < MIN_YEAR || year > MAX_YEAR || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    return MIN_DATE_TIME;
  }
  return from_ole_seconds(ole_seconds(year, month, day, hour, minute, second));
}

DateTime local_date_time(std::time_t t) {
  std::tm parts{};
  if (localtime_r(&t, &parts) == nullptr) return MIN_DATE_TIME;
  const int64_t year = int64_t{parts.tm_year} + 1900;
  if (year < MIN_YEAR || year > MAX_YEAR) return MIN_DATE_TIME;
  // A leap second (tm_sec 60) runs on into the next minute.
  return from_ole_seconds(ole_seconds(year, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                                      parts.tm_min, parts.tm_sec));
}

DateTime add_seconds(DateTime t, int64_t seconds) {
  return from_ole_seconds(nearest_ole_seconds(t) + seconds);
}

Text date_time_to_text(DateTime t) {
  const int64_t total = nearest_ole_seconds(t);
  // The remainder of a negative total is negative, so it is moved into 0 to 86399. For -0.75 days
  // total is -64800, day_seconds 21600 and days -1, which prints 29 December 1899 06:00.
  const int64_t day_seconds = ((total % SECONDS_PER_DAY) + SECONDS_PER_DAY) % SECONDS_PER_DAY;
  const int64_t days = (total - day_seconds) / SECONDS_PER_DAY;
  const CivilDate date = civil_from_days(days + OLE_EPOCH_DAYS);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d %02d:%02d:%02d",
                static_cast<long long>(date.year), date.month, date.day,
                static_cast<int>(day_seconds / 3600), static_cast<int>(day_seconds / 60 % 60),
                static_cast<int>(day_seconds % 60));
  return buffer;
}

DateTime text_to_datetime(std::string_view text) {
  DealTimeFields f;
  if (!read_deal_time(fold_full_width(text), f)) return MIN_DATE_TIME;
  return make_date_time(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

int32_t datetime_interval(DateTime later, DateTime earlier, IntervalUnit unit) {
  if (later == earlier) return 0;
  double per_day = 1440.0;
  switch (unit) {
    case IntervalUnit::Minutes:
      per_day = 1440.0;
      break;
  }
  // The epsilon lifts a difference that rounding left just under a whole minute. 90 seconds give
  // 1.5 and so 1.
  const double units =
      std::trunc((later.days - earlier.days) * per_day + INTERVAL_ROUNDING_EPSILON);
  // NaN and values beyond int32_t are dealt with before the cast, which would be undefined for
  // them.
  if (std::isnan(units)) return 0;
  if (units >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (units <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(units);
}

}  // namespace ferrowick
