#pragma once
// Calendar date as the tables and windows use it: possibly empty, shown as
// "dd/mm/yy" with two-digit years read from the century epoch 1957
// (57..99 -> 1957..1999, 00..56 -> 2000..2056), stored in tables as "yyyymmdd".
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace vdz {

class Date {
public:
  static constexpr int kEpoch = 1957;

  Date() = default; // the empty date
  // An invalid day, month or year gives the empty date.
  static Date fromYmd(int year, int month, int day);
  // "yyyymmdd" as DTOS writes it; blanks or anything invalid give the empty date.
  static Date fromDtos(std::string_view s);
  // "dd/mm/yy" or "dd/mm/yyyy" (one or two digits for day and month);
  // anything else, or a date that does not exist, gives the empty date.
  static Date fromText(std::string_view s);
  static Date fromDayNumber(long n);

  bool empty() const { return !valid_; }
  int year() const;
  int month() const;
  int day() const;
  // 1 = Sunday ... 7 = Saturday; 0 for the empty date.
  int dayOfWeek() const;
  // Days since 1 January 1970 (for arithmetic); 0 for the empty date.
  long dayNumber() const { return days_; }

  // "yyyymmdd"; eight blanks for the empty date.
  std::string dtos() const;
  // "dd/mm/yy"; "  /  /  " for the empty date.
  std::string text() const;
  // "dd/mm/yyyy"; empty text for the empty date.
  std::string longText() const;

  // Adding days to the empty date keeps it empty.
  Date addDays(long n) const;
  Date operator+(long n) const { return addDays(n); }
  Date operator-(long n) const { return addDays(-n); }
  long operator-(const Date &o) const { return days_ - o.days_; }

  // The empty date sorts before every date.
  auto operator<=>(const Date &o) const {
    if (valid_ != o.valid_)
      return valid_ ? std::strong_ordering::greater : std::strong_ordering::less;
    return days_ <=> o.days_;
  }
  bool operator==(const Date &o) const = default;

  static bool isLeapYear(int year);
  static int daysInMonth(int year, int month);

private:
  long days_ = 0;
  bool valid_ = false;
};

} // namespace vdz
