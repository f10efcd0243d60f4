/*
 * Builds the manifest command's reply as compact JSON text, written straight into a reused buffer
 * that is reserved ahead from the record's text sizes. Every piece is appended even after one
 * fails the UTF-8 check. Only at the end is the text dropped and the same object built as a JSON
 * value, with the keys in the same order.
 */
#include "app/manifest_reply.h"

#include <iterator>
#include <string>

#include <fmt/format.h>

#include "core/json_text.h"
#include "manifest/manifest_json.h"

namespace varnis {

namespace {

nlohmann::ordered_json manifest_reply_value(const GameManifest& manifest,
                                            const ManifestReplyFacts& facts) {
    nlohmann::ordered_json reply = nlohmann::ordered_json::object();
    reply["manifest"] = to_json(manifest);
    reply["platform"] = facts.platform;
    reply["manifest_url"] = facts.manifest_url;
    reply["total_size"] = facts.total_size;
    reply["signature_valid"] = true;
    reply["offline"] = facts.offline;
    return reply;
}

// Room for the whole text at once: the texts and a field's worth of keys
// and punctuation per entry (digests are 64 digits; a longer one costs a
// copy at most).
std::size_t expected_length(const GameManifest& manifest, const ManifestReplyFacts& facts) {
    std::size_t length = 512 + manifest.game.size() + manifest.version.size() +
                         manifest.min_launcher.size() + manifest.launch.windows.size() +
                         manifest.launch.macos.size() + manifest.launch.linux.size() +
                         manifest.signature.value_or("").size() + facts.platform.size() +
                         facts.manifest_url.size();
    // Example: two entries whose path and address sizes sum to 50 and 70 add 178 and 198 bytes.
    for (const auto& entry : manifest.files) {
        length += 128 + entry.path().size() + entry.url().size();
    }
    return length;
}

} // namespace

ReplyValue manifest_reply(const GameManifest& manifest, const ManifestReplyFacts& facts,
                          std::string buffer) {
    std::string text = std::move(buffer);
    text.clear();
    text.reserve(expected_length(manifest, facts));
    text += "{\"manifest\":";
    bool valid = append_json_text(text, manifest);
    text += ",\"platform\":";
    // The call comes before && so it runs even after an earlier piece failed.
    valid = append_json_string(text, facts.platform) && valid;
    text += ",\"manifest_url\":";
    valid = append_json_string(text, facts.manifest_url) && valid;
    // In "{}}}" the first "}" closes the placeholder and "}}" writes the object's closing brace;
    // the bool prints as true or false.
    fmt::format_to(std::back_inserter(text),
                   ",\"total_size\":{},\"signature_valid\":true,\"offline\":{}}}", facts.total_size,
                   facts.offline);
    if (!valid) {
        return manifest_reply_value(manifest, facts);
    }
    return ReplyValue::written(std::move(text));
}

} // namespace varnis
