# What `cmake --install` puts under the prefix, laid out like any desktop
# program's:
#   lib/m640-arc-one/            the program's folder, as the build has it
#                                beside its binaries: m640-arc-one, m640ctl,
#                                SDK/osConfLib.so, skin/, DefaultData/, udev/,
#                                Font/
#   bin/m640-arc-one, bin/m640ctl          links into that folder
#   share/applications/m640-arc-one.desktop
#   share/icons/hicolor/64x64/apps/m640-arc-one.png (the icon's own size)
#   share/metainfo/<id>.metainfo.xml
#   lib/udev/rules.d/70-m640-arc-one.rules
# The binaries themselves (and the audio library) are installed where their
# targets are defined, into M640_INSTALL_DIR.

# The AppStream id, also the basename of the metainfo file.
set(M640_APPSTREAM_ID io.github.m640arcone.configcentre)
# The day the version in project(VERSION) was released; change the two
# together.
set(M640_RELEASE_DATE 2026-12-14)

foreach(folder ${M640_DATA_FOLDERS})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/${folder} DESTINATION ${M640_INSTALL_DIR})
endforeach()

# bin/ links to the binaries, relative so that the tree may move (a package
# staged under DESTDIR, a prefix copied elsewhere). The kernel resolves the
# link in /proc/self/exe, so the program still finds its folder.
set(programs m640ctl)
if(TARGET m640-arc-one)
  list(PREPEND programs m640-arc-one)
endif()
install(CODE "
  foreach(program ${programs})
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${M640_INSTALL_DIR}/\${program}\")
    file(RELATIVE_PATH relative \"\${bindir}\" \"\${target}\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    message(STATUS \"Installing: \${bindir}/\${program} -> \${relative}\")
    file(CREATE_LINK \"\${relative}\" \"\${bindir}/\${program}\" SYMBOLIC)
  endforeach()
")

# The private fonts are the system's own files (fonts-noto-core and
# fonts-noto-cjk): installed, Font/ links to them rather than holding a second
# copy. The program uses them only when the system lacks the faces.
if(M640_FONTS)
  set(font_links "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${M640_INSTALL_DIR}/Font\")\n")
  foreach(font ${M640_FONTS})
    get_filename_component(name ${font} NAME)
    set(link "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${M640_INSTALL_DIR}/Font/${name}")
    string(APPEND font_links "message(STATUS \"Installing: ${link} -> ${font}\")\n"
                             "file(CREATE_LINK \"${font}\" \"${link}\" SYMBOLIC)\n")
  endforeach()
  install(CODE "${font_links}")
endif()

# udev reads /usr/lib/udev/rules.d; under another prefix the rule has to be
# copied to /etc/udev/rules.d by hand (README).
install(FILES ${CMAKE_SOURCE_DIR}/data/udev/70-m640-arc-one.rules DESTINATION lib/udev/rules.d)

if(NOT TARGET m640-arc-one)
  return()  # no program, no menu entry: the rest is the program's
endif()
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/m640-arc-one.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The window's icon, in its own size only (the theme's folder is named after
# the size, read from the PNG header: width and height at bytes 16 to 23).
set(icon ${CMAKE_SOURCE_DIR}/data/skin/common/app_icon.png)
file(READ ${icon} icon_size OFFSET 16 LIMIT 8 HEX)
string(SUBSTRING "${icon_size}" 0 8 icon_width)
string(SUBSTRING "${icon_size}" 8 8 icon_height)
math(EXPR icon_width "0x${icon_width}")
math(EXPR icon_height "0x${icon_height}")
install(FILES ${icon} RENAME m640-arc-one.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${icon_width}x${icon_height}/apps)
configure_file(${CMAKE_SOURCE_DIR}/data/desktop/${M640_APPSTREAM_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/${M640_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${M640_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
