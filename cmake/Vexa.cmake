# Helpers shared by every folder. Sources are picked up by glob so that adding a class means adding its two files.

set(VEXA_WARNINGS -Wall -Wextra)

# Parsing the Qt and standard headers is most of a source's compile time here (the widget headers alone several
# times the code generation of a typical panel), so they are precompiled once per library and test folder. Only
# system headers go in: a project header there would rebuild every source whenever it changes, and a header that
# must see a macro first (Armadillo's warning level) would change what the sources get.
option(VEXA_PCH "Precompile the Qt and standard headers once per library and test folder" ON)
set(VEXA_PCH_STD <algorithm> <atomic> <cmath> <cstdint> <cstring> <functional> <limits> <memory> <string>
    <utility> <vector>)
set(VEXA_PCH_CORE <QtGlobal> <QObject> <QString> <QStringList> <QByteArray> <QVector> <QList> <QMap> <QHash>
    <QVariant> <QDebug> <QFile> <QFileInfo> <QDir> <QSettings> <QPointer> <QDateTime> <QTimer>
    <QRegularExpression> <QCoreApplication>)
set(VEXA_PCH_GUI <QImage> <QColor> <QPainter> <QPixmap> <QMouseEvent>)
# Widget sources pull in most of the module through their forms, so the whole module is cheaper than a list.
set(VEXA_PCH_WIDGETS <QtWidgets>)

# vexa_qt_level(<out> targets...): how much of Qt the targets reach through their links: "none", "core",
# "gui" or "widgets", and in <out>_network whether they reach Qt5::Network. Decides which headers a precompiled
# header may hold.
function(vexa_qt_level out)
    set(level 0)
    set(network OFF)
    set(pending ${ARGN})
    set(seen "")
    while(pending)
        list(POP_FRONT pending t)
        if(t IN_LIST seen OR NOT TARGET ${t})
            continue()
        endif()
        list(APPEND seen ${t})
        if(t STREQUAL "Qt5::Network")
            set(network ON)
        endif()
        if(t STREQUAL "Qt5::Widgets")
            set(l 3)
        elseif(t STREQUAL "Qt5::Gui")
            set(l 2)
        elseif(t MATCHES "^Qt5::")
            set(l 1)
        else()
            set(l 0)
        endif()
        if(l GREATER level)
            set(level ${l})
        endif()
        get_target_property(type ${t} TYPE)
        get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
        if(links)
            list(APPEND pending ${links})
        endif()
        if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT t MATCHES "::")
            get_target_property(links ${t} LINK_LIBRARIES)
            if(links)
                list(APPEND pending ${links})
            endif()
        endif()
    endwhile()
    set(names none core gui widgets)
    list(GET names ${level} name)
    set(${out} ${name} PARENT_SCOPE)
    set(${out}_network ${network} PARENT_SCOPE)
endfunction()

