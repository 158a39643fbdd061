# Helpers shared by every folder. Sources are picked up by glob so that adding a class means adding its two files.

set(VEXA_WARNINGS -Wall -Wextra)

# vexa_add_library(<folder> [DEPS targets...])
# Builds src/<folder> as the static library vexa_<folder> from every .cpp/.ui/.qrc in the folder and its
# sub-folders. A folder without sources yet becomes an interface library so that dependents still link.
function(vexa_add_library folder)
    cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    foreach(ex IN LISTS ARG_EXCLUDE)
        list(FILTER srcs EXCLUDE REGEX "${ex}")
    endforeach()
    set(cpps ${srcs})
    list(FILTER cpps INCLUDE REGEX "\\.cpp$")
    set(target vexa_${folder})
    if(cpps)
        add_library(${target} STATIC ${srcs})
        target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
        target_compile_options(${target} PRIVATE ${VEXA_WARNINGS})
        target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# vexa_add_tests(<folder> [DEPS targets...])
# One test program per tests/<folder>/tst_<topic>.cpp, linked against vexa_<folder> and QtTest, run offscreen.
# Files in tests/<folder>/support/ are shared by the folder's tests.
function(vexa_add_tests folder)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp
                                        ${CMAKE_CURRENT_SOURCE_DIR}/support/*.h)
    foreach(t IN LISTS tests)
        get_filename_component(name ${t} NAME_WE)
        set(target ${folder}_${name})
        add_executable(${target} ${t} ${support})
        target_compile_options(${target} PRIVATE ${VEXA_WARNINGS})
        target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
        target_compile_definitions(${target} PRIVATE
            VEXA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
            VEXA_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
            VEXA_BINARY_DIR="${CMAKE_BINARY_DIR}")
        target_link_libraries(${target} PRIVATE vexa_${folder} ${ARG_DEPS} vexa_compute_cpuonly Qt5::Test)
        add_test(NAME ${folder}.${name} COMMAND ${target})
        set_tests_properties(${folder}.${name} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VEXA_PYTHON=/usr/bin/python3"
            TIMEOUT 600)
    endforeach()
endfunction()
