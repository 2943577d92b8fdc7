# Tabs, path bar, go-to-folder, drag and drop and panel commands.
pf_add_test(panels.tabrules SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tabrules.cpp)
pf_add_test(panels.pathchain SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pathchain.cpp)
pf_add_test(panels.gotofolder SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_gotofolder.cpp)
pf_add_test(panels.dragdecision SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dragdecision.cpp)
pf_add_test(panels.panelcommands SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_panelcommands.cpp)
pf_add_test(panels.tabs WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tabs.cpp)
pf_add_test(panels.paneldrops WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_paneldrops.cpp)
# pftabsdemo: two sides of tabs in a real window (screenshots).
if(NOT PF_HEADLESS_ONLY)
  add_executable(pftabsdemo ${CMAKE_CURRENT_LIST_DIR}/pftabsdemo.cpp)
  pf_common_target_settings(pftabsdemo)
  target_link_libraries(pftabsdemo PRIVATE paneflux)
endif()
