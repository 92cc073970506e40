# The dossier services of the shell, without any window: registry access,
# opening a dossier, its upgrade and index rebuild. Included from
# src/CMakeLists.txt so that the shell's window targets keep their own list.
add_library(korbal_dossier
  ${CMAKE_CURRENT_LIST_DIR}/dossier_opening.cc
  ${CMAKE_CURRENT_LIST_DIR}/dossier_registry.cc
  ${CMAKE_CURRENT_LIST_DIR}/dossier_upgrade.cc
)
target_include_directories(korbal_dossier PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(korbal_dossier PUBLIC korbal_model korbal_sql korbal_storage PRIVATE korbal_warnings)
