#pragma once
// Where the program's location caches are: the installed hosts and networks caches (and the
// shipped update cache) are read where they are installed, in the data folder's
// cache_files/; the user's corrections are kept apart, in an update cache of the user's own.

#include <string>

#include "location/cache_readers.h"

namespace hop {

// $XDG_DATA_HOME/hopscope/update.cache, with $HOME/.local/share for XDG_DATA_HOME when that
// is unset, empty or relative (and the home folder from the password database when HOME is
// unset). Empty when no home folder is known.
std::string user_update_cache_path();

// The data folder (data_directory()) and user_update_cache_path().
cache_places location_cache_places();

} // namespace hop
