/*
 * Formats the number and start time into the member label, so the returned pointer stays valid
 * until the next call.
 */
#include "app/records/measurement_header.h"

#include <cstdio>

const char* measurement_header::get_header_label() {
    char start[64] = {};
    std::strftime(start, sizeof start, "%Y-%m-%d %H:%M:%S", &measuring_start);
    char text[96];
    std::snprintf(text, sizeof text, "%lu - %s", static_cast<unsigned long>(measurement_number), start);
    label = text;
    return label.c_str();
}
