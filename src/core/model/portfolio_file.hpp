#pragma once
// The portfolio file: its exact text layout, and the reading and writing behind
// Portfolio::load_from_json and Portfolio::save_to_json, which are defined in this unit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "file_io.hpp"
#include "json_text.hpp"

namespace tallyloom {

class Portfolio;

// The portfolio file layout: 4-space indent, pure ASCII, no line break at the end.
std::string dump_portfolio_json(const Json& value);

// The most one text of an item (its title, responsible or description) may hold, counted
// in its own UTF-8 bytes: edits, saves and reads refuse more (PortfolioRule::item_text_too_long).
inline constexpr std::size_t MAX_ITEM_TEXT_BYTES = std::size_t{1} << 20;

// The most a portfolio file may hold: far beyond any plan (one of 200,000 items takes
// about 100 MB), and small enough that a file over them is refused at once instead of
// being read for minutes.
struct PortfolioLimits {
    std::uint64_t max_file_bytes = std::uint64_t{512} << 20;
    // One text (a title, a description, ...) as the file writes it, between its quotes.
    // The file is pure ASCII: a byte of an item's text takes up to six there (a control
    // character as \u0001, a character beyond ASCII as \uXXXX escapes), so whatever an
    // item may hold reads back.
    std::size_t max_text_bytes = 6 * MAX_ITEM_TEXT_BYTES;
};

// The portfolio that a file's bytes hold: a UTF-8 byte-order mark at the start is passed
// over, a text longer than the limit is refused (PortfolioRule::text_too_long), and the
// rest is exactly as Portfolio::from_dict(parse_json_text(bytes)) builds and validates it,
// with the same errors. A file as this program writes it is read without building the
// JSON document first.
std::unique_ptr<Portfolio> read_portfolio_text(std::string_view bytes, const PortfolioLimits& limits = {});

// The thorough way of read_portfolio_text on its own, through the JSON document: the same
// portfolio or the same error.
std::unique_ptr<Portfolio> read_portfolio_document(std::string_view bytes, const PortfolioLimits& limits = {});

// The first way of read_portfolio_text on its own: the portfolio, not yet validated, when
// the text is within what it reads without the document; nullptr when it leaves the text
// to the thorough reader.
std::unique_ptr<Portfolio> read_plain_portfolio_text(std::string_view bytes, const PortfolioLimits& limits = {});

// What a portfolio file read accepts, judged before the whole file is read: no larger than
// the limit (FileTooLargeError) and the memory available, and starting as a JSON object.
ReadLimits portfolio_read_limits(const PortfolioLimits& limits = {});

// Portfolio::save_to_json, giving the fingerprint of the file as written.
FileFingerprint save_portfolio_file(const Portfolio& portfolio, const std::string& filename);

// The text of the portfolio file, with the platform's line endings: exactly
// dump_portfolio_json(portfolio.to_dict()), written without building the dictionary form.
std::string portfolio_file_text(const Portfolio& portfolio);

}  // namespace tallyloom
