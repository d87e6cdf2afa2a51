# Each target's kind, from what it links: a product target or a test program (it links
# GoogleTest), with Qt Widgets or without. tarvelo_finish_targets() gives every target, once all
# exist, the compile flags and the precompiled header of its kind.
#
# Test programs are compiled with TARVELO_TEST_FLAGS (-Og -g1: line tables, no variables),
# which takes less than half the processor time of the product's -O2 -g; the libraries they test
# keep the product's flags. (-O0 would cost more: it does not define __OPTIMIZE__, which the
# precompiled headers are built with.) `cmake -B build -DTARVELO_TEST_FLAGS="-O0 -g"` to step through a test.
set(TARVELO_TEST_FLAGS "-Og -g1" CACHE STRING "Compile flags of the test programs, after the build type's")
separate_arguments(TARVELO_TEST_FLAGS_LIST UNIX_COMMAND "${TARVELO_TEST_FLAGS}")

# Precompiled headers: the standard library, Qt and GoogleTest are parsed once per build instead
# of once per source file. Four headers, each compiled once by its own object library and reused
# by every target of its kind (REUSE_FROM):
#   core         - the standard library, QtCore and QtSql;
#   widgets      - core and QtWidgets: targets that link Qt6::Widgets or tarvelo_qt themselves;
#   test         - core and GoogleTest: targets that link GoogleTest;
#   test_widgets - both.
# The target property TARVELO_PCH (one of the kinds, or none) overrides the kind found; a target
# that links no Qt gets none.
# The headers are built with the definitions of QtCore (QT_CORE_LIB, QT_NO_DEBUG) and, for the
# test kinds, GoogleTest's (GTEST_HAS_PTHREAD), which every target of the kind has: GCC takes a
# precompiled header when each macro it was built with is defined the same way, and the headers
# listed here test no other Qt module's macro (QtTest does, so it is not listed). Only GCC: clang
# refuses a header built with other definitions (the fuzzing build).
option(TARVELO_PCH "Precompiled headers for the standard library, Qt and GoogleTest (GCC)" ON)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(TARVELO_PCH OFF)
endif()

set(TARVELO_PCH_core
  <algorithm> <array> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map> <memory>
  <optional> <set> <sstream> <stdexcept> <string> <string_view> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDate> <QDateTime> <QDir> <QFile> <QFileInfo> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QObject> <QProcess> <QString> <QStringList>
  <QTemporaryDir> <QVariant> <QSqlDatabase> <QSqlError> <QSqlQuery> <QSqlRecord>)
set(TARVELO_PCH_widgets ${TARVELO_PCH_core}
  <QApplication> <QCheckBox> <QComboBox> <QGroupBox> <QHeaderView> <QLabel> <QLineEdit>
  <QMessageBox> <QPushButton> <QTableView> <QTimer> <QVBoxLayout> <QWidget>)
set(TARVELO_PCH_test ${TARVELO_PCH_core} <gtest/gtest.h>)
set(TARVELO_PCH_test_widgets ${TARVELO_PCH_widgets} <gtest/gtest.h>)

if(TARVELO_PCH)
  file(WRITE ${CMAKE_BINARY_DIR}/pch/pch.cpp "// The object that compiles a precompiled header.\n")
  foreach(kind core widgets test test_widgets)
    set(t tarvelo_pch_${kind})
    add_library(${t} OBJECT ${CMAKE_BINARY_DIR}/pch/pch.cpp)
    set_target_properties(${t} PROPERTIES AUTOMOC OFF TARVELO_PCH none)
    # QtCore's definitions and the include folders of the other modules, without their macros.
    target_link_libraries(${t} PRIVATE Qt6::Core)
    set(includes $<TARGET_PROPERTY:Qt6::Sql,INTERFACE_INCLUDE_DIRECTORIES>)
    if(kind MATCHES "widgets")
      list(APPEND includes $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
    endif()
    if(kind MATCHES "test")
      target_link_libraries(${t} PRIVATE GTest::gtest)
    endif()
    target_include_directories(${t} SYSTEM PRIVATE ${includes})
    set_target_properties(${t} PROPERTIES TARVELO_PCH_INCLUDES "${includes}")
    if(kind MATCHES "test")
      target_compile_options(${t} PRIVATE ${TARVELO_TEST_FLAGS_LIST})
    endif()
    target_precompile_headers(${t} PRIVATE ${TARVELO_PCH_${kind}})
  endforeach()
endif()

# Every target of the directory tree under DIR, into OUT.
function(_tarvelo_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _tarvelo_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Whether TARGET links Qt, itself or through the project's libraries it links, into OUT.
function(_tarvelo_links_qt target out)
  set(found FALSE)
  set(todo ${target})
  set(seen "")
  while(todo AND NOT found)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t MATCHES "^Qt6::")
      set(found TRUE)
      break()
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    set(libs "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(libs ${t} LINK_LIBRARIES)
    endif()
    get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS libs ilibs)
      if(l AND NOT l MATCHES "NOTFOUND$")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Called once all targets exist: each compiled target gets the flags and the precompiled header
# of its kind.
function(tarvelo_finish_targets)
  _tarvelo_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR t MATCHES "^tarvelo_pch_")
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    set(test FALSE)
    if("GTest::gtest" IN_LIST libs OR "GTest::gtest_main" IN_LIST libs)
      set(test TRUE)
      target_compile_options(${t} PRIVATE ${TARVELO_TEST_FLAGS_LIST})
    endif()
    if(NOT TARVELO_PCH)
      continue()
    endif()
    get_target_property(kind ${t} TARVELO_PCH)
    if(NOT kind)
      # A target without Qt has none of the definitions the headers are built with.
      _tarvelo_links_qt(${t} qt)
      if(NOT qt)
        continue()
      endif()
      set(kind core)
      if("Qt6::Widgets" IN_LIST libs OR "tarvelo_qt" IN_LIST libs)
        set(kind widgets)
      endif()
      if(test)
        string(REPLACE "core" "" kind "test_${kind}")
        string(REGEX REPLACE "_$" "" kind ${kind})
      endif()
    endif()
    if(kind STREQUAL "none")
      continue()
    endif()
    target_precompile_headers(${t} REUSE_FROM tarvelo_pch_${kind})
    # moc's file of the target holds nothing, or one class: cheaper to read than the header.
    get_target_property(automoc ${t} AUTOMOC)
    if(automoc)
      get_target_property(autogen ${t} AUTOGEN_BUILD_DIR)
      if(NOT autogen)
        get_target_property(autogen ${t} BINARY_DIR)
        set(autogen ${autogen}/${t}_autogen)
      endif()
      set_source_files_properties(${autogen}/mocs_compilation.cpp TARGET_DIRECTORY ${t}
                                  PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    # The folders of the header's own includes, should GCC read it as text (a target whose
    # definitions the compiled header does not fit: -Winvalid-pch says so).
    get_target_property(includes tarvelo_pch_${kind} TARVELO_PCH_INCLUDES)
    target_include_directories(${t} SYSTEM PRIVATE ${includes})
  endforeach()
endfunction()
