# Helpers shared by every folder. Sources are picked up by glob so that adding a class means adding its two files.

set(VEXA_WARNINGS -Wall -Wextra)

# vexa_add_library(<folder> [DEPS targets...] [EXCLUDE regexes...])
# Builds src/<folder> as the static library vexa_<folder> ("views/ui" gives vexa_views_ui) from every
# .cpp/.h/.ui/.qrc in the folder; a sub-folder with a CMakeLists.txt of its own is another library and is left
# out. A folder without sources yet becomes an interface library so that dependents still link.
# Only src/ is public: headers are included qualified ("models/VexaClassifier.h"). The graph is one-way: every
# vexa_ dependency must be a library that was added before (src/CMakeLists.txt adds them bottom to top), and
# the declared edges are written to vexa_library_graph.txt for the include-graph test.
function(vexa_add_library folder)
    cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    file(GLOB_RECURSE sublists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    foreach(sub IN LISTS sublists)
        get_filename_component(subdir ${sub} DIRECTORY)
        list(FILTER srcs EXCLUDE REGEX "^${subdir}/")
    endforeach()
    foreach(ex IN LISTS ARG_EXCLUDE)
        list(FILTER srcs EXCLUDE REGEX "${ex}")
    endforeach()
    set(cpps ${srcs})
    list(FILTER cpps INCLUDE REGEX "\\.cpp$")
    string(REPLACE "/" "_" name ${folder})
    set(target vexa_${name})
    set(edges "")
    foreach(dep IN LISTS ARG_DEPS)
        if(dep MATCHES "^vexa_")
            if(NOT TARGET ${dep})
                message(FATAL_ERROR "${target} depends on ${dep}, which is not a library below it")
            endif()
            get_target_property(depfolder ${dep} VEXA_FOLDER)
            list(APPEND edges ${depfolder})
        endif()
    endforeach()
    if(cpps)
        add_library(${target} STATIC ${srcs})
        target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} PUBLIC ${CMAKE_SOURCE_DIR}/src)
        target_compile_options(${target} PRIVATE ${VEXA_WARNINGS})
        target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
    set_target_properties(${target} PROPERTIES VEXA_FOLDER ${folder})
    string(REPLACE ";" " " edges "${edges}")
    set_property(GLOBAL APPEND PROPERTY VEXA_LIBRARY_GRAPH "${folder}: ${edges}")
endfunction()

# Writes the declared library graph, one "folder: dependency folders" line per library, bottom to top.
function(vexa_write_library_graph)
    get_property(lines GLOBAL PROPERTY VEXA_LIBRARY_GRAPH)
    string(REPLACE ";" "\n" text "${lines}")
    file(WRITE ${CMAKE_BINARY_DIR}/vexa_library_graph.txt "${text}\n")
endfunction()

# What every test program and test-support library of a tests/ folder is compiled with. Test code is mostly
# checks, whose macros the optimiser spends long on; the code under test keeps the libraries' optimisation, and
# the results of plain SSE arithmetic without contraction are the same at either level.
function(vexa_test_target_settings target)
    target_compile_options(${target} PRIVATE ${VEXA_WARNINGS} $<$<CONFIG:Release>:-O1>)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${target} PRIVATE
        VEXA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        VEXA_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
        VEXA_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# vexa_add_tests(<folder> [DEPS targets...])
# One test program per tests/<folder>/tst_<topic>.cpp, linked against vexa_<folder> and QtTest, run offscreen.
# Files in tests/<folder>/support/ are shared by the folder's tests.
function(vexa_add_tests folder)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    string(REPLACE "/" "_" name ${folder})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp
                                        ${CMAKE_CURRENT_SOURCE_DIR}/support/*.h)
    set(support_cpps ${support})
    list(FILTER support_cpps INCLUDE REGEX "\\.cpp$")
    # The folder's shared sources are built once rather than once per test program. An object library, because
    # some register themselves at start-up and nothing refers to them, which a static library's link would drop.
    set(support_lib "")
    if(support_cpps)
        set(support_lib ${name}_test_support)
        add_library(${support_lib} OBJECT ${support})
        vexa_test_target_settings(${support_lib})
        target_link_libraries(${support_lib} PUBLIC vexa_${name} ${ARG_DEPS} vexa_compute_cpuonly Qt5::Test)
        set(support "")
    endif()
    # Every test of a folder is built with the same flags and definitions, so the Qt headers they all start with
    # are parsed once per folder: the first test's precompiled header serves the others (it pays from three on).
    set(pch_owner "")
    list(LENGTH tests test_count)
    foreach(t IN LISTS tests)
        get_filename_component(topic ${t} NAME_WE)
        set(target ${name}_${topic})
        add_executable(${target} ${t} ${support})
        vexa_test_target_settings(${target})
        if(VEXA_TEST_PCH AND test_count GREATER 2)
            if(pch_owner)
                target_precompile_headers(${target} REUSE_FROM ${pch_owner})
            else()
                target_precompile_headers(${target} PRIVATE <QtTest>)
                set(pch_owner ${target})
            endif()
        endif()
        target_link_libraries(${target} PRIVATE ${support_lib} vexa_${name} ${ARG_DEPS} vexa_compute_cpuonly Qt5::Test)
        add_test(NAME ${name}.${topic} COMMAND ${target})
        set_tests_properties(${name}.${topic} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VEXA_PYTHON=/usr/bin/python3"
            TIMEOUT 600)
    endforeach()
endfunction()
