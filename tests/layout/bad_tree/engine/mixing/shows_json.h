// A header that shows the JSON library's types, for the layout check.
#pragma once
#include <nlohmann/json_fwd.hpp>
