// Day numbers, today's date and the clock, shared by pictures, reports and the record
// services. Dates are day numbers counted from 28 December 1800 (1 January 1801 is day 4);
// times are hundredths of a second since midnight plus 1.
#pragma once

namespace rt {

// dayNumber: 0 when the date does not exist or lies before 29 December 1800 (day 1) or
// after 31 December 9999. civilDate works for any day number.
long dayNumber(int year, int month, int day);
void civilDate(long dayNumber, int& year, int& month, int& day);
long today();
long clockTime();  // hundredths since midnight plus 1
// For tests: today() and clockTime() return these values while they are above 0;
// fixClock(0, 0) returns to the real clock.
void fixClock(long day, long time);

}  // namespace rt
