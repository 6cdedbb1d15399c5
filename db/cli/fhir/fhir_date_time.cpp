#include "db/cli/fhir/fhir_date_time.h"

#include <fmt/format.h>

std::string fhir_date_time(const tm& local) {
    // mktime with tm_isdst = -1 works out whether summer time applied then and
    // fills tm_gmtoff; its normalised fields name the same instant as the offset.
    tm t = local;
    t.tm_isdst = -1;
    mktime(&t);
    const long offset = t.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                       t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

std::string fhir_date(const tm& date) {
    return fmt::format("{:04}-{:02}-{:02}", date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
}
