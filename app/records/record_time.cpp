#include "app/records/record_time.h"

std::string format_time(const tm& time) {
    char text[64] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &time);
    return text;
}
