#pragma once
// The portfolio file: its exact text layout, and the reading and writing behind
// Portfolio::load_from_json and Portfolio::save_to_json, which are defined in this unit.
#include <string>

#include "json_text.hpp"

namespace tallyloom {

// The portfolio file layout: 4-space indent, pure ASCII, no line break at the end.
std::string dump_portfolio_json(const Json& value);

}  // namespace tallyloom
