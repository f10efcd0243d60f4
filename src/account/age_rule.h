#pragma once

#include <cstdint>
#include <string_view>

#include "core/error_message.h"
#include "varnis/build_settings.h"

namespace varnis {

struct CalendarDay {
    std::int32_t year;
    std::int32_t month;
    std::int32_t day;
};

// The fixed day on which ages are counted; the clock is never read.
inline constexpr CalendarDay kAgeReferenceDate{build::kAgeReferenceYear, build::kAgeReferenceMonth,
                                               build::kAgeReferenceDay};

// Whether someone born on `date` ("YYYY-MM-DD" after trimming, parts as loose
// as "+2008-1-05") is 18 or older on `reference`. Fails with the first rule
// the date breaks: format, year, month, day, ranges.
Result<bool> compute_age_verified_from_dob(std::string_view date, CalendarDay reference);

} // namespace varnis
