# Helpers shared by every folder's CMakeLists.txt.

set(VDZ_WARNINGS -Wall -Wextra)
# g++ 12 at -O3 reports std::string copies as overlapping memcpy calls (a known
# false positive of -Wrestrict), which would stop the optimised build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VDZ_WARNINGS -Wno-restrict)
endif()
if(VDZ_WERROR)
  list(APPEND VDZ_WARNINGS -Werror)
endif()
# g++ 12 at -O3 also takes short std::string assignments and concatenations
# for overflows of their buffer (known false positives of -Wstringop-overflow
# and -Warray-bounds inside libstdc++'s char_traits::copy). Only the targets
# where it fires leave that warning out: the tests, and the ones named here.
set(VDZ_GCC12_FALSE_STRINGOP "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(VDZ_GCC12_FALSE_STRINGOP -Wno-stringop-overflow)
endif()

# The fuzzers live in the sanitizer build: one tree, one compilation of the
# core for both.
if(VDZ_FUZZ AND NOT VDZ_SANITIZE)
  message(FATAL_ERROR "VDZ_FUZZ builds inside the sanitizer build: add -DVDZ_SANITIZE=ON.")
endif()

if(VDZ_SANITIZE)
  # Line tables are enough for readable reports and cost far less than -g.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g1)
  # Tests that repeat a whole run many times take fewer samples under the
  # sanitizers, which make each run several times slower.
  add_compile_definitions(VDZ_SANITIZED=1)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VDZ_FUZZ)
  # The core libraries carry libFuzzer's coverage hooks (the sanitizer runtime
  # answers them in the test binaries); only the fuzzers link libFuzzer.
  set(VDZ_FUZZ_COVERAGE -fsanitize=fuzzer-no-link)
  # Every fuzzer joins this target.
  add_custom_target(fuzzers)
endif()

# The linker: lld links the test binaries several times faster than ld.bfd.
find_program(VDZ_LLD ld.lld)
if(VDZ_LLD)
  add_link_options(-fuse-ld=lld)
endif()

set_property(GLOBAL PROPERTY VDZ_CORE_TARGETS "")

# In a unity batch a test file is an included file, and g++ then takes a test
# fixture kept in an anonymous namespace for a header's type that breaks the
# one-definition rule; the file is still compiled once, so tests leave that
# one warning out.
set(VDZ_TEST_WARNINGS ${VDZ_WARNINGS})
if(VDZ_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VDZ_TEST_WARNINGS -Wno-subobject-linkage)
endif()
# Tests build many strings from literals and from the source folder's path,
# whose length varies from clone to clone: g++ 12's false overflows above,
# and their kin -Wstringop-overread.
if(VDZ_GCC12_FALSE_STRINGOP)
  list(APPEND VDZ_TEST_WARNINGS ${VDZ_GCC12_FALSE_STRINGOP} -Wno-stringop-overread -Wno-array-bounds)
endif()

# Precompiled headers, made once and shared by every target of a kind: Qt's
# widget headers for the windows and their tests, GoogleTest's for the core
# tests. g++ only: it quietly parses the headers when a shared one does not
# fit a target, where clang stops; the sanitizer build, which clang makes,
# has no Qt and compiles its tests without them, so there a missing include
# still shows.
set(VDZ_PCH OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VDZ_PCH ON)
endif()
set(VDZ_PCH_STD <algorithm> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <functional>
    <map> <memory> <optional> <set> <sstream> <string> <string_view> <utility> <vector>)

function(_vdz_pch_target name)
  file(WRITE ${CMAKE_BINARY_DIR}/${name}.cpp "// The precompiled headers of ${name}.\n")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/${name}.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_compile_options(${name} PRIVATE ${VDZ_WARNINGS})
endfunction()

if(VDZ_PCH AND NOT VDZ_CORE_ONLY)
  _vdz_pch_target(vdz_pch_qt)
  target_link_libraries(vdz_pch_qt PRIVATE Qt6::Widgets)
  # The widgets the windows use most; the whole of <QtWidgets> makes a far
  # larger file that every compilation has to load.
  target_precompile_headers(vdz_pch_qt PRIVATE <functional> <map> <memory> <string> <vector>
    <QAction> <QApplication> <QCheckBox> <QComboBox> <QDateEdit> <QDialog> <QEvent> <QFocusEvent> <QFont>
    <QFrame> <QGroupBox> <QHeaderView> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QListWidget> <QMdiArea>
    <QMdiSubWindow> <QMenu> <QMessageBox> <QPlainTextEdit> <QPointer> <QProgressBar> <QPushButton>
    <QRadioButton> <QRegularExpressionValidator> <QScrollBar> <QString> <QTableView> <QTimer>
    <QTreeWidget> <QVBoxLayout> <QWidget>)
