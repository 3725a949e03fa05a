# The Debian package (cpack -G DEB in the build folder; scripts/package makes
# one from a release build). It holds what `cmake --install` puts under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME m640-arc-one)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "M640-ARC-ONE developers")
set(CPACK_PACKAGE_CONTACT "M640-ARC-ONE developers <m640-arc-one@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration centre for the M640-ARC-ONE USB peripherals")
set(CPACK_PACKAGE_DESCRIPTION "Sets the keys, macros, lighting, DPI, display frames and profiles of the
M640-ARC-ONE keyboard, mouse, mouse pad and headset, found on the HID bus.
Also holds m640ctl, the command-line tool for the same devices, and the udev
rule that gives the user at the local seat access to them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The libraries the binaries link: worked out from the binaries when
# dpkg-shlibdeps (dpkg-dev) is there, else the ones of Debian 12 by name.
find_program(M640_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(depends)
if(M640_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  list(APPEND depends libc6 libstdc++6 libgcc-s1 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6
       libjsoncpp25 libudev1 libpulse0 libasound2 libx11-6 libxext6 libxtst6
       libopencv-core406 libopencv-imgproc406 libopencv-imgcodecs406 libopencv-videoio406)
endif()
# Font/ links to the system's font files (cmake/Install.cmake).
foreach(font ${M640_FONTS})
  if(font MATCHES "CJK")
    list(APPEND depends fonts-noto-cjk)
  else()
    list(APPEND depends fonts-noto-core)
  endif()
endforeach()
list(REMOVE_DUPLICATES depends)
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

# udev reads the rule again when the package comes and goes, so that access
# to the devices changes at once.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
