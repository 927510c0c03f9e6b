#include "portfolio_file.hpp"

#include <filesystem>
#include <new>
#include <system_error>

#include "file_io.hpp"
#include "models.hpp"
#include "path_util.hpp"

namespace fs = std::filesystem;

namespace tallyloom {

std::string dump_portfolio_json(const Json& value) {
    return value.dump(4, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

void Portfolio::save_to_json(const std::string& filename) const {
    validate();
    Json data = to_dict();
    JsonDisposer dispose(data);
    std::string text = dump_portfolio_json(data);
#ifdef _WIN32
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    text.swap(crlf);
#endif
    write_file_atomically(utf8_path(filename), text);
}

std::unique_ptr<Portfolio> Portfolio::load_from_json(const std::string& filename) {
    // Made up front, while there is memory to describe it; copying it allocates nothing.
    const fs::filesystem_error out_of_memory("not enough memory to read the file", utf8_path(filename),
                                             std::make_error_code(std::errc::not_enough_memory));
    try {
        Json data = parse_json_text(read_file_bytes(utf8_path(filename)));
        JsonDisposer dispose(data);
        return from_dict(data);
    } catch (const std::bad_alloc&) {
        // What was read so far is released by now: the file is too large to open.
        throw out_of_memory;
    }
}

}  // namespace tallyloom
