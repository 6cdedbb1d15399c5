/*
 * Checks that fhir_date_time turns a broken-down local time into a date, a time and the UTC offset
 * in force at that instant, under several POSIX TZ rules. Each case sets TZ in SetUp and restores
 * it in TearDown, so no case leaves its zone to the next or to later tests. strptime fills the tm
 * from the case's text before the call.
 */
#include "db/cli/fhir/fhir_date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/support/case_name.h"

namespace {

struct zone_case {
    const char* name;
    const char* zone;  // POSIX TZ rule: no zone database needed
    // Input in "YYYY-MM-DD HH:MM:SS" form, read by strptime.
    const char* local;
    const char* expected;
};

// One instance per zone_case; GetParam is already valid in SetUp, so the zone is in place before
// the test body runs.
class fhir_date_time_in_zone : public ::testing::TestWithParam<zone_case> {
protected:
    void SetUp() override {
        // Whether TZ was set at all is kept apart from its text, so an unset TZ is unset again
        // rather than set to an empty value.
        const char* old = std::getenv("TZ");
        had_zone = old != nullptr;
        if (old) saved_zone = old;
        setenv("TZ", GetParam().zone, 1);
        // tzset makes the C library read the new TZ now, before any conversion in the test body.
        tzset();
    }
    void TearDown() override {
        if (had_zone)
            setenv("TZ", saved_zone.c_str(), 1);
        else
            unsetenv("TZ");
        // The same after restoring, so the next case or test starts from the zone the process had.
        tzset();
    }
    bool had_zone = false;
    std::string saved_zone;
};

// West of Greenwich the offset is negative, and some zones keep half hours:
// the sign and the minutes must both survive.
TEST_P(fhir_date_time_in_zone, carries_the_offset_of_that_instant) {
    const zone_case& c = GetParam();
    tm local{};
    // ASSERT ends the case if the text does not parse, so an unfilled tm never reaches
    // fhir_date_time.
    ASSERT_NE(strptime(c.local, "%Y-%m-%d %H:%M:%S", &local), nullptr);
    EXPECT_EQ(fhir_date_time(local), c.expected);
}

// The Newfoundland rule gives -03:30 in January and -02:30 in July. The Central European pair sits
// either side of the change back on the last Sunday of October 2026 (the 25th) at 03:00 summer
// time; the hour from 02:00 to 03:00 occurs twice there, so neither case uses it.
INSTANTIATE_TEST_SUITE_P(cases, fhir_date_time_in_zone,
                         ::testing::Values(zone_case{"utc", "UTC0", "2026-12-13 08:03:55", "2026-12-13T08:03:55+00:00"},
                                           zone_case{"newfoundland_winter", "NST3:30NDT,M3.2.0,M11.1.0",
                                                     "2026-01-10 12:00:00", "2026-01-10T12:00:00-03:30"},
                                           zone_case{"newfoundland_summer", "NST3:30NDT,M3.2.0,M11.1.0",
                                                     "2026-07-10 12:00:00", "2026-07-10T12:00:00-02:30"},
                                           zone_case{"india", "IST-5:30", "2026-07-10 12:00:00",
                                                     "2026-07-10T12:00:00+05:30"},
                                           // The last minute before the clocks go back, and the first after.
                                           zone_case{"central_europe_last_summer_second", "CET-1CEST,M3.5.0,M10.5.0/3",
                                                     "2026-10-25 01:59:59", "2026-10-25T01:59:59+02:00"},
                                           zone_case{"central_europe_first_winter_hour", "CET-1CEST,M3.5.0,M10.5.0/3",
                                                     "2026-10-25 03:00:00", "2026-10-25T03:00:00+01:00"}),
                         case_name<zone_case>);

}  // namespace
