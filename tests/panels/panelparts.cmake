# The parts of the file panel that need no widgets: its status line and
# folder sizes, opening rows and the mounted-file-system rules, rename and
# look-up rules.
pf_add_test(panels.panelstatus SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_panelstatus.cpp)
pf_add_test(panels.panelnames SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_panelnames.cpp)
pf_add_test(panels.panelopening SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_panelopening.cpp)
