#pragma once
// Switches the process to a locale whose decimal separator is a comma for one scope, the
// way GTK does at start-up with a German user's settings. Tests skip with a clear reason
// when the locale is not installed (scripts/setup.d/20-locale.sh generates it).
#include <clocale>
#include <string>

namespace lirvane::testing {

class DecimalCommaLocale {
 public:
  DecimalCommaLocale() {
    const char* old = std::setlocale(LC_ALL, nullptr);
    saved_ = old != nullptr ? old : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        active_ = std::localeconv()->decimal_point[0] == ',';
        if (active_) return;
      }
    }
    std::setlocale(LC_ALL, saved_.c_str());
  }
  ~DecimalCommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  bool active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};

}  // namespace lirvane::testing

// Use at the top of a test: skips it when no decimal-comma locale exists.
#define LIRVANE_WITH_DECIMAL_COMMA_LOCALE(var)                                               \
  ::lirvane::testing::DecimalCommaLocale var;                                                \
  if (!var.active()) GTEST_SKIP() << "no decimal-comma locale (de_DE.UTF-8) is installed; " \
                                     "run scripts/setup.d/20-locale.sh"
