// Compiled by the module tests with one target's include usage and one header (PROBE_HEADER):
// it builds only when that target links the library of the header's folder.
#include PROBE_HEADER
