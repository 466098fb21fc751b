// SPDX-License-Identifier: MIT
// Utf8Locale: a UTF-8 character type on this thread while libarchive converts names.
#pragma once

#include <locale.h>

namespace vur {

// libarchive converts names between an archive's character set and the
// thread's locale. Names are UTF-8 here and the program may run in the "C"
// locale (where the library cannot convert them, and some writers fail on
// that), so every call into the library runs with a UTF-8 character type
// on this thread only, for as long as one of these lives.
class Utf8Locale {
public:
    Utf8Locale() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (utf8) old_ = uselocale(utf8);
    }
    ~Utf8Locale() {
        if (old_) uselocale(old_);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t old_ = static_cast<locale_t>(nullptr);
};

}  // namespace vur
