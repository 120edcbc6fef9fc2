# The release's signatures beside the images: each one's .minisig, SHA256SUMS
# over the images and the collection tarball, and SHA256SUMS.minisig. The
# trusted comments name the release and the architectures, in the form that
# sign-release.sh writes.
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
set(signed_images ${INSTALLER_ARCH} "${INSTALLER_IMAGE}")
set(image_files "${INSTALLER_IMAGE}")
set(image_signatures "${INSTALLER_IMAGE}.minisig")
set(image_targets installer_image)
foreach(arch IN LISTS INSTALLER_ARCHES)
    if(NOT arch STREQUAL INSTALLER_ARCH AND ${arch}_INSTALLER_IMAGE)
        list(APPEND signed_images ${arch} "${${arch}_INSTALLER_IMAGE}")
        list(APPEND image_files "${${arch}_INSTALLER_IMAGE}")
        list(APPEND image_signatures "${${arch}_INSTALLER_IMAGE}.minisig")
        list(APPEND image_targets installer_image_${arch})
    endif()
endforeach()
add_custom_command(
    OUTPUT ${image_signatures} "${build_output_dir}/SHA256SUMS" "${build_output_dir}/SHA256SUMS.minisig"
    COMMAND "${PROJECT_SOURCE_DIR}/tools/sign-release.sh" sign "${SIGNING_KEY}"
            "${agent_major}.${agent_minor}.${agent_patch}" "${agent_build}" "${COLLECTION_TARBALL}"
            ${signing_kind} ${signed_images}
    DEPENDS ${image_files} "${COLLECTION_TARBALL}" "${SIGNING_KEY}" "${PROJECT_SOURCE_DIR}/tools/sign-release.sh"
            ${image_targets} ansible_collection
    COMMENT "${signing_note}"
    VERBATIM)
add_custom_target(release_signatures ALL DEPENDS ${image_signatures})
