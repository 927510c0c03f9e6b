/*
 * Holds one optional pinned instant in a function-local static, which now() reads ahead of the
 * system clock. The local-time helpers go through now(), so pinning it moves every time they give
 * as well.
 */
#include "clock.hpp"

#include <cstdio>
#include <ctime>

namespace tallyloom {
namespace {
std::optional<TimePoint>& fixed_instant() {
    // Starts empty, so now() follows the real clock until set_fixed_now pins it.
    static std::optional<TimePoint> instant;
    return instant;
}
}  // namespace

TimePoint now() { return fixed_instant().value_or(std::chrono::system_clock::now()); }

void set_fixed_now(std::optional<TimePoint> instant) { fixed_instant() = instant; }

std::optional<TimePoint> fixed_now() { return fixed_instant(); }

TimePoint local_time_point(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A value of -1 lets mktime decide whether daylight saving applies at that local time.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

std::tm local_time_now() {
    const std::time_t t = std::chrono::system_clock::to_time_t(now());
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

std::string current_minute_timestamp() {
    const std::tm tm = local_time_now();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min);
    return buf;
}

}  // namespace tallyloom
