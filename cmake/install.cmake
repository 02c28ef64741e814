# What `cmake --install BUILD --prefix PREFIX` puts where, and the Debian
# package `cpack -G DEB` makes of the same tree:
#   bin/                        zrkfile, zrk-editor
#   lib/zrkfile/                zrkfile-music and the modules, which the
#                               programs find from their own folder
#   share/man/man1/             zrkfile.1.gz, zrk-editor.1.gz
#   share/bash-completion/completions/, share/zsh/vendor-completions/
#   share/doc/zrkfile/          the README and the pages it links to

install(TARGETS zrkfile zrk-editor RUNTIME DESTINATION ${ZRK_INSTALL_BINDIR})
install(TARGETS zrkfile-music RUNTIME DESTINATION ${ZRK_INSTALL_PARTSDIR})
foreach(module zrk_window zrk_terminal zrk_audio)
  if(TARGET ${module})
    install(TARGETS ${module} LIBRARY DESTINATION ${ZRK_INSTALL_PARTSDIR})
  endif()
endforeach()

# The manual pages, compressed as man-db and the Debian tools expect them;
# -n keeps the name and time out of the archive, so that a build repeats
# byte for byte.
find_program(ZRK_GZIP gzip REQUIRED)
set(ZRK_MAN_PAGES zrkfile.1 zrk-editor.1)
set(ZRK_MAN_OUTPUTS "")
foreach(page ${ZRK_MAN_PAGES})
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${ZRK_GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/man/${page} > ${compressed}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/${page}
    VERBATIM)
  list(APPEND ZRK_MAN_OUTPUTS ${compressed})
endforeach()
add_custom_target(zrk_man_pages ALL DEPENDS ${ZRK_MAN_OUTPUTS})
install(FILES ${ZRK_MAN_OUTPUTS} DESTINATION share/man/man1)

# bash-completion loads a command's completion from a file of the command's
# name: one file serves both programs, the second name a link to it.
install(FILES completions/zrkfile.bash DESTINATION share/bash-completion/completions RENAME zrkfile)
install(CODE "
  set(completions \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/bash-completion/completions\")
  file(CREATE_LINK zrkfile \"\${completions}/zrk-editor\" SYMBOLIC)
  message(STATUS \"Installing: \${completions}/zrk-editor -> zrkfile\")
")
install(FILES completions/_zrkfile DESTINATION share/zsh/vendor-completions)

install(FILES README.md DESTINATION share/doc/zrkfile)
install(DIRECTORY docs/ DESTINATION share/doc/zrkfile/docs FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(FILES bench/README.md DESTINATION share/doc/zrkfile/bench)

# The package: its dependencies are the shared libraries that the programs
# and modules link (found by dpkg-shlibdeps), and what they open at run time
# without linking it: libpng for the screen dumps, SDL2 for the window and
# the sound (also linked by the modules), and the glyphs of the unifont
# package that the window draws with.
set(CPACK_PACKAGE_NAME zrkfile)
set(CPACK_PACKAGE_VENDOR "the zrkfile developers")
set(CPACK_PACKAGE_CONTACT "zrkfile developers <zrkfile@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file companion of the ZRK score editor, and its score tools")
set(CPACK_PACKAGE_DESCRIPTION
  "Saves, loads and converts the scores of the ZRK score editor for the PC-9801 in the companion's own dialog, in a window, a terminal or headless, and plays, renders, inspects, exports and imports its score files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The build keeps its debugging information; the package does not need it.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unifont, libpng16-16 | libpng16-16t64, libsdl2-2.0-0")
set(CPACK_GENERATOR DEB)
include(CPack)
