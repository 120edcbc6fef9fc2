# Assembles the collection from deploy/ansible with its galaxy.yml (version
# filled in) and builds its tarball with ansible-galaxy.
#   cmake -DSOURCE=deploy/ansible -DWORK=DIR -DVERSION=... -DPACKAGE_MANAGER_WAIT_SECONDS=...
#         -DSTAGED_CONFIG_PATH=... -DPUBLISHER_KEY_FILE=KEY.pub -DGALAXY=ansible-galaxy -DOUTPUT_DIR=DIR
#         -DDPKG_LOCK_NAMES=... -DINSTALLER_RECORD_PATH=... -DPACKAGE_PAYLOAD_LABEL=...
#         -P build_collection.cmake
file(REMOVE_RECURSE "${WORK}")
file(COPY "${SOURCE}/" DESTINATION "${WORK}" PATTERN "*.in" EXCLUDE PATTERN "*.cmake" EXCLUDE PATTERN "__pycache__" EXCLUDE
     PATTERN "CMakeLists.txt" EXCLUDE)
# Each FILE.in becomes FILE with the project's facts filled in: the version,
# the wait for a busy package manager, the staged configuration's path, dpkg's
# lock names, where the installer keeps its record and the package payload's label.
set(COLLECTION_VERSION "${VERSION}")
math(EXPR PACKAGE_MANAGER_WAIT_MINUTES "${PACKAGE_MANAGER_WAIT_SECONDS} / 60")
# The key that signs this build's image: the base64 line of its .pub file.
file(STRINGS "${PUBLISHER_KEY_FILE}" publisher_lines)
list(GET publisher_lines -1 PUBLISHER_KEY)
file(GLOB_RECURSE templates RELATIVE "${SOURCE}" "${SOURCE}/*.in")
foreach(template IN LISTS templates)
    string(REGEX REPLACE "\\.in$" "" generated "${template}")
    configure_file("${SOURCE}/${template}" "${WORK}/${generated}" @ONLY)
endforeach()
execute_process(COMMAND "${GALAXY}" collection build --force --output-path "${OUTPUT_DIR}" "${WORK}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ansible-galaxy could not build the collection")
endif()
