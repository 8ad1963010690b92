# Helpers shared by the folder CMakeLists files.

# A folder's logic library: plain code without QtWidgets, linked by tests and benches directly.
function(tessoral_library target)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    # A folder whose logic has not landed yet still names its target, so others can link it.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${A_DEPS})
    return()
  endif()
  list(TRANSFORM A_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  add_library(${target} STATIC ${A_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${A_DEPS})
endfunction()

# Window and handler sources of a folder; they are compiled into tessoral_app with the forms.
function(tessoral_ui_sources)
  set(paths)
  foreach(s ${ARGN})
    list(APPEND paths "${CMAKE_CURRENT_SOURCE_DIR}/${s}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TESSORAL_UI_SOURCES ${paths})
endfunction()
