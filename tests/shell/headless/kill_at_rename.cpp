// Linked into a test build of varnis-headless: its own rename, renameat and
// renameat2 take the place of the C library's for the whole program, so the
// process can be made to die by SIGKILL at an exact point of its file work
// without a hook in the launcher. VARNIS_TEST_KILL_AT_RENAME="<suffix>:<n>"
// kills it right after the n-th rename whose new name ends with <suffix> has
// taken effect.

#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

struct KillPoint {
    std::string_view suffix;
    long count = 0;
};

KillPoint kill_point() {
    static const KillPoint point = [] {
        KillPoint parsed;
        const char* text = std::getenv("VARNIS_TEST_KILL_AT_RENAME");
        if (text == nullptr) {
            return parsed;
        }
        const std::string_view value(text);
        const auto colon = value.rfind(':');
        if (colon == std::string_view::npos) {
            return parsed;
        }
        parsed.suffix = value.substr(0, colon);
        parsed.count = std::strtol(text + colon + 1, nullptr, 10);
        return parsed;
    }();
    return point;
}

std::atomic<long> renames_seen{0};

int after_rename(int result, const char* new_name) {
    const KillPoint point = kill_point();
    if (result == 0 && point.count > 0 && std::string_view(new_name).ends_with(point.suffix) &&
        renames_seen.fetch_add(1) + 1 == point.count) {
        ::raise(SIGKILL);
    }
    return result;
}

template <typename Function> Function next_definition(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int rename(const char* old_name, const char* new_name) noexcept {
    static const auto real = next_definition<int (*)(const char*, const char*)>("rename");
    return after_rename(real(old_name, new_name), new_name);
}

int renameat(int old_dir, const char* old_name, int new_dir, const char* new_name) noexcept {
    static const auto real =
        next_definition<int (*)(int, const char*, int, const char*)>("renameat");
    return after_rename(real(old_dir, old_name, new_dir, new_name), new_name);
}

int renameat2(int old_dir, const char* old_name, int new_dir, const char* new_name,
              unsigned int flags) noexcept {
    static const auto real =
        next_definition<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return after_rename(real(old_dir, old_name, new_dir, new_name, flags), new_name);
}
}
