# The tests written as shell scripts, each with a temporary folder of its
# own; status 77 is a skip (a tool missing outside CI).
#   install_tree, install_package  the installed tree and the Debian package
#                                  as a newcomer meets them
#   manual_pages                   the pages against the programs' own --help
#   shell_completions              bash and zsh completion
#   tools_help                     --help of the benchmark programs and scripts
#   missing_tools                  a missing tool skips a test, or fails it
#                                  under CI=true by name
#   fault_injector_clean_up        tools/fiu_test.sh leaves nothing behind
function(zrk_shell_test name script)
  add_test(NAME ${name}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${CMAKE_CURRENT_SOURCE_DIR}
            ${CMAKE_CURRENT_BINARY_DIR} ${ARGN})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
zrk_shell_test(install_tree tests/install/install_test.sh tree)
zrk_shell_test(install_package tests/install/install_test.sh package)
zrk_shell_test(manual_pages tests/install/manual_pages_test.sh)
zrk_shell_test(shell_completions tests/install/completions_test.sh)
zrk_shell_test(tools_help tests/tools/help_test.sh)
zrk_shell_test(missing_tools tests/tools/missing_tools_test.sh)
# The sanitizers' runtime does not start under the injector's preload library.
if(NOT ZRK_SANITIZE)
  zrk_shell_test(fault_injector_clean_up tests/tools/fault_injector_test.sh)
endif()
