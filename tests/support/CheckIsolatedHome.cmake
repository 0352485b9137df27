# Runs a test executable by hand with HOME pointing at a stand-in for the user's own home, outside
# the build tree's test homes, and fails if the run left anything there.
#   cmake -DTEST_BINARY=... -DFAKE_HOME=... -P CheckIsolatedHome.cmake
file(REMOVE_RECURSE ${FAKE_HOME})
file(MAKE_DIRECTORY ${FAKE_HOME})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${FAKE_HOME} XDG_CONFIG_HOME=${FAKE_HOME}/.config
          XDG_DATA_HOME=${FAKE_HOME}/.local/share XDG_DOCUMENTS_DIR=${FAKE_HOME}/Documents ${TEST_BINARY}
  RESULT_VARIABLE result
  ERROR_VARIABLE errors
  OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_BINARY} failed when run by hand:\n${errors}")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES true ${FAKE_HOME}/*)
if(left)
  message(FATAL_ERROR "a test run by hand wrote into the user's home: ${left}")
endif()
if(NOT errors MATCHES "this run uses")
  message(FATAL_ERROR "the run did not say where it moved HOME:\n${errors}")
endif()
