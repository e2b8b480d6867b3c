# Builds the fuzz target with clang++ in its own tree and runs it for a bounded
# time over the seed corpus and the kept regressions (which libFuzzer runs first).
#
#   cmake -DSOURCE=<repository> -DBINARY=<tree> -DCLANGXX=<clang++> -DSECONDS=60 -DJOBS=4 -P RunFuzzer.cmake
foreach(name SOURCE BINARY CLANGXX SECONDS JOBS)
    if(NOT DEFINED ${name})
        message(FATAL_ERROR "RunFuzzer.cmake needs -D${name}=...")
    endif()
endforeach()

execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/fuzz -B ${BINARY} -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_BUILD_TYPE=Debug
    RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring the fuzz target failed:\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} -j${JOBS}
    RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "building the fuzz target failed:\n${log}")
endif()

# New inputs go to the first folder, in the build tree; the kept ones are only read.
file(MAKE_DIRECTORY ${BINARY}/work-corpus ${BINARY}/findings)
# The timeout catches hangs, not slowness: an input of a few KiB whose thousands of
# rows each show a long name forms megabytes of page text, which takes 2-3 s in this
# instrumented build on an idle core and more beside a parallel ctest run (a release
# build dumps it in milliseconds; bench/hostile holds the time bounds).
execute_process(
    COMMAND ${BINARY}/vorlin-fuzz-pages
        -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=20 -max_len=65536
        -print_final_stats=1 -artifact_prefix=${BINARY}/findings/
        ${BINARY}/work-corpus ${SOURCE}/fuzz/corpus ${SOURCE}/fuzz/regressions
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR
        "the fuzzer found an input that crashes, hangs or breaks a bound; it is in ${BINARY}/findings/.\n"
        "Minimise it (vorlin-fuzz-pages -minimize_crash=1 -runs=10000 <input>), keep it in fuzz/regressions/ "
        "and fix the fault; the replay test then runs it on every build.")
endif()
