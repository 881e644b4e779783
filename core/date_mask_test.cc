#include "core/date_mask.h"

#include <ctime>

#include <gtest/gtest.h>

#include "core/build.h"

namespace {

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm fields {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // Lets mktime work out whether daylight saving applies on that date; a fixed value could shift
  // the hour.
  fields.tm_isdst = -1;
  return mktime(&fields);
}

TEST(DateMaskTest, ReplacesTokensInAnyCase) {
  // The six fields print as different numbers, so two swapped tokens would show.
  const time_t when = LocalTime(2011, 3, 5, 14, 7, 9);
  const struct {
    const char* mask;
    const char* expected;
  } cases[] = {
      {"%yyyy_%mm_%dd_%hh_%ii_%ss", "2011_03_05_14_07_09"},
      {"%hh:%ii:%ss", "14:07:09"},
      {"%YYYY/%Yy/%MM/%dD/%HH/%iI/%SS", "2011/11/03/05/14/07/09"},
      {"%yy", "11"},
      {"%yyy", "11y"},  // "yyyy" first, then "yy"
      {"%y", "%y"},
      {"100%", "100%"},
      {"%", "%"},
      {"%%yy", "%11"},  // a "%" that starts no token is copied, the next is read normally
      {"%x%dd", "%x05"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDate(c.mask, when), c.expected) << c.mask;
}

TEST(DateMaskTest, PadsSmallValuesAndHandlesMidnight) {
  EXPECT_EQ(FormatDate("%yyyy-%mm-%dd %hh:%ii:%ss", LocalTime(2005, 1, 2, 0, 0, 0)), "2005-01-02 00:00:00");
  // 2009 % 100 is 9, so this also covers the padding of the short year.
  EXPECT_EQ(FormatDate("%yy %dd", LocalTime(2009, 12, 31, 23, 59, 59)), "09 31");
}

TEST(DateMaskTest, LogFileNameUsesTheStartTime) {
  BuildSettings project;
  project.project_dir = "/tmp/Quillon/Demo/";
  EXPECT_EQ(LogFileNameFor(project, LocalTime(2011, 3, 5, 14, 7, 9)),
            "/tmp/Quillon/Demo/LOGS/Log_2011_03_05_14_07_09.log");
}

}  // namespace
