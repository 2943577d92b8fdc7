# Connect to Server through GIO against a real FTP server on loopback, in a
# private D-Bus session with gvfs's daemons.
pf_add_test(panels.servermount SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_servermount.cpp)
