# Build-time settings of the launcher. Each is a cache variable so a release
# build can pass its own values with -D; the defaults serve development.

option(VARNIS_BUILD_TESTS "Build the test suite" ON)
option(VARNIS_BUILD_FUZZERS "Build the libFuzzer targets (needs clang)" OFF)
option(VARNIS_BUILD_BENCH "Build the benchmark drivers in bench/" OFF)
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
# Hashed in front of the login to make a session token; exactly 18 bytes.
set(VARNIS_SESSION_TOKEN_PREFIX "varnis-offline-v1:" CACHE STRING
  "Fixed 18-byte prefix hashed with the login into a session token (letters, digits and ._:+/=- only)")
string(LENGTH "${VARNIS_SESSION_TOKEN_PREFIX}" _varnis_prefix_length)
if(NOT _varnis_prefix_length EQUAL 18 OR NOT VARNIS_SESSION_TOKEN_PREFIX MATCHES "^[A-Za-z0-9._:+/=-]+$")
  message(FATAL_ERROR "VARNIS_SESSION_TOKEN_PREFIX must be 18 characters from A-Z a-z 0-9 . _ : + / = -")
endif()
# Kept as two halves in the binary like the fallback launcher token.
string(SUBSTRING "${VARNIS_SESSION_TOKEN_PREFIX}" 0 9 VARNIS_SESSION_TOKEN_PREFIX_HEAD)
string(SUBSTRING "${VARNIS_SESSION_TOKEN_PREFIX}" 9 9 VARNIS_SESSION_TOKEN_PREFIX_TAIL)

# Launcher tokens handed to the game when no session token is at hand: the
# fallback of the game-launch command (exactly 24 characters) and the token of
# the boot automation's launch (exactly 23 characters). A release build passes
# its own values. Letters, digits and ._:+/=- only, so each stays one word of
# the game's command line and of the log's redaction.
set(VARNIS_FALLBACK_LAUNCHER_TOKEN "varnis-dev-fallback-0001" CACHE STRING
  "Launcher token of a game launch without a stored session token, 24 characters")
string(LENGTH "${VARNIS_FALLBACK_LAUNCHER_TOKEN}" _varnis_fallback_length)
if(NOT _varnis_fallback_length EQUAL 24)
  message(FATAL_ERROR "VARNIS_FALLBACK_LAUNCHER_TOKEN must be 24 characters, not ${_varnis_fallback_length}")
endif()
set(VARNIS_BOOT_LAUNCHER_TOKEN "varnis-phase3-auth-pass" CACHE STRING
  "Launcher token of the boot automation's game launch, 23 characters")
string(LENGTH "${VARNIS_BOOT_LAUNCHER_TOKEN}" _varnis_boot_token_length)
if(NOT _varnis_boot_token_length EQUAL 23)
  message(FATAL_ERROR "VARNIS_BOOT_LAUNCHER_TOKEN must be 23 characters, not ${_varnis_boot_token_length}")
endif()
foreach(_varnis_token IN ITEMS "${VARNIS_FALLBACK_LAUNCHER_TOKEN}" "${VARNIS_BOOT_LAUNCHER_TOKEN}")
  if(NOT _varnis_token MATCHES "^[A-Za-z0-9._:+/=-]+$")
    message(FATAL_ERROR "Launcher tokens take only A-Z a-z 0-9 . _ : + / = -")
  endif()
endforeach()
# Kept as two halves in the binary; the launcher joins them when it needs one.
string(SUBSTRING "${VARNIS_FALLBACK_LAUNCHER_TOKEN}" 0 12 VARNIS_FALLBACK_LAUNCHER_TOKEN_HEAD)
string(SUBSTRING "${VARNIS_FALLBACK_LAUNCHER_TOKEN}" 12 12 VARNIS_FALLBACK_LAUNCHER_TOKEN_TAIL)

# The day on which the age flag is computed; the clock is never consulted.
set(VARNIS_AGE_REFERENCE_DATE "2026-10-27" CACHE STRING
  "Reference date of the age flag, YYYY-MM-DD")
if(NOT VARNIS_AGE_REFERENCE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "VARNIS_AGE_REFERENCE_DATE must read YYYY-MM-DD")
endif()
# Through math() so that "07" becomes 7 and never an octal literal.
math(EXPR VARNIS_AGE_REFERENCE_YEAR "${CMAKE_MATCH_1}")
math(EXPR VARNIS_AGE_REFERENCE_MONTH "${CMAKE_MATCH_2}")
math(EXPR VARNIS_AGE_REFERENCE_DAY "${CMAKE_MATCH_3}")
if(VARNIS_AGE_REFERENCE_MONTH LESS 1 OR VARNIS_AGE_REFERENCE_MONTH GREATER 12
   OR VARNIS_AGE_REFERENCE_DAY LESS 1 OR VARNIS_AGE_REFERENCE_DAY GREATER 31)
  message(FATAL_ERROR "VARNIS_AGE_REFERENCE_DATE is not a calendar date")
endif()

configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in
  ${PROJECT_BINARY_DIR}/generated/varnis/build_settings.h @ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/ManifestKey.cmake)

set(VARNIS_DIST_DIR "${PROJECT_SOURCE_DIR}/dist" CACHE PATH
  "The front end's built distribution directory embedded into the launcher (a fallback page when it does not exist)")
