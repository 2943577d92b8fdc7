# Helper functions shared by every folder of the tree.
#
# pf_add_library(<subsystem> [WIDGETS] [DEPENDS <subsystem>...] SOURCES ...)
#   An object library "pf_<subsystem>" whose objects go into libpaneflux.
#   WIDGETS marks code under ui/ folders: only it links Qt Widgets, and its
#   objects are left out of the headless (sanitizer) build. base links Qt
#   Core only; every other subsystem Qt Core, Gui, Network, Concurrent and
#   DBus. DEPENDS names the subsystems whose headers this one may include
#   besides its own and base (a ui part may always include its own core);
#   lint.layers checks every include against it.
# pf_add_plugin(<Name> SOURCES ...)
#   A plug-in bundle "<Name>.bundle/" under the build's Plug-Ins folder,
#   installed whole into the private folder's Plug-Ins.
# pf_loaded_by_program(<target>...)
#   A module or helper program the program loads or starts by name: built
#   whenever the program is (pf_program_depends_on_loaded).
# pf_add_test(<area>.<what> SOURCES ... [WIDGETS] [LABELS ...] [TIMEOUT s])
#   A QtTest executable registered with CTest, labelled with its area, run
#   in a private HOME, XDG folders, TMPDIR and 0700 runtime folder of its
#   own, made in the suite's temporary folder (fixture suite.tmp).

set(PF_SOURCE_ROOT ${CMAKE_SOURCE_DIR})
set(PF_PLUGINS_OUTPUT ${CMAKE_BINARY_DIR}/Plug-Ins)
# The file naming the test suite's temporary folder while a run lasts.
set(PF_SUITE_TMP_NOTE ${CMAKE_BINARY_DIR}/suite-tmp.note)

# Installed layout (cmake/Install.cmake): the executable in bin/, the host
# library, modules, helper programs and plug-in bundles in one private
# folder, which the program finds from its own folder (base/programfolders).
include(GNUInstallDirs)
set(PF_INSTALL_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/paneflux)
file(RELATIVE_PATH PF_PRIVATE_DIR_FROM_BIN
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/paneflux)

function(pf_common_target_settings target)
  target_include_directories(${target} PUBLIC
    ${PF_SOURCE_ROOT}/src
    ${PF_SOURCE_ROOT}/src/pluginhost/include)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
endfunction()

function(pf_add_library name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;DEPENDS" ${ARGN})
  # The declared layers are recorded even where the target is left out.
  string(REPLACE ";" "," pf_deps "${ARG_DEPENDS}")
  set_property(GLOBAL APPEND PROPERTY PF_LAYERS "${name}:${pf_deps}")
  if(ARG_WIDGETS AND PF_HEADLESS_ONLY)
    return()
  endif()
  set(target pf_${name})
  add_library(${target} OBJECT ${ARG_SOURCES})
  pf_common_target_settings(${target})
  if(name STREQUAL "base")
    target_link_libraries(${target} PUBLIC Qt6::Core
      PkgConfig::GIO ICU::uc ICU::i18n ZLIB::ZLIB BZip2::BZip2 Threads::Threads)
  else()
    target_link_libraries(${target} PUBLIC
      Qt6::Core Qt6::Gui Qt6::Network Qt6::Concurrent Qt6::DBus
      PkgConfig::GIO ICU::uc ICU::i18n ZLIB::ZLIB BZip2::BZip2 Threads::Threads)
  endif()
  if(ARG_WIDGETS)
    target_link_libraries(${target} PUBLIC Qt6::Widgets)
    if(TARGET pf_widgetspch)
      target_precompile_headers(${target} REUSE_FROM pf_widgetspch)
    endif()
  elseif(TARGET pf_base AND NOT name STREQUAL "base")
    target_precompile_headers(${target} REUSE_FROM pf_base)
  endif()
  # The sources are globbed: when a file appears, moc/uic must run again for
  # the target (the generator's own dependency tracking misses new headers).
  # Removing the generator's stamp makes it run again on the next build.
  string(SHA1 pf_sources_hash "${ARG_SOURCES}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.stamp)
  set(pf_old_hash "")
  if(EXISTS ${stamp})
    file(READ ${stamp} pf_old_hash)
  endif()
  if(NOT pf_old_hash STREQUAL pf_sources_hash)
    file(WRITE ${stamp} "${pf_sources_hash}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
  set_property(GLOBAL APPEND PROPERTY PF_OBJECT_LIBRARIES ${target})
endfunction()

function(pf_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;RESOURCES" ${ARGN})
  if(PF_HEADLESS_ONLY)
    return()
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  pf_common_target_settings(${name})
  target_link_libraries(${name} PRIVATE paneflux)
  set_property(GLOBAL APPEND PROPERTY PF_PLUGINS ${name})
  set(bundle ${PF_PLUGINS_OUTPUT}/${name}.bundle)
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${bundle}
    PREFIX "")
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/Info.json)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/Info.json ${bundle}/Info.json COPYONLY)
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/Resources)
    file(COPY ${CMAKE_CURRENT_SOURCE_DIR}/Resources DESTINATION ${bundle})
  endif()
