#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/reply_value.h"
#include "manifest/game_manifest.h"

namespace varnis {

// Where a verified manifest came from, for its reply.
struct ManifestReplyFacts {
    std::string_view platform;
    std::string_view manifest_url;
    std::uint64_t total_size = 0;
    // Read from the cache file.
    bool offline = false;
};

// The manifest command's reply: {"manifest", "platform", "manifest_url",
// "total_size", "signature_valid" (true), "offline"} in that order, the
// manifest in field order. Written straight from the record as compact text
// (a large game's tree would cost as much again as the record); only a
// record with text that is not UTF-8 is built as a value instead, so that
// the bridge replaces the bad bytes as it does in every reply.
// `buffer`: room to write into (its content is dropped), so a large reply
// need not take fresh memory.
ReplyValue manifest_reply(const GameManifest& manifest, const ManifestReplyFacts& facts,
                          std::string buffer = {});

} // namespace varnis
