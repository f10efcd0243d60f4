/*
 * Implements the asynchronous commands that fetch the signed game manifest and the news and
 * gallery feeds from the content source, going through the document cache. The manifest command
 * stores the verified manifest in the shared slot, starts the installer's look-ahead scan and the
 * boot automation, then replies. A failed manifest fetch empties the slot. The feed commands share
 * one template that parses the feed strictly and swaps each item's image reference for a cached
 * one.
 */
#include <fmt/format.h>

#include "app/boot_automation.h"
#include "app/command_dispatcher.h"
#include "app/manifest_reply.h"
#include "cdn/base_address.h"
#include "cdn/content_source.h"
#include "cdn/document_cache.h"
#include "cdn/feed_records.h"
#include "cdn/image_cache.h"
#include "core/log.h"
#include "installer/progress_snapshot.h"
#include "manifest/manifest_verifier.h"

namespace varnis {

namespace {

bool offline_mode(AppSharedState& shared) {
    return shared.settings.with_lock([](const LauncherSettings& s) { return s.offline_mode; });
}

CommandReply fetch_remote_manifest(CommandArgs& args, CommandEnv& env) {
    const auto cdn_url = args.optional_text("cdnUrl");
    const auto platform_override = args.optional_text("platformOverride");
    const auto simulate_unsigned = args.optional_boolean("simulateUnsigned");
    VARNIS_TRY(args.status());

    const bool offline = offline_mode(env.shared);
    const auto source = resolve_content_source(cdn_url);
    // Without an override the platform is "macos", so the file name is "manifest-macos.json",
    // joined to the source's base address.
    const std::string platform = platform_override.value_or("macos");
    const std::string file_name = fmt::format("manifest-{}.json", platform);
    const std::string manifest_url = join_url(source.base_url, file_name);
    const auto cache_dir = cache_for_base(cache_dir_path(), source.base_url);

    auto loaded = load_cached_record_file(
        {.base = source.base_url,
         .name = file_name,
         .offline = offline,
         .local_fallback = source.local_fallback,
         .cache_dir = cache_dir},
        [&](const DocumentBody& body) -> Result<GameManifest> {
            // With simulateUnsigned set, every body handed to the check is rejected with the
            // rejection message.
            if (simulate_unsigned.value_or(false)) {
                return fail(kManifestRejectedMessage);
            }
            // The body is either text in memory or a path to a file on disk, and each has its own
            // verifier.
            if (const auto* text = std::get_if<std::string_view>(&body)) {
                return parse_and_verify_manifest(*text);
            }
            return parse_and_verify_manifest_file(std::get<std::filesystem::path>(body));
        });
    if (!loaded) {
        // With the slot cleared, install, resume and repair fail until a manifest verifies again.
        env.shared.manifest.replace(std::nullopt);
        // A manifest too large to take, or to keep anywhere, has its own
        // line, from the fetch.
        if (loaded.error().cache_may_answer()) {
            log_error(fmt::format("Signature verification failed for {}: {}", manifest_url,
                                  kManifestRejectedMessage));
        }
        return std::unexpected(std::move(loaded.error().message));
    }

    // One shared object serves the slot, the look-ahead scan and the boot tasks.
    const auto stored = std::make_shared<const GameManifest>(std::move(loaded->record));
    const GameManifest& manifest = *stored;
    const std::uint64_t total = total_size(manifest);
    env.shared.manifest.replace(stored);
    // The snapshot the page asks for next looks at every file; it starts now,
    // while the reply (as large as the manifest) is made, sent and read.
    look_ahead(*env.shared.installer, stored);
    log_info(fmt::format("Verified {} v{} ({} files, {} bytes, ed25519 signature OK, offline={})",
                         file_name, manifest.version, manifest.files.size(), total,
                         loaded->from_cache ? "true" : "false"));
    // This runs on every successful fetch, so each verified manifest may schedule the boot install
    // and launch again.
    run_boot_automation(env.shared, stored);

    return manifest_reply(manifest, {.platform = platform,
                                     .manifest_url = manifest_url,
                                     .total_size = total,
                                     .offline = loaded->from_cache});
}

// The steps both feed commands share; `parse` is the feed's strict reader.
template <typename Feed, typename Parse>
CommandReply fetch_feed(CommandArgs& args, CommandEnv& env, std::string_view name, Parse parse) {
    const auto cdn_url = args.optional_text("cdnUrl");
    VARNIS_TRY(args.status());
    const bool offline = offline_mode(env.shared);
    const auto source = resolve_content_source(cdn_url);
    const auto cache_dir = cache_for_base(cache_dir_path(), source.base_url);

    const auto check = [&](const std::string& text) -> Result<Feed> {
        if (auto feed = parse(text)) {
            return std::move(*feed);
        }
        // A feed that fails its parser becomes an error naming the feed's file.
        return fail("Некорректный {}", name);
    };
    // A failed load answers the call at once, and no image is looked up.
    auto loaded = VARNIS_TRY(load_cached({.base = source.base_url,
                                          .name = name,
                                          .offline = offline,
                                          .local_fallback = source.local_fallback,
                                          .cache_dir = cache_dir},
                                         check));
    Feed feed = std::move(loaded.record);
    // The offline flag in the reply tells whether the feed came from the cache, not the offline
    // setting.
    feed.offline = loaded.from_cache;
    // One image at a time, in item order.
    for (auto& item : feed.items) {
        // Each item's image reference is replaced by what cached_image returns, which is told
        // whether the feed itself came from the cache.
        item.image = cached_image({.base_url = source.base_url,
                                   .reference = item.image,
                                   .cache_dir = cache_dir,
                                   .served_from_cache = loaded.from_cache});
    }
    log_info(fmt::format("Loaded {} ({} items, offline={})", name, feed.items.size(),
                         feed.offline ? "true" : "false"));
    return to_json(feed);
}

CommandReply fetch_remote_news(CommandArgs& args, CommandEnv& env) {
    return fetch_feed<NewsFeedDto>(args, env, "news.json", parse_news_feed);
}

CommandReply fetch_remote_gallery(CommandArgs& args, CommandEnv& env) {
    return fetch_feed<GalleryFeedDto>(args, env, "gallery.json", parse_gallery_feed);
}

} // namespace

// All three run on detached tasks, so network waits do not hold the dispatching thread.
void register_content_commands(CommandDispatcher& dispatcher) {
    dispatcher.add("fetch_remote_manifest", CommandMode::Async, fetch_remote_manifest);
    dispatcher.add("fetch_remote_news", CommandMode::Async, fetch_remote_news);
    dispatcher.add("fetch_remote_gallery", CommandMode::Async, fetch_remote_gallery);
}

} // namespace varnis
