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

// Corrections made before the user's update cache had a place of its own were kept in
// cache_files/update.cache beside it (a per-user copy of the data folder's caches). When
// `path` does not exist and that earlier file is a regular file of the user's own, with no
// other name, in a folder of the user's own, it is moved to `path`, so that no correction is
// lost. Returns whether it was moved.
bool adopt_earlier_update_cache(const std::string& path);

} // namespace hop
