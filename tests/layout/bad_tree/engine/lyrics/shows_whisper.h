// Planted fault: a lyrics header that shows the speech library's types.
#pragma once

#include <whisper.h>
