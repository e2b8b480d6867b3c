# Builds the Debian package from a separate optimised build without sanitizers
# (a sanitized build would make libasan a dependency) and checks its files and
# its control fields.
# cmake -DSOURCE_DIR= -DWORK_DIR= -DGENERATOR= -DCXX_COMPILER= -DCPACK= -DDPKG_DEB= -DAPP_ID=
#       -DVERSION= -P check_deb.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layout.cmake)

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result
        OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed:\n${output}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
message("configuring and building ${build} (Release, no sanitizers) ...")
run("configuring" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release
    -DVORLIN_SANITIZE=OFF -DVORLIN_TESTS=OFF -DVORLIN_BENCH=OFF)
run("building" ${CMAKE_COMMAND} --build ${build} -j ${cores})
message("running cpack ...")
run("cpack" ${CPACK} -G DEB -B ${WORK_DIR}/out WORKING_DIRECTORY ${build})

file(GLOB debs ${WORK_DIR}/out/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one .deb in ${WORK_DIR}/out, found: ${debs}")
endif()
get_filename_component(deb_name ${debs} NAME)
if(NOT deb_name MATCHES "^vorlin_${VERSION}_[a-z0-9]+\\.deb$")
    message(FATAL_ERROR "package file ${deb_name} is not named vorlin_${VERSION}_<arch>.deb")
endif()
message("checking ${debs}")

set(problems "")
function(field name out)
    execute_process(COMMAND ${DPKG_DEB} --field ${debs} ${name} RESULT_VARIABLE result
        OUTPUT_VARIABLE value ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb --field ${name} failed: ${error}")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
field(Package package)
field(Version version)
field(Depends depends)
field(Section section)
field(Maintainer maintainer)
field(Description description)
message("Package: ${package}\nVersion: ${version}\nDepends: ${depends}")
if(NOT package STREQUAL "vorlin")
    list(APPEND problems "Package is \"${package}\", not vorlin")
endif()
if(NOT version STREQUAL VERSION)
    list(APPEND problems "Version is \"${version}\", not the project's ${VERSION}")
endif()
# Depends entries are separated by commas; compare whole package names.
string(REGEX REPLACE " *, *" ";" depends_list "${depends}")
set(names "")
foreach(entry ${depends_list})
    string(REGEX MATCH "^[a-z0-9][a-z0-9+.-]*" name "${entry}")
    list(APPEND names ${name})
endforeach()
foreach(required fonts-wqy-microhei qt6-qpa-plugins)
    if(NOT required IN_LIST names)
        list(APPEND problems "Depends lacks ${required}")
    endif()
endforeach()
# dpkg-shlibdeps must have found the Qt libraries the programs link.
foreach(library libqt6core6 libqt6widgets6 libc6 libstdc++6)
    if(NOT library IN_LIST names)
        list(APPEND problems "Depends lacks ${library}: dpkg-shlibdeps did not see the programs' libraries")
    endif()
endforeach()
if(depends MATCHES "libasan|libubsan")
    list(APPEND problems "Depends names a sanitizer runtime: the packaged programs are sanitized")
endif()
if(section STREQUAL "" OR maintainer STREQUAL "" OR description STREQUAL "")
    list(APPEND problems "Section, Maintainer or Description is empty")
endif()

# The file list, as dpkg-deb prints it: "perms owner size date time ./path".
execute_process(COMMAND ${DPKG_DEB} --contents ${debs} RESULT_VARIABLE result
    OUTPUT_VARIABLE listing ERROR_VARIABLE error)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --contents failed: ${error}")
endif()
message("${listing}")
foreach(path
        usr/bin/vorlin
        usr/bin/vorlin-dump
        usr/share/applications/${APP_ID}.desktop
        usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg
        usr/share/metainfo/${APP_ID}.metainfo.xml)
    string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${path}")
    if(NOT listing MATCHES "(^|\n)-r[-w]x[^\n]* \\./${pattern}\n" AND NOT path MATCHES "^usr/share/")
        list(APPEND problems "package lacks the executable file /${path}")
    elseif(NOT listing MATCHES "(^|\n)-[^\n]* \\./${pattern}\n")
        list(APPEND problems "package lacks /${path}")
    endif()
endforeach()

if(problems)
    string(JOIN "\n  " text ${problems})
    message(FATAL_ERROR "${deb_name}:\n  ${text}")
endif()

# The unpacked tree holds the same cross-references as a plain install.
set(root ${WORK_DIR}/root)
run("dpkg-deb --extract" ${DPKG_DEB} --extract ${debs} ${root})
vorlin_check_layout(${root}/usr ${APP_ID} ${VERSION} "vorlin;vorlin-dump")
message("${deb_name} is complete")
