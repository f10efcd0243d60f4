/*
 * Serves the application's pages over a custom WebKit URI scheme. register_asset_scheme installs
 * serve as the handler, with the asset table as its data, and marks the scheme secure and
 * CORS-enabled. serve rejects URIs outside the application's origin, maps the path to a table key
 * and reads that entry. finish wraps the bytes in a response carrying the status and content type.
 */
#include "shell/desktop/asset_scheme.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

namespace varnis::desktop {

namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
            std::string_view type) {
    // The body moves to the heap and the GBytes takes it over; the free function deletes the
    // string when the last reference to the bytes goes. The data therefore stays valid after this
    // function returns.
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
        owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    const std::string content_type(type);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // fetch() reads the type from the header object, not the field above.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Releases the references created here once the response has been handed to the request.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = *static_cast<const AssetTable*>(data);
    if (!is_own_page(webkit_uri_scheme_request_get_uri(request))) {
        finish(request, 404, "Not Found", "not found", "text/plain; charset=utf-8");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A null path is treated as "", which goes through the same key mapping.
    const std::string_view key = asset_key_for_path(path != nullptr ? path : "");
    auto bytes = assets.read(key);
    // Unknown keys get the same 404 as foreign origins.
    if (!bytes) {
        finish(request, 404, "Not Found", "not found", "text/plain; charset=utf-8");
        return;
    }
    finish(request, 200, "OK", std::move(*bytes), asset_content_type(key));
}

} // namespace

bool is_own_page(std::string_view uri) {
    return uri.starts_with(kAssetOrigin) &&
           (uri.size() == kAssetOrigin.size() || uri[kAssetOrigin.size()] == '/');
}

void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets) {
    const std::string scheme(kAssetScheme);
    // No destroy notify is given, so the table is never freed through the context and must outlive
    // it. The const_cast only fits the gpointer parameter; serve reads the table as const.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                           const_cast<AssetTable*>(&assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace varnis::desktop
