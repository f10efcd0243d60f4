#pragma once

#include "manifest/ed25519.h"

namespace varnis {

// The key the content server's manifests are signed for, a build setting
// compiled in as four 64-bit words and assembled on every call; it is never
// read from a file or the network.
Ed25519PublicKey manifest_verifying_key();

} // namespace varnis
