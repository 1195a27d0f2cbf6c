# The WebDAV test servers (Apache mod_dav, rclone, and a fault-injecting proxy
# in front of Apache; see scripts/webdav-test-server) as a ctest fixture. They
# always run natively, so tests under Wine reach them on 127.0.0.1 too.
#
#   include(${PROJECT_SOURCE_DIR}/support/http/testservers.cmake)
#   kavri_use_webdav_test_servers(internal/syncsvc)   # the package's test name
#
# The test then finds the servers with support::http::testserver::Get()
# (support/http/testserver.h; link support_http_testserver in TEST_DEPS).

set(KAVRI_WEBDAV_SERVERS_DIR ${CMAKE_BINARY_DIR}/webdav-test-servers)

function(kavri_use_webdav_test_servers test)
  get_property(defined GLOBAL PROPERTY KAVRI_WEBDAV_SERVERS_FIXTURE)
  if(NOT defined)
    set_property(GLOBAL PROPERTY KAVRI_WEBDAV_SERVERS_FIXTURE ON)
    add_test(NAME webdav-test-servers-start
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/webdav-test-server start
                     --dir ${KAVRI_WEBDAV_SERVERS_DIR})
    add_test(NAME webdav-test-servers-stop
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/webdav-test-server stop
                     --dir ${KAVRI_WEBDAV_SERVERS_DIR})
    set_tests_properties(webdav-test-servers-start PROPERTIES
                         FIXTURES_SETUP kavri_webdav_servers TIMEOUT 120)
    set_tests_properties(webdav-test-servers-stop PROPERTIES
                         FIXTURES_CLEANUP kavri_webdav_servers TIMEOUT 120)
  endif()
  # Every ctest entry of the package (a sharded test has several).
  kavri_test_names(tests ${test})
  if(KAVRI_BUILD_TESTS AND tests)
    set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED kavri_webdav_servers)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT
                 "KAVRI_WEBDAV_SERVERS=${KAVRI_WEBDAV_SERVERS_DIR}/servers.env")
  endif()
endfunction()
