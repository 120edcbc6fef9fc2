# Assembles the collection from deploy/ansible with its galaxy.yml (version
# filled in) and builds its tarball with ansible-galaxy.
#   cmake -DSOURCE=deploy/ansible -DWORK=DIR -DVERSION=... -DGALAXY=ansible-galaxy -DOUTPUT_DIR=DIR -P build_collection.cmake
file(REMOVE_RECURSE "${WORK}")
file(COPY "${SOURCE}/" DESTINATION "${WORK}" PATTERN "galaxy.yml.in" EXCLUDE PATTERN "*.cmake" EXCLUDE
     PATTERN "CMakeLists.txt" EXCLUDE)
set(COLLECTION_VERSION "${VERSION}")
configure_file("${SOURCE}/galaxy.yml.in" "${WORK}/galaxy.yml" @ONLY)
execute_process(COMMAND "${GALAXY}" collection build --force --output-path "${OUTPUT_DIR}" "${WORK}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ansible-galaxy could not build the collection")
endif()
