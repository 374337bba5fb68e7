// Day numbers, today's date and the clock.
#include <ctime>

#include "runtime/base/dates.h"

namespace rt {
namespace {

// Days from 1 March of year 0 of the proleptic Gregorian calendar, for any date.
long long civilDays(long long y, long long m, long long d) {
  // The year is taken to begin in March, so that a leap day falls at its very end; January and
  // February therefore count to the year before.
  y -= m <= 2 ? 1 : 0;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  // Days since 1 March: 1 January gives (153 * 10 + 2) / 5 = 306 and 28 December gives 275 + 27 =
  // 302, which makes 1 January 1801 day 4.
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

// 28 December 1800 is day 0.
const long long kEpoch = civilDays(1800, 12, 28);

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

long fixedDay = 0;
long fixedTime = 0;

}  // namespace

long dayNumber(int year, int month, int day) {
  // The month must be checked first, for daysInMonth uses it as a table index.
  if (month < 1 || month > 12 || day < 1 || year < 1800 || year > 9999) return 0;
  if (day > daysInMonth(year, month)) return 0;
  const long long n = civilDays(year, month, day) - kEpoch;
  return n >= 1 ? static_cast<long>(n) : 0;  // day 0 and before are not dates
}

void civilDate(long dayNumber, int& year, int& month, int& day) {
  const long long z = static_cast<long long>(dayNumber) + kEpoch;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // Takes out the leap days before dividing by 365: the last day of the 400 years gives 146096 -
  // 100 + 4 - 1 = 145999, so year 399 and not 400.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  year = static_cast<int>(y);
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

long today() {
  if (fixedDay > 0) return fixedDay;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return dayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

long clockTime() {
  if (fixedTime > 0) return fixedTime;
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  std::tm local{};
  localtime_r(&ts.tv_sec, &local);
  const long hundredths = static_cast<long>(ts.tv_nsec / 10000000);
  // A leap second counts as 59 and midnight gives 1, so the result stays within 1 to 8640000.
  return local.tm_hour * 360000L + local.tm_min * 6000L +
         (local.tm_sec > 59 ? 59 : local.tm_sec) * 100L + hundredths + 1;
}

void fixClock(long day, long time) {
  fixedDay = day;
  fixedTime = time;
}

}  // namespace rt
