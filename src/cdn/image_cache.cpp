/*
 * Turns a feed's image reference into something the page can show with no further request.
 * download_image runs one libcurl transfer whose ImageTransfer callbacks gather the final head and
 * refuse a bad status, an unlisted media type or an oversized body, then wraps the body in a
 * Base64 data URL. cached_image passes inline and asset references through; otherwise it downloads
 * and stores that URL under the SHA-256 of the address, then falls back to the stored copy, then
 * to an embedded asset.
 */
#include "cdn/image_cache.h"

#include <openssl/evp.h>

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "cdn/base_address.h"
#include "cdn/curl_easy.h"
#include "core/atomic_file.h"
#include "core/sha256.h"
#include "core/utf8.h"
#include "core/whole_file.h"

namespace varnis {

namespace fs = std::filesystem;

namespace {

// Compared exactly, case included, so "image/PNG" is refused.
constexpr std::array kAcceptedMediaTypes{
    std::string_view("image/png"), std::string_view("image/gif"), std::string_view("image/jpeg"),
    std::string_view("image/webp")};

std::string_view trim_ascii_space(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The accepted media type of a Content-Type value, or nullopt.
std::optional<std::string> accepted_media_type(std::string_view value) {
    // A control byte other than tab, or a byte above 0x7E, refuses the whole value.
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) {
            return std::nullopt;
        }
    }
    // Only the text before the first ';' counts: "image/png ; charset=x" gives "image/png".
    const auto media_type = trim_ascii_space(value.substr(0, value.find(';')));
    for (const auto accepted : kAcceptedMediaTypes) {
        if (media_type == accepted) {
            return std::string(media_type);
        }
    }
    return std::nullopt;
}

std::string base64_standard(std::string_view bytes) {
    // Four characters per started group of three bytes: 5 bytes give 4 * ((5 + 2) / 3) = 8, the
    // last one '='.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (!bytes.empty()) {
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                            reinterpret_cast<const unsigned char*>(bytes.data()),
                                            static_cast<int>(bytes.size()));
        out.resize(static_cast<std::size_t>(written));
    }
    return out;
}

// One image transfer. Only the final response after redirects is judged.
struct ImageTransfer {
    ResponseHeads heads;
    std::optional<std::string> media_type;
    // Keeps check_head to one run per transfer, whether it is called from on_body or after the
    // transfer.
    bool checked = false;
    bool refused = false;
    std::string body;
    CURL* curl = nullptr;

    // Status, media type and declared length, in that order, once the final
    // response's head is complete.
    bool check_head() {
        // Runs only once the final head is complete, since it is called from the first body chunk
        // or from download_image after the transfer.
        checked = true;
        const long status = heads.final_status();
        if (status >= 400 && status <= 599) {
            return false;
        }
        if (heads.content_type().empty()) {
            return false;
        }
        media_type = accepted_media_type(heads.content_type());
        if (!media_type) {
            return false;
        }
        // A value of -1 means no length was declared; on_body then enforces kMaxImageBytes as the
        // chunks arrive.
        curl_off_t declared = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        return declared < 0 || static_cast<std::uint64_t>(declared) <= kMaxImageBytes;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        static_cast<ImageTransfer*>(user)->heads.feed(std::string_view(data, size * count));
        return size * count;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<ImageTransfer*>(user);
        const size_t length = size * count;
        // Returning 0 makes libcurl end the transfer with a write error.
        if (!self->checked && !self->check_head()) {
            self->refused = true;
            return 0;
        }
        // Checked before appending, so the body never exceeds 10 MiB even without a declared
        // length.
        if (self->body.size() + length > kMaxImageBytes) {
            self->refused = true;
            return 0;
        }
        self->body.append(data, length);
        return length;
    }
};

std::optional<std::string> read_utf8_file(const fs::path& path) {
    auto text = read_whole_file(path);
    if (!text || !is_valid_utf8(*text)) {
        return std::nullopt;
    }
    return text;
}

std::string embedded_asset_fallback(std::string_view reference) {
    while (reference.starts_with('/')) {
        reference.remove_prefix(1);
    }
    // Any "..", even inside a name such as "a..png", gives no asset; "/news/a.png" gives
    // "/assets/news/a.png".
    if (reference.find("..") != std::string_view::npos) {
        return "";
    }
    if (reference.starts_with("news/") || reference.starts_with("gallery/") ||
        reference.starts_with("bg/")) {
        return fmt::format("/assets/{}", reference);
    }
    return "";
}

} // namespace

std::string image_cache_key(std::string_view url) {
    return sha256_hex(url);
}

std::optional<std::string> download_image(const std::string& url) {
    ImageTransfer transfer;
    CurlEasy curl;
    // libcurl's only default header beyond Host is Accept; send none of ours.
    curl_slist* headers = curl_slist_append(nullptr, "Accept:");
    const std::string address = request_address(url);
    curl.http_only_following_redirects(10L)
        .set(CURLOPT_URL, address.c_str())
        .set(CURLOPT_HTTPHEADER, headers)
        .set(CURLOPT_CONNECTTIMEOUT_MS, 2000L)
        .set(CURLOPT_TIMEOUT_MS, 8000L)
        .set(CURLOPT_HEADERFUNCTION, &ImageTransfer::on_header)
        .set(CURLOPT_HEADERDATA, &transfer)
        .set(CURLOPT_WRITEFUNCTION, &ImageTransfer::on_body)
        .set(CURLOPT_WRITEDATA, &transfer);
    transfer.curl = curl.get();
    const CURLcode rc = curl.perform();
    // An empty body never reaches the body callback: judge the head here.
    const bool ok =
        rc == CURLE_OK && !transfer.refused && (transfer.checked || transfer.check_head());
    // Freed only after perform, since libcurl reads the list during the transfer.
    curl_slist_free_all(headers);
    if (!ok || !transfer.media_type) {
        return std::nullopt;
    }
    return fmt::format("data:{};base64,{}", *transfer.media_type, base64_standard(transfer.body));
}

std::string cached_image(const CachedImageRequest& request) {
    const auto& [base_url, reference, cache_dir, served_from_cache] = request;
    // Inline images and embedded assets need no request and are never cached.
    if (reference.starts_with("data:image/") || reference.starts_with("/assets/")) {
        return std::string(reference);
    }
    // Relative references are joined to the feed's base, so the cache key is the SHA-256 of the
    // full URL.
    const std::string url = reference.starts_with("https://") || reference.starts_with("http://")
                                ? std::string(reference)
                                : join_url(base_url, reference);
    const fs::path media_dir = cache_dir / "media";
    const fs::path cache_file = media_dir / image_cache_key(url);

    // A feed read from the cache means no image is requested; only stored copies or assets can
    // answer.
    if (!served_from_cache) {
        if (auto data_url = download_image(url)) {
            std::error_code ec;
            // A failed create only means the write below may fail too; the fetched image is
            // returned either way.
            fs::create_directories(media_dir, ec);
            // The image is already fetched; a failed write only loses the
            // offline copy.
            (void)write_file_atomically(cache_file, *data_url);
            return *data_url;
        }
    }
    // Stored entries are data URLs, so a file that is not valid UTF-8 is treated as absent.
    if (auto cached = read_utf8_file(cache_file)) {
        return *cached;
    }
    return embedded_asset_fallback(reference);
}

} // namespace varnis
