#pragma once

namespace varnis {

// Raises the soft limit of open descriptors to the hard limit, as servers do:
// the usual soft limit (1,024, or 256 on macOS) is reached by a thousand idle
// peers of the local servers. A failure leaves the limit as it was.
void raise_descriptor_limit();

} // namespace varnis
