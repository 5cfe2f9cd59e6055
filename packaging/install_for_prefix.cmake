# Included at install time: the paths that an installed file names follow the prefix that
# is installed into (the package's /usr, or the one given to cmake --install), not the one
# the build was configured with.

# The configuration folder: /etc for the prefix /usr, as GNUInstallDirs has it, else the
# prefix's own.
macro(veska_installed_sysconfdir out relative)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(${out} "/${relative}")
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${relative}")
  endif()
endmacro()

# TEMPLATE with its @VARIABLES@ replaced, installed as DESTINATION/NAME; the copy is made in
# a folder of WORK_DIR of its own for each destination, so that installs into different
# places can run at once. A macro, so that file(INSTALL) lists the file in the manifest.
macro(veska_install_configured template destination name work_dir)
  string(MD5 veska_install_key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  configure_file("${template}" "${work_dir}/${veska_install_key}/${name}" @ONLY)
  file(INSTALL "${work_dir}/${veska_install_key}/${name}" DESTINATION "${destination}"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endmacro()