endfunction()

function(pf_loaded_by_program)
  set_property(GLOBAL APPEND PROPERTY PF_LOADED_BY_PROGRAM ${ARGN})
endfunction()

# The program's target depends on every plug-in bundle and on what
# pf_loaded_by_program named; nothing links them, so nothing else would
# build them with it. The build graph is checked by buildgraph.loaded
# against every module and program the tree defines, so one that is
# loaded but never named here is caught.
function(pf_program_depends_on_loaded)
  if(NOT TARGET Paneflux)
    return()
  endif()
  get_property(plugins GLOBAL PROPERTY PF_PLUGINS)
  get_property(loaded GLOBAL PROPERTY PF_LOADED_BY_PROGRAM)
  if(plugins OR loaded)
    add_dependencies(Paneflux ${plugins} ${loaded})
  endif()
endfunction()

# Qt's test target defines a per-folder build path, which would make every
# test's precompiled header different; link the library without it.
function(pf_link_qttest target)
  target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(${target} PRIVATE $<TARGET_FILE:Qt6::Test>)
endfunction()

function(pf_add_test name)
  cmake_parse_arguments(ARG "WIDGETS;FULL_STACKS" "TIMEOUT" "SOURCES;LABELS;LIBS" ${ARGN})
  if(ARG_WIDGETS AND PF_HEADLESS_ONLY)
    return()
  endif()
  string(REPLACE "." "_" exe "tst_${name}")
  string(REGEX REPLACE "\\..*$" "" area "${name}")
  add_executable(${exe} ${ARG_SOURCES})
  pf_common_target_settings(${exe})
  target_include_directories(${exe} PRIVATE ${PF_SOURCE_ROOT}/tests/common)
  pf_link_qttest(${exe})
  target_link_libraries(${exe} PRIVATE paneflux ${ARG_LIBS})
  target_precompile_headers(${exe} REUSE_FROM pf_testpch)
  # Each test in a home, XDG folders and runtime folder of its own
  # (tests/common/inprivatehome.sh): nothing of the developer's session
  # changes its result, from its first instruction on.
  add_test(NAME ${name} COMMAND sh ${PF_SOURCE_ROOT}/tests/common/inprivatehome.sh $<TARGET_FILE:${exe}>)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Under the sanitizers every test runs about three times slower (the
  # terminal's window test: 63 s plain, 202 s instrumented on a loaded
  # machine); the limits stay those of the plain build, scaled here, and
  # waits inside a test scale by the same factor (tests/common/sanitizers.h).
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;PF_SOURCE_DIR=${PF_SOURCE_ROOT};PF_BINARY_DIR=${CMAKE_BINARY_DIR};PANEFLUX_PLUGINS_DIR=${PF_PLUGINS_OUTPUT}")
  # The home is made in the suite's temporary folder (fixture suite.tmp,
  # tests/CMakeLists.txt), which is checked to be empty, and /tmp to have
  # gained nothing, when the run ends.
  list(APPEND env "PF_SUITE_TMP_NOTE=${PF_SUITE_TMP_NOTE}")
  # FULL_STACKS: a test that loads the media stack (GStreamer through Qt
  # Multimedia). The leaks GLib and GStreamer keep there are told from ours
  # only by frames the fast unwinder never reaches (cmake/lsan.supp); its
  # allocations are traced whole, the other tests keep the fast unwinder.
  if(ARG_FULL_STACKS AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=address")
    list(APPEND env "LSAN_OPTIONS=suppressions=${PF_SOURCE_ROOT}/cmake/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0")
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${area};${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${env}"
    FIXTURES_REQUIRED suite_tmp)
endfunction()
