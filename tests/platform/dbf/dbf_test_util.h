#pragma once
// The table helpers now live in the test-support library.
#include "support/dbf_files.h"
