# Install rules of the station (cmake --install BUILD [--prefix DIR]), in two
# components that are also the two Debian packages (cmake/Package.cmake):
# station
#   bin/                      station, station-db, stationctl
#   share/station/languages/  the dictionaries
#   share/station/            calibration.conf, the example calibration
#   lib/systemd/system/       station.service, the kiosk; lib/udev/rules.d/ the device groups
#   etc/station/              app_config.conf (and calibration.conf), examples whose paths point
#                             into this installation; fonts come from Debian's fonts-liberation
# hx711
#   lib/, include/hx711/      libhx711 with its CMake package and hx711.pc (hx711/CMakeLists.txt)
# Under the prefix /usr (the Debian package) the configuration goes to
# /etc/station and the station's own files, its calibration and its outbox, to
# /var/lib/station, where the package's postinst seeds the calibration.
# Targets are named, not their folders, so the rules survive moves in the tree.

set(STATION_LANGUAGES_DIR ${CMAKE_INSTALL_DATADIR}/station/languages)
set(STATION_CONF_DIR ${CMAKE_INSTALL_SYSCONFDIR}/station)

# The programs find libhx711 relative to themselves, so an installed tree works
# under any prefix without ldconfig.
file(RELATIVE_PATH station_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
foreach(program station station-db stationctl)
  set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${station_bin_to_lib}")
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT station)
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/languages/ DESTINATION ${STATION_LANGUAGES_DIR} COMPONENT station
  FILES_MATCHING PATTERN "dictionary_*")
install(FILES ${PROJECT_SOURCE_DIR}/config/calibration.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/station
  COMPONENT station)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/station.service DESTINATION lib/systemd/system COMPONENT station)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/60-station-devices.rules DESTINATION lib/udev/rules.d
  COMPONENT station)

# The example configuration is written at install time, when the prefix is
# final, with lang_path, optional_config_path and outbox_path pointing into the
# installed tree. An existing file is kept: it holds the station's database
# password and its calibration. Only the owner may read the configuration, for
# that password. A package build (CPack stages it under _CPack_Packages) leaves
# the calibration to the package's postinst: a packaged file in /var/lib would
# be overwritten by the next upgrade.
set(station_install_conf [[
  set(source_dir "@PROJECT_SOURCE_DIR@/config")
  set(prefix "${CMAKE_INSTALL_PREFIX}")
  set(languages_dir "@STATION_LANGUAGES_DIR@")
  set(conf_dir "@STATION_CONF_DIR@")
  foreach(var languages_dir conf_dir)
    if(NOT IS_ABSOLUTE "${${var}}")
      set(${var} "${prefix}/${${var}}")
    endif()
  endforeach()
  set(state_dir "${conf_dir}")
  if(prefix STREQUAL "/usr")
    set(conf_dir "/etc/station")
    set(state_dir "/var/lib/station")
  endif()
  set(names app_config.conf calibration.conf)
  if("$ENV{DESTDIR}" MATCHES "/_CPack_Packages/")
    set(names app_config.conf)
  endif()
  file(READ "${source_dir}/app_config.conf" conf)
  string(REGEX REPLACE "\nlang_path[ \t]*=[^\n]*" "\nlang_path = ${languages_dir}" conf "${conf}")
  string(REGEX REPLACE "\noptional_config_path[ \t]*=[^\n]*"
         "\noptional_config_path = ${state_dir}/calibration.conf" conf "${conf}")
  string(REGEX REPLACE "\noutbox_path[ \t]*=[^\n]*" "\noutbox_path = ${state_dir}/outbox.sqlite" conf "${conf}")
  file(READ "${source_dir}/calibration.conf" calibration)
  foreach(name ${names})
    set(dir "${conf_dir}")
    if(name STREQUAL "calibration.conf")
      set(dir "${state_dir}")
    endif()
    set(target "$ENV{DESTDIR}${dir}/${name}")
    if(EXISTS "${target}")
      message(STATUS "Kept: ${target}")
    else()
      message(STATUS "Installing: ${target}")
      if(name STREQUAL "app_config.conf")
        file(WRITE "${target}" "${conf}")
        file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE)
      else()
        file(WRITE "${target}" "${calibration}")
      endif()
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
    endif()
  endforeach()
]])
string(CONFIGURE "${station_install_conf}" station_install_conf @ONLY)
install(CODE "${station_install_conf}" COMPONENT station)
