# What a Windows administrator gets: quorvel-restore.exe with what it needs
# beside it (Qt's three DLLs, its platform and style plugins, Qt's own
# Traditional Chinese translation, and the MinGW-w64 runtime DLLs that Qt's
# DLLs load), as a portable zip and as an installer for one user.

# The compiler's runtime DLLs, stripped of their symbols at build time.
find_program(QUORVEL_MINGW_STRIP x86_64-w64-mingw32-strip REQUIRED)
set(runtime_dir ${CMAKE_BINARY_DIR}/mingw-runtime)
set(runtime_dlls)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REAL_PATH "${found}" found)
  add_custom_command(OUTPUT ${runtime_dir}/${dll}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${runtime_dir}
                     COMMAND ${QUORVEL_MINGW_STRIP} --strip-unneeded -o ${runtime_dir}/${dll} ${found}
                     DEPENDS ${found})
  list(APPEND runtime_dlls ${runtime_dir}/${dll})
endforeach()
add_custom_target(mingw_runtime ALL DEPENDS ${runtime_dlls})

# Qt's texts (buttons, message boxes) in the same language as ours; the
# build host's Qt has them, and a translation is the same on every system.
find_file(QUORVEL_QT_TRANSLATION qtbase_zh_TW.qm PATHS /usr/share/qt6/translations
          NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
# The window tests find it beside them, as the program does.
file(COPY ${QUORVEL_QT_TRANSLATION} DESTINATION ${CMAKE_BINARY_DIR}/tests/translations)

install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets> ${runtime_dlls}
        DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
install(FILES ${QUORVEL_QT_TRANSLATION} DESTINATION translations)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_FILE_NAME quorvel-restore-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Quorvel Restore")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack_per_generator.cmake)
set(CPACK_NSIS_DISPLAY_NAME "Quorvel 使用者設定檔還原程式")
set(CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS -INPUTCHARSET UTF8)
set(CPACK_QUORVEL_ICON ${CMAKE_SOURCE_DIR}/data/com.quorvel.restore.ico)
set(CPACK_QUORVEL_EXECUTABLE quorvel-restore)
# Our own installer script: CMake's asks for administrator rights.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_SOURCE_DIR}/cmake/nsis)
