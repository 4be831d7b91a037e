# Runs the compiler (and, with LINK set, the linker) on SOURCE and passes only
# when that fails with output matching EXPECT: a mistake in a program that
# uses Keepwise must be told in words that say how to mend it.
#   cmake -DCXX=... -DFLAGS="..." -DSOURCE=... -DEXPECT=regex [-DLINK="libs"] -DOUTPUT=... -P compile_fails.cmake
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
if(LINK)
  separate_arguments(libs UNIX_COMMAND "${LINK}")
  set(command ${CXX} ${flags} ${SOURCE} ${libs} -o ${OUTPUT})
else()
  set(command ${CXX} ${flags} -fsyntax-only ${SOURCE})
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "${SOURCE} was built, but it should have failed with a message matching: ${EXPECT}")
endif()
if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "${SOURCE} failed, but without a message matching \"${EXPECT}\":\n${output}")
endif()
message(STATUS "${SOURCE} failed as it should, saying:\n${CMAKE_MATCH_0}")
