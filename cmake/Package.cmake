# Debian packages through CPack, one per install component (cmake/Install.cmake):
#   station   the programs, dictionaries, example configuration (/etc/station,
#             a conffile), the kiosk service and the device rules; its postinst
#             makes the station user and its state folder
#   libhx711  the scale library with its headers, CMake package and hx711.pc
# Runtime dependencies come from dpkg-shlibdeps (never the -dev packages); the
# station's own on libhx711 and on what it uses but does not link are named.
# scripts/package.sh builds a release tree and runs cpack once per package, as
# the two carry their own versions.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME station)
set(CPACK_PACKAGE_VENDOR "Weighing station team")
set(CPACK_PACKAGE_CONTACT "Weighing station team <station@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL station hx711)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libhx711.so.1 comes from the other package, built in this tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/hx711)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)

get_target_property(station_hx711_version hx711 VERSION)
string(REGEX MATCH "^[0-9]+" station_hx711_major "${station_hx711_version}")
math(EXPR station_hx711_next_major "${station_hx711_major} + 1")

set(CPACK_DEBIAN_STATION_PACKAGE_NAME station)
set(CPACK_COMPONENT_STATION_DESCRIPTION
    "Weighing station kiosk\n The station program for a 480 x 640 portrait display, wired to an HX711 load cell,\n an SPI keypad, an RC522 card reader and a MariaDB server, with station-db and stationctl.")
set(CPACK_DEBIAN_STATION_PACKAGE_DEPENDS
    "libhx711 (>= ${station_hx711_version}), libhx711 (<< ${station_hx711_next_major}), fonts-liberation, adduser, libegl-mesa0 | libegl1-mesa, libgl1-mesa-dri")
set(CPACK_DEBIAN_STATION_PACKAGE_RECOMMENDS "mariadb-client")
set(CPACK_DEBIAN_STATION_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/deb/conffiles ${PROJECT_SOURCE_DIR}/packaging/deb/postinst
    ${PROJECT_SOURCE_DIR}/packaging/deb/prerm ${PROJECT_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_STATION_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_HX711_PACKAGE_NAME libhx711)
set(CPACK_DEBIAN_HX711_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_HX711_DESCRIPTION
    "HX711 load-cell ADC driver and scale classes\n The scale library of the weighing station: the chip driver on two GPIO lines through\n libgpiod, simple and advanced scales, with its headers, CMake package and pkg-config file.")

include(CPack)
