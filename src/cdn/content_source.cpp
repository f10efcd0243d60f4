/*
 * A caller's cdnUrl replaces the resolved address and never gets the local fallback.
 */
#include "cdn/content_source.h"

#include "cdn/base_address.h"

namespace varnis {

ContentSource resolve_content_source(const std::optional<std::string>& cdn_url) {
    if (cdn_url) {
        return {*cdn_url, false};
    }
    return {default_cdn_base_url(), !uses_external_cdn()};
}

} // namespace varnis
