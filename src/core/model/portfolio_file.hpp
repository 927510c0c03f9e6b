#pragma once
// The portfolio file: its exact text layout, and the reading and writing behind
// Portfolio::load_from_json and Portfolio::save_to_json, which are defined in this unit.
#include <memory>
#include <string>
#include <string_view>

#include "file_io.hpp"
#include "json_text.hpp"

namespace tallyloom {

class Portfolio;

// The portfolio file layout: 4-space indent, pure ASCII, no line break at the end.
std::string dump_portfolio_json(const Json& value);

// The portfolio that a file's bytes hold, exactly as Portfolio::from_dict(parse_json_text(bytes))
// builds and validates it, with the same errors; a file as this program writes it is read
// without building the JSON document first.
std::unique_ptr<Portfolio> read_portfolio_text(std::string_view bytes);

// The first way of read_portfolio_text on its own: the portfolio, not yet validated, when
// the text is within what it reads without the document; nullptr when it leaves the text
// to the thorough reader.
std::unique_ptr<Portfolio> read_plain_portfolio_text(std::string_view bytes);

// What a portfolio file read accepts, judged before the whole file is read: no larger than
// the memory available, and starting as a JSON object.
ReadLimits portfolio_read_limits();

// Portfolio::save_to_json, giving the fingerprint of the file as written.
FileFingerprint save_portfolio_file(const Portfolio& portfolio, const std::string& filename);

// The text of the portfolio file, with the platform's line endings: exactly
// dump_portfolio_json(portfolio.to_dict()), written without building the dictionary form.
std::string portfolio_file_text(const Portfolio& portfolio);

}  // namespace tallyloom
