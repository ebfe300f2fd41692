// The one way the Python layer includes the CPython headers (limited API, see CMakeLists.txt).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
