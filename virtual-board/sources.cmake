# The virtual board's sources but its dialog notice, which each build picks:
# Qt here, a message box on Windows, none in the 32-bit Linux build.
set(ORBA2_SIM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/command_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/devices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/entry_points.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/motion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/scenario.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/status_words.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/stops.cpp)
