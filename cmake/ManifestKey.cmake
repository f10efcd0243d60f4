# The manifest-verifying key and the key the demo content is signed with.
#
# A release build passes VARNIS_MANIFEST_PUBLIC_KEY (and, to sign demo
# content, VARNIS_MANIFEST_SIGNING_KEY). Left empty, a development key pair is
# made once with the openssl program and shared by every build directory
# under VARNIS_DEV_KEY_DIR, so whichever build writes cdn-local signs it with
# the key all of them trust. No private key is ever committed.

set(VARNIS_MANIFEST_PUBLIC_KEY "" CACHE STRING
  "Manifest-verifying Ed25519 public key, 32 bytes as 64 hexadecimal digits (empty: development key)")
set(VARNIS_MANIFEST_SIGNING_KEY "" CACHE FILEPATH
  "PKCS#8 PEM Ed25519 private key the demo content is signed with (empty: the development key when the public key is empty, else no demo content)")
set(VARNIS_DEV_KEY_DIR "${PROJECT_SOURCE_DIR}/build/dev-keys" CACHE PATH
  "Where the development key pair is kept")

# The raw public key of a PEM private key, as 64 lower-case hexadecimal digits.
function(varnis_public_key_of pem out_var)
  set(der "${PROJECT_BINARY_DIR}/manifest-public-key.der")
  execute_process(
    COMMAND "${VARNIS_OPENSSL_PROGRAM}" pkey -in "${pem}" -pubout -outform DER -out "${der}"
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot read the Ed25519 key ${pem}: ${err}")
  endif()
  # SubjectPublicKeyInfo of an Ed25519 key: a 12-byte header, then the key.
  file(READ "${der}" spki HEX)
  file(REMOVE "${der}")
  string(SUBSTRING "${spki}" 0 24 header)
  if(NOT header STREQUAL "302a300506032b6570032100")
    message(FATAL_ERROR "${pem} is not an Ed25519 private key")
  endif()
  string(SUBSTRING "${spki}" 24 -1 key)
  set(${out_var} "${key}" PARENT_SCOPE)
endfunction()

function(varnis_ensure_dev_key pem)
  get_filename_component(dir "${pem}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(CHMOD "${dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  # Several build directories may be configured at once.
  file(LOCK "${dir}/.lock" GUARD FUNCTION TIMEOUT 120)
  if(EXISTS "${pem}")
    return()
  endif()
  set(partial "${pem}.partial")
  file(REMOVE "${partial}")
  execute_process(
    COMMAND "${VARNIS_OPENSSL_PROGRAM}" genpkey -algorithm ED25519 -out "${partial}"
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE "${partial}")
    message(FATAL_ERROR "cannot make the development signing key: ${err}")
  endif()
  file(CHMOD "${partial}" PERMISSIONS OWNER_READ OWNER_WRITE)
  file(RENAME "${partial}" "${pem}")
  message(STATUS "Made the development manifest signing key ${pem}")
endfunction()

if(VARNIS_MANIFEST_PUBLIC_KEY STREQUAL "" OR NOT VARNIS_MANIFEST_SIGNING_KEY STREQUAL "")
  find_program(VARNIS_OPENSSL_PROGRAM openssl REQUIRED)
endif()

set(VARNIS_DEMO_SIGNING_KEY "${VARNIS_MANIFEST_SIGNING_KEY}")
if(VARNIS_MANIFEST_PUBLIC_KEY STREQUAL "")
  set(dev_key "${VARNIS_DEV_KEY_DIR}/manifest-signing.pem")
  varnis_ensure_dev_key("${dev_key}")
  # A deleted key is made again by the next configure.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dev_key}")
  varnis_public_key_of("${dev_key}" VARNIS_MANIFEST_PUBLIC_KEY_HEX)
  if(VARNIS_DEMO_SIGNING_KEY STREQUAL "")
    set(VARNIS_DEMO_SIGNING_KEY "${dev_key}")
  endif()
else()
  if(NOT VARNIS_MANIFEST_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "VARNIS_MANIFEST_PUBLIC_KEY must be 64 hexadecimal digits")
  endif()
  string(LENGTH "${VARNIS_MANIFEST_PUBLIC_KEY}" key_length)
  if(NOT key_length EQUAL 64)
    message(FATAL_ERROR "VARNIS_MANIFEST_PUBLIC_KEY must be 64 hexadecimal digits")
  endif()
  string(TOLOWER "${VARNIS_MANIFEST_PUBLIC_KEY}" VARNIS_MANIFEST_PUBLIC_KEY_HEX)
endif()

if(NOT VARNIS_DEMO_SIGNING_KEY STREQUAL "")
  varnis_public_key_of("${VARNIS_DEMO_SIGNING_KEY}" signing_public_key)
  if(NOT signing_public_key STREQUAL VARNIS_MANIFEST_PUBLIC_KEY_HEX)
    message(FATAL_ERROR
      "VARNIS_MANIFEST_SIGNING_KEY is not the private half of the manifest-verifying key")
  endif()
endif()

foreach(word RANGE 3)
  math(EXPR offset "${word} * 16")
  string(SUBSTRING "${VARNIS_MANIFEST_PUBLIC_KEY_HEX}" ${offset} 16 VARNIS_MANIFEST_KEY_WORD${word})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/manifest_key.h.in
  ${PROJECT_BINARY_DIR}/generated/varnis/manifest_key.h @ONLY)
