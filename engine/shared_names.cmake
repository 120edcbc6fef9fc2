# The names and limits that the launcher, the wizard, the scripts and the tests
# share, each defined once: here, or (the integrity trailer's layout) in
# integrity_trailer.h, read from there.
#
# The agent's version in each form the build needs, from AGENT_VERSION
# (the project's VERSION, major.minor.patch.build): 1.2.3.45 gives the
# Debian version 1.2.3-45.ubuntu.
string(REPLACE "." ";" agent_version_parts "${AGENT_VERSION}")
list(LENGTH agent_version_parts agent_version_length)
if(NOT agent_version_length EQUAL 4)
    message(FATAL_ERROR "AGENT_VERSION must be major.minor.patch.build, not '${AGENT_VERSION}'")
endif()
list(GET agent_version_parts 0 agent_major)
list(GET agent_version_parts 1 agent_minor)
list(GET agent_version_parts 2 agent_patch)
list(GET agent_version_parts 3 agent_build)
set(AGENT_DEB_VERSION "${agent_major}.${agent_minor}.${agent_patch}-${agent_build}.ubuntu")
set(AGENT_PACKAGE_NAME morrowlin-tesserak)
# The Ansible collection's: semantic versioning, the build number as build metadata.
set(AGENT_COLLECTION_VERSION "${agent_major}.${agent_minor}.${agent_patch}+${agent_build}")

# The Debian architectures the release has an image for, and the one this
# build's launcher and wizard are for (an arm64 build is a cross build:
# tools/portable-build.sh --arch arm64).
set(INSTALLER_ARCHES amd64 arm64)
set(INSTALLER_ARCH amd64 CACHE STRING "Debian architecture of the installer image this build makes")
set_property(CACHE INSTALLER_ARCH PROPERTY STRINGS ${INSTALLER_ARCHES})
if(NOT INSTALLER_ARCH IN_LIST INSTALLER_ARCHES)
    message(FATAL_ERROR "INSTALLER_ARCH must be one of ${INSTALLER_ARCHES}, not '${INSTALLER_ARCH}'")
endif()
# The names that follow from an architecture: the package file, the installer
# image (amd64's, the first, keeps its plain name), and the fixed paths in /tmp
# where the two executables meet. Sets <ARCH>_PACKAGE_FILE_NAME,
# <ARCH>_IMAGE_NAME, <ARCH>_PACKAGE_PATH and <ARCH>_WIZARD_PATH.
macro(installer_names arch)
    set(${arch}_PACKAGE_FILE_NAME "${AGENT_PACKAGE_NAME}_${AGENT_DEB_VERSION}_${arch}.deb")
    if("${arch}" STREQUAL amd64)
        set(${arch}_IMAGE_NAME "${AGENT_PACKAGE_NAME}-installer.run")
    else()
        set(${arch}_IMAGE_NAME "${AGENT_PACKAGE_NAME}-installer-${arch}.run")
    endif()
    set(${arch}_PACKAGE_PATH "/tmp/${${arch}_PACKAGE_FILE_NAME}")
    set(${arch}_WIZARD_PATH "${${arch}_PACKAGE_PATH}_ui_bin")
endmacro()
foreach(arch IN LISTS INSTALLER_ARCHES)
    installer_names(${arch})
endforeach()
set(AGENT_PACKAGE_FILE_NAME "${${INSTALLER_ARCH}_PACKAGE_FILE_NAME}")
set(INSTALLER_IMAGE_NAME "${${INSTALLER_ARCH}_IMAGE_NAME}")
set(PACKAGE_PATH "${${INSTALLER_ARCH}_PACKAGE_PATH}")
set(WIZARD_PATH "${${INSTALLER_ARCH}_WIZARD_PATH}")
set(STAGED_CONFIG_PATH /tmp/agent.conf)
# How long an installation waits for another package manager (automatic upgrades after a boot).
set(PACKAGE_MANAGER_WAIT_SECONDS 600)
# dpkg's locks in its database directory: the frontend lock (dpkg 1.19.1 and later), then the
# database lock; quoted and comma-separated, as C++ and Python both write a list of them.
set(DPKG_LOCK_NAMES "\"lock-frontend\", \"lock\"")
# The payloads' labels in the launcher, which its symbol table keeps and the
# collection's reader looks up: each also names its size word ("_size") and
# its digest ("_sha256").
set(PACKAGE_PAYLOAD_LABEL tqnativeinstaller)
set(WIZARD_PAYLOAD_LABEL tquiinstaller)
# Where text mode as root keeps the record of each installation, beside the agent's own log;
# the wizard keeps its under the user's state directory, in a file of the same name.
set(LAUNCHER_RECORD_DIRECTORY "/var/log/${AGENT_PACKAGE_NAME}")
set(RECORD_FILE_NAME installer.log)

# The integrity trailer's frame and size, as its header defines them.
# One read per line: a list of lines holding both brackets of the frame would not split.
foreach(part Begin End Digits)
    file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/integrity_trailer.h" line REGEX "kTrailer${part}(\\[\\])? = ")
    string(REGEX MATCH "= \"?([^\"\\;]*)" ignored "${line}")
    set(trailer_${part} "${CMAKE_MATCH_1}")
endforeach()
set(TRAILER_BEGIN "${trailer_Begin}")
set(TRAILER_END "${trailer_End}")
string(LENGTH "${TRAILER_BEGIN}${TRAILER_END}" trailer_frames)
math(EXPR TRAILER_SIZE "${trailer_frames} + ${trailer_Digits}")
