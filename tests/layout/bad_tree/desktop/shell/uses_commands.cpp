// A source file that breaks the rule of its folder, for the layout check.
#include "desktop/commands/dispatch.h"
