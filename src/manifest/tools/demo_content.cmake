# Generates the demo content: the demo game's files (committed sources plus
# data packs made here, so no large binary is committed), a manifest listing
# them signed with SIGNING_KEY, and the feeds and launcher release document.
#
#   cmake -DMOCK_DIR=... -DOUTPUT_DIR=... -DSIGN_TOOL=... -DSIGNING_KEY=... -P demo_content.cmake
#
# The output is the same bytes on every run (Ed25519 signatures are
# deterministic), so build directories sharing one key agree on it.

foreach(var MOCK_DIR OUTPUT_DIR SIGN_TOOL SIGNING_KEY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "demo_content.cmake needs -D${var}=...")
  endif()
endforeach()

# Where the game files lie below the content-server base address.
set(game_url_prefix "game")

# A data pack of exactly `size` bytes: 64-byte text lines naming the pack,
# repeated.
function(write_data_pack path size label)
  set(block "")
  foreach(line RANGE 1 64)
    set(text "Varnis of the Krulen demo data: ${label}, line ${line} ")
    string(LENGTH "${text}" text_length)
    math(EXPR fill "63 - ${text_length}")
    string(REPEAT "." ${fill} dots)
    string(APPEND block "${text}${dots}\n")
  endforeach()
  math(EXPR repeats "${size} / 4096")
  math(EXPR rest "${size} % 4096")
  string(REPEAT "${block}" ${repeats} content)
  string(SUBSTRING "${block}" 0 ${rest} tail)
  file(WRITE "${path}" "${content}${tail}")
endfunction()

file(MAKE_DIRECTORY "${OUTPUT_DIR}")
# Two builds may generate at once; the lock sits inside the ignored output.
file(LOCK "${OUTPUT_DIR}/.generate.lock" TIMEOUT 300)

set(staging "${OUTPUT_DIR}/.staging")
file(REMOVE_RECURSE "${staging}")
file(MAKE_DIRECTORY "${staging}/${game_url_prefix}")
set(game_dir "${staging}/${game_url_prefix}")

file(COPY "${MOCK_DIR}/demo-game/" DESTINATION "${game_dir}")
write_data_pack("${game_dir}/data/audio/ambience.pak" 786449 "ambience")
write_data_pack("${game_dir}/data/textures.pak" 3145789 "textures")
write_data_pack("${game_dir}/data/world.pak" 12583019 "world")

file(READ "${MOCK_DIR}/demo-manifest.json" manifest)
file(GLOB_RECURSE game_files LIST_DIRECTORIES false RELATIVE "${game_dir}" "${game_dir}/*")
list(SORT game_files)
set(index 0)
foreach(relative IN LISTS game_files)
  file(SIZE "${game_dir}/${relative}" size)
  file(SHA256 "${game_dir}/${relative}" digest)
  set(entry "{\"path\":\"${relative}\",\"size\":${size},\"sha256\":\"${digest}\",\"url\":\"${game_url_prefix}/${relative}\"}")
  string(JSON manifest SET "${manifest}" files ${index} "${entry}")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${staging}/manifest-unsigned.json" "${manifest}")

execute_process(
  COMMAND "${SIGN_TOOL}" --key "${SIGNING_KEY}" --output "${staging}/manifest-macos.json"
    "${staging}/manifest-unsigned.json"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "signing the demo manifest failed")
endif()
file(REMOVE "${staging}/manifest-unsigned.json")

foreach(document news.json gallery.json launcher-update.json)
  file(COPY_FILE "${MOCK_DIR}/${document}" "${staging}/${document}")
endforeach()

# Move into place, the manifest last: a server that finds it finds the files
# it lists.
file(REMOVE_RECURSE "${OUTPUT_DIR}/${game_url_prefix}")
file(RENAME "${game_dir}" "${OUTPUT_DIR}/${game_url_prefix}")
foreach(document news.json gallery.json launcher-update.json manifest-macos.json)
  file(RENAME "${staging}/${document}" "${OUTPUT_DIR}/${document}")
endforeach()
file(REMOVE_RECURSE "${staging}")
