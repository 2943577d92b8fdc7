# File names as bytes: display text, file URIs, clipboard and drag data.
pf_add_test(panels.filenames SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filenames.cpp)
