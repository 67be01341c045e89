/*
** The parse of a source: placeholder, filled below.
*/
#include "publisher/intake/parse.h"

#include <gtest/gtest.h>
