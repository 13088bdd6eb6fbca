# The client socket, against peers on 127.0.0.1.
vdz_gtest(test_platform_socket SOURCES socket_test.cpp LIBS platform_core)
