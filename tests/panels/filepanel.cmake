# The file panel: its logic (history, type-ahead, marks, folder sizes,
# rename, places) and the widget.
pf_add_test(panels.panelrules SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_panelrules.cpp)
pf_add_test(panels.panelfiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_panelfiles.cpp)
pf_add_test(panels.lookupmenu WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_lookupmenu.cpp)
pf_add_test(panels.filepanel WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filepanel.cpp)
pf_add_test(panels.outline WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_outline.cpp)
pf_add_test(panels.listing WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_listing.cpp)
