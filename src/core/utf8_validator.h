#pragma once

#include <string>
#include <string_view>

namespace varnis {

// Checks that text handed over a part at a time (a body as it arrives, a file
// as it is read) is valid UTF-8, also where a sequence is cut between two
// parts, without holding more than that cut sequence.
class Utf8Validator {
public:
    void feed(std::string_view part);
    // After the last part: every part was valid and no sequence is left cut.
    bool valid() const { return valid_ && cut_.empty(); }

private:
    // The start of a sequence that the last part ended inside.
    std::string cut_;
    bool valid_ = true;
};

} // namespace varnis
