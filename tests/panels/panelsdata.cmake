# The panels' data layer: extensions, rows, list model, row builder,
# listing diffs, the directory watcher, icons, thumbnails and the name cell.
pf_add_test(panels.extensions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_extensions.cpp)
pf_add_test(panels.rows SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_rows.cpp)
pf_add_test(panels.listmodel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_listmodel.cpp)
pf_add_test(panels.updates SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_updates.cpp)
pf_add_test(panels.fmextensions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_fmextensions.cpp)
pf_add_test(panels.icons SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icons.cpp)
pf_add_test(panels.namecell WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_namecell.cpp)