# vexa_pch_headers(<out> <level> [extra headers...]): the precompiled headers for a Qt level, for C++ only.
function(vexa_pch_headers out level)
    set(headers ${VEXA_PCH_STD})
    if(level MATCHES "^(core|gui|widgets)$")
        list(APPEND headers ${VEXA_PCH_CORE})
    endif()
    if(level MATCHES "^(gui|widgets)$")
        list(APPEND headers ${VEXA_PCH_GUI})
    endif()
    if(level STREQUAL "widgets")
        list(APPEND headers ${VEXA_PCH_WIDGETS})
    endif()
    list(APPEND headers ${ARGN})
    list(TRANSFORM headers REPLACE "^<(.*)>$" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
    set(${out} ${headers} PARENT_SCOPE)
endfunction()

# vexa_use_pch(<target> <group> [EMPTY_MOCS] [LEVEL <qt level>] [OPTIONS compile options...]
#              [HEADERS extra headers...]):
# gives the target the precompiled header of its group and Qt level (LEVEL may set a lower one, for a group whose
# targets reach different levels). A group's targets are compiled with the same OPTIONS.
# With GCC one header serves every target of a group and level. GCC uses a header only where every macro that
# was defined when it was built is defined the same way, so it is built by a target of its own, which defines no
# more than the level's Qt modules do. Clang refuses a header built with other macros, so there each target
# builds its own; a group whose only difference is the target (a test folder, SHARE <name>) shares one by name.
function(vexa_use_pch target group)
    cmake_parse_arguments(ARG "EMPTY_MOCS" "LEVEL;SHARE" "OPTIONS;HEADERS" ${ARGN})
    if(NOT VEXA_PCH)
        return()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    vexa_qt_level(level ${links})
    if(DEFINED ARG_LEVEL)
        set(level ${ARG_LEVEL})
    endif()
    # <QtTest> holds more when the network module is linked.
    set(network "")
    if("<QtTest>" IN_LIST ARG_HEADERS AND level_network)
        set(network _network)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set(owner vexa_pch_${group}_${level}${network})
        if(NOT TARGET ${owner})
            set(stub ${CMAKE_BINARY_DIR}/vexa_pch/${owner}.cpp)
            file(CONFIGURE OUTPUT ${stub} CONTENT "// Builds the precompiled header the other targets use.\n")
            add_library(${owner} OBJECT ${stub})
            set_target_properties(${owner} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
            target_compile_options(${owner} PRIVATE ${VEXA_WARNINGS} ${ARG_OPTIONS})
            set(modules "")
            if(level STREQUAL "core")
                set(modules Qt5::Core)
            elseif(level STREQUAL "gui")
                set(modules Qt5::Gui)
            elseif(level STREQUAL "widgets")
                set(modules Qt5::Widgets)
            endif()
            if("<QtTest>" IN_LIST ARG_HEADERS)
                list(APPEND modules Qt5::Test)
            endif()
            if(network)
                list(APPEND modules Qt5::Network)
            endif()
            target_link_libraries(${owner} PRIVATE ${modules})
            vexa_pch_headers(headers ${level} ${ARG_HEADERS})
            target_precompile_headers(${owner} PRIVATE ${headers})
        endif()
        target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
        set(owner "")
        if(ARG_SHARE)
            get_property(owner GLOBAL PROPERTY VEXA_PCH_SHARE_${ARG_SHARE})
        endif()
        get_target_property(sources ${target} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.cpp$")
        list(LENGTH sources count)
        if(owner)
            target_precompile_headers(${target} REUSE_FROM ${owner})
        elseif(count LESS 3 AND NOT ARG_SHARE)
            return() # a header of its own costs more than it saves
        else()
            vexa_pch_headers(headers ${level} ${ARG_HEADERS})
            target_precompile_headers(${target} PRIVATE ${headers})
            if(ARG_SHARE)
                set_property(GLOBAL PROPERTY VEXA_PCH_SHARE_${ARG_SHARE} ${target})
            endif()
        endif()
    endif()
    # A program's sources include their own moc output, so its mocs_compilation.cpp is empty, as is a library's
    # without a header to moc (EMPTY_MOCS); loading the header would cost more than the file.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR ARG_EMPTY_MOCS)
        set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

# vexa_vectorise_loops(TARGET <target> | SOURCES <sources...>): the whole-buffer loops of these sources get the
# cost model that vectorises loops of unknown length (GCC's -O2 one vectorises almost none; a GCC switch, clang
# refuses it). They skip the precompiled header: GCC compiles a source that loads one with the optimisation
# settings the header was built with, so the switch would silently do nothing and every such loop stay scalar.
function(vexa_vectorise_loops)
    cmake_parse_arguments(ARG "" "TARGET" "SOURCES" ${ARGN})
    set(option $<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>)
    if(ARG_TARGET)
        target_compile_options(${ARG_TARGET} PRIVATE ${option})
        get_target_property(sources ${ARG_TARGET} SOURCES)
        set_source_files_properties(${sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    if(ARG_SOURCES)
        set_source_files_properties(${ARG_SOURCES} PROPERTIES COMPILE_OPTIONS ${option} SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

# vexa_skip_pch_for_qt_names(<sources>): a source that needs no Qt may use Qt's keyword macros (emit, slots, ...)
# as names, which the precompiled Qt headers would turn into nothing; such sources, and those including such a
# header of the folder, are compiled without them.
function(vexa_skip_pch_for_qt_names sources)
    # Outside comments: no slash before the name on its line, and not a line of a block comment.
    set(names_regex "^[ \t]*([^ \t*/][^/]*[^A-Za-z0-9_/]|)(emit|signals|slots|foreach|forever)[ \t]*[(=;,)]")
    set(skip "")
    set(headers "")
    foreach(f IN LISTS sources)
        if(f MATCHES "\\.(cpp|h)$")
            file(STRINGS ${f} hits REGEX "${names_regex}" LIMIT_COUNT 1)
            if(hits AND f MATCHES "\\.h$")
                get_filename_component(h ${f} NAME)
                list(APPEND headers ${h})
            elseif(hits)
                list(APPEND skip ${f})
            endif()
        endif()
    endforeach()
    foreach(h IN LISTS headers)
        foreach(f IN LISTS sources)
            if(f MATCHES "\\.cpp$")
                file(STRINGS ${f} hits REGEX "#include \"([a-z/]*/)?${h}\"" LIMIT_COUNT 1)
                if(hits)
                    list(APPEND skip ${f})
                endif()
            endif()
        endforeach()
    endforeach()
    if(skip)
        set_source_files_properties(${skip} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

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
        set(empty_mocs EMPTY_MOCS)
        foreach(f IN LISTS srcs)
            if(f MATCHES "\\.h$")
                file(STRINGS ${f} moc_macros REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
                if(moc_macros)
                    set(empty_mocs "")
                    break()
                endif()
            endif()
        endforeach()
        vexa_use_pch(${target} libraries ${empty_mocs})
        vexa_skip_pch_for_qt_names("${srcs}")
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
    vexa_path_header(${target})
endfunction()

# vexa_path_header(<target>): the folders a test or benchmark names (VEXA_SOURCE_DIR, VEXA_TEST_DIR as the
# folder of its CMakeLists.txt, VEXA_BINARY_DIR, VEXAACQ_PLUGIN_DIR) come from a generated "vexa_paths.h" that the
# sources using them include, not from definitions on the command line: ccache hashes those for every source that
# loads a precompiled header, so a clone in another folder would hit for none of them. (Included ahead of the
# precompiled header by a flag, it would keep GCC from using that header at all.) A source that names a folder still
# misses, as it must, since its object holds the path.
function(vexa_path_header target)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/vexa_paths)
    set(content "#pragma once\n#define VEXA_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\"\n")
    string(APPEND content "#define VEXA_TEST_DIR \"${CMAKE_CURRENT_SOURCE_DIR}\"\n")
    string(APPEND content "#define VEXA_BINARY_DIR \"${CMAKE_BINARY_DIR}\"\n")
    if(DEFINED VEXAACQ_TEST_PLUGIN_DIR)
        string(APPEND content "#define VEXAACQ_PLUGIN_DIR \"${VEXAACQ_TEST_PLUGIN_DIR}\"\n")
    endif()
    file(CONFIGURE OUTPUT ${folder}/vexa_paths.h CONTENT "${content}" @ONLY)
    target_include_directories(${target} PRIVATE ${folder})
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
    # A shared header of the folder's tests must compile whatever a test includes before it, so each one is
    # also compiled alone, without the precompiled header that would supply what it forgot to include.
    file(GLOB kit_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.h
                                            ${CMAKE_CURRENT_SOURCE_DIR}/testkit/*.h)
    if(kit_headers)
        set(stubs "")
        foreach(h IN LISTS kit_headers)
            file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${h})
            string(MAKE_C_IDENTIFIER ${rel} id)
            set(stub ${CMAKE_CURRENT_BINARY_DIR}/kit_headers/${id}.cpp)
            file(CONFIGURE OUTPUT ${stub} CONTENT "#include \"${rel}\"\n")
            list(APPEND stubs ${stub})
        endforeach()
        add_library(${name}_kit_headers OBJECT ${stubs})
        set_target_properties(${name}_kit_headers PROPERTIES AUTOMOC OFF AUTORCC OFF)
        vexa_test_target_settings(${name}_kit_headers)
        target_compile_options(${name}_kit_headers PRIVATE -O0)
        target_link_libraries(${name}_kit_headers PRIVATE vexa_${name} ${ARG_DEPS} vexa_compute_cpuonly Qt5::Test)
    endif()
    # Every test of a folder is built with the same flags and definitions, so the headers they all start with
    # are parsed once: the first target's precompiled header serves the others (it pays from three sources on).
    list(LENGTH tests test_count)
    if(support_lib)
        math(EXPR test_count "${test_count} + 1")
    endif()
    set(use_pch OFF)
    if(VEXA_TEST_PCH AND (test_count GREATER 2 OR CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
        set(use_pch ON)
    endif()
    if(use_pch AND support_lib)
        vexa_use_pch(${support_lib} tests SHARE tests_${name} OPTIONS $<$<CONFIG:Release>:-O1> HEADERS <QtTest>)
    endif()
    foreach(t IN LISTS tests)
        get_filename_component(topic ${t} NAME_WE)
        set(target ${name}_${topic})
        add_executable(${target} ${t} ${support})
        vexa_test_target_settings(${target})
        target_link_libraries(${target} PRIVATE ${support_lib} vexa_${name} ${ARG_DEPS} vexa_compute_cpuonly Qt5::Test)
        if(use_pch)
            vexa_use_pch(${target} tests SHARE tests_${name} OPTIONS $<$<CONFIG:Release>:-O1> HEADERS <QtTest>)
        endif()
        add_test(NAME ${name}.${topic} COMMAND ${target})
        set_tests_properties(${name}.${topic} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VEXA_PYTHON=/usr/bin/python3"
            TIMEOUT 600)
    endforeach()
endfunction()
