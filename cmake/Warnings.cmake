# Warnings stay private to our own targets so dependencies' headers are not
# held to them.
function(varnis_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
