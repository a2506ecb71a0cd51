// DNS answers as they come back from the resolver library, decoded for a LOC record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "location/loc_record.h"
#include "map/coordinate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hop::loc_rec rec;
    hop::loc_decode_answer(data, size, rec);
    if (rec.status < 0 || rec.status > 2 || rec.name.size() > hop::loc_name_size) std::abort();
    // A decoded record lies on the earth: past a pole or the date line it counts as none.
    if (rec.status == 1 && !hop::on_the_earth(rec.latitude, rec.longitude)) std::abort();
    if (rec.status != 1 && (rec.latitude != 0 || rec.longitude != 0)) std::abort();
    if (size >= 2) (void)hop::loc_expand_name(data, size, data[0] % size);
    return 0;
}
