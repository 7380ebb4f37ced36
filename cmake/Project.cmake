# Settings shared by our own targets.

add_library(routa_warnings INTERFACE)
target_compile_options(routa_warnings INTERFACE -Wall -Wextra)

add_library(routa_sanitizers INTERFACE)
if(ROUTA_SANITIZE)
    target_compile_options(routa_sanitizers INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(routa_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

# routa_add_library(<name> LINKS <targets...>)
# One static library per subsystem folder; its sources are the folder's .cpp files.
function(routa_add_library name)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    # A program's entry point (Main.cpp) belongs to its executable, not to the library the tests link.
    list(FILTER _sources EXCLUDE REGEX "/Main\\.cpp$")
    if(NOT _sources)
        return()
    endif()
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name}
        PUBLIC juce_static ${ARG_LINKS}
        PRIVATE routa_warnings routa_sanitizers)
endfunction()

# routa_targets_exist(<result> <targets...>): whether every target is defined. A test or fuzz program is left out
# while a library it links does not exist (yet): an empty folder makes no library.
function(routa_targets_exist result)
    foreach(_target ${ARGN})
        if(NOT TARGET ${_target})
            set(${result} FALSE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${result} TRUE PARENT_SCOPE)
endfunction()
