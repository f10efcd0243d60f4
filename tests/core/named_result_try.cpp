// Only compiled, by the checks in this folder's CMakeLists.txt: as it stands
// it compiles; with VARNIS_TRY_NAMED the compiler must refuse it, since the
// macro would move the value out of a result that its owner still holds.
#include "core/error_message.h"

namespace varnis {

Result<int> read_count();

Result<int> doubled_count() {
    const Result<int> count = read_count();
#ifdef VARNIS_TRY_NAMED
    return 2 * VARNIS_TRY(count);
#else
    if (!count) {
        return count;
    }
    return 2 * VARNIS_TRY(read_count());
#endif
}

} // namespace varnis
