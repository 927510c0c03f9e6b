#include "c_locale.hpp"

#include <clocale>

namespace tallyloom {

void use_c_number_format() { std::setlocale(LC_NUMERIC, "C"); }

#ifdef _WIN32

// Windows has no per-thread locale object; the thread's own copy of the C runtime's
// locale is switched instead.
ScopedCLocale::ScopedCLocale() {
    previous_mode_ = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    if (const char* current = std::setlocale(LC_ALL, nullptr)) previous_ = current;
    std::setlocale(LC_ALL, "C");
}

ScopedCLocale::~ScopedCLocale() {
    if (!previous_.empty()) std::setlocale(LC_ALL, previous_.c_str());
    _configthreadlocale(previous_mode_);
}

#else

ScopedCLocale::ScopedCLocale() {
    c_locale_ = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // Out of memory: the thread keeps its locale.
    if (c_locale_ != static_cast<locale_t>(0)) previous_ = uselocale(c_locale_);
}

ScopedCLocale::~ScopedCLocale() {
    if (c_locale_ == static_cast<locale_t>(0)) return;
    uselocale(previous_);
    freelocale(c_locale_);
}

#endif

}  // namespace tallyloom
