# Build-time settings of the launcher. Each is a cache variable so a release
# build can pass its own values with -D; the defaults serve development.

option(VARNIS_BUILD_TESTS "Build the test suite" ON)
option(VARNIS_BUILD_FUZZERS "Build the libFuzzer targets (needs clang)" OFF)
option(VARNIS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(VARNIS_DEV_DIR "${PROJECT_SOURCE_DIR}" CACHE STRING
  "Development directory the launcher changes to when started outside a project directory (empty disables the change)")

set(VARNIS_CDN_BASE_URL "https://cdn.varnisofthekrulen.com" CACHE STRING
  "Built-in content-server base address (absolute https, no trailing slash)")

configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in
  ${PROJECT_BINARY_DIR}/generated/varnis/build_settings.h @ONLY)

set(VARNIS_DIST_DIR "${PROJECT_SOURCE_DIR}/dist" CACHE PATH
  "The front end's built distribution directory embedded into the launcher (a fallback page when it does not exist)")

set(VARNIS_UPDATE_HOST "" CACHE STRING
  "Host of the updater's release address (empty: the host of VARNIS_CDN_BASE_URL)")

set(VARNIS_UPDATER_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IFZhcm5pcyBsYXVuY2hlciB1cGRhdGUga2V5ClJXU2YrcDZGb3lpNXRiOVFIYmlwUkIrNnUwc3IvbTZvSUt0aW42WVQ0dHljdDdaTk5ZOGNLdTVpCg=="
  CACHE STRING "The updater's minisign public key file, Base64 (140 characters)")
