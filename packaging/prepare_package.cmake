# Run by CPack on the staged install, before the package is made.
set(stage ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${stage}/${CPACK_VESKA_DOCDIR})
find_program(GZIP gzip REQUIRED)

file(COPY_FILE ${CPACK_VESKA_SOURCE_DIR}/packaging/copyright ${doc}/copyright)
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${doc}/changelog
  "veska (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
  "  * Built from the project's sources.\n\n"
  " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
file(GLOB manuals ${stage}/${CPACK_VESKA_MANDIR}/man*/*.[1-9])
foreach(file ${doc}/changelog ${manuals})
  execute_process(COMMAND ${GZIP} -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
