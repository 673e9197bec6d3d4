# The helper's sources, for this machine's build (bridge/CMakeLists.txt) and
# for the builds without Qt (portable/CMakeLists.txt).
set(ORBA2_BRIDGE_COMMON_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../src/board/entry_shape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/board/bridge_protocol.cpp)
set(ORBA2_BRIDGE_HELPER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/helper_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/call_server.cpp)
set(ORBA2_BRIDGE_POSIX_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/channel_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver_library_posix.cpp)
set(ORBA2_BRIDGE_WIN32_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/channel_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver_library_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_loop_win32.cpp)
# A 32-bit x86 helper calls the library through one routine that suits both
# of that platform's calling conventions.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  list(APPEND ORBA2_BRIDGE_HELPER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/call_i386.cpp)
endif()