endif()
if(VDZ_PCH)
  _vdz_pch_target(vdz_pch_gtest)
  target_link_libraries(vdz_pch_gtest PRIVATE GTest::gtest)
  target_precompile_headers(vdz_pch_gtest PRIVATE ${VDZ_PCH_STD} <gtest/gtest.h>)
endif()

# _vdz_use_pch(target kind): the target compiles with the shared headers of
# `kind` (qt or gtest), where there are any.
function(_vdz_use_pch target kind)
  if(TARGET vdz_pch_${kind})
    target_precompile_headers(${target} REUSE_FROM vdz_pch_${kind})
  endif()
endfunction()

# vdz_core_library(name SOURCES ... [LIBS ...])
# A library of logic that links no Qt at all; checked at the end of configuration.
function(vdz_core_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_compile_options(${name} PRIVATE ${VDZ_WARNINGS} ${VDZ_FUZZ_COVERAGE})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VDZ_CORE_TARGETS ${name})
endfunction()

# vdz_unity_skip(file ...): files that define a file-scope name another file
# of their target also defines compile on their own, outside the batches.
function(vdz_unity_skip)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# vdz_ui_library(name SOURCES ... [LIBS ...]): the Qt face of a subsystem.
function(vdz_ui_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${VDZ_WARNINGS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Qt6::Widgets ${A_LIBS})
  _vdz_use_pch(${name} qt)
  set_property(GLOBAL APPEND PROPERTY VDZ_UI_TARGETS ${name})
endfunction()

# The test programs that the sanitizer build has run (scripts/test.sh passes
# their names): this build leaves them out, so that CI builds and runs each
# of them once. A program that takes fewer samples under the sanitizers
# (SAMPLED_WHEN_SANITIZED) is built and runs in full here too. Empty, every
# test program is built and run.
set(VDZ_SANITIZED_TESTS "" CACHE STRING "Test programs that the sanitizer build also runs")

# vdz_gtest(name SOURCES ... [LIBS ...] [SAMPLED_WHEN_SANITIZED]): a GoogleTest
# binary, its cases listed in ctest. Every test links the test-support library
# (tests/support).
function(vdz_gtest name)
  cmake_parse_arguments(A "SAMPLED_WHEN_SANITIZED" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # A program the sanitizer build has run in full is neither made nor run
  # here unless asked for by name (a soak run builds it).
  set(elsewhere OFF)
  if(name IN_LIST VDZ_SANITIZED_TESTS AND NOT A_SAMPLED_WHEN_SANITIZED)
    set(elsewhere ON)
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF EXCLUDE_FROM_ALL ${elsewhere})
  target_compile_options(${name} PRIVATE ${VDZ_TEST_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LIBS} vdz_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  _vdz_use_pch(${name} gtest)
  target_compile_definitions(${name} PRIVATE
    VDZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VDZ_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(VDZ_SANITIZE)
    # Under the sanitizers a process costs far more to start and to end (the
    # leak check), so each program runs its cases in one process; a failure
    # still names its case in the output.
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  elseif(NOT elsewhere)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT ${A_TIMEOUT})
  endif()
endfunction()

# vdz_qttest(name SOURCES ... [LIBS ...]): a Qt Test binary run on the offscreen platform.
function(vdz_qttest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${VDZ_TEST_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LIBS} vdz_test_support Qt6::Test Qt6::Widgets)
  _vdz_use_pch(${name} qt)
  # A test includes its moc output itself: the file automoc adds is empty
  # and compiles faster without reading the precompiled headers.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_compile_definitions(${name} PRIVATE
    VDZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VDZ_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${A_TIMEOUT})
endfunction()

# Fails the configuration when a core target reaches Qt, directly or through
# another library: the core must build and run without any GUI.
function(_vdz_qt_in_links target out seen)
  set(found "")
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(ilibs ${target} INTERFACE_LINK_LIBRARIES)
  foreach(lib IN LISTS libs ilibs)
    if(NOT lib OR lib MATCHES "-NOTFOUND$")
      continue()
    endif()
    if(lib MATCHES "^Qt[0-9]*::" OR lib MATCHES "libQt[0-9]")
      set(found "${lib}")
      break()
    endif()
    if(TARGET ${lib} AND NOT lib IN_LIST seen)
      list(APPEND seen ${lib})
      _vdz_qt_in_links(${lib} sub "${seen}")
      if(sub)
        set(found "${lib} -> ${sub}")
        break()
      endif()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(vdz_check_core_targets)
  get_property(cores GLOBAL PROPERTY VDZ_CORE_TARGETS)
  foreach(t IN LISTS cores)
    _vdz_qt_in_links(${t} qt "")
    if(qt)
      message(FATAL_ERROR "Core target ${t} links Qt (${qt}); core libraries must not use Qt.")
    endif()
  endforeach()
endfunction()

# Layers of the tree, lowest first; names on one layer are separated by "|".
# A name is a folder or a sub-folder: a path belongs to the longest name it
# lies in, so reports/ui/ sits above reports/. Dependencies point one way: a
# library's file includes headers of its own layer and of the layers below,
# never of a layer above it. The printing core (reports/, the PDF writer in
# reports/pdf/) lies below the views that print through it; the report
# dialogs (reports/ui/) lie above the views they open.
set(VDZ_LAYERS
  platform
  tables
  shell
  reports
  "acquisition|attendance|rules|registry|widgets|shell/ui|maintenance|updater"
  reports/ui
  tools
  app)

# The layer of a folder path (as "reports/pdf"), or "" when it is on none.
function(_vdz_layer_of path out)
  set(i 0)
  set(found "")
  set(longest 0)
  foreach(layer IN LISTS VDZ_LAYERS)
    string(REPLACE "|" ";" names "${layer}")
    foreach(name IN LISTS names)
      string(LENGTH "${name}" n)
      if((path STREQUAL name OR path MATCHES "^${name}/") AND n GREATER longest)
        set(found ${i})
        set(longest ${n})
      endif()
    endforeach()
    math(EXPR i "${i} + 1")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The files of a target to read for includes: its sources and every header
# beside them.
function(_vdz_files_of target out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(srcs ${target} SOURCES)
  set(files "")
  set(dirs "")
  foreach(src IN LISTS srcs)
    if(src MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} OUTPUT_VARIABLE abs)
    list(APPEND files ${abs})
    cmake_path(GET abs PARENT_PATH parent)
    list(APPEND dirs ${parent})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(d IN LISTS dirs)
    file(GLOB headers ${d}/*.h)
    list(APPEND files ${headers})
  endforeach()
  list(REMOVE_DUPLICATES files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(vdz_check_include_direction)
  get_property(cores GLOBAL PROPERTY VDZ_CORE_TARGETS)
  get_property(uis GLOBAL PROPERTY VDZ_UI_TARGETS)
  set(wrong "")
  set(read "")
  foreach(t IN LISTS cores uis)
    _vdz_files_of(${t} files)
    list(APPEND read ${files})
    foreach(f IN LISTS files)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
      # Generated files and resources are not ours to place.
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${f}" NORMALIZE generated)
      if(generated OR rel MATCHES "^\\.\\./" OR NOT rel MATCHES "\\.(h|cpp)$")
        continue()
      endif()
      cmake_path(GET rel PARENT_PATH own)
      _vdz_layer_of("${own}" ownLayer)
      if(ownLayer STREQUAL "")
        message(FATAL_ERROR "${rel} of ${t} lies in a folder on no layer of VDZ_LAYERS.")
      endif()
      file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"(([A-Za-z0-9_]+/)+).*" "\\1" folder "${line}")
        string(REGEX REPLACE "/$" "" folder "${folder}")
        _vdz_layer_of("${folder}" layer)
        if(NOT layer STREQUAL "" AND layer GREATER ownLayer)
          string(STRIP "${line}" line)
          list(APPEND wrong "  ${t}: ${rel}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  # A changed include re-runs this check.
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${read})
  if(wrong)
    list(JOIN wrong "\n" text)
    list(JOIN VDZ_LAYERS " -> " order)
    message(FATAL_ERROR "Libraries include headers of a layer above their own "
      "(layers, lowest first: ${order}):\n${text}")
  endif()
endfunction()

# vdz_fuzzer(name SOURCES ... [LIBS ...] [SECONDS n] [CORPUS dir]): a libFuzzer
# target, run for a few seconds as a ctest test (only in the VDZ_FUZZ build,
# which is the sanitizer build with the fuzzers added).
function(vdz_fuzzer name)
  cmake_parse_arguments(A "" "SECONDS;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SECONDS)
    set(A_SECONDS 20)
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_compile_options(${name} PRIVATE ${VDZ_FUZZ_COVERAGE})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${work})
  set(dirs ${work})
  if(A_CORPUS)
    list(APPEND dirs ${A_CORPUS})
  endif()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${A_SECONDS} -rss_limit_mb=2048 -timeout=10 ${dirs})
  math(EXPR limit "${A_SECONDS} + 120")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${limit})
endfunction()
