# The installed program and its Debian packages.
#
#   cmake --install build --prefix /usr     lays out the program as Debian programs are:
#     bin/corvane                           the client
#     share/corvane/                        its shipped files (language files, indicator
#                                           library, agreement, distribution file, examples)
#     share/applications/, share/icons/hicolor/, share/metainfo/   desktop entry, icons,
#                                           AppStream metadata
#     bin/corvane-sim, bin/corvane-*        the simulator and the tools (component "tools")
#     share/man/man1/                       manual pages, made from each program's --help
#     lib/systemd/user/corvane-sim.service  the simulator as a user service (tools)
#   cpack -G DEB                            two packages: corvane (component "client") and
#                                           corvane-tools (component "tools")
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CORVANE_APP_ID org.corvane.Corvane)
set(CORVANE_DATA_DIR "${CMAKE_INSTALL_DATADIR}/corvane")
set(desktop_src "${PROJECT_SOURCE_DIR}/data/desktop")
set(desktop_out "${PROJECT_BINARY_DIR}/desktop")

# ---- The client ----
if(TARGET corvane)
  install(TARGETS corvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)

  # Shipped files: those copied or built beside the program in the build tree.
  set(shipped "")
  foreach(pattern *.ind *.rtf *.html *.png *.ico)
    file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/data/${pattern}")
    list(APPEND shipped ${found})
  endforeach()
  install(FILES ${shipped} DESTINATION ${CORVANE_DATA_DIR} COMPONENT client)
  # The agreement the login window shows and the statement templates the program fills in
  # look like documents to lintian; they are the program's data.
  install(FILES "${PROJECT_SOURCE_DIR}/data/desktop/lintian-overrides"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME corvane COMPONENT client)
  # Built by the tools (a partial build may leave them out).
  if(TARGET corvane_language_files)
    install(FILES "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Simplified.lng"
                  "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Traditional.lng"
                  "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/English.lng"
            DESTINATION ${CORVANE_DATA_DIR} COMPONENT client)
  endif()
  if(TARGET corvane_distribution)
    install(FILES "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Distribution.dst"
            DESTINATION ${CORVANE_DATA_DIR} COMPONENT client)
  endif()

  # Desktop entry and AppStream metadata.
  configure_file("${desktop_src}/${CORVANE_APP_ID}.metainfo.xml"
                 "${desktop_out}/${CORVANE_APP_ID}.metainfo.xml" @ONLY)
  install(FILES "${desktop_src}/${CORVANE_APP_ID}.desktop"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
  install(FILES "${desktop_out}/${CORVANE_APP_ID}.metainfo.xml"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)

  # Icons of the hicolor theme at the usual sizes, rendered from the one vector source.
  install(FILES "${desktop_src}/${CORVANE_APP_ID}.svg"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT client)
  find_program(RSVG_CONVERT rsvg-convert)
  if(RSVG_CONVERT)
    set(icon_files "")
    foreach(size 16 22 24 32 48 64 128 256 512)
      set(png "${desktop_out}/icons/${size}x${size}/${CORVANE_APP_ID}.png")
      add_custom_command(
        OUTPUT "${png}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${desktop_out}/icons/${size}x${size}"
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o "${png}"
                "${desktop_src}/${CORVANE_APP_ID}.svg"
        DEPENDS "${desktop_src}/${CORVANE_APP_ID}.svg"
        COMMENT "Icon ${size}x${size}"
        VERBATIM)
      list(APPEND icon_files "${png}")
      install(FILES "${png}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
              COMPONENT client)
    endforeach()
    add_custom_target(corvane_icons ALL DEPENDS ${icon_files})
  else()
    message(WARNING "rsvg-convert not found (Debian package librsvg2-bin): only the scalable "
                    "icon is installed")
  endif()
endif()

# ---- The simulator and the tools ----
foreach(tool corvane-sim corvane-lng corvane-dist corvane-formula corvane-chartview)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()

# A stripped program (the packages strip theirs) also loses the compilers' notes, as
# Debian's own tools do it.
foreach(program corvane corvane-sim corvane-lng corvane-dist corvane-formula corvane-chartview)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(component tools)
  if(program STREQUAL "corvane")
    set(component client)
  endif()
  if(CMAKE_OBJCOPY)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
      endif()"
      COMPONENT ${component})
  endif()
