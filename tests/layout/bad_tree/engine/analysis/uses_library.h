// A header that breaks the rule of its folder, for the layout check.
#pragma once
#include "desktop/library/library.h"
