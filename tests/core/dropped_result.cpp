// Only compiled, by the checks in this folder's CMakeLists.txt: as it stands
// it compiles; with VARNIS_DROP_RESULT the compiler must refuse it.
#include "core/error_message.h"

namespace varnis {

Result<int> read_count();
Result<void> save_count(int count);

Result<void> bump_count() {
    const int count = VARNIS_TRY(read_count());
#ifdef VARNIS_DROP_RESULT
    save_count(count);
#endif
    // Dropped on purpose, which is allowed when spelled out.
    (void)save_count(count);
    return save_count(count + 1);
}

} // namespace varnis
