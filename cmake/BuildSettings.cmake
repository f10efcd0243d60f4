# Build-time settings of the launcher. Each is a cache variable so a release
# build can pass its own values with -D; the defaults serve development.

option(VARNIS_BUILD_TESTS "Build the test suite" ON)
option(VARNIS_BUILD_FUZZERS "Build the libFuzzer targets (needs clang)" OFF)
option(VARNIS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(VARNIS_DEV_DIR "${PROJECT_SOURCE_DIR}" CACHE STRING
  "Development directory the launcher changes to when started outside a project directory (empty disables the change)")

set(VARNIS_CDN_BASE_URL "https://cdn.varnisofthekrulen.com" CACHE STRING
  "Built-in content-server base address (absolute https, no trailing slash)")

# The self-update check. Its endpoint is
# https://<VARNIS_UPDATE_HOST>/launcher/launcher-update.json; the host defaults
# to the built-in content server's. The key is the Base64 text (140
# characters) of a minisign Ed25519 public-key file; the default's private
# half was never kept, so no release can be signed for it.
string(REGEX REPLACE "^[a-zA-Z][a-zA-Z0-9+.-]*://([^/]*).*$" "\\1" _varnis_cdn_host "${VARNIS_CDN_BASE_URL}")
set(VARNIS_UPDATE_HOST "${_varnis_cdn_host}" CACHE STRING
  "Host of the launcher's release document (the update endpoint)")
set(VARNIS_UPDATER_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IHZhcm5pcyBsYXVuY2hlciB1cGRhdGUga2V5ClJXUkdGb3NqaS9zSjg0dEhmdGJ3UnNmUDBZVHJ5Z05tcjZ6SzJkQ2FFdzB3MS9tQTF2Y0FsZnU5Cg=="
  CACHE STRING "Updater public key: Base64 of a minisign Ed25519 public-key file, 140 characters")
string(LENGTH "${VARNIS_UPDATER_PUBKEY}" _varnis_pubkey_length)
if(NOT _varnis_pubkey_length EQUAL 140)
  message(FATAL_ERROR "VARNIS_UPDATER_PUBKEY must be 140 characters, not ${_varnis_pubkey_length}")
endif()
# The package version the update check compares against.
set(VARNIS_PACKAGE_VERSION "1.0.0")

configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in
  ${PROJECT_BINARY_DIR}/generated/varnis/build_settings.h @ONLY)
