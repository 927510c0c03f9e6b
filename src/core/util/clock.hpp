#pragma once
// The one source of "now" for the whole program. Tests pin it to a fixed instant.
#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace tallyloom {

using TimePoint = std::chrono::system_clock::time_point;

// The current instant: the real clock, or the fixed one when tests have set it.
TimePoint now();

// Pins (or, with nullopt, releases) the instant returned by now().
void set_fixed_now(std::optional<TimePoint> instant);

// The pinned instant, if any.
std::optional<TimePoint> fixed_now();

// Builds an instant from a local wall-clock time; handy for pinning the clock.
TimePoint local_time_point(int year, int month, int day, int hour, int minute, int second = 0);

// The broken-down local time of now().
std::tm local_time_now();

// The local time now, cut (not rounded) to the minute, as "YYYY-MM-DD HH:MM".
std::string current_minute_timestamp();

}  // namespace tallyloom
