# Installs the build BUILD_DIR into a fresh prefix under WORK_DIR, as
# `cmake --install` does for users, and checks what lands there.
# cmake -DBUILD_DIR= -DWORK_DIR= -DAPP_ID= -DVERSION= -DPROGRAMS="a b" -P check_install_tree.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layout.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()
separate_arguments(programs UNIX_COMMAND "${PROGRAMS}")
vorlin_check_layout(${prefix} ${APP_ID} ${VERSION} "${programs}")
message("installed layout under ${prefix} is complete (programs: ${PROGRAMS})")
