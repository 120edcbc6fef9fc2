# Writes the assembler source that embeds the two payloads, with the SHA-256
# digest of each recorded before them, so that the launcher can tell a
# damaged payload from the one the build was given. Run at build time:
#   cmake -DTEMPLATE=payloads.S.in -DNATIVE_PAYLOAD=... -DWIZARD_PAYLOAD=... -DOUTPUT=...
#         -DPACKAGE_PAYLOAD_LABEL=... -DWIZARD_PAYLOAD_LABEL=... -P payloads.cmake
foreach(which NATIVE WIZARD)
    file(SHA256 "${${which}_PAYLOAD}" digest)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${digest}")
    string(REGEX REPLACE ",$" "" ${which}_SHA256_BYTES "${bytes}")
endforeach()
# Only a changed source is written: the launcher is not relinked for nothing.
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
