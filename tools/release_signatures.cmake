# The release's signatures beside the image: its .minisig, SHA256SUMS over the
# image and the collection tarball, and SHA256SUMS.minisig. The trusted comment
# names the release, in the form that sign-release.sh writes.
if(NOT COLLECTION_TARBALL)
    message(STATUS "No Ansible collection, so no release signatures")
    return()
endif()
set(signing_kind "")
set(signing_note "Signing the image and SHA256SUMS")
if(SIGNING_DEVELOPMENT_BUILD)
    set(signing_kind development)
    set(signing_note "Signing the image and SHA256SUMS with the development key: a development build, not for release")
endif()
get_filename_component(build_output_dir "${INSTALLER_IMAGE}" DIRECTORY)
add_custom_command(
    OUTPUT "${INSTALLER_IMAGE}.minisig" "${build_output_dir}/SHA256SUMS" "${build_output_dir}/SHA256SUMS.minisig"
    COMMAND "${PROJECT_SOURCE_DIR}/tools/sign-release.sh" sign "${SIGNING_KEY}"
            "${agent_major}.${agent_minor}.${agent_patch}" "${agent_build}" "${INSTALLER_IMAGE}" "${COLLECTION_TARBALL}"
            ${signing_kind}
    DEPENDS "${INSTALLER_IMAGE}" "${COLLECTION_TARBALL}" "${SIGNING_KEY}" "${PROJECT_SOURCE_DIR}/tools/sign-release.sh"
            installer_image ansible_collection
    COMMENT "${signing_note}"
    VERBATIM)
add_custom_target(release_signatures ALL DEPENDS "${INSTALLER_IMAGE}.minisig")
