#include "cdn/fetch_text.h"

#include "cdn/base_address.h"
#include "cdn/http_document.h"
#include "cdn/local_document.h"

namespace varnis {

Result<std::string> fetch_text(const FetchTextRequest& request) {
    const auto [base, relative_path, fallback] = request;
    auto fetched = get_document(join_url(base, relative_path));
    if (fetched) {
        return std::move(*fetched);
    }
    if (fallback) {
        if (auto local = read_local_document(resolve_mock_dir(), relative_path)) {
            return std::move(*local);
        }
    }
    switch (fetched.error()) {
    case DocumentFailure::NoClient:
        return fail("Не удалось создать HTTP-клиент");
    case DocumentFailure::ReadFailed:
        return fail("Ошибка чтения CDN: {}", relative_path);
    case DocumentFailure::Unavailable:
        break;
    }
    return fail("CDN недоступен: {}", relative_path);
}

} // namespace varnis
