# The version-resource reader, a small Win32 library of its own so the About box and the
# resource tests can both link it. Included from app/CMakeLists.txt (and by the tests when
# the app folder is not configured).
include_guard(GLOBAL)
if(NOT WIN32)
  return()
endif()

add_library(castorel_version_info STATIC ${CMAKE_CURRENT_LIST_DIR}/file_version_info.cpp)
target_include_directories(castorel_version_info PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(castorel_version_info PUBLIC castorel_common version)