endforeach()
if(TARGET corvane-sim)
  install(FILES "${PROJECT_SOURCE_DIR}/data/sim/sim-seed.ini"
          DESTINATION ${CORVANE_DATA_DIR} COMPONENT tools)
endif()
# The formula runner's example (an indicator and the bars to run it on) is a document of the
# tools package.
if(TARGET corvane-formula)
  install(FILES "${PROJECT_SOURCE_DIR}/data/MACross.txt" "${PROJECT_SOURCE_DIR}/data/EURUSD-D1.csv"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvane-tools/examples COMPONENT tools)
endif()

# ---- Manual pages: made from each program's --help and --version by help2man ----
find_program(HELP2MAN help2man)
set(CORVANE_MAN_PAGES
    "corvane|client|desktop trading terminal"
    "corvane-sim|tools|practice dealing server of Corvane"
    "corvane-lng|tools|language files of Corvane to and from text"
    "corvane-dist|tools|distribution file of Corvane"
    "corvane-formula|tools|runs and tests Corvane indicator formulas over bars"
    "corvane-chartview|tools|shows a Corvane chart of one product")
set(man_out "${PROJECT_BINARY_DIR}/man")
set(man_files "")
find_program(GZIP_PROGRAM gzip)
foreach(entry ${CORVANE_MAN_PAGES})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 program)
  list(GET fields 1 component)
  list(GET fields 2 summary)
  if(NOT TARGET ${program} OR NOT HELP2MAN OR NOT GZIP_PROGRAM)
    continue()
  endif()
  add_custom_command(
    OUTPUT "${man_out}/${program}.1.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${man_out}"
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${HELP2MAN} --no-info --section=1 --name=${summary}
            --output=${man_out}/${program}.1 $<TARGET_FILE:${program}>
    COMMAND ${GZIP_PROGRAM} -9nf "${man_out}/${program}.1"
    DEPENDS ${program}
    COMMENT "Manual page of ${program}"
    VERBATIM)
  list(APPEND man_files "${man_out}/${program}.1.gz")
  install(FILES "${man_out}/${program}.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT ${component})
endforeach()
if(man_files)
  add_custom_target(corvane_manual_pages ALL DEPENDS ${man_files})
elseif(NOT HELP2MAN)
  message(WARNING "help2man not found (Debian package help2man): no manual pages are made")
endif()

# ---- The practice server as a user service: systemctl --user start corvane-sim ----
# The unit names the program where this install puts it, so it is written at install time.
if(TARGET corvane-sim)
  set(unit_in "${PROJECT_SOURCE_DIR}/data/systemd/corvane-sim.service.in")
  install(CODE "
    set(CORVANE_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/corvane-sim.service\")
    message(STATUS \"Installing: \${unit}\")
    configure_file(\"${unit_in}\" \"\${unit}\" @ONLY)
    file(CHMOD \"\${unit}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)"
    COMPONENT tools)
endif()

# ---- Debian documents of each package: copyright and the compressed changelog ----
configure_file("${desktop_src}/changelog" "${desktop_out}/changelog" @ONLY)
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  add_custom_command(
    OUTPUT "${desktop_out}/changelog.gz"
    COMMAND ${GZIP_PROGRAM} -9nc "${desktop_out}/changelog" > "${desktop_out}/changelog.gz"
    DEPENDS "${desktop_out}/changelog"
    COMMENT "Compressed changelog")
  add_custom_target(corvane_changelog ALL DEPENDS "${desktop_out}/changelog.gz")
  foreach(component client tools)
    set(package corvane)
    if(component STREQUAL "tools")
      set(package corvane-tools)
    endif()
    install(FILES "${desktop_src}/copyright" "${desktop_out}/changelog.gz"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endforeach()
endif()

# ---- cpack -G DEB ----
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Corvane developers <packages@corvane.invalid>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL client tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME corvane)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION misc)
# Besides the libraries dpkg-shlibdeps finds: Qt's window system plugins, which the program
# loads at run time and cannot start without.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")
# The first line of a description is the package's synopsis.
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
    "desktop trading terminal\nCorvane connects the customers of a dealing company to its dealing\nservers: live quotes, market and pending orders, positions, account\nstatements, news and price charts with indicators.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME corvane-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
# corvane-chartview opens a window: the same window system plugins.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "dealing simulator and tools of the Corvane trading terminal\nThe dealing simulator corvane-sim and the command-line tools of Corvane:\nlanguage files, distribution file, formula runner and signal tester,\nchart viewer.")
include(CPack)
