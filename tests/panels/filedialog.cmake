# The one file dialog: start folders and choices by their bytes.
pf_add_test(panels.filedialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filedialog.cpp WIDGETS)
