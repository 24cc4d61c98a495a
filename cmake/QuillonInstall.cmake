# Installs ktlib as a CMake package: find_package(ktlib CONFIG) then link ktlib::ktlib.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS ktlib EXPORT ktlibTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/ktlib/include/kt.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ktlibTargets NAMESPACE ktlib:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ktlib)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ktlibConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ktlibConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ktlib)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ktlibConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/ktlibConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/ktlibConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/QuillonDeps.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ktlib)
