#pragma once
// The file names that the save dialogs propose, made safe for every file system the
// program runs on (Windows being the strictest).
#include <string>

namespace tallyloom {

// The nine characters no Windows file name may hold.
inline constexpr const char* WINDOWS_INVALID_FILENAME_CHARACTERS = "<>:\"/\\|?*";

// True for the 22 device names (AUX, CON, NUL, PRN, COM1-9, LPT1-9), any letter case.
bool is_windows_reserved_filename(const std::string& name);

// The portfolio's name as a file name ending in ".json".
std::string suggested_portfolio_filename(const std::string& name);
// The same name with ".xlsx" in place of ".json".
std::string suggested_excel_filename(const std::string& name);

}  // namespace tallyloom
