# install_man(PAGE COMPONENT): installs the manual page PAGE (a path relative
# to the calling folder, ending in its section: kesp.1) into man<section>.
# The Debian packages hold pages compressed, as man-db expects and lintian
# checks; `make install` keeps them plain.
if(DEB_PACKAGES)
  find_program(GZIP gzip REQUIRED)
endif()

function(install_man page component)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/${page})
  if(NOT DEB_PACKAGES)
    install(FILES ${src} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
    return()
  endif()
  # -n leaves the time and name out, so the same page gives the same bytes
  # (which Multi-Arch: same needs of libludex-dev's page).
  set(gz ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${src} ${CMAKE_CURRENT_BINARY_DIR}/man/${name}
    COMMAND ${GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/man/${name}
    DEPENDS ${src} VERBATIM)
  add_custom_target(man_${name} ALL DEPENDS ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
