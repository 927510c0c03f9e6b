#pragma once
// The C library formats and reads decimals with the process locale's separator: on a
// German, French, Spanish or Portuguese desktop printf writes 0.7 as "0,7". Files must
// not depend on the desktop's language, so numbers stay in the "C" format.
#ifdef _WIN32
#include <string>
#else
#include <locale.h>
#endif

namespace tallyloom {

// Sets the process's number format (LC_NUMERIC) to "C" and leaves every other category as
// it is. The GUI toolkit sets the whole locale from the environment when its application
// object is created; call this right after that.
void use_c_number_format();

// While it lives, the calling thread formats, reads and classifies characters as in the
// "C" locale, whatever the process locale is; the previous locale comes back when it ends.
// For libraries that use printf and <cctype> to write files.
class ScopedCLocale {
public:
    ScopedCLocale();
    ~ScopedCLocale();
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
#ifdef _WIN32
    int previous_mode_ = 0;
    std::string previous_;
#else
    locale_t c_locale_ = static_cast<locale_t>(0);
    locale_t previous_ = static_cast<locale_t>(0);
#endif
};

}  // namespace tallyloom
