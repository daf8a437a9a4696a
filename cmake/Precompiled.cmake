# Precompiled headers: the heavy, stable headers (the standard library, the JSON library, Qt, GoogleTest)
# are parsed once per group of targets that compile with the same flags, not once per source file.
#
#   plain    the libraries, the recorder and the tools without Qt      (made by tavrick_core)
#   qt       the GUI library, the app and the benchmarks on it         (made by tavrick_gui)
#   test     the test programs without Qt                              (made by the first, core_tests)
#   qt_test  the GUI test programs                                     (made by the first, gui_state_tests)
#
# A target reuses the group's header only when its flags match the maker's (GCC otherwise ignores the
# header and, with -Winvalid-pch, says so): tests have flags of their own (tavrick_test_flags), and the
# Qt targets add -fPIC. TAVRICK_PCH=OFF builds without them, to check that every file includes what it uses.
option(TAVRICK_PCH "Use precompiled headers" ON)

set(TAVRICK_PCH_PLAIN
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread>
  <unordered_map> <utility> <variant> <vector>
  <nlohmann/json.hpp> <date/date.h> <date/tz.h>)
set(TAVRICK_PCH_QT
  ${TAVRICK_PCH_PLAIN}
  <QAccessible> <QAction> <QApplication> <QCheckBox> <QComboBox> <QEvent> <QHBoxLayout> <QKeyEvent>
  <QLabel> <QLineEdit> <QMenu> <QObject> <QPainter> <QPlainTextEdit> <QPushButton> <QScrollArea>
  <QScrollBar> <QString> <QTextCursor> <QTextDocument> <QTextEdit> <QTimer> <QVBoxLayout> <QWidget>)
set(TAVRICK_PCH_TEST ${TAVRICK_PCH_PLAIN} <gtest/gtest.h> <gmock/gmock.h>)
set(TAVRICK_PCH_QT_TEST ${TAVRICK_PCH_QT} <QTest> <QSignalSpy> <gtest/gtest.h> <gmock/gmock.h>)

# tavrick_pch(target GROUP) makes the group's header on the first target named for it and reuses it on
# every later one.
function(tavrick_pch target group)
  if(NOT TAVRICK_PCH)
    return()
  endif()
  # GCC 12 reports its own inlined std::string copies as out of bounds (a known false report that it
  # keeps quiet inside system headers), and stops keeping it quiet once those headers are precompiled.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread
      -Wno-restrict)
  endif()
  get_property(maker GLOBAL PROPERTY TAVRICK_PCH_MAKER_${group})
  if(maker)
    target_precompile_headers(${target} REUSE_FROM ${maker})
  else()
    target_precompile_headers(${target} PRIVATE ${TAVRICK_PCH_${group}})
    set_property(GLOBAL PROPERTY TAVRICK_PCH_MAKER_${group} ${target})
  endif()
endfunction()
