# The dossier services (registry, opening, upgrade) and the work folder,
# tested on real tables in a temporary installation. Included from
# tests/CMakeLists.txt so that the shell's window tests keep their own list.
add_executable(dossier_tests
  ${CMAKE_CURRENT_LIST_DIR}/dossier_test_support.cc
  ${CMAKE_CURRENT_LIST_DIR}/dossier_opening_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/dossier_registry_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/work_folder_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/../storage/test_support.cc
)
target_include_directories(dossier_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(dossier_tests PRIVATE korbal_setup korbal_dossier korbal_model korbal_sql korbal_storage korbal_warnings
                      GTest::gtest GTest::gtest_main)
gtest_discover_tests(dossier_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
