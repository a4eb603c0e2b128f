// Compiles Qt's test and widget headers once for the tests (see tests/CMakeLists.txt).
