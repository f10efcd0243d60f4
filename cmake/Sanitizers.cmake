if(VARNIS_SANITIZE)
  # No vptr check: WebKit's JavaScriptCore releases std::shared_ptr control
  # blocks it built without RTTI, and the check would stop the launcher inside
  # its garbage collector.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VARNIS_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VARNIS_BUILD_FUZZERS needs clang (configure with CXX=clang++-16)")
  endif()
  # libstdc++ 12 hides <expected> unless the compiler reports full C++20
  # concepts; clang 16 implements them but still reports the older value.
  add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
