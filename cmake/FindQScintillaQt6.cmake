# Finds QScintilla built for Qt 6 (Debian: libqscintilla2-qt6-dev), which ships no CMake or pkg-config file.
# Defines the imported target QScintilla::QScintilla.
if(NOT TARGET QScintilla::QScintilla)
  find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport)
  find_path(QSCINTILLA_INCLUDE_DIR NAMES Qsci/qsciscintilla.h
    HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS}" PATH_SUFFIXES qt6)
  find_library(QSCINTILLA_LIBRARY NAMES qscintilla2_qt6
    HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBS}")
  include(FindPackageHandleStandardArgs)
  find_package_handle_standard_args(QScintillaQt6 REQUIRED_VARS QSCINTILLA_LIBRARY QSCINTILLA_INCLUDE_DIR)
  add_library(QScintilla::QScintilla UNKNOWN IMPORTED)
  set_target_properties(QScintilla::QScintilla PROPERTIES
    IMPORTED_LOCATION "${QSCINTILLA_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${QSCINTILLA_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS QSCINTILLA_DLL
    INTERFACE_LINK_LIBRARIES "Qt6::Widgets;Qt6::PrintSupport")
endif()
