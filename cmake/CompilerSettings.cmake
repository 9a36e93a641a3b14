# Settings shared by every target of the project: strict warnings and Qt's
# safer string and connection rules. Applied through an interface library so
# that each target opts in with one line.
add_library(qualven_settings INTERFACE)
target_compile_options(qualven_settings INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor>
  $<$<CXX_COMPILER_ID:MSVC>:/W4 /permissive->)
target_compile_definitions(qualven_settings INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_FOREACH
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_KEYWORDS)

if(QUALVEN_SANITIZE)
  set(_sanitizers -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(qualven_settings INTERFACE ${_sanitizers})
  target_link_options(qualven_settings INTERFACE ${_sanitizers})
endif()
